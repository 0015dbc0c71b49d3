/*
 * Turns one installation's factory and site properties files into rows for the dialog, and
 * switches each row between the driver's IDE interface DLL and the values it had before. Load
 * picks the two files by mode, and LoadFiles parses them into two slots, factory first. RowCount,
 * Locate and Row count across both slots, so one row number maps to a slot and an index within it.
 * ticked_ holds one flag per row and is rebuilt whenever the files are parsed. Toggle keeps or
 * restores values in the settings file under per-installation keys, and Save writes each loaded
 * file, parsing both again after a write failure.
 */
#include "driver/install/ide_dll_environments.h"

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

// Saved values are read whole: a DLL path cut to a buffer's size would be restored broken.
constexpr size_t kSavedValueCapacity = 32767;
// Read for a key that is not there: no DLL path holds "<" or ">", and HasIDEInterface is kept
// as "True" or "False".
constexpr const wchar_t* kNotKept = L"<not kept>";

// A row starts ticked only when both properties match: Other in the tests has HasIDEInterface
// "True" but names another DLL, so it starts unticked.
bool LinksTheDriver(const PrpEnvironment& environment) {
    return environment.hasIdeInterface && environment.ideInterfaceDll == kDriverIdeDll;
}

}  // namespace

// settingsPath_ is the ini file that holds the kept values; no properties file is read until Load.
IdeDllEnvironments::IdeDllEnvironments(IdeDllMode mode, std::string settingsPath)
    : mode_(mode), settingsPath_(std::move(settingsPath)) {}

std::string IdeDllEnvironments::SelectLabel() const {
    return std::string("Select ") + Word() + " environments for VANTREL Integration:";
}

// Factory and site values go to different sections, so an environment name found in both files
// keeps two sets of values; the C sections carry a "C_" prefix, so the two modes never share kept
// values.
const char* IdeDllEnvironments::DllSection(PropertiesSlot slot) const {
    if (mode_ == IdeDllMode::Cpp)
        return slot == PropertiesSlot::Factory ? "SavedIDEDllPaths" : "SavedIDEDllPathsSite";
    return slot == PropertiesSlot::Factory ? "C_SavedIDEDllPaths" : "C_SavedIDEDllPathsSite";
}

// Chosen by mode and slot exactly as DllSection is, so the two sections always form a pair.
const char* IdeDllEnvironments::HasIdeInterfaceSection(PropertiesSlot slot) const {
    if (mode_ == IdeDllMode::Cpp)
        return slot == PropertiesSlot::Factory ? "SavedHasIDEInterface"
                                               : "SavedHasIDEInterfaceSite";
    return slot == PropertiesSlot::Factory ? "C_SavedHasIDEInterface"
                                           : "C_SavedHasIDEInterfaceSite";
}

// The slot is emptied before parsing, and the new lexer is moved in only after a clean parse that
// yields at least one environment, so a failed load leaves no rows from an earlier file. Each
// message names the file: the read error through its path, the syntax error through its text, and
// the empty case through the path itself.
std::optional<std::string> IdeDllEnvironments::LoadSlot(Slot& slot, const std::string& path) {
    slot.lexer.reset();
    auto lexer =
        std::make_unique<PrpLexer>(mode_ == IdeDllMode::Cpp ? PrpLanguage::Cpp : PrpLanguage::C);
    const std::string word = Word();
    try {
        lexer->Parse(path);
    } catch (const PrpLexerFileReadException& error) {
        return "Cannot open Rhapsody " + word + " Properties file for reading.\n" + error.path();
    } catch (const PrpLexerSyntaxErrorException& error) {
        return "Syntax error in Rhapsody " + word + " Properties file.\n" + error.text();
    }
    if (lexer->Environments().empty())
        return "No Environments defined in Rhapsody " + word + " Properties file.\n" + path;
    slot.lexer = std::move(lexer);
    return std::nullopt;
}

// For environment Cygwin the key is "Cygwin in " followed by the installation's display name,
// widened for the wide ini calls.
std::wstring IdeDllEnvironments::KeptValuesKey(const std::string& environment) const {
    return Widen(environment + " in " + installationName_);
}

std::vector<std::string> IdeDllEnvironments::Load(const RhapsodyInstallation& installation,
                                                  size_t installationCount) {
    installationName_ = installation.displayName;
    // A count of 0 sets this just as 1 does, so values kept under the bare environment name are
    // then used on untick.
    onlyInstallation_ = installationCount <= 1;
    const bool cpp = mode_ == IdeDllMode::Cpp;
    factoryPath_ =
        cpp ? FactoryCppPropertiesPath(installation) : FactoryCPropertiesPath(installation);
    sitePath_ = cpp ? SiteCppPropertiesPath(installation) : SiteCPropertiesPath(installation);
    return LoadFiles();
}

// ticked_ is cleared first and refilled from the new rows, so after every load its size matches
// RowCount, even 0 when neither file loads; the messages come out factory first.
std::vector<std::string> IdeDllEnvironments::LoadFiles() {
    std::vector<std::string> messages;
    ticked_.clear();
    if (auto message = LoadSlot(factory_, factoryPath_))
        messages.push_back(*message);
    if (auto message = LoadSlot(site_, sitePath_))
        messages.push_back(*message);
    for (size_t row = 0; row < RowCount(); ++row)
        ticked_.push_back(LinksTheDriver(Row(row)));
    return messages;
}

size_t IdeDllEnvironments::RowCount() const {
    size_t count = 0;
    for (const Slot* slot : {&factory_, &site_}) {
        if (slot->lexer)
            count += slot->lexer->Environments().size();
    }
    return count;
}

// Walks the loaded slots in row order, subtracting each slot's size: with four factory
// environments, row 4 lands at index 0 of the site slot. A row at or past RowCount yields a null
// slot.
std::pair<IdeDllEnvironments::Slot*, size_t> IdeDllEnvironments::Locate(size_t row) {
    for (Slot* slot : {&factory_, &site_}) {
        if (!slot->lexer)
            continue;
        const size_t count = slot->lexer->Environments().size();
        if (row < count)
            return {slot, row};
        row -= count;
    }
    return {nullptr, 0};
}

const PrpEnvironment& IdeDllEnvironments::Row(size_t row) const {
    // Locate is non-const only because it hands out mutable slots; callers pass a row below
    // RowCount.
    auto [slot, index] = const_cast<IdeDllEnvironments*>(this)->Locate(row);
    return slot->lexer->Environments().at(index);
}

std::optional<std::string> IdeDllEnvironments::Toggle(size_t row) {
    auto [slot, index] = Locate(row);
    // A row outside both slots changes nothing and returns no message.
    if (slot == nullptr)
        return std::nullopt;
    PrpEnvironment& environment = slot->lexer->Environments()[index];
    const std::wstring key = KeptValuesKey(environment.name);
    const std::wstring dllSection = Widen(DllSection(slot->kind));
    const std::wstring hasSection = Widen(HasIdeInterfaceSection(slot->kind));

    // Ticking: the current values are written to the settings file first. The || stops at the
    // first failed write, and either failure returns before the row or its flag is touched.
    if (!ticked_[row]) {
        // The earlier values must be safe before they are changed: an untick restores what
        // was kept here.
        if (WriteIniStringW(dllSection, key, Widen(environment.ideInterfaceDll), settingsPath_) ||
            WriteIniStringW(hasSection, key, environment.hasIdeInterface ? L"True" : L"False",
                            settingsPath_)) {
            return "The values of " + environment.name + " could not be kept in " + settingsPath_ +
                   ", so the environment is left as it is.";
        }
        // A changed flag is set only for a property that really differs, so a property that
        // already holds the driver's value is not marked for writing.
        if (environment.ideInterfaceDll != kDriverIdeDll) {
            environment.ideInterfaceDllChanged = true;
            environment.ideInterfaceDll = kDriverIdeDll;
        }
        if (!environment.hasIdeInterface) {
            environment.hasIdeInterfaceChanged = true;
            environment.hasIdeInterface = true;
        }
        ticked_[row] = true;
        return std::nullopt;
    }

    // The kNotKept default tells a missing key apart from a kept empty value, such as Cygwin's
    // empty DLL path.
    auto readKept = [&](const std::wstring& section, const std::wstring& name) {
        return ReadIniStringW(section, name, kNotKept, kSavedValueCapacity, settingsPath_);
    };
    std::wstring dll = readKept(dllSection, key);
    std::wstring has = readKept(hasSection, key);
    std::optional<std::string> passedOver;
    // The bare-name keys are consulted only when neither per-installation key exists.
    if (dll == kNotKept && has == kNotKept) {
        // Earlier drivers kept them under the environment's name alone, for every installation.
        const std::wstring shared = Widen(environment.name);
        const std::wstring sharedDll = readKept(dllSection, shared);
        const std::wstring sharedHas = readKept(hasSection, shared);
        if (sharedDll != kNotKept || sharedHas != kNotKept) {
            // With one installation the bare-name values can only be its own and are used;
            // otherwise dll and has stay kNotKept, so the row is cleared below while the bare keys
            // stay in the settings file.
            if (onlyInstallation_) {
                dll = sharedDll;
                has = sharedHas;
            } else {
                passedOver =
                    "The values " + environment.name +
                    " had before it was ticked were kept by an earlier driver for every "
                    "Rhapsody installation alike and may be another installation's, so "
                    "they were not brought back: " +
                    environment.name + " now names no IDE interface DLL. They are still in " +
                    settingsPath_ + ", under the key " + environment.name + " of [" +
                    DllSection(slot->kind) + "] and [" + HasIdeInterfaceSection(slot->kind) + "].";
            }
        }
    }
    // A value never kept restores an empty DLL path, and anything other than "True", kNotKept
    // included, switches HasIDEInterface off; flags again change only on a real difference.
    const std::string restoredDll = dll == kNotKept ? std::string() : Narrow(dll);
    if (restoredDll != environment.ideInterfaceDll) {
        environment.ideInterfaceDllChanged = true;
        environment.ideInterfaceDll = restoredDll;
    }
    const bool restoredHas = has == L"True";
    if (restoredHas != environment.hasIdeInterface) {
        environment.hasIdeInterfaceChanged = true;
        environment.hasIdeInterface = restoredHas;
    }
    ticked_[row] = false;
    return passedOver;
}

std::optional<std::string> IdeDllEnvironments::Save() {
    try {
        // The factory file is written before the site file, so a failure in the site file can
        // follow a written factory file.
        for (Slot* slot : {&factory_, &site_}) {
            if (slot->lexer)
                slot->lexer->Write();
        }
    } catch (const PrpLexerFileChangedException& error) {
        return std::string("Rhapsody ") + Word() +
               " Properties file was changed by another program after it was read here; " +
               "nothing was saved.\n" + error.path() +
               "\nClose this dialog and open it again to see the file as it is now.";
    } catch (const PrpLexerFileWriteException& error) {
        std::string message = std::string("Cannot open Rhapsody ") + Word() +
                              " Properties file for writing.\n" + error.path();
        if (!error.detail().empty())
            message += "\n" + error.detail();
        // After a write failure both files are parsed again, dropping unsaved changes, and any
        // load messages follow after a blank line, as the C-mode test expects.
        for (const std::string& loadMessage : LoadFiles())
            message += "\n\n" + loadMessage;
        return message;
    }
    return std::nullopt;
}

}  // namespace rhvtl
