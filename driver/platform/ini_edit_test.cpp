/*
 * Checks that EditIniFileAsWhole lets a batch of profile writes reach the file only when the edit
 * callback reports success. It also checks that no work copy is left in the folder and that
 * nothing is created when the edit changes no bytes.
 */
#include "driver/platform/ini_edit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

TEST(IniEdit, EditsReachTheFileOnlyWhenAllSucceed) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    const std::string before = "[Helpers]\r\nnumberOfElements=5\r\n";
    WriteWholeFile(path, before);

    // The second write "fails": the first must not reach the file either.
    EXPECT_TRUE(EditIniFileAsWhole(path, [](const std::string& copy) {
        // The write's own result is ignored, and the callback returns true as if a later write had
        // failed.
        WriteIniString("Helpers", "numberOfElements", "24", copy);
        return true;
    }));
    EXPECT_EQ(ReadWholeFile(path), before);
    // One entry, the file itself: the copy made beside it was removed again.
    EXPECT_EQ(folder.EntryCount(), 1u);

    EXPECT_FALSE(EditIniFileAsWhole(path, [](const std::string& copy) {
        // The second write runs only when the first succeeded, so either failing makes the
        // callback report failure.
        return WriteIniString("Helpers", "numberOfElements", "24", copy) ||
               WriteIniString("Helpers", "name6", "Show In VANTREL", copy);
    }));
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "24");
    EXPECT_EQ(ReadIniString("Helpers", "name6", "", 256, path), "Show In VANTREL");
    EXPECT_EQ(folder.EntryCount(), 1u);
}

TEST(IniEdit, NothingChangedWritesNothing) {
    TempFolder folder;
    const std::string missing = folder.File("absent.ini");
    // The copy of a missing file starts empty and the edit adds nothing, so the bytes match and no
    // file is written.
    EXPECT_FALSE(EditIniFileAsWhole(missing, [](const std::string&) { return false; }));
    EXPECT_FALSE(FileExists(missing));
    EXPECT_EQ(folder.EntryCount(), 0u);
    // A folder that does not exist cannot take the copy.
    EXPECT_TRUE(EditIniFileAsWhole(folder.File("gone") + "/rhapsody.ini",
                                   [](const std::string&) { return false; }));
}

}  // namespace
}  // namespace rhvtl
