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

struct UserGrant {
    // The list to write; nothing when the file is to be left as it is.
    std::optional<FileAccessList> list;
    // An entry of the list denies the user some rights. It is kept: it stands before the
    // allowing entries and still decides what it names.
    bool userDenied = false;
};

// The list rebuilt for `user` (an identity as stored): the user's explicit allowing entries
// dropped, a new allowing entry with kUserAccessMask placed after the other explicit entries
// and before the inherited ones, the entries denying the user and the inherited entries as
// they were. Nothing to write when the file has no list at all (open to everyone; a list
// holding only this user would lock every other account out), the list already is that list,
// or the list or the identity is damaged.
UserGrant AccessListGrantingUser(const FileAccessList& current, std::span<const uint8_t> user);

using LogLine = std::function<void(const std::string&)>;
// Grants one file; createWhenMissing makes it first when it is not there.
using FileGrant = std::function<void(const std::string& path, bool createWhenMissing)>;

// Gives `user` kUserAccessMask on the file, and says in the log what was refused, what failed
// and where the user is denied. Returns true when the file's access list was replaced.
bool GrantUserAccess(const std::string& path, bool createWhenMissing,
                     std::span<const uint8_t> user, const LogLine& log);

// The grant to the desktop user. Without a desktop user (no shell window) nothing can be
// granted, and the log says so once.
FileGrant GrantToDesktopUser(LogLine log);

// Grants RhVTLDriver.ini in programFolder (the folder of the running program, with its
// separator; empty when it is not known), creating it when missing, then each installation's rhapsody.ini and site
// properties files that exist, in list order. Only files: the Share\Properties folder itself
// stays as the administrator left it, so that nobody may delete or replace the factory files
// in it. Returns the number of installations.
size_t PrepareFileAccess(RhapsodyInstallationList& list, const std::string& programFolder,
                         const FileGrant& grant);

}  // namespace rhvtl
