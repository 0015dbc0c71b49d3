#include "driver/platform/user_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"
#include "tests/support/environment_variable.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

// What the steps standing in for the system do; one test at a time sets them.
struct Steps {
    std::string refusingFolder;  // new files in it are refused, as to a standard user
    int newFiles = 0;
    int overwritesToCut = 0;  // these next overwrites stop after half their bytes
    int replaceGoneKind = 0;  // 1: the old file is deleted, 2: moved to another name
};
Steps steps;

NewFileOutcome TestWriteNewFile(const std::string& path, std::span<const std::string_view> pieces,
                                bool onlyIfAbsent) {
    ++steps.newFiles;
    if (!steps.refusingFolder.empty() && path.rfind(steps.refusingFolder, 0) == 0)
        return NewFileOutcome::Refused;
    return SystemWriteNewFile(path, pieces, onlyIfAbsent);
}

bool TestOverwriteFile(const std::string& path, std::span<const std::string_view> pieces) {
    if (steps.overwritesToCut == 0)
        return SystemOverwriteFile(path, pieces);
    --steps.overwritesToCut;
    std::string whole;
    for (std::string_view piece : pieces)
        whole += piece;
    const std::string_view half = std::string_view(whole).substr(0, whole.size() / 2);
    SystemOverwriteFile(path, std::span<const std::string_view>(&half, 1));
    return true;
}

ReplaceStepOutcome TestReplace(const std::string& path, const std::string& replacement) {
    if (steps.replaceGoneKind == 0)
        return SystemReplaceStep(path, replacement);
    // What ReplaceFileW leaves on ERROR_UNABLE_TO_MOVE_REPLACEMENT (the old file deleted) and
    // on ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 (the old file under a name not told).
    if (steps.replaceGoneKind == 1)
        fs::remove(path);
    else
        fs::rename(path, path + ".~old");
    return ReplaceStepOutcome::FailedWithTargetGone;
}

class UserFiles : public ::testing::Test {
protected:
    UserFiles() : localAppData_("LOCALAPPDATA", profile.File("AppData")) {
        steps = Steps{};
        SetFileStepsForTesting({TestWriteNewFile, TestOverwriteFile, TestReplace});
        fs::create_directories(program.path());
    }
    ~UserFiles() override { SetFileStepsForTesting({}); }

    // The backups kept in the user's folder, by their content.
    std::vector<std::string> Backups() const {
        std::vector<std::string> contents;
        const fs::path folder = profile.path() / "AppData" / "RhVTLDriver" / "backup";
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder))
                contents.push_back(ReadWholeFile(entry.path().string()));
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    void RefuseNewFilesInProgram() { steps.refusingFolder = program.File(""); }

    test::TempFolder program;  // where the user's file sits
    test::TempFolder profile;

private:
    test::ScopedEnvironmentVariable localAppData_;
};

TEST_F(UserFiles, TheSameContentTouchesNothing) {
    const std::string path = program.File("RhVTLDriver.ini");
    WriteWholeFile(path, "[Version]\r\nSelected=2\r\n");
    const auto before = fs::last_write_time(path);
    RefuseNewFilesInProgram();
    std::string message;
    EXPECT_FALSE(WriteUserFile(path, "[Version]\r\nSelected=2\r\n", &message));
    EXPECT_EQ(steps.newFiles, 0);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_TRUE(Backups().empty());
}

TEST_F(UserFiles, AFolderThatTakesNewFilesGetsTheFileReplacedWhole) {
    const std::string path = program.File("rhapsody.ini");
    WriteWholeFile(path, "old");
    EXPECT_FALSE(WriteUserFile(path, "new"));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(program.EntryCount(), 1u);
    EXPECT_TRUE(Backups().empty());
}

// A standard user under Program Files: the file is writable, its folder is not.
TEST_F(UserFiles, AFolderThatRefusesNewFilesGetsTheFileWrittenInPlaceAfterABackup) {
    const std::string path = program.File("rhapsody.ini");
    WriteWholeFile(path, "first content, longer than the next");
    RefuseNewFilesInProgram();
    EXPECT_FALSE(WriteUserFile(path, "second"));
    EXPECT_EQ(ReadWholeFile(path), "second");
    EXPECT_FALSE(WriteUserFile(path, "third"));
    EXPECT_EQ(ReadWholeFile(path), "third");
    EXPECT_EQ(program.EntryCount(), 1u);
    // Two saves within one second keep two backups: the first is not written over.
    EXPECT_EQ(Backups(), (std::vector<std::string>{"first content, longer than the next",
                                                   "second"}));

    // No backup, no write: without a user folder the file is left alone.
    test::ScopedEnvironmentVariable noProfile("LOCALAPPDATA", "");
    std::string message;
    EXPECT_TRUE(WriteUserFile(path, "fourth", &message));
    EXPECT_EQ(ReadWholeFile(path), "third");
    EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST_F(UserFiles, AnInPlaceWriteThatFailsPartWayPutsTheBackupBack) {
    const std::string path = program.File("siteC++.prp");
    WriteWholeFile(path, "the user's properties");
    RefuseNewFilesInProgram();
    steps.overwritesToCut = 1;
    std::string message;
    EXPECT_TRUE(WriteUserFile(path, "new properties that do not get far", &message));
    EXPECT_EQ(ReadWholeFile(path), "the user's properties");
    EXPECT_NE(message.find("written back"), std::string::npos) << message;

    // When even the way back fails, the message says where the earlier content is.
    steps.overwritesToCut = 2;
    EXPECT_TRUE(WriteUserFile(path, "new properties that do not get far", &message));
    EXPECT_NE(message.find(std::string("RhVTLDriver") + kPathSeparator + "backup"),
              std::string::npos)
        << message;
    EXPECT_EQ(Backups(), (std::vector<std::string>{"the user's properties",
                                                   "the user's properties"}));
}

// The system's replace can fail after it took the old file from its name. The replacement is
// then the one whole copy left, and it must end at the file's name, not be deleted.
TEST_F(UserFiles, AReplaceThatFailsAfterTheOldFileWentMovesTheNewOneIn) {
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        const std::string path = program.File("rhapsody" + std::to_string(kind) + ".ini");
        WriteWholeFile(path, "old");
        steps.replaceGoneKind = kind;
        EXPECT_FALSE(WriteUserFile(path, "new"));
        EXPECT_EQ(ReadWholeFile(path), "new");
        EXPECT_FALSE(ReplaceFileAtomically(path, "newer"));
        EXPECT_EQ(ReadWholeFile(path), "newer");
    }
    // Only the files and what the system left under other names: no temporary file.
    for (const auto& entry : fs::directory_iterator(program.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(UserFiles, IniEditsWorkWhereTheFolderRefusesNewFiles) {
    const std::string path = program.File("RhVTLDriver.ini");
    WriteWholeFile(path, "[Parameters]\r\nFDXPooling=10\r\n");
    RefuseNewFilesInProgram();
    EXPECT_FALSE(EditIniFileAsWhole(path, [](const std::string& copy) {
        return WriteIniString("Parameters", "FDXPooling", "10", copy);
    }));
    EXPECT_TRUE(Backups().empty());
    EXPECT_FALSE(EditIniFileAsWhole(path, [](const std::string& copy) {
        return WriteIniString("Parameters", "FDXPooling", "20", copy);
    }));
    EXPECT_EQ(ReadIniString("Parameters", "FDXPooling", "", 256, path), "20");
    EXPECT_EQ(Backups(), std::vector<std::string>{"[Parameters]\r\nFDXPooling=10\r\n"});
    EXPECT_EQ(program.EntryCount(), 1u);
    // The work copy is gone from the user's folder too.
    EXPECT_TRUE(fs::is_empty(profile.path() / "AppData" / "RhVTLDriver" / "work"));
}

TEST_F(UserFiles, ACopyIntoPlaceIsWholeOrAbsent) {
    const std::string from = profile.File("ZiRUZOVA.dll");
    WriteWholeFile(from, "library");
    const std::string to = program.File("ZiRUZOVA.dll");
    EXPECT_FALSE(CopyFileIntoPlace(from, to, false));
    EXPECT_EQ(ReadWholeFile(to), "library");
    WriteWholeFile(from, "library 2");
    EXPECT_TRUE(CopyFileIntoPlace(from, to, false));  // kept: it exists
    EXPECT_EQ(ReadWholeFile(to), "library");
    EXPECT_FALSE(CopyFileIntoPlace(from, to, true));
    EXPECT_EQ(ReadWholeFile(to), "library 2");
    // A copy that cannot be written leaves no part of it behind.
    RefuseNewFilesInProgram();
    EXPECT_TRUE(CopyFileIntoPlace(from, program.File("other.dll"), false));
    EXPECT_EQ(program.EntryCount(), 1u);
}

// The exit waits for a write in progress, but not for ever.
TEST(UserFileWrites, TheExitWaitsForAWriteInProgressButNotLonger) {
    EXPECT_FALSE(WaitForUserFileWrites(std::chrono::milliseconds(0)));
    std::optional<UserFileWriteScope> writing(std::in_place);
    EXPECT_TRUE(WaitForUserFileWrites(std::chrono::milliseconds(50)));
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writing.reset();
    });
    EXPECT_FALSE(WaitForUserFileWrites(std::chrono::seconds(10)));
    finisher.join();
}

}  // namespace
}  // namespace rhvtl
