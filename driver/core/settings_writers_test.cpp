// The parts of the driver that write RhVTLDriver.ini, each against a write of the file that
// another part has in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/core/main_window.h"
#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"
#include "driver/report/report.h"
#include "driver/settings/parameters.h"
#include "driver/settings/settings.h"
#include "driver/settings/settings_file_lock.h"
#include "tests/support/no_debugger.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;

// A writer that does not wait for the write in progress is done well within this.
constexpr auto kUnhinderedWrite = 300ms;

struct SettingsWriter {
    const char* name;
    std::function<void(const std::string& path)> write;
    // Whether the file holds what `write` wrote.
    std::function<bool(const std::string& path)> written;
};

std::string Value(const char* section, const char* key, const std::string& path) {
    return ReadIniString(section, key, "", 256, path);
}

const SettingsWriter kWriters[] = {
    {"ParametersDialog",
     [](const std::string& path) {
         ParameterFields fields = DefaultParameterFields({});
         fields[ParameterText::ApiPort] = L"20100";
         SaveParameterFields(fields, path, nullptr);
     },
     [](const std::string& path) { return Value("Vantrel", "APIPort", path) == "20100"; }},
    {"BreakpointList",
     [](const std::string& path) {
         test::NoDebugger debugger;
         BreakpointList list(debugger, path);
         ElementRecord record;
         record.symbol = "Motor_Idle::enterState";
         list.AddOrEnable(record);
         list.SaveAll();
     },
     [](const std::string& path) {
         return Value("BreakpointsDialog", "BreakpointsCount", path) == "1";
     }},
    {"BreakpointsWindowOptions",
     [](const std::string& path) {
         BreakpointsWindowOptions options;
         options.alwaysOnTop = true;
         SaveBreakpointsWindowOptions(path, options);
     },
     [](const std::string& path) {
         return Value("BreakpointsDialog", "AlwaysOnTop", path) == "1";
     }},
    {"MainWindowPosition",
     [](const std::string& path) {
         SaveWindowPosition(path, {-1270, 345});
     },
     [](const std::string& path) { return Value("Position", "X", path) == "-1270"; }},
    {"VersionSelection",
     [](const std::string& path) {
         RhapsodyInstallationList installations;
         DriverSettings settings;
         RecordingReport report;
         SelectRhapsodyVersion(0, installations, settings, path, report, [] {});
     },
     [](const std::string& path) { return Value("VersionSelect", "LastIndex", path) == "0"; }},
};

class SettingsFileWriter : public ::testing::TestWithParam<SettingsWriter> {
protected:
    test::TempFolder folder;
    std::string path = folder.File("RhVTLDriver.ini");
};

// The other part has read the file and is about to put its changed copy in place when this
// writer comes: the writer waits, then reads the file as the other left it. The other part
// writes a key none of the writers writes.
TEST_P(SettingsFileWriter, NeitherRevertsAWriteInProgressNorIsRevertedByIt) {
    const SettingsWriter& writer = GetParam();
    test::WriteShippedSettings(path);
    std::future<void> second;
    {
        std::lock_guard<std::mutex> hold(SettingsFileLock());
        const bool failed = EditIniFileAsWhole(path, [&](const std::string& copy) {
            second = std::async(std::launch::async, [&] { writer.write(path); });
            second.wait_for(kUnhinderedWrite);
            return WriteIniString("General", "FollowTargetInModel", "0", copy);
        });
        ASSERT_FALSE(failed);
    }
    second.get();
    EXPECT_TRUE(writer.written(path)) << "the write in progress put back what it replaced";
    EXPECT_EQ(Value("General", "FollowTargetInModel", path), "0")
        << "the write in progress was lost";
}

INSTANTIATE_TEST_SUITE_P(Writers, SettingsFileWriter, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rhvtl
