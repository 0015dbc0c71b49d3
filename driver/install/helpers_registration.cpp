/*
 * Edits the helpers section of each Rhapsody installation's rhapsody.ini, held as
 * HelpersSectionText lines, to add, remove or read the driver's 19 helper entries.
 * AddDriverHelpers reads the count key, hides TestConductor's own helpers among the existing
 * entries, appends the driver's entries after the last existing one and raises the count by 19.
 * RemoveHelpers finds the driver's entries by their labels, deletes them and moves later entries
 * down into the freed numbers. ReadRegisteredHelpers reports how many of the table's switches are
 * registered and the distinct commands they run. InstallHelpers and UninstallHelpers apply these
 * to every enumerated installation, and install also copies the IDE library matching the
 * installation's bitness.
 */
#include "driver/install/helpers_registration.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "driver/install/helpers_section.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/user_files.h"

namespace rhvtl {

namespace {

// Element kinds of the commands that act on one selected element.
constexpr std::string_view kSingleElementKinds =
    "Class,Constructor,Destructor,CleanUp,Initializer,DefaultTransition,Event,PrimitiveOperation,"
    "State,Transition,TriggeredOperation";

// Element kinds of the commands that need no particular element: every menu Rhapsody has.
constexpr std::string_view kAnyElementKinds =
    "ActivityDiagram,Actor,Argument,Association,AssociationEnd,Attribute,Block,Class,"
    "ClassifierRole,CollaborationDiagram,CombinedFragment,Comment,Component,ComponentDiagram,"
    "ComponentInstance,Configuration,Connector,Constraint,Constructor,ControlledFile,"
    "DefaultTransition,Dependency,DeploymentDiagram,Derivation,Destructor,EclipseConfiguration,"
    "EnumerationLiteral,Event,ExecutionOccurrence,Module,File,Flow,FlowItem,Folder,"
    "Generalization,HyperLink,InteractionOccurrence,InteractionOperand,Interface,Link,Message,"
    "Node,Object,ObjectModelDiagram,Package,Pin,Port,PrimitiveOperation,Profile,Project,"
    "Reception,ReferenceActivity,Requirement,SequenceDiagram,State,Statechart,Stereotype,"
    "StructureDiagram,Swimlane,SysMLPort,Tag,Transition,TriggeredOperation,Type,UseCase,"
    "UseCaseDiagram";

// Lets the table below be built from command numbers. The numbers 1 to 19 all lie within
// FindHelperCommand's range, so no row holds null.
constexpr const HelperCommand* Command(uint32_t number) {
    return FindHelperCommand(number);
}

// Rhapsody reads entry numbers as signed 32-bit numbers.
constexpr int64_t kLargestEntryNumber = std::numeric_limits<int32_t>::max();
// Equals the number of DriverHelperTable rows. Adding accepts a count only up to 2147483647 - 19,
// so the last new entry still fits a signed 32-bit number.
constexpr int64_t kDriverHelperCount = 19;

// Builds an entry's key for a field: Key("isVisible", 12) is "isVisible12".
std::string Key(std::string_view field, uint32_t number) {
    return std::string(field) + std::to_string(number);
}

bool IsHiddenTestConductorHelper(std::string_view name) {
    return std::find(HiddenTestConductorHelpers.begin(), HiddenTestConductorHelpers.end(), name) !=
           HiddenTestConductorHelpers.end();
}

// Hides TestConductor's own helpers among entries 1 to `count`: the driver's build and execute
// helpers take their place. An entry is read as Rhapsody reads it, by the first of its keys.
void HideTestConductorHelpers(HelpersSectionText& section, uint32_t count) {
    const std::vector<HelpersSectionText::EntryLine> entries = section.Entries();
    for (const HelpersSectionText::EntryLine& entry : entries) {
        // Only an entry's first key decides. Only entries 1 to `count` are considered, which are
        // the ones present before the driver's are added, and only those whose name is in
        // HiddenTestConductorHelpers.
        if (!entry.first || entry.number > count || !SameIniName(entry.field, "name") ||
            !IsHiddenTestConductorHelper(section.Value(entry.line).value_or(""))) {
            continue;
        }
        // An existing isVisible key is set to 0 in place rather than gaining a second key.
        if (std::optional<size_t> visible = section.FindKey(Key("isVisible", entry.number))) {
            section.SetValue(*visible, "0");
            continue;
        }
        // Otherwise the new key goes after the entry's last line, so the entry's keys stay
        // together.
        size_t last = entry.line;
        for (const HelpersSectionText::EntryLine& other : entries) {
            if (other.number == entry.number)
                last = std::max(last, other.line);
        }
        section.InsertAfter(last, {Key("isVisible", entry.number) + "=0"});
    }
}

// The lines of the 19 entries, numbered from `count` + 1.
std::vector<std::string> DriverEntryLines(uint32_t count, const std::string& folder) {
    // `folder` arrives with its trailing separator, so the executable name is appended directly.
    const std::string command = folder + std::string(kDriverExecutableName);
    std::vector<std::string> lines;
    lines.reserve(DriverHelperTable.size() * kHelperEntryFields.size());
    // Numbers run on from the current count: with count 5, the rows become entries 6 to 24.
    uint32_t number = count;
    for (const DriverHelper& helper : DriverHelperTable) {
        ++number;
        // The values are paired with kHelperEntryFields by index.
        const std::array<std::string_view, 15> values = HelperEntryValues(helper, command, folder);
        for (size_t field = 0; field < kHelperEntryFields.size(); ++field)
            lines.push_back(Key(kHelperEntryFields[field], number) + "=" +
                            std::string(values[field]));
    }
    return lines;
}

// numberOfElements as the uninstall takes it: a whole number, decimal or hexadecimal after
// "0x". Nothing for any other text and for -1, which stands for a damaged count.
std::optional<int64_t> CountToRemoveFrom(std::string_view text) {
    // Copied so that strtoll sees a terminated string.
    const std::string value(text);
    if (value.empty())
        return std::nullopt;
    const bool hex = value.size() > 1 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    char* end = nullptr;
    // The whole text must be consumed: "0x1A" gives 26 and "12" gives 12, but "12 " gives nothing
    // because of the trailing space.
    const long long count = std::strtoll(value.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (*end != '\0' || count == -1)
        return std::nullopt;
    return count;
}

}  // namespace

// Entries are numbered in row order, not by command number. Clear All (command 6) is written as
// the eighth driver entry, after Enable and Disable Breakpoint.
const std::array<DriverHelper, 19> DriverHelperTable = {{
    {Command(1), kSingleElementKinds},  // Show In
    {Command(2), kAnyElementKinds},     // Go In
    {Command(3), kAnyElementKinds},     // Break In
    {Command(4), kSingleElementKinds},  // Set Breakpoint
    {Command(5), kSingleElementKinds},  // Clear Breakpoint
    {Command(7), kSingleElementKinds},  // Enable Breakpoint
    {Command(8), kSingleElementKinds},  // Disable Breakpoint
    {Command(6), kAnyElementKinds},     // Clear All
    {Command(9), kAnyElementKinds},     // Enable All
    {Command(10), kAnyElementKinds},    // Disable All
    {Command(11), "TestPackage"},      {Command(12), "TestContext"}, {Command(13), "TestCase"},
    {Command(14), "TestPackage"},      {Command(15), "TestContext"}, {Command(16), "TestCase"},
    {Command(17), "TestPackage"},      {Command(18), "TestContext"}, {Command(19), "TestCase"},
}};

// The fifteen values of one entry in field order. Only the label, command, switch, folder and
// element kinds vary; the others are fixed.
std::array<std::string_view, 15> HelperEntryValues(const DriverHelper& helper,
                                                   std::string_view command,
                                                   std::string_view folder) {
    return {helper.command->label,
            command,
            helper.command->switchText,
            folder,
            "",
            "",
            "1",
            "0",
            "0",
            "0",
            "0",
            helper.applicableTo,
            "",
            "",
            "0"};
}

// Skips leading spaces, takes one optional sign and the digits, and ignores whatever follows: "
// 42abc" gives 42 and "-" gives nothing. The magnitude stops at 2^33, so a long digit string
// cannot overflow and still lands beyond any 32-bit value, where the callers' range checks reject
// it.
std::optional<int64_t> ReadLeadingNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t digitsStart = at;
    int64_t magnitude = 0;
    constexpr int64_t kBeyond32Bits = int64_t{1} << 33;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        magnitude = std::min(magnitude * 10 + (text[at] - '0'), kBeyond32Bits);
    if (at == digitsStart)
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

// Splits a key such as "name12" into its field, compared with SameIniName, and its number 12. The
// size test leaves at least one digit, so front() is defined. More than ten digits, a leading zero
// as in "name012" or "name0", any non-digit, or a value above 4294967295 gives nothing.
std::optional<uint32_t> EntryNumberOfKey(std::string_view key, std::string_view field) {
    if (key.size() <= field.size() || !SameIniName(key.substr(0, field.size()), field))
        return std::nullopt;
    const std::string_view digits = key.substr(field.size());
    // The profile functions find "name12" only under that spelling: no sign, no leading zero.
    if (digits.size() > 10 || digits.front() == '0')
        return std::nullopt;
    uint64_t number = 0;
    for (char digit : digits) {
        if (!std::isdigit(static_cast<unsigned char>(digit)))
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(digit - '0');
    }
    if (number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

// "C:/drv" becomes "C:/drv/", while "C:\drv" or a folder mixing both separators gets a backslash;
// an empty folder stays empty.
std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        // A folder written with forward slashes only goes on with one.
        const bool forward =
            folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
        folder += forward ? '/' : '\\';
    }
    return folder;
}

// Keeps the text before the first quote and adds a separator: `C:\Drv"` gives the folder `C:\Drv\`
// along with the note. Without a quote the argument is used as it is, with an empty note.
InstallFolderArgument MendInstallFolder(const std::string& argument) {
    const size_t quote = argument.find('"');
    if (quote == std::string::npos)
        return {argument, {}};
    InstallFolderArgument mended{WithTrailingSeparator(argument.substr(0, quote)), {}};
    mended.note = "The install folder arrived as " + argument +
                  " with a quote that no folder name holds (a backslash before a closing quote "
                  "makes the quote part of the argument); the install used " +
                  mended.folder + ".";
    return mended;
}

HelpersChange AddDriverHelpers(const std::string& rhapsodyIni, const std::string& driverFolder) {
    // An unreadable file that exists gives NotWritten; a missing one gives SectionUnusable.
    const std::optional<std::string> bytes = ReadFileBytes(rhapsodyIni);
    if (!bytes)
        return FileExists(rhapsodyIni) ? HelpersChange::NotWritten : HelpersChange::SectionUnusable;
    std::optional<HelpersSectionText> section = HelpersSectionText::Read(*bytes);
    if (!section)
        return HelpersChange::SectionUnusable;
    // A missing key reads as "-1", which is refused like any negative count.
    const std::optional<size_t> countLine = section->FindKey(kNumberOfElementsKey);
    // Because that refusal returns early, *countLine further down always refers to a found line.
    const std::optional<int64_t> count =
        ReadLeadingNumber(countLine ? section->Value(*countLine).value_or("-1") : "-1");
    // The count must leave room for 19 more entries below the signed 32-bit limit.
    if (!count || *count < 0 || *count > kLargestEntryNumber - kDriverHelperCount)
        return HelpersChange::SectionUnusable;

    // Found before anything is added: the new entries go after the last of the existing ones,
    // not after the comments and blank lines that close the section.
    const size_t lastEntry = section->LastEntryLine();
    section->SetValue(*countLine, std::to_string(*count + kDriverHelperCount));
    // Called with the old count, so only entries that were already there can be hidden.
    HideTestConductorHelpers(*section, static_cast<uint32_t>(*count));
    section->InsertAfter(lastEntry, DriverEntryLines(static_cast<uint32_t>(*count), driverFolder));
    // A true result from WriteUserFile is taken as failure.
    return WriteUserFile(rhapsodyIni, section->Bytes()) ? HelpersChange::NotWritten
                                                        : HelpersChange::Done;
}

// Returns true on failure, and finding no installation does not count as one. A SectionUnusable
// result stops the loop at once: later installations are left untouched, and earlier ones stay
// changed.
bool InstallHelpers(RhapsodyInstallationList& list, const std::string& driverFolder) {
    if (EnumerateInstallations(list) == 0)
        return false;
    const std::string folder = WithTrailingSeparator(driverFolder);
    // Rhapsody loads the DLL into its own process: it must be built for Rhapsody's bitness.
    const std::string library64 = folder + std::string(kIdeDllName);
    // The 32-bit library has the same name and sits in its own subfolder of the driver folder.
    const std::string library32 =
        WithTrailingSeparator(folder + std::string(kIdeDll32BitFolder)) + std::string(kIdeDllName);
    bool failed = false;
    for (const RhapsodyInstallation& installation : list.installations) {
        HelpersChange change = AddDriverHelpers(RhapsodyIniPath(installation), folder);
        if (change == HelpersChange::SectionUnusable)
            return true;
        // A failed write or copy marks failure but lets the remaining installations go ahead.
        failed = change == HelpersChange::NotWritten || failed;
        const std::string& library = installation.view64 ? library64 : library32;
        failed = CopyFileIntoPlace(library, IdeDllTargetPath(installation), true) || failed;
    }
    return failed;
}

// A missing file gives Unchanged and an unreadable one NotWritten. A count that is missing,
// unparsable or -1 gives SectionUnusable.
HelpersChange RemoveHelpers(const std::string& rhapsodyIni) {
    if (!FileExists(rhapsodyIni))
        return HelpersChange::Unchanged;
    const std::optional<std::string> bytes = ReadFileBytes(rhapsodyIni);
    if (!bytes)
        return HelpersChange::NotWritten;
    std::optional<HelpersSectionText> section = HelpersSectionText::Read(*bytes);
    if (!section)
        return HelpersChange::SectionUnusable;
    const std::optional<size_t> countLine = section->FindKey(kNumberOfElementsKey);
    const std::optional<int64_t> count =
        countLine ? CountToRemoveFrom(section->Value(*countLine).value_or("")) : std::nullopt;
    if (!count)
        return HelpersChange::SectionUnusable;

    // Of two entries with one helper name, the first in the file is the driver's.
    const std::vector<HelpersSectionText::EntryLine> entries = section->Entries();
    // emplace keeps the first number seen for each name, which is how the first entry in the file
    // wins. std::less<> lets the labels be looked up as string_views. The keys point into
    // `section`, which is only changed after all lookups are done.
    std::map<std::string_view, uint32_t, std::less<>> numberOfName;
    for (const HelpersSectionText::EntryLine& entry : entries) {
        if (entry.first && SameIniName(entry.field, "name"))
            numberOfName.emplace(section->Value(entry.line).value_or(""), entry.number);
    }
    std::vector<uint32_t> removed;
    for (const DriverHelper& helper : DriverHelperTable) {
        auto found = numberOfName.find(helper.command->label);
        if (found != numberOfName.end())
            removed.push_back(found->second);
    }
    // If no driver label is found, nothing is removed and nothing is written.
    if (removed.empty())
        return HelpersChange::Unchanged;
    // Sorted and made unique so that lower_bound below answers both whether a number was removed
    // and how many removed numbers lie below it.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

    // Rhapsody reads the entries 1 to numberOfElements, and what it makes of a number without
    // an entry is not known: the entries after the driver's move down into the numbers they
    // leave, so that no other tool's helper falls behind a gap. Lines numbered beyond the
    // count are no entries Rhapsody shows; they stay as they are and do not count.
    int64_t largest = 0;
    for (const HelpersSectionText::EntryLine& entry : entries) {
        // The distance from the start of `removed` to `below` counts the removed numbers smaller
        // than this entry's: with {3, 4} removed, entry 6 becomes 4 and entry 3 is deleted.
        const auto below = std::lower_bound(removed.begin(), removed.end(), entry.number);
        if (below != removed.end() && *below == entry.number) {
            section->Remove(entry.line);
            continue;
        }
        if (entry.number > *count)
            continue;
        const uint32_t number = entry.number - static_cast<uint32_t>(below - removed.begin());
        if (number != entry.number)
            section->Renumber(entry, number);
        // The new count is the largest name number left within the old count: with names 1 to 7
        // and {3, 4} removed, it drops from 7 to 5.
        if (SameIniName(entry.field, "name"))
            largest = std::max<int64_t>(largest, number);
    }
    section->SetValue(*countLine, std::to_string(largest));
    return WriteUserFile(rhapsodyIni, section->Bytes()) ? HelpersChange::NotWritten
                                                        : HelpersChange::Done;
}

// Enumeration's result is not checked; with no installations the loop does nothing. Only
// NotWritten counts as failure, and a damaged section is skipped without one.
bool UninstallHelpers(RhapsodyInstallationList& list) {
    EnumerateInstallations(list);
    bool failed = false;
    for (const RhapsodyInstallation& installation : list.installations)
        failed =
            RemoveHelpers(RhapsodyIniPath(installation)) == HelpersChange::NotWritten || failed;
    return failed;
}

// Gives nothing when the file cannot be read, and a result with sectionUsable false when the
// section or its count cannot be used. Otherwise it checks entries 1 to count whose first key is
// arguments, matching each value against every row's switch.
std::optional<RegisteredHelpers> ReadRegisteredHelpers(const std::string& rhapsodyIni) {
    const std::optional<std::string> bytes = ReadFileBytes(rhapsodyIni);
    if (!bytes)
        return std::nullopt;
    RegisteredHelpers registered;
    const std::optional<HelpersSectionText> section = HelpersSectionText::Read(*bytes);
    const std::optional<size_t> countLine =
        section ? section->FindKey(kNumberOfElementsKey) : std::nullopt;
    const std::optional<int64_t> count =
        countLine ? ReadLeadingNumber(section->Value(*countLine).value_or("")) : std::nullopt;
    if (!count || *count < 0 || *count > kLargestEntryNumber)
        return registered;
    registered.sectionUsable = true;

    // One flag per table row, so a switch registered twice is counted once in `count`.
    std::array<bool, DriverHelperTable.size()> found{};
    for (const HelpersSectionText::EntryLine& entry : section->Entries()) {
        if (!entry.first || entry.number < 1 || entry.number > *count ||
            !SameIniName(entry.field, "arguments")) {
            continue;
        }
        const std::string_view switchText = section->Value(entry.line).value_or("");
        for (size_t row = 0; row < DriverHelperTable.size(); ++row) {
            if (DriverHelperTable[row].command->switchText != switchText)
                continue;
            found[row] = true;
            // Looks up the command key of the same entry number. A missing command key is recorded
            // as an empty command, and each distinct command is kept once, in the order found.
            const std::optional<size_t> commandLine = section->FindKey(Key("command", entry.number));
            const std::string command(
                commandLine ? section->Value(*commandLine).value_or("") : std::string_view());
            if (std::find(registered.commands.begin(), registered.commands.end(), command) ==
                registered.commands.end()) {
                registered.commands.push_back(command);
            }
        }
    }
    registered.count = static_cast<uint32_t>(std::count(found.begin(), found.end(), true));
    return registered;
}

}  // namespace rhvtl
