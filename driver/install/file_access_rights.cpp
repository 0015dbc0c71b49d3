#include "driver/install/file_access_rights.h"

#include <algorithm>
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

std::optional<FileAccessList> AccessListGrantingUser(const FileAccessList& current,
                                                     std::span<const uint8_t> user) {
    if (!current.present || !IsIdentity(user))
        return std::nullopt;
    const std::optional<std::vector<std::span<const uint8_t>>> entries = Entries(current.bytes);
    if (!entries)
        return std::nullopt;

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
    for (auto entry = entries->begin(); entry != firstInherited; ++entry) {
        if (!NamesIdentity(*entry, user))
            append(*entry);
    }
    const size_t entrySize = kEntryHeaderSize + 4 + user.size();
    std::vector<uint8_t> grant(entrySize - user.size(), 0);
    grant[0] = kAccessAllowedEntry;
    Put16(grant, 2, entrySize);
    for (size_t i = 0; i < 4; ++i)
        grant[kEntryHeaderSize + i] = static_cast<uint8_t>(kUserAccessMask >> (8 * i));
    grant.insert(grant.end(), user.begin(), user.end());
    append(grant);
    for (auto entry = firstInherited; entry != entries->end(); ++entry)
        append(*entry);
    if (list.size() > 0xFFFF)
        return std::nullopt;
    Put16(list, 2, list.size());
    Put16(list, 4, count);

    FileAccessList rebuilt{true, std::move(list), CarriedControl(current.control)};
    const uint16_t currentCarried =
        current.control & (kControlAutoInheritRequired | kControlAutoInherited | kControlProtected);
    // A second run finds its own entry in place: the file is left untouched.
    if (rebuilt.bytes == current.bytes && rebuilt.control == currentCarried)
        return std::nullopt;
    return rebuilt;
}

bool GrantUserAccess(const std::string& path) {
    const std::optional<std::vector<uint8_t>> user = InteractiveUserIdentity();
    if (!user)
        return false;
    return ChangeFileAccessList(path, [&](const FileAccessList& current) {
               return AccessListGrantingUser(current, *user);
           }) == AccessListChange::Written;
}

size_t PrepareFileAccess(RhapsodyInstallationList& list, const std::string& settingsFile,
                         const std::function<bool(const std::string&)>& grant) {
    CreateEmptyFileIfMissing(settingsFile);
    grant(settingsFile);
    const size_t count = EnumerateInstallations(list);
    for (const RhapsodyInstallation& installation : list.installations) {
        if (FileExists(RhapsodyIniPath(installation)))
            grant(RhapsodyIniPath(installation));
        if (FolderExists(PropertiesDirectory(installation)))
            grant(PropertiesDirectory(installation));
        for (const std::string& file :
             {SiteCPropertiesPath(installation), SiteCppPropertiesPath(installation)}) {
            if (FileExists(file))
                grant(file);
        }
    }
    return count;
}

}  // namespace rhvtl
