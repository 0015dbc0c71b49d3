#pragma once
// Who the desktop user is, and the access lists of files, as the environment preparation
// needs them. An access list travels as its bytes in the system's stored form (a header of
// revision, size and entry count, then the entries) so that the logic that rebuilds it stays
// portable and testable.
//
// The preparation runs with administrator rights on paths that ordinary users may have laid
// out: every file it touches is opened without following a link at its last component, and
// the file the system then reports as opened must be the one the path names, so that a
// junction or a link planted on the way cannot lead the grant, or a new file, elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/platform/files.h"

namespace rhvtl {

// A file's discretionary access list and the control bits of its security descriptor.
struct FileAccessList {
    // False when the descriptor has no access list at all, which lets everyone do anything.
    bool present = false;
    std::vector<uint8_t> bytes;  // the list as stored, header first; empty when not present
    uint16_t control = 0;
};

// The control bits a rebuilt descriptor may carry over.
inline constexpr uint16_t kControlAutoInheritRequired = 0x0100;
inline constexpr uint16_t kControlAutoInherited = 0x0400;
inline constexpr uint16_t kControlProtected = 0x1000;

// The identity (security identifier, as stored) of the user who owns the desktop shell's
// process: the person at the screen, also when this process runs elevated under another
// administrator account. Nothing when there is no shell window or its token cannot be read.
std::optional<std::vector<uint8_t>> InteractiveUserIdentity();

// Whether `opened`, the path the system gives for an open file (with its "\\?\" or
// "\\?\UNC\" prefix), names the same file as `meant`, the full path that was opened, both in
// one encoding that keeps every character (UTF-8 on Windows): the same
// names, compared without regard to the case of ASCII letters, with "/" taken as "\" and
// doubled or trailing separators ignored. Anything else (another folder reached through a
// link, a mapped or substituted drive, a name in another alphabet's case) differs. Short
// (8.3) names in `meant` must be made long before.
bool SameFilePath(std::string_view meant, std::string_view opened);

enum class AccessListChange {
    Written,
    LeftAsItWas,          // the change asked for nothing to be written
    RefusedLink,          // the path names a link itself
    RefusedSeveralNames,  // the file has a second name, perhaps in a folder nobody checked
    RefusedElsewhere,     // the path leads to another file, through a link on the way
    Failed,               // could not be opened, read or written
    NotNeeded,            // this system keeps no such lists: the user owns the files already
};

struct AccessListOutcome {
    AccessListChange change = AccessListChange::Failed;
    std::string reached;        // RefusedElsewhere: the file the path led to
    uint32_t systemError = 0;   // Failed: the system's error code, when there is one
};

// Opens the file itself (creating it empty when missing and createWhenMissing is set), refuses
// it when it is a link, has more than one name, or is not the file the path names, reads its
// access list, hands it to `change`, and writes what that returns through the same open
// handle, so that the path cannot be swapped for another file in between. A file this call
// created and then refused is deleted again.
AccessListOutcome ChangeFileAccessList(
    const std::string& path, bool createWhenMissing,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>& change);

// Opens the file for appending (creating it when missing) with the same refusals; null when it
// is refused or cannot be opened.
std::unique_ptr<AppendFile> OpenAppendFileWhereMeant(const std::string& path);

// Whether this user may change a file or make one in a folder, found by trying as the driver
// will, since access lists, inherited entries and group memberships decide it together.
enum class WriteAccess { Allowed, Denied, Missing, Unknown };
// Opens the existing file for writing and closes it again; nothing is written.
WriteAccess FileWriteAccess(const std::string& path);
// Makes a file of a name nobody uses in the folder and removes it again.
WriteAccess FolderNewFileAccess(const std::string& folder);

}  // namespace rhvtl
