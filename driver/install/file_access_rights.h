#pragma once
// The driver runs as the desktop user but edits files an administrator's installation may
// have locked: its own settings file and each Rhapsody installation's rhapsody.ini and site
// properties files. An elevated run adds an entry for the desktop user to each file's access
// list so that later ordinary runs can change them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "driver/install/installations.h"
#include "driver/platform/file_access.h"

namespace rhvtl {

// Everything a file owner needs but changing the list or the owner: read, write, append,
// extended attributes, execute, delete child, attributes, DELETE, READ_CONTROL, SYNCHRONIZE.
inline constexpr uint32_t kUserAccessMask = 0x1301FF;

// The list rebuilt for `user` (an identity as stored): the user's explicit entries dropped,
// a new allowing entry with kUserAccessMask placed after the other explicit entries and
// before the inherited ones, the inherited entries as they were. Nothing when there is
// nothing to write: the file has no list at all (open to everyone; a list holding only this
// user would lock every other account out), the list already is that list, or the list or
// the identity is damaged.
std::optional<FileAccessList> AccessListGrantingUser(const FileAccessList& current,
                                                     std::span<const uint8_t> user);

// Gives the desktop user kUserAccessMask on the file or folder. Returns true when its access
// list was replaced.
bool GrantUserAccess(const std::string& path);

// Creates the driver's settings file when missing and grants it, then grants each
// installation's rhapsody.ini, Share\Properties folder and site properties files that exist,
// in list order. Returns the number of installations.
size_t PrepareFileAccess(RhapsodyInstallationList& list, const std::string& settingsFile,
                         const std::function<bool(const std::string&)>& grant = GrantUserAccess);

}  // namespace rhvtl
