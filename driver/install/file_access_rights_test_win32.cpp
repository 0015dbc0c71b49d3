// The lines the elevated step leaves in the log for what it would not grant. Wine keeps no
// access lists, so what a written list holds is not seen here; the links are the host's (see
// the platform's access list tests).

#include <windows.h>

#include <gtest/gtest.h>

#include "driver/install/file_access_rights.h"
#include "driver/platform/scoped_handle_win32.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

std::vector<uint8_t> ThisProcessUser() {
    KernelHandle owner;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, owner.Receive()))
        return {};
    std::vector<uint8_t> record(512);
    DWORD needed = 0;
    if (!GetTokenInformation(owner.get(), TokenUser, record.data(), record.size(), &needed))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

TEST(GrantUserAccess, SaysWhyAFileWasNotGrantedAndIsQuietOtherwise) {
    const std::vector<uint8_t> user = ThisProcessUser();
    ASSERT_FALSE(user.empty());
    std::vector<std::string> lines;
    const LogLine log = [&](const std::string& line) { lines.push_back(line); };
    const std::string links = RHVTL_LINKS_TESTDATA;

    const std::string linked = links + "\\linked\\rhapsody.ini";
    EXPECT_FALSE(GrantUserAccess(linked, false, user, log));
    const std::string real = links + "/real/rhapsody.ini";
    char shown[MAX_PATH];
    ASSERT_GT(GetFullPathNameA(real.c_str(), MAX_PATH, shown, nullptr), 0u);
    EXPECT_EQ(lines, std::vector<std::string>{"Access to " + linked +
                                              " was not granted to the desktop user: the path "
                                              "leads to " +
                                              shown + " through a link."});

    test::TempFolder folder;
    lines.clear();
    GrantUserAccess(folder.File("RhVTLDriver.ini"), true, user, log);
    EXPECT_EQ(lines, std::vector<std::string>{});
    EXPECT_FALSE(GrantUserAccess(folder.File("siteC.prp"), false, user, log));
    EXPECT_EQ(lines, std::vector<std::string>{"Access to " + folder.File("siteC.prp") +
                                              " was not granted to the desktop user: it could "
                                              "not be opened or changed (error 2)."});
}

}  // namespace
}  // namespace rhvtl
