#pragma once
// Who the desktop user is, and the access lists of files, as the environment preparation
// needs them. An access list travels as its bytes in the system's stored form (a header of
// revision, size and entry count, then the entries) so that the logic that rebuilds it stays
// portable and testable.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

enum class AccessListChange {
    Written,
    LeftAsItWas,  // the change asked for nothing to be written
    Refused,      // a link or a file with several names: granting it could reach another file
    Failed,       // could not be opened, read or written
    NotNeeded,    // this system keeps no such lists: the user owns the files already
};

// Opens the file or folder itself, never what a link planted at the path points to, and
// refuses links and files with more than one name. Reads its access list, hands it to
// `change`, and writes what that returns through the same open handle, so that the path
// cannot be swapped for another file in between.
AccessListChange ChangeFileAccessList(
    const std::string& path,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>& change);

}  // namespace rhvtl
