#pragma once
// The driver's items in the local menus of Rhapsody's model elements: numbered entries of the
// [Helpers] section of each installation's rhapsody.ini, each of which starts RhVTLDriver.exe
// with one helper switch. Installing adds the 19 entries and copies the IDE interface DLL;
// uninstalling removes the entries again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/install/helper_commands.h"
#include "driver/install/installations.h"

namespace rhvtl {

inline constexpr std::string_view kHelpersSection = "Helpers";
inline constexpr std::string_view kNumberOfElementsKey = "numberOfElements";
inline constexpr std::string_view kDriverExecutableName = "RhVTLDriver.exe";
inline constexpr std::string_view kIdeDllName = "ZiRUZOVA.dll";
// The folder beside the driver that holds the 32-bit IDE interface DLL, for the installations
// of a 32-bit Rhapsody; the 64-bit one lies beside the driver. Both are copied in as kIdeDllName.
inline constexpr std::string_view kIdeDll32BitFolder = "x86";

// The keys of one entry, each followed by the entry's number, in the order they are written.
inline constexpr std::array<std::string_view, 15> kHelperEntryFields = {"name",
                                                                        "command",
                                                                        "arguments",
                                                                        "initialDir",
                                                                        "JavaMainClass",
                                                                        "JavaLibPath",
                                                                        "isVisible",
                                                                        "isMacro",
                                                                        "isPlugin",
                                                                        "isSynced",
                                                                        "UsingJava",
                                                                        "applicableTo",
                                                                        "applicableToProfile",
                                                                        "helperTriggers",
                                                                        "isPluginCommand"};

// One helper as the install writes it: the command it passes to the driver and the model
// element kinds whose menus show it.
struct DriverHelper {
    const HelperCommand* command;
    std::string_view applicableTo;
};

// The 19 helpers in the order the install numbers them (not the commands' own order).
extern const std::array<DriverHelper, 19> DriverHelperTable;

// The values of the 15 fields of one helper's entry, in the order of kHelperEntryFields, for a
// driver executable `command` in `folder`. rhapsody.ini and profile.hep hold the same entries.
std::array<std::string_view, 15> HelperEntryValues(const DriverHelper& helper,
                                                   std::string_view command,
                                                   std::string_view folder);

// TestConductor's own helpers, which the driver's build and execute helpers replace.
inline constexpr std::array<std::string_view, 6> HiddenTestConductorHelpers = {
    "Build TestPackage",   "Build TestContext",   "Build TestCase",
    "Execute TestPackage", "Execute TestContext", "Execute TestCase"};

// A number at the start of a text, read as "%u" reads it: leading blanks skipped, an optional
// sign, then the digits up to the first other character ("12abc" is 12). Nothing without
// digits; a number beyond 32 bits is kept whole, so that callers can refuse it.
std::optional<int64_t> ReadLeadingNumber(std::string_view text);

// An entry's number when `key` names that field of a numbered entry as the profile functions
// find it ("name" followed by the number in decimal, the field in any case).
std::optional<uint32_t> EntryNumberOfKey(std::string_view key, std::string_view field);

// The install's folder, as a folder: with a separator at its end.
std::string WithTrailingSeparator(std::string folder);

// The install's folder argument as the command line delivered it, and the folder meant.
// Written as -install "C:\Program Files\RhVTLDriver\", it arrives as
// C:\Program Files\RhVTLDriver" : the command line's rules read a backslash before a quote as
// making that quote part of the argument, and then the rest of the line too. No Windows folder
// name holds a quote, so the folder meant is the text before the first one, and `note` says
// what was mended; without a quote the argument is the folder and `note` is empty.
struct InstallFolderArgument {
    std::string folder;
    std::string note;
};
InstallFolderArgument MendInstallFolder(const std::string& argument);

enum class HelpersChange {
    Done,
    Unchanged,        // nothing of the driver's to change: the file was not written
    SectionUnusable,  // no [Helpers] section with a usable numberOfElements: not written
    NotWritten,       // the file could not be read or written: it is as it was
};

// Adds the 19 entries after the last existing one and hides TestConductor's own helpers, all
// in one replacement of the file; every other line keeps its bytes. `driverFolder` ends with a
// separator.
HelpersChange AddDriverHelpers(const std::string& rhapsodyIni, const std::string& driverFolder);

// Registers the helpers in every installation in list order and copies the IDE interface DLL
// into each: the 32-bit one from `driverFolder`\x86 into installations of the 32-bit registry
// view, the 64-bit one from `driverFolder` into those of the 64-bit view. An installation
// whose [Helpers] section is unusable stops the whole install there; one whose file or DLL
// cannot be written, or whose DLL is missing, does not stop the others. Returns true when an
// installation could not be changed or its DLL could not be copied.
bool InstallHelpers(RhapsodyInstallationList& list, const std::string& driverFolder);

// Removes the driver's entries from one rhapsody.ini, moves the entries after them down into
// their numbers and sets numberOfElements to the largest entry number that remains within the
// count; lines numbered beyond it stay as they are. Every other line keeps its bytes. A file
// without the driver's entries, or without a usable [Helpers] section, is not touched.
HelpersChange RemoveHelpers(const std::string& rhapsodyIni);

// The driver's helpers that Rhapsody shows from one rhapsody.ini, read as Rhapsody reads the
// entries 1 to numberOfElements.
struct RegisteredHelpers {
    bool sectionUsable = false;  // a [Helpers] section with a usable numberOfElements
    uint32_t count = 0;          // how many of the 19 switches an entry carries
    std::vector<std::string> commands;  // the executables those entries start, each once
};
// Nothing when the file cannot be read.
std::optional<RegisteredHelpers> ReadRegisteredHelpers(const std::string& rhapsodyIni);

// RemoveHelpers on every installation's rhapsody.ini. Returns true when a file that needed a
// change could not be written.
bool UninstallHelpers(RhapsodyInstallationList& list);

}  // namespace rhvtl
