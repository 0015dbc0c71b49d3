/*
 * Checks the access-list code against hand-built binary lists and identities. The helpers below
 * lay out identities, entries and whole lists byte by byte. Each GrantCase pairs a starting list
 * with the list AccessListGrantingUser should return for kUser, or with nothing when the file
 * should be left alone. The parameterised test also feeds each result back in, to show that a
 * granted list is stable. Another test passes damaged lists and identities that must produce no
 * list, and the last test records which files PrepareFileAccess hands to its grant callback, and
 * in what order, for two registered installations.
 */
#include "driver/install/file_access_rights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "driver/platform/text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"

namespace rhvtl {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low `size` bytes of value, least significant first: Put(b, 0x1234, 2) appends 0x34
// then 0x12.
void Put(Bytes& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An identity S-1-5-<sub authorities> as stored.
Bytes Identity(std::initializer_list<uint32_t> subAuthorities) {
    // Revision 1, the number of sub authorities, then a six-byte authority whose last byte is 5.
    // Each sub authority follows as four little-endian bytes, so Identity({32, 544}) is 8 + 2 * 4
    // = 16 bytes.
    Bytes sid = {1, static_cast<uint8_t>(subAuthorities.size()), 0, 0, 0, 0, 0, 5};
    for (uint32_t sub : subAuthorities)
        Put(sid, sub, 4);
    return sid;
}

// kUser and kOtherUser differ only in their last sub authority, so the cases can tell an exact
// match from a near one.
const Bytes kUser = Identity({21, 1001, 2002, 3003, 1104});
const Bytes kOtherUser = Identity({21, 1001, 2002, 3003, 1105});
const Bytes kAdministrators = Identity({32, 544});
const Bytes kUsers = Identity({32, 545});
const Bytes kSystem = Identity({18});

constexpr uint8_t kAllowed = 0;
constexpr uint8_t kDenied = 1;
constexpr uint8_t kInherited = 0x10;
constexpr uint8_t kInheritable = 0x03;  // object and container inherit

// An entry is its type, its flags, a two-byte size, a four-byte mask and the identity. The size
// counts the four header bytes and the mask, so an entry for the 28-byte kUser records 36.
Bytes Entry(uint8_t type, uint8_t flags, uint32_t mask, const Bytes& identity) {
    Bytes entry = {type, flags};
    Put(entry, static_cast<uint32_t>(8 + identity.size()), 2);
    Put(entry, mask, 4);
    entry.insert(entry.end(), identity.begin(), identity.end());
    return entry;
}

// The exact entry each case expects for kUser: explicit (no flags), allowing, mask 0x1301FF.
Bytes Grant() {
    return Entry(kAllowed, 0, 0x1301FF, kUser);
}

// Builds a revision 2 list: revision, a zero byte, a two-byte total size, a two-byte entry count
// and two zero bytes, then the entries. The size includes `freeSpace`, which the resize fills with
// zeros, so List({kAdminsFull}, 0, 64) is 8 + 24 + 64 = 96 bytes with only 32 in use.
FileAccessList List(std::initializer_list<Bytes> entries, uint16_t control = 0,
                    size_t freeSpace = 0) {
    Bytes list = {2, 0};
    size_t size = 8 + freeSpace;
    for (const Bytes& entry : entries)
        size += entry.size();
    Put(list, static_cast<uint32_t>(size), 2);
    Put(list, static_cast<uint32_t>(entries.size()), 2);
    Put(list, 0, 2);
    for (const Bytes& entry : entries)
        list.insert(list.end(), entry.begin(), entry.end());
    list.resize(size, 0);
    return FileAccessList{true, list, control};
}

// One table row: `name` becomes the test's name, and `userDenied` is what the grant must report
// whether or not it writes a list.
struct GrantCase {
    const char* name;
    FileAccessList current;
    std::optional<FileAccessList> expected;  // nothing: the file is left as it is
    bool userDenied = false;
};

class AccessListForUser : public ::testing::TestWithParam<GrantCase> {};

// Compares the rebuilt list byte for byte, along with its control word and the denial flag. A case
// without an expected list returns before the second run.
TEST_P(AccessListForUser, IsRebuiltWithOneEntryBeforeTheInheritedOnes) {
    const GrantCase& c = GetParam();
    const UserGrant grant = AccessListGrantingUser(c.current, kUser);
    EXPECT_EQ(grant.userDenied, c.userDenied);
    ASSERT_EQ(grant.list.has_value(), c.expected.has_value());
    if (!grant.list)
        return;
    EXPECT_TRUE(grant.list->present);
    EXPECT_EQ(grant.list->bytes, c.expected->bytes);
    EXPECT_EQ(grant.list->control, c.expected->control);
    // Running again finds its own entry in place and writes nothing.
    const UserGrant again = AccessListGrantingUser(*grant.list, kUser);
    EXPECT_EQ(again.list, std::nullopt);
    EXPECT_EQ(again.userDenied, c.userDenied);
}

const Bytes kAdminsFull = Entry(kAllowed, 0, 0x1F01FF, kAdministrators);
const Bytes kUsersRead = Entry(kAllowed, 0, 0x1200A9, kUsers);
const Bytes kSystemInherited = Entry(kAllowed, kInherited, 0x1F01FF, kSystem);
// Carries the inheritable flags along with the inherited one; the cases still expect it to stay
// among the inherited entries.
const Bytes kUsersInherited = Entry(kAllowed, kInherited | kInheritable, 0x1200A9, kUsers);
const Bytes kUserInherited = Entry(kAllowed, kInherited, 0x1200A9, kUser);
// Two denials of kUser, one explicit and one inherited; either one makes its case expect
// userDenied.
const Bytes kUserDenied = Entry(kDenied, 0, 0x00010000, kUser);
const Bytes kUserDeniedInherited = Entry(kDenied, kInherited, 0x00000002, kUser);

// Control words are compared as numbers. Wherever the current control has 0x0400, the expected one
// gains 0x0100 (0x0400 to 0x0500, 0x1400 to 0x1500), and 0x1004 loses 0x0004 to become 0x1000.
INSTANTIATE_TEST_SUITE_P(
    Lists, AccessListForUser,
    ::testing::Values(
        // A file with no list at all is open to everyone; a list of one would lock them out.
        GrantCase{"NoListIsLeftAlone", FileAccessList{false, {}, 0x0400}, std::nullopt},
        GrantCase{"EmptyListGetsTheUserOnly", List({}), List({Grant()})},
        GrantCase{"ExplicitOnlyGetsTheEntryLast", List({kAdminsFull, kUsersRead}),
                  List({kAdminsFull, kUsersRead, Grant()})},
        GrantCase{"InheritedEntriesStayAfterTheNewOne",
                  List({kAdminsFull, kSystemInherited, kUsersInherited}, 0x0400),
                  List({kAdminsFull, Grant(), kSystemInherited, kUsersInherited}, 0x0500)},
        // The user's explicit allowing entries give way to the one new entry; what denies
        // the user stays where it was, and an inherited entry belongs to the folder.
        GrantCase{"EarlierAllowingEntriesOfTheUserAreDropped",
                  List({Entry(kAllowed, 0, 0x1200A9, kUser), kAdminsFull,
                        Entry(kAllowed, 0, 1, kOtherUser), kUserInherited}),
                  List({kAdminsFull, Entry(kAllowed, 0, 1, kOtherUser), Grant(), kUserInherited})},
        GrantCase{"AnEntryDenyingTheUserIsKept",
                  List({kUserDenied, Entry(kAllowed, 0, 0x1200A9, kUser), kAdminsFull,
                        Entry(kDenied, 0, 0x00010000, kOtherUser), kSystemInherited}),
                  List({kUserDenied, kAdminsFull, Entry(kDenied, 0, 0x00010000, kOtherUser),
                        Grant(), kSystemInherited}),
                  true},
        GrantCase{"AnInheritedDenialIsToldToo", List({kAdminsFull, kUserDeniedInherited}),
                  List({kAdminsFull, Grant(), kUserDeniedInherited}), true},
        GrantCase{"ADenialOfAnotherUserIsNotTheUsers",
                  List({Entry(kDenied, 0, 0x00010000, kOtherUser), Grant()}), std::nullopt},
        GrantCase{"FreeSpaceInTheOldListIsNotCarried", List({kAdminsFull}, 0, 64),
                  List({kAdminsFull, Grant()})},
        GrantCase{"ProtectedListStaysProtected", List({kAdminsFull}, 0x1004),
                  List({kAdminsFull, Grant()}, 0x1000)},
        GrantCase{"ProtectedAutoInheritedListKeepsBoth", List({kAdminsFull}, 0x1400),
                  List({kAdminsFull, Grant()}, 0x1500)},
        GrantCase{"AlreadyGrantedIsLeftAlone",
                  List({kAdminsFull, Grant(), kSystemInherited}, 0x0500), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Each damaged list differs from a valid 32-byte List({kAdminsFull}) in one byte, or is too short.
// The five are: a declared size of 255, a first entry claiming 64 bytes where only 24 remain, an
// entry size of zero, an entry count of 2 with bytes for one, and a three-byte header.
TEST(AccessListForUser, DamagedListsAndIdentitiesChangeNothing) {
    FileAccessList sizeBeyondBytes = List({kAdminsFull});
    sizeBeyondBytes.bytes[2] = 0xFF;
    FileAccessList entryPastTheEnd = List({kAdminsFull});
    entryPastTheEnd.bytes[8 + 2] = 0x40;
    FileAccessList emptyEntry = List({kAdminsFull});
    emptyEntry.bytes[8 + 2] = 0;
    FileAccessList moreEntriesThanBytes = List({kAdminsFull});
    moreEntriesThanBytes.bytes[4] = 2;
    FileAccessList shortHeader{true, {2, 0, 8}, 0};
    for (const FileAccessList& damaged :
         {sizeBeyondBytes, entryPastTheEnd, emptyEntry, moreEntriesThanBytes, shortHeader}) {
        EXPECT_EQ(AccessListGrantingUser(damaged, kUser).list, std::nullopt);
    }
    // With its last byte cut, kUser no longer holds the four bytes its sub authority count
    // promises, and an empty identity has no header at all; neither may produce a list.
    Bytes cutIdentity = kUser;
    cutIdentity.pop_back();
    EXPECT_EQ(AccessListGrantingUser(List({kAdminsFull}), cutIdentity).list, std::nullopt);
    EXPECT_EQ(AccessListGrantingUser(List({kAdminsFull}), Bytes{}).list, std::nullopt);
}

// Only files, each where the program or the registry puts it: never the properties folder,
// whose right to delete its children would let any user replace the factory files.
TEST(PrepareFileAccess, GrantsTheProgramsSettingsFileThenEachInstallationsFilesThatExist) {
    // Both user folders live under the temporary folder, so the files written below really exist
    // when PrepareFileAccess runs.
    test::TempFolder folder;
    test::TestRegistry registry;
    // The user folders as the registry holds them, with their separator.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    const std::string bare = (folder.path() / "R80").string() + separator;
    const std::string full = (folder.path() / "R84").string() + separator;
    // One installation in each registry view. Only the user folders are created; the install
    // folders named here are not.
    registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\", Widen(bare));
    registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(full));
    // These use the same user folders as the registry entries, so the path helpers give the paths
    // the test expects to be granted.
    RhapsodyInstallation withoutProperties{"", "", bare, 0};
    RhapsodyInstallation withProperties{"", "", full, 0};
    std::filesystem::create_directories(bare);
    std::filesystem::create_directories(PropertiesDirectory(withProperties));
    // The factory file is written too, yet it is absent from the expected grants: existing alone
    // does not qualify a file.
    for (const std::string& file :
         {RhapsodyIniPath(withoutProperties), RhapsodyIniPath(withProperties),
          SiteCPropertiesPath(withProperties), SiteCppPropertiesPath(withProperties),
          FactoryCPropertiesPath(withProperties)}) {
        test::WriteWholeFile(file, "[General]\r\n");
    }
    // The program folder is never created. Its settings file is still expected, with
    // createWhenMissing set, which the callback marks with " +".
    const std::string program = (folder.path() / "VTL").string() + separator;

    std::vector<std::string> granted;
    RhapsodyInstallationList list;
    // Expected to return 2 with two installations in the registry.
    EXPECT_EQ(PrepareFileAccess(list, program,
                                [&](const std::string& path, bool createWhenMissing) {
                                    granted.push_back(path + (createWhenMissing ? " +" : ""));
                                }),
              2u);
    EXPECT_EQ(granted, (std::vector<std::string>{
                           program + "RhVTLDriver.ini +", RhapsodyIniPath(withoutProperties),
                           RhapsodyIniPath(withProperties), SiteCPropertiesPath(withProperties),
                           SiteCppPropertiesPath(withProperties)}));

    // Without the program's own folder there is no settings file to grant.
    granted.clear();
    // With an empty program folder, the first grant is the first installation's rhapsody.ini.
    PrepareFileAccess(list, "", [&](const std::string& path, bool) { granted.push_back(path); });
    EXPECT_EQ(granted.front(), RhapsodyIniPath(withoutProperties));
}

}  // namespace
}  // namespace rhvtl
