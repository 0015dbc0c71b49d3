/*
 * Builds the two profile files as text and writes them. ProfileArchiveText emits a fixed archive
 * made of kArchiveHead, one generated _Value line and kArchiveTail. ProfileHelpersText emits a
 * section listing every DriverHelperTable entry, field by field. Every line goes through
 * AppendLine, which indents it with tabs and ends it with CR LF, and every path is written with
 * its backslashes doubled. WriteProfile points the archive at the helpers file in the executable's
 * folder and then writes both files into the given folder; GenerateProfile supplies this
 * executable's path and the current folder.
 */
#include "driver/install/profile_generation.h"

#include <array>

#include "driver/install/helpers_registration.h"
#include "driver/platform/files.h"
#include "driver/platform/process.h"
#include "driver/platform/user_files.h"

namespace rhvtl {

namespace {

// Rhapsody's archives and helper files end their lines as Windows text files do, whatever
// system wrote them.
constexpr std::string_view kCrLf = "\r\n";

// tabs is the number of leading tab characters. text carries no line ending, since AppendLine adds
// it.
struct ArchiveLine {
    int tabs;
    std::string_view text;
};

// The archive as Rhapsody saves a profile holding one property per subject. Several lines end
// with a blank, as Rhapsody writes them. Line 21 (after the first 20) carries the value.
constexpr ArchiveLine kArchiveHead[] = {
    {0, "I-Logix-RPY-Archive version 8.6.0 C++ 4012249"},
    {0, "{ IProfile "},
    {1, "- _id = GUID 131f4a46-457c-43da-a363-be8b0406d857;"},
    {1, "- _myState = 10240;"},
    {1, "- _properties = { IPropertyContainer "},
    {2, "- Subjects = { IRPYRawContainer "},
    {3, "- size = 2;"},
    {3, "- value = "},
    {3, "{ IPropertySubject "},
    {4, "- _Name = \"General\";"},
    {4, "- Metaclasses = { IRPYRawContainer "},
    {5, "- size = 1;"},
    {5, "- value = "},
    {5, "{ IPropertyMetaclass "},
    {6, "- _Name = \"Model\";"},
    {6, "- Properties = { IRPYRawContainer "},
    {7, "- size = 1;"},
    {7, "- value = "},
    {7, "{ IProperty "},
    {8, "- _Name = \"HelpersFile\";"},
};
// This is the depth of the IProperty members, so the generated value line sits between the _Name
// line that ends the head and the _Type line that opens the tail.
constexpr int kHelpersFileValueTabs = 8;
constexpr ArchiveLine kArchiveTail[] = {
    {8, "- _Type = File;"},
    {7, "}"},
    {6, "}"},
    {5, "}"},
    {4, "}"},
    {3, "}"},
    {3, "{ IPropertySubject "},
    {4, "- _Name = \"Model\";"},
    {4, "- Metaclasses = { IRPYRawContainer "},
    {5, "- size = 1;"},
    {5, "- value = "},
    {5, "{ IPropertyMetaclass "},
    {6, "- _Name = \"Profile\";"},
    {6, "- Properties = { IRPYRawContainer "},
    {7, "- size = 1;"},
    {7, "- value = "},
    {7, "{ IProperty "},
    {8, "- _Name = \"AdditionalHelpersFiles\";"},
    {8, "- _Value = \"profile.hep\";"},
    {8, "- _Type = String;"},
    {7, "}"},
    {6, "}"},
    {5, "}"},
    {4, "}"},
    {3, "}"},
    {2, "}"},
    {1, "}"},
    {1, "- _name = \"profile_2\";"},
    {1, "- _modifiedTimeWeak = 3.25.2014::11:30:38;"},
    {1, "- weakCGTime = 3.25.2014::11:30:38;"},
    {1, "- strongCGTime = 3.25.2014::11:30:38;"},
    {1, "- _defaultComposite = GUID aa07c182-a752-4f61-923b-ca1cfa3f03e0;"},
    {1, "- _eventsBaseID = -1;"},
    {1, "- Classes = { IRPYRawContainer "},
    {2, "- size= 1;"},
    {2, "- value = "},
    {2, "{ IClass "},
    {3, "- _id = GUID aa07c182-a752-4f61-923b-ca1cfa3f03e0;"},
    {3, "- _myState = 40960;"},
    {3, "- _name = \"TopLevel\";"},
    {3, "- _modifiedTimeWeak = 3.18.2014::10:59:2;"},
    {3, "- weakCGTime = 3.18.2014::10:59:2;"},
    {3, "- strongCGTime = 3.18.2014::10:59:2;"},
    {3, "- _multiplicity = \"\";"},
    {3, "- _itsStateChart = { IHandle "},
    {4, "- _m2Class = \"\";"},
    {3, "}"},
    {3, "- _classModifier = Unspecified;"},
    {2, "}"},
    {1, "}"},
    {1, "- _configurationRelatedTime = 1.2.1990::0:0:0;"},
    {0, "}"},
};

void AppendLine(std::string& text, int tabs, std::string_view line) {
    text.append(static_cast<size_t>(tabs), '\t');
    text += line;
    text += kCrLf;
}

// The folder part of a path, up to and including its last backslash; the whole path when it
// holds none.
std::string_view FolderWithBackslash(std::string_view path) {
    const size_t separator = path.rfind('\\');
    // For example, "C:\Tools\X.exe" gives "C:\Tools\". The result is a view into the argument, so
    // the argument must outlive it.
    return separator == std::string_view::npos ? path : path.substr(0, separator + 1);
}

// Replaces the file only when its content changes; true on failure.
bool WriteIfChanged(const std::string& path, const std::string& bytes) {
    return WriteUserFile(path, bytes);
}

}  // namespace

std::string DoubledBackslashes(std::string_view path) {
    std::string doubled;
    // Reserves for the worst case, in which every character is a backslash.
    doubled.reserve(path.size() * 2);
    for (char c : path) {
        // Each backslash is written twice, so "C:\A" becomes "C:\\A".
        if (c == '\\')
            doubled += '\\';
        doubled += c;
    }
    return doubled;
}

std::string ProfileArchiveText(std::string_view helpersFile) {
    std::string text;
    for (const ArchiveLine& line : kArchiveHead)
        AppendLine(text, line.tabs, line.text);
    // The value is built fresh for each call. "D:\Work\profile.hep" becomes _Value =
    // "D:\\Work\\profile.hep"; after eight tabs.
    AppendLine(text, kHelpersFileValueTabs,
               "- _Value = \"" + DoubledBackslashes(helpersFile) + "\";");
    for (const ArchiveLine& line : kArchiveTail)
        AppendLine(text, line.tabs, line.text);
    return text;
}

std::string ProfileHelpersText(std::string_view executablePath) {
    // The path is doubled before the folder is taken, so the folder is doubled too and ends in two
    // backslashes. folder views into command, which lives until the function returns.
    const std::string command = DoubledBackslashes(executablePath);
    const std::string_view folder = FolderWithBackslash(command);
    std::string text;
    AppendLine(text, 0, "[" + std::string(kHelpersSection) + "]");
    // The count line comes before all entries and equals the number of rows in DriverHelperTable.
    AppendLine(text, 0,
               std::string(kNumberOfElementsKey) + "=" + std::to_string(DriverHelperTable.size()));
    size_t number = 0;
    for (const DriverHelper& helper : DriverHelperTable) {
        // Entries are numbered from 1, and each key is a field name followed by that number, for
        // example initialDir19 for the nineteenth helper.
        ++number;
        // values must hold at least as many entries as kHelperEntryFields has fields, because the
        // loop indexes them in step.
        const std::array<std::string_view, 15> values = HelperEntryValues(helper, command, folder);
        for (size_t field = 0; field < kHelperEntryFields.size(); ++field) {
            AppendLine(text, 0,
                       std::string(kHelperEntryFields[field]) + std::to_string(number) + "=" +
                           std::string(values[field]));
        }
    }
    return text;
}

ProfileResult WriteProfile(const std::string& folder,
                           const std::optional<std::string>& executablePath) {
    // The path is checked before any write, so existing files stay exactly as they were.
    if (!executablePath)
        return kProfileNoExecutablePath;
    // Rhapsody is to find the helpers file in the driver's own folder, whichever folder the
    // files were generated in.
    const std::string namedHelpersFile =
        std::string(FolderWithBackslash(*executablePath)) + std::string(kProfileHelpersName);
    bool failed =
        WriteIfChanged(JoinPath(folder, kProfileArchiveName), ProfileArchiveText(namedHelpersFile));
    // The call comes before "|| failed", so the helpers file is still attempted after the archive
    // fails, and a failure of either write is kept.
    failed = WriteIfChanged(JoinPath(folder, kProfileHelpersName),
                            ProfileHelpersText(*executablePath)) ||
             failed;
    return failed ? kProfileNotWritten : kProfileWritten;
}

ProfileResult GenerateProfile() {
    // The executable's path is checked first, so when it is missing the result is
    // kProfileNoExecutablePath even if the folder is missing too.
    const std::optional<std::string> executable = OwnExecutablePath();
    if (!executable)
        return kProfileNoExecutablePath;
    const std::optional<std::string> folder = CurrentFolder();
    // Without a working folder nothing is written.
    if (!folder)
        return kProfileNotWritten;
    return WriteProfile(*folder, executable);
}

}  // namespace rhvtl
