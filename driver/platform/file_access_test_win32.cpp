// The access list calls on real files. Wine keeps no access lists on its files (a write
// succeeds and changes nothing), so these tests show which files are opened, refused and
// written, not what the system stores afterwards.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/file_access.h"
#include "driver/platform/scoped_handle_win32.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

std::vector<uint8_t> ThisProcessUser() {
    KernelHandle owner;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, owner.Receive()))
        return {};
    const HANDLE token = owner.get();
    std::vector<uint8_t> record(512);
    DWORD needed = 0;
    if (!GetTokenInformation(token, TokenUser, record.data(), record.size(), &needed))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// A list allowing everything to this process's user only.
FileAccessList OnlyThisUser() {
    const std::vector<uint8_t> user = ThisProcessUser();
    const size_t entrySize = 8 + user.size();
    std::vector<uint8_t> list = {2, 0, static_cast<uint8_t>(8 + entrySize), 0, 1,    0,    0,    0,
                                 0, 0, static_cast<uint8_t>(entrySize),     0, 0xFF, 0x01, 0x1F, 0};
    list.insert(list.end(), user.begin(), user.end());
    return FileAccessList{true, list, 0};
}

struct Recorder {
    int calls = 0;
    std::optional<FileAccessList> answer;
    std::optional<FileAccessList> operator()(const FileAccessList&) {
        ++calls;
        return answer;
    }
};

AccessListChange Change(const std::string& path, Recorder& recorder) {
    return ChangeFileAccessList(path,
                                [&](const FileAccessList& current) { return recorder(current); });
}

TEST(FileAccessList, AFileAndAFolderAreReadAndWrittenThroughTheirHandle) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("rhapsody.ini"), "[Helpers]\r\n");
    std::filesystem::create_directory(folder.path() / "Properties");
    ASSERT_FALSE(ThisProcessUser().empty());
    for (const std::string& path : {folder.File("rhapsody.ini"), folder.File("Properties")}) {
        Recorder keep;
        EXPECT_EQ(Change(path, keep), AccessListChange::LeftAsItWas) << path;
        EXPECT_EQ(keep.calls, 1);
        Recorder grant{0, OnlyThisUser()};
        EXPECT_EQ(Change(path, grant), AccessListChange::Written) << path;
    }
    EXPECT_EQ(test::ReadWholeFile(folder.File("rhapsody.ini")), "[Helpers]\r\n");
}

TEST(FileAccessList, AFileWithASecondNameIsRefusedUnread) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("siteC.prp"), "Subject General\r\nend\r\n");
    ASSERT_TRUE(CreateHardLinkW((folder.path() / L"planted.prp").wstring().c_str(),
                                (folder.path() / L"siteC.prp").wstring().c_str(), nullptr));
    Recorder grant{0, OnlyThisUser()};
    EXPECT_EQ(Change(folder.File("siteC.prp"), grant), AccessListChange::Refused);
    EXPECT_EQ(Change(folder.File("planted.prp"), grant), AccessListChange::Refused);
    EXPECT_EQ(grant.calls, 0);
}

TEST(FileAccessList, ALinkIsRefusedAndItsTargetNeverOpened) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("target.ini"), "x");
    if (!CreateSymbolicLinkW((folder.path() / L"RhVTLDriver.ini").wstring().c_str(),
                             (folder.path() / L"target.ini").wstring().c_str(), 0)) {
        GTEST_SKIP() << "this system makes no symbolic links here (error " << GetLastError() << ")";
    }
    // Windows opens the link itself and refuses it; Wine cannot open a link itself and fails.
    // Either way its target is never read nor granted.
    Recorder grant{0, OnlyThisUser()};
    const AccessListChange change = Change(folder.File("RhVTLDriver.ini"), grant);
    EXPECT_TRUE(change == AccessListChange::Refused || change == AccessListChange::Failed);
    EXPECT_EQ(grant.calls, 0);
}

TEST(FileAccessList, AMissingFileFails) {
    test::TempFolder folder;
    Recorder grant{0, OnlyThisUser()};
    EXPECT_EQ(Change(folder.File("missing.prp"), grant), AccessListChange::Failed);
    EXPECT_EQ(grant.calls, 0);
}

}  // namespace
}  // namespace rhvtl
