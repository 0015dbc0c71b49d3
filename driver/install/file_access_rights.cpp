#include "driver/install/file_access_rights.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "driver/platform/files.h"

namespace rhvtl {

namespace {

// The stored form of a list: revision, a pad byte, the size in bytes, the number of entries
// and two pad bytes; then each entry: type, flags, its size, and what the type holds.
constexpr size_t kListHeaderSize = 8;
constexpr size_t kEntryHeaderSize = 4;
constexpr uint8_t kListRevision = 2;
constexpr uint8_t kAccessAllowedEntry = 0;
constexpr uint8_t kAccessDeniedEntry = 0x01;
constexpr uint8_t kAccessDeniedCallbackEntry = 0x0A;
constexpr uint8_t kInheritedEntry = 0x10;
// An identity: revision, the count of sub-authorities, a 6-byte authority, 4 bytes each.
constexpr size_t kIdentityFixedSize = 8;
constexpr size_t kMaxSubAuthorities = 15;

uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void Put16(std::vector<uint8_t>& bytes, size_t at, size_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

bool IsIdentity(std::span<const uint8_t> identity) {
    return identity.size() >= kIdentityFixedSize && identity[1] <= kMaxSubAuthorities &&
           identity.size() == kIdentityFixedSize + 4u * identity[1];
}

// Entry types that hold a mask and then the identity they name (allowed, denied, audit,
// alarm and their callback forms, the mandatory label and the attribute kinds). The object
// forms put optional object types before the identity; they are never the user's entry here.
bool HoldsIdentityAfterMask(uint8_t type) {
    switch (type) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case 0x0E:
        case 0x11:
        case 0x12:
        case 0x13:
            return true;
        default:
            return false;
    }
}

bool NamesIdentity(std::span<const uint8_t> entry, std::span<const uint8_t> identity) {
    constexpr size_t kIdentityAt = kEntryHeaderSize + 4;
    return HoldsIdentityAfterMask(entry[0]) && entry.size() >= kIdentityAt + identity.size() &&
           std::equal(identity.begin(), identity.end(), entry.begin() + kIdentityAt);
}

bool DeniesIdentity(std::span<const uint8_t> entry, std::span<const uint8_t> identity) {
    return (entry[0] == kAccessDeniedEntry || entry[0] == kAccessDeniedCallbackEntry) &&
           NamesIdentity(entry, identity);
}

// The entries of a stored list; nothing when its sizes disagree with its bytes.
std::optional<std::vector<std::span<const uint8_t>>> Entries(std::span<const uint8_t> list) {
    if (list.size() < kListHeaderSize)
        return std::nullopt;
    const size_t size = Read16(list, 2);
    const size_t count = Read16(list, 4);
    if (size < kListHeaderSize || size > list.size())
        return std::nullopt;
    std::vector<std::span<const uint8_t>> entries;
    size_t at = kListHeaderSize;
    for (size_t i = 0; i < count; ++i) {
        if (size - at < kEntryHeaderSize)
            return std::nullopt;
        const size_t entrySize = Read16(list, at + 2);
        if (entrySize < kEntryHeaderSize || entrySize > size - at)
            return std::nullopt;
        entries.push_back(list.subspan(at, entrySize));
        at += entrySize;
    }
    return entries;
}

// The descriptor's list inherits from the folder as before: auto-inherited lists stay so
// (and ask for it), and a list protected from its folder's entries stays protected, so that
// entries the administrator kept away from the file are not merged into it.
uint16_t CarriedControl(uint16_t control) {
    uint16_t carried = 0;
    if ((control & kControlAutoInherited) != 0)
        carried |= kControlAutoInherited | kControlAutoInheritRequired;
    if ((control & kControlProtected) != 0)
        carried |= kControlProtected;
    return carried;
}

}  // namespace

UserGrant AccessListGrantingUser(const FileAccessList& current, std::span<const uint8_t> user) {
    UserGrant grant;
    if (!current.present || !IsIdentity(user))
        return grant;
    const std::optional<std::vector<std::span<const uint8_t>>> entries = Entries(current.bytes);
    if (!entries)
        return grant;
    grant.userDenied = std::any_of(entries->begin(), entries->end(),
                                   [&](const auto& entry) { return DeniesIdentity(entry, user); });

    std::vector<uint8_t> list(kListHeaderSize, 0);
    // Lists holding object entries carry a later revision; they keep it.
    list[0] = std::max(current.bytes[0], kListRevision);
    size_t count = 0;
    auto append = [&](std::span<const uint8_t> entry) {
        list.insert(list.end(), entry.begin(), entry.end());
        ++count;
    };
    auto firstInherited = std::find_if(entries->begin(), entries->end(), [](const auto& entry) {
        return (entry[1] & kInheritedEntry) != 0;
    });
    // What an administrator denied the user stays denied; only what allowed the user gives
    // way to the one new entry.
    for (auto entry = entries->begin(); entry != firstInherited; ++entry) {
        if (!NamesIdentity(*entry, user) || DeniesIdentity(*entry, user))
            append(*entry);
    }
    const size_t entrySize = kEntryHeaderSize + 4 + user.size();
    std::vector<uint8_t> allowed(entrySize - user.size(), 0);
    allowed[0] = kAccessAllowedEntry;
    Put16(allowed, 2, entrySize);
    for (size_t i = 0; i < 4; ++i)
        allowed[kEntryHeaderSize + i] = static_cast<uint8_t>(kUserAccessMask >> (8 * i));
    allowed.insert(allowed.end(), user.begin(), user.end());
    append(allowed);
    for (auto entry = firstInherited; entry != entries->end(); ++entry)
        append(*entry);
    if (list.size() > 0xFFFF)
        return grant;
    Put16(list, 2, list.size());
    Put16(list, 4, count);

    FileAccessList rebuilt{true, std::move(list), CarriedControl(current.control)};
    const uint16_t currentCarried =
        current.control & (kControlAutoInheritRequired | kControlAutoInherited | kControlProtected);
    // A second run finds its own entry in place: the file is left untouched.
    if (rebuilt.bytes != current.bytes || rebuilt.control != currentCarried)
        grant.list = std::move(rebuilt);
    return grant;
}

bool GrantUserAccess(const std::string& path, bool createWhenMissing,
                     std::span<const uint8_t> user, const LogLine& log) {
    bool denied = false;
    const AccessListOutcome outcome =
        ChangeFileAccessList(path, createWhenMissing, [&](const FileAccessList& current) {
            UserGrant grant = AccessListGrantingUser(current, user);
            denied = grant.userDenied;
            return std::move(grant.list);
        });
    const std::string notGranted = "Access to " + path + " was not granted to the desktop user: ";
    switch (outcome.change) {
        case AccessListChange::RefusedLink:
            log(notGranted + "it is a link.");
            return false;
        case AccessListChange::RefusedSeveralNames:
            log(notGranted + "the file has another name elsewhere.");
            return false;
        case AccessListChange::RefusedElsewhere:
            log(notGranted + "the path leads to " + outcome.reached + " through a link.");
            return false;
        case AccessListChange::Failed:
            log(notGranted + "it could not be " + (createWhenMissing ? "created, " : "") +
                "opened or changed (error " + std::to_string(outcome.systemError) + ").");
            return false;
        case AccessListChange::Written:
        case AccessListChange::LeftAsItWas:
            if (denied) {
                log("The access list of " + path +
                    " denies the desktop user some rights; that entry is kept, so the driver "
                    "may not be able to change the file.");
            }
            return outcome.change == AccessListChange::Written;
        case AccessListChange::NotNeeded:
            return false;
    }
    return false;
}

FileGrant GrantToDesktopUser(LogLine log) {
    const std::optional<std::vector<uint8_t>> user = InteractiveUserIdentity();
    if (!user) {
        auto told = std::make_shared<bool>(false);
        return [log, told](const std::string&, bool) {
            if (!std::exchange(*told, true)) {
                log("No file was granted to the desktop user: the desktop's owner could not be "
                    "found.");
            }
        };
    }
    return [log, user = *user](const std::string& path, bool createWhenMissing) {
        GrantUserAccess(path, createWhenMissing, user, log);
    };
}

size_t PrepareFileAccess(RhapsodyInstallationList& list, const std::string& programFolder,
                         const FileGrant& grant) {
    if (!programFolder.empty())
        grant(JoinPath(programFolder, "RhVTLDriver.ini"), true);
    const size_t count = EnumerateInstallations(list);
    for (const RhapsodyInstallation& installation : list.installations) {
        for (const std::string& file :
             {RhapsodyIniPath(installation), SiteCPropertiesPath(installation),
              SiteCppPropertiesPath(installation)}) {
            if (FileExists(file))
                grant(file, false);
        }
    }
    return count;
}

}  // namespace rhvtl
