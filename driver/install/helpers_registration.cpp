#include "driver/install/helpers_registration.h"

// The one place that compiles simpleini's implementation.
#define SI_IMPLEMENTATION

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <regex>
#include <utility>
#include <vector>

#include "driver/install/simple_ini.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"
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

constexpr const HelperCommand* Command(uint32_t number) {
    return FindHelperCommand(number);
}

// Rhapsody reads entry numbers as signed 32-bit numbers.
constexpr int64_t kLargestEntryNumber = std::numeric_limits<int32_t>::max();
constexpr int64_t kDriverHelperCount = 19;

std::string Key(std::string_view field, uint32_t number) {
    return std::string(field) + std::to_string(number);
}

bool IsHiddenTestConductorHelper(std::string_view name) {
    return std::find(HiddenTestConductorHelpers.begin(), HiddenTestConductorHelpers.end(), name) !=
           HiddenTestConductorHelpers.end();
}

// Entries 1 to `count` whose name is one of TestConductor's own helpers, in entry order. The
// section is read once: numberOfElements may be damaged and huge.
std::vector<uint32_t> TestConductorEntries(const std::string& path, uint32_t count) {
    std::vector<uint32_t> numbers;
    for (const IniEntry& entry : ReadIniSection(kHelpersSection, path)) {
        std::optional<uint32_t> number = EntryNumberOfKey(entry.key, "name");
        if (number && *number <= count && IsHiddenTestConductorHelper(entry.value))
            numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Writes the hiding and the 19 entries; true when a write failed.
bool WriteDriverHelpers(const std::string& path, uint32_t count, const std::string& folder) {
    const std::string command = folder + std::string(kDriverExecutableName);
    if (WriteIniString(kHelpersSection, kNumberOfElementsKey,
                       std::to_string(count + kDriverHelperCount), path)) {
        return true;
    }
    for (uint32_t number : TestConductorEntries(path, count)) {
        if (WriteIniString(kHelpersSection, Key("isVisible", number), "0", path))
            return true;
    }
    uint32_t number = count;
    for (const DriverHelper& helper : DriverHelperTable) {
        ++number;
        const std::array<std::string_view, 15> values = HelperEntryValues(helper, command, folder);
        for (size_t field = 0; field < kHelperEntryFields.size(); ++field) {
            if (WriteIniString(kHelpersSection, Key(kHelperEntryFields[field], number),
                               values[field], path)) {
                return true;
            }
        }
    }
    return false;
}

// simpleini writes its own line end, "\n" on POSIX; rhapsody.ini has CR LF on every line.
class CrLfWriter final : public CSimpleIniCaseA::OutputWriter {
public:
    void Write(const char* text) override {
        for (; *text != '\0'; ++text) {
            if (*text == '\n' && last_ != '\r')
                bytes_ += '\r';
            bytes_ += *text;
            last_ = *text;
        }
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    char last_ = '\0';
};

const std::regex& NameKeyPattern() {
    static const std::regex pattern("name([0-9]+)");
    return pattern;
}

// Name keys of the section in file order, each with the digits of its number as written.
std::vector<std::pair<std::string, std::string>> NameKeys(const CSimpleIniCaseA& ini,
                                                          const char* section) {
    CSimpleIniCaseA::TNamesDepend keys;
    ini.GetAllKeys(section, keys);
    keys.sort(CSimpleIniCaseA::Entry::LoadOrder());
    std::vector<std::pair<std::string, std::string>> names;
    for (const CSimpleIniCaseA::Entry& key : keys) {
        std::cmatch match;
        if (std::regex_match(key.pItem, match, NameKeyPattern()))
            names.emplace_back(key.pItem, match[1].str());
    }
    return names;
}

// The largest entry number among digits; numbers Rhapsody could not hold are not counted.
long LargestEntryNumber(const std::vector<std::pair<std::string, std::string>>& names) {
    long largest = 0;
    for (const auto& [key, digits] : names) {
        int64_t number = 0;
        bool tooLarge = false;
        for (char digit : digits) {
            number = number * 10 + (digit - '0');
            if (number > kLargestEntryNumber) {
                tooLarge = true;
                break;
            }
        }
        if (!tooLarge)
            largest = std::max(largest, static_cast<long>(number));
    }
    return largest;
}

}  // namespace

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

std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        // A folder written with forward slashes only goes on with one.
        const bool forward =
            folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
        folder += forward ? '/' : '\\';
    }
    return folder;
}

HelpersChange AddDriverHelpers(const std::string& rhapsodyIni, const std::string& driverFolder) {
    // A missing file, section or key gives "-1", which is refused like any negative count.
    const std::optional<int64_t> count = ReadLeadingNumber(
        ReadIniString(kHelpersSection, kNumberOfElementsKey, "-1", 1023, rhapsodyIni));
    if (!count || *count < 0 || *count > kLargestEntryNumber - kDriverHelperCount)
        return HelpersChange::SectionUnusable;
    const bool failed = EditIniFileAsWhole(rhapsodyIni, [&](const std::string& copy) {
        return WriteDriverHelpers(copy, static_cast<uint32_t>(*count), driverFolder);
    });
    return failed ? HelpersChange::NotWritten : HelpersChange::Done;
}

bool InstallHelpers(RhapsodyInstallationList& list, const std::string& driverFolder) {
    if (EnumerateInstallations(list) == 0)
        return false;
    const std::string folder = WithTrailingSeparator(driverFolder);
    // Rhapsody loads the DLL into its own process: it must be built for Rhapsody's bitness.
    const std::string library64 = folder + std::string(kIdeDllName);
    const std::string library32 =
        WithTrailingSeparator(folder + std::string(kIdeDll32BitFolder)) + std::string(kIdeDllName);
    bool failed = false;
    for (const RhapsodyInstallation& installation : list.installations) {
        HelpersChange change = AddDriverHelpers(RhapsodyIniPath(installation), folder);
        if (change == HelpersChange::SectionUnusable)
            return true;
        failed = change == HelpersChange::NotWritten || failed;
        const std::string& library = installation.view64 ? library64 : library32;
        failed = CopyFileIntoPlace(library, IdeDllTargetPath(installation), true) || failed;
    }
    return failed;
}

HelpersChange RemoveHelpers(const std::string& rhapsodyIni) {
    if (!FileExists(rhapsodyIni))
        return HelpersChange::Unchanged;
    const std::optional<std::string> bytes = ReadFileBytes(rhapsodyIni);
    if (!bytes)
        return HelpersChange::NotWritten;
    const std::string section(kHelpersSection);
    const std::string countKey(kNumberOfElementsKey);
    CSimpleIniCaseA ini(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
    ini.SetSpaces(false);
    if (ini.LoadData(*bytes) < 0)
        return HelpersChange::NotWritten;
    if (ini.GetSection(section.c_str()) == nullptr ||
        ini.GetLongValue(section.c_str(), countKey.c_str(), -1) == -1) {
        return HelpersChange::SectionUnusable;
    }

    // Of two entries with one helper name, the first in the file is the driver's.
    std::map<std::string, std::string, std::less<>> numberOfName;
    for (const auto& [key, digits] : NameKeys(ini, section.c_str()))
        numberOfName.emplace(ini.GetValue(section.c_str(), key.c_str(), ""), digits);
    bool removed = false;
    for (const DriverHelper& helper : DriverHelperTable) {
        auto found = numberOfName.find(helper.command->label);
        if (found == numberOfName.end())
            continue;
        for (std::string_view field : kHelperEntryFields)
            ini.Delete(section.c_str(), (std::string(field) + found->second).c_str());
        removed = true;
    }
    if (!removed)
        return HelpersChange::Unchanged;
    ini.SetLongValue(section.c_str(), countKey.c_str(),
                     LargestEntryNumber(NameKeys(ini, section.c_str())));

    // The 8-bit profile functions that read the file later may take a UTF-8 mark for part
    // of the first section's name: the mark stays only where it was.
    const bool hadMark = bytes->rfind("\xEF\xBB\xBF", 0) == 0;
    CrLfWriter writer;
    if (ini.Save(writer, hadMark) < 0)
        return HelpersChange::NotWritten;
    return WriteUserFile(rhapsodyIni, writer.bytes()) ? HelpersChange::NotWritten
                                                              : HelpersChange::Done;
}

bool UninstallHelpers(RhapsodyInstallationList& list) {
    EnumerateInstallations(list);
    bool failed = false;
    for (const RhapsodyInstallation& installation : list.installations)
        failed =
            RemoveHelpers(RhapsodyIniPath(installation)) == HelpersChange::NotWritten || failed;
    return failed;
}

}  // namespace rhvtl
