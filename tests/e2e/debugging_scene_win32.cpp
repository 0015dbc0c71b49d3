/*
 * Sets up a debugging scene in a temp folder: a copy of the driver settings, a 64-bit Rhapsody 8.4
 * registered with a rhapsody.ini giving its animation port, and vantrel-sim running the given
 * program while writing a trace. Fresh API, IDE and helpers ports then go into the settings, and
 * the model is written out. WaitForTrace polls that trace for a line.
 */
#include "tests/e2e/debugging_scene_win32.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/ide_peer_win32.h"

namespace rhvtl::e2e {

void DebuggingScene::PrepareScene(const std::string& program, const std::string& model,
                                  uint16_t animationPort) {
    // The socket layer must be running before FreeTcpPort is called below.
    ASSERT_EQ(socketLayer.Start(), SocketError::None);
    std::filesystem::copy_file(
        std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
    const std::string rhapsody = tempFolder.File("R84") + "\\";
    std::filesystem::create_directories(rhapsody);
    WriteIniString("General", "AnimationPortNumber", std::to_string(animationPort),
                   rhapsody + "rhapsody.ini");
    registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(rhapsody));
    // The IDE port comes from the settings file, so the test reads it back rather than hard-coding
    // it.
    WriteIniString("VersionSelect", "LastIndex", "0", settings);

    test::WriteWholeFile(tempFolder.File("target.prog"), program);
    ASSERT_EQ(vantrel.Start({"--program", tempFolder.File("target.prog"), "--trace", tracePath}),
              "");
    // Zero means no free port was found, so the setup stops there.
    ideport = FreeTcpPort();
    ASSERT_NE(ideport, 0);
    WriteIniString("Vantrel", "APIPort", std::to_string(vantrel.port()), settings);
    WriteIniString("IDE", "IDEToDriverPort", std::to_string(ideport), settings);
    WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(FreeTcpPort()), settings);
    test::WriteWholeFile(modelPath, model);
}

bool DebuggingScene::WaitForTrace(const std::string& prefix,
                                  std::chrono::milliseconds timeout) const {
    // Waits on the trace file given to vantrel-sim, returning whether a line with this prefix
    // appeared in time.
    return WaitForTraceLine(tracePath, prefix, timeout);
}

}  // namespace rhvtl::e2e
