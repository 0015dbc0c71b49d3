/*
 * Checks the steps of files.h against real files in a TempFolder, comparing the bytes read back
 * and counting the folder's entries to catch leftover temporary files. The cases cover replacing a
 * file and failing to replace it, temporary names, copying and removing, comparing bytes of a file
 * larger than one read buffer, creating an empty file without following a link, and where
 * UserDataFolder puts its folders under LOCALAPPDATA.
 */
#include "driver/platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/user_data_folder.h"
#include "tests/support/environment_variable.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

TEST(Files, ReplacingPutsAllBytesInPlaceAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    // The explicit length keeps the embedded NUL and the bytes after it, which construction from
    // the bare literal would cut off.
    const std::string bytes("[Helpers]\r\nname1=\0x\r\n", 20);

    ASSERT_FALSE(ReplaceFileAtomically(path, bytes));  // a new file
    EXPECT_EQ(ReadFileBytes(path), bytes);
    WriteWholeFile(path, "old content that is longer than the new one\r\n");
    ASSERT_FALSE(ReplaceFileAtomically(path, "new\r\n"));
    EXPECT_EQ(ReadWholeFile(path), "new\r\n");
    // One entry means the temporary file beside rhapsody.ini is gone after each replacement.
    EXPECT_EQ(folder.EntryCount(), 1u);
}

TEST(Files, FailedReplacementLeavesTheFileAsItWas) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    WriteWholeFile(path, "[General]\r\n");

    // The replacement does not exist, so the replace step fails and the original bytes stay.
    EXPECT_TRUE(ReplaceFileWith(path, folder.File("missing.tmp")));
    EXPECT_EQ(ReadWholeFile(path), "[General]\r\n");
    // A folder that does not exist cannot take the temporary file.
    EXPECT_TRUE(ReplaceFileAtomically(folder.File("gone") + "/rhapsody.ini", "x"));
    EXPECT_EQ(folder.EntryCount(), 1u);
}

TEST(Files, TemporaryPathsAreDistinctAndBesideTheFile) {
    TempFolder folder;
    const std::string path = folder.File("siteC++.prp");
    const std::string first = TemporaryPathBeside(path);
    const std::string second = TemporaryPathBeside(path);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::filesystem::path(first).parent_path(), folder.path());
}

TEST(Files, CopyOverwritesAndMissingSourceFails) {
    TempFolder folder;
    const std::string from = folder.File("ZiRUZOVA.dll");
    const std::string to = folder.File("copy.dll");
    WriteWholeFile(from, "new library");
    WriteWholeFile(to, "old library, longer");

    EXPECT_FALSE(CopyFileReplacing(from, to));
    EXPECT_EQ(ReadWholeFile(to), "new library");
    EXPECT_TRUE(CopyFileReplacing(folder.File("absent.dll"), to));
    EXPECT_EQ(ReadWholeFile(to), "new library");
    EXPECT_FALSE(ReadFileBytes(folder.File("absent.dll")));
    EXPECT_TRUE(FileExists(to));
    EXPECT_FALSE(RemoveFile(to));
    EXPECT_FALSE(FileExists(to));
    EXPECT_FALSE(RemoveFile(to));
}

// A properties file of megabytes is compared part by part before its ".backup" copy is made
// from memory: a byte changed after the first part, a file one byte longer or shorter, a
// missing file and a folder never count as holding the bytes.
TEST(Files, HoldsComparesEveryByteAndTheSize) {
    TempFolder folder;
    const std::string path = folder.File("factoryC++.prp");
    std::string bytes;
    // Builds more than 300 KiB, so FileHolds needs several 64 KiB reads.
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += "\tProperty P" + std::to_string(i) + " Bool \"True\"\r\n";
    // The empty middle piece checks that WriteAll skips a piece with nothing in it.
    const std::string_view pieces[] = {std::string_view(bytes).substr(0, 70000), "",
                                       std::string_view(bytes).substr(70000)};
    ASSERT_FALSE(WriteNewFile(path, pieces));
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_TRUE(FileHolds(path, bytes));

    std::string changed = bytes;
    // Offset 204800 falls in the fourth 64 KiB read (204800 / 65536 is 3.125), past the first
    // part.
    changed[200 * 1024] ^= 1;
    EXPECT_FALSE(FileHolds(path, changed));
    // One byte longer fails on the size check, before any read.
    EXPECT_FALSE(FileHolds(path, bytes + "\n"));
    EXPECT_FALSE(FileHolds(path, std::string_view(bytes).substr(0, bytes.size() - 1)));
    EXPECT_FALSE(FileHolds(folder.File("absent.prp"), ""));
    EXPECT_FALSE(FileHolds(folder.path().string(), ""));
    WriteWholeFile(path, "");
    // An empty file matches an empty view: the first read returns 0 with 0 bytes compared.
    EXPECT_TRUE(FileHolds(path, ""));
}

TEST(CreateEmptyFileIfMissing, CreatesOnceAndNeverFollowsALink) {
    test::TempFolder folder;
    const std::string path = folder.File("RhVTLDriver.ini");
    EXPECT_FALSE(CreateEmptyFileIfMissing(path));
    EXPECT_EQ(test::ReadWholeFile(path), "");
    test::WriteWholeFile(path, "[IDE]\r\n");
    EXPECT_FALSE(CreateEmptyFileIfMissing(path));
    EXPECT_EQ(test::ReadWholeFile(path), "[IDE]\r\n");

    // A link planted where the file belongs, pointing where nothing is yet: nothing is made
    // there through it.
    std::error_code error;
    // The link points at a name that does not exist yet.
    std::filesystem::create_symlink(folder.path() / "elsewhere.ini", folder.path() / "link.ini",
                                    error);
    // Creating links can be refused on some systems, for example without the needed privilege.
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    CreateEmptyFileIfMissing(folder.File("link.ini"));
    // The link's target must still be absent, proving creation did not go through the link.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere.ini"));
}

TEST(UserDataFolder, IsMadeWithItsParentsInsideLocalAppData) {
    TempFolder folder;
    const std::string localAppData = folder.File("Local");
    {
        test::ScopedEnvironmentVariable set("LOCALAPPDATA", localAppData);
        const std::optional<std::string> backup = UserDataFolder("backup");
        ASSERT_TRUE(backup);
        // The expected path is LOCALAPPDATA, then RhVTLDriver, then the named subfolder.
        EXPECT_EQ(*backup, JoinPath(JoinPath(localAppData, "RhVTLDriver"), "backup"));
        EXPECT_TRUE(FolderExists(*backup));
        // With no name, the parent folder is returned; the first call has already created it.
        EXPECT_EQ(UserDataFolder(), JoinPath(localAppData, "RhVTLDriver"));  // made already
    }
    {
        // A file where the folder should be: nothing the driver could write in.
        WriteWholeFile(folder.File("taken"), "x");
        test::ScopedEnvironmentVariable set("LOCALAPPDATA", folder.File("taken"));
        // A plain file stands where LOCALAPPDATA points, so no folder can be made beneath it.
        EXPECT_FALSE(UserDataFolder());
    }
}

}  // namespace
}  // namespace rhvtl
