// The access list calls on real files. Wine keeps no access lists on its files (a write
// succeeds and changes nothing), so these tests show which files are opened, created, refused
// and written, not what the system stores afterwards. Wine makes no links itself; the links
// here are the host's, made when the build is configured, and Wine follows them as Windows
// follows a junction.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/file_access.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"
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

AccessListOutcome Change(const std::string& path, Recorder& recorder, bool create = false) {
    return ChangeFileAccessList(
        path, create, [&](const FileAccessList& current) { return recorder(current); });
}

const std::string kLinks = RHVTL_LINKS_TESTDATA;

TEST(FileAccessList, AFileAndAFolderAreReadAndWrittenThroughTheirHandle) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("rhapsody.ini"), "[Helpers]\r\n");
    std::filesystem::create_directory(folder.path() / "Properties");
    ASSERT_FALSE(ThisProcessUser().empty());
    for (const std::string& path : {folder.File("rhapsody.ini"), folder.File("Properties")}) {
        Recorder keep;
        EXPECT_EQ(Change(path, keep).change, AccessListChange::LeftAsItWas) << path;
        EXPECT_EQ(keep.calls, 1);
        Recorder grant{0, OnlyThisUser()};
        EXPECT_EQ(Change(path, grant).change, AccessListChange::Written) << path;
    }
    EXPECT_EQ(test::ReadWholeFile(folder.File("rhapsody.ini")), "[Helpers]\r\n");
}

TEST(FileAccessList, AMissingFileIsCreatedEmptyOnlyWhenAsked) {
    test::TempFolder folder;
    Recorder grant{0, OnlyThisUser()};
    const AccessListOutcome missing = Change(folder.File("missing.prp"), grant);
    EXPECT_EQ(missing.change, AccessListChange::Failed);
    EXPECT_EQ(missing.systemError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.prp"));
    EXPECT_EQ(Change(folder.File("RhVTLDriver.ini"), grant, true).change,
              AccessListChange::Written);
    EXPECT_EQ(test::ReadWholeFile(folder.File("RhVTLDriver.ini")), "");
    EXPECT_EQ(grant.calls, 1);
}

// Short (8.3) names in a path the registry holds name the same file as the long ones.
TEST(FileAccessList, AShortNameOnTheWayIsTheSameFile) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "Rhapsody 8.4 User Folder");
    test::WriteWholeFile((folder.path() / "Rhapsody 8.4 User Folder" / "rhapsody.ini").string(),
                         "[Helpers]\r\n");
    wchar_t shortName[MAX_PATH];
    const DWORD length = GetShortPathNameW(
        (folder.path() / L"Rhapsody 8.4 User Folder" / L"rhapsody.ini").wstring().c_str(),
        shortName, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    ASSERT_EQ(std::wstring(shortName).find(L"User Folder"), std::wstring::npos) << shortName;
    Recorder keep;
    EXPECT_EQ(Change(Narrow(shortName), keep).change, AccessListChange::LeftAsItWas);
}

TEST(FileAccessList, AFileWithASecondNameIsRefusedUnread) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("siteC.prp"), "Subject General\r\nend\r\n");
    ASSERT_TRUE(CreateHardLinkW((folder.path() / L"planted.prp").wstring().c_str(),
                                (folder.path() / L"siteC.prp").wstring().c_str(), nullptr));
    Recorder grant{0, OnlyThisUser()};
    EXPECT_EQ(Change(folder.File("siteC.prp"), grant).change,
              AccessListChange::RefusedSeveralNames);
    EXPECT_EQ(Change(folder.File("planted.prp"), grant).change,
              AccessListChange::RefusedSeveralNames);
    EXPECT_EQ(grant.calls, 0);
}

// A folder on the way that leads elsewhere, and a link at the last name: the file reached is
// named, never read nor granted, and nothing is created where the link leads.
TEST(FileAccessList, APathLeadingElsewhereIsRefusedUnread) {
    const std::string real = kLinks + "/real/rhapsody.ini";
    for (const std::string& path : {kLinks + "\\linked\\rhapsody.ini", kLinks + "/planted.ini"}) {
        Recorder grant{0, OnlyThisUser()};
        const AccessListOutcome outcome = Change(path, grant);
        // Windows opens a link at the last name itself; Wine follows it to the file.
        EXPECT_TRUE(outcome.change == AccessListChange::RefusedElsewhere ||
                    outcome.change == AccessListChange::RefusedLink)
            << path;
        if (outcome.change == AccessListChange::RefusedElsewhere) {
            EXPECT_TRUE(SameFilePath(real, outcome.reached)) << outcome.reached;
        }
        EXPECT_EQ(grant.calls, 0) << path;
    }
    Recorder grant{0, OnlyThisUser()};
    const AccessListOutcome created = Change(kLinks + "\\linked\\RhVTLDriver.ini", grant, true);
    EXPECT_EQ(created.change, AccessListChange::RefusedElsewhere);
    EXPECT_EQ(grant.calls, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Widen(kLinks)) / "real" /
                                         "RhVTLDriver.ini"));
}

TEST(AppendFileWhereMeant, AppendsToAPlainFileAndRefusesALinkedPath) {
    test::TempFolder folder;
    test::WriteWholeFile(folder.File("RhVTLDriver.log"), "first\r\n");
    std::unique_ptr<AppendFile> log = OpenAppendFileWhereMeant(folder.File("RhVTLDriver.log"));
    ASSERT_TRUE(log);
    EXPECT_FALSE(log->Write("second\r\n"));
    EXPECT_FALSE(log->Close());
    EXPECT_EQ(test::ReadWholeFile(folder.File("RhVTLDriver.log")), "first\r\nsecond\r\n");

    EXPECT_EQ(OpenAppendFileWhereMeant(kLinks + "/linked/RhVTLDriver.log"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Widen(kLinks)) / "real" /
                                         "RhVTLDriver.log"));
    EXPECT_EQ(OpenAppendFileWhereMeant(kLinks + "/planted.ini"), nullptr);
    EXPECT_EQ(test::ReadWholeFile(kLinks + "/real/rhapsody.ini"), "[Helpers]\r\n");
}

}  // namespace
}  // namespace rhvtl
