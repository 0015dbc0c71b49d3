#pragma once
// What the IDE DLL dialog decides, apart from its window: the factory and site properties
// files of one installation for C++ or C, which environments point at the driver's IDE
// interface DLL, ticking and unticking an environment with its earlier values kept in the
// driver's settings file, where each row sits, and Save.
//
// The earlier values are kept per installation and environment, under the key
// "<environment> in <installation's display name>": two installations often have environments
// of the same name, and an untick in one must not bring back the other's values.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/properties/prp_lexer.h"

namespace rhvtl {

struct RhapsodyInstallation;

// 0 and 1 are the modes of the main window's two buttons.
enum class IdeDllMode : int { Cpp = 0, C = 1 };

// How Rhapsody's properties name the driver's IDE interface DLL, which the install mode
// copies into each installation.
inline constexpr const char* kDriverIdeDll = "$OMROOT/DLLs/ZiRUZOVA.dll";

enum class PropertiesSlot { Factory, Site };

// Row positions in pixels: the first row's top, the step between rows, and what the dialog
// and its buttons keep below the last row.
inline constexpr int kFirstRowTop = 55;
inline constexpr int kRowStep = 20;
inline constexpr int kDialogHeightBelowRows = 70;
inline constexpr int kButtonsBelowRows = 5;

class IdeDllEnvironments {
public:
    IdeDllEnvironments(IdeDllMode mode, std::string settingsPath);

    // Parses the factory file, then the site file, of the installation; the rows of an earlier
    // installation are gone. Returns the messages to show, in order, each in an "Error" box: a
    // file that cannot be read, has a syntax error or no environment leaves its slot empty.
    // installationCount is the number of installations found: values that earlier drivers kept
    // under the environment's name alone can only be this installation's when it is the one.
    std::vector<std::string> Load(const RhapsodyInstallation& installation,
                                  size_t installationCount = 1);

    // "Select C++ environments for VANTREL Integration:" or the C text.
    std::string SelectLabel() const;

    // Factory environments first, then the site's, in file order.
    size_t RowCount() const;
    const PrpEnvironment& Row(size_t row) const;
    bool Ticked(size_t row) const { return ticked_.at(row); }
    static int RowTop(size_t row) { return kFirstRowTop + kRowStep * static_cast<int>(row); }
    // Below the last row.
    int RowsBottom() const { return RowTop(RowCount()); }

    // A click on the row's box. Ticking first keeps the row's values in the settings file; when
    // that fails the row stays as it was and the returned text says why. Unticking brings the
    // kept values back; the returned text says so when values kept by an earlier driver for
    // every installation alike were passed over because they may be another installation's.
    std::optional<std::string> Toggle(size_t row);

    // Writes the factory, then the site file when loaded. Returns the message to show when a
    // file could not be written. A file another program changed since it was read is not
    // written at all, and the message asks to open the dialog again. After any other failure
    // a file may be written and the next not: both are read again at once (the rows change
    // with them), so that nothing later is saved against what they held before.
    std::optional<std::string> Save();

private:
    struct Slot {
        PropertiesSlot kind;
        std::unique_ptr<PrpLexer> lexer;
    };
    std::optional<std::string> LoadSlot(Slot& slot, const std::string& path);
    // Parses both files of the installation last loaded.
    std::vector<std::string> LoadFiles();
    std::pair<Slot*, size_t> Locate(size_t row);
    const char* DllSection(PropertiesSlot slot) const;
    const char* HasIdeInterfaceSection(PropertiesSlot slot) const;
    const char* Word() const { return mode_ == IdeDllMode::Cpp ? "C++" : "C"; }
    std::wstring KeptValuesKey(const std::string& environment) const;

    IdeDllMode mode_;
    std::string settingsPath_;
    std::string factoryPath_;
    std::string sitePath_;
    std::string installationName_;
    bool onlyInstallation_ = true;
    Slot factory_{PropertiesSlot::Factory, nullptr};
    Slot site_{PropertiesSlot::Site, nullptr};
    std::vector<bool> ticked_;
};

}  // namespace rhvtl
