/*
 * Checks the IDE frame parser against a table of byte strings and checks how the server reports a
 * port it cannot bind. Each case feeds raw bytes, embedded zeros included, through one parse and
 * compares the kind, the code and the download path. The binding test holds a loopback port with a
 * plain listening socket, then asks the server for that same port.
 */
#include "driver/channels/ide_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/debugger/debugger_session.h"
#include "driver/platform/tcp_listen.h"
#include "driver/report/report.h"
#include "tests/support/no_debugger.h"

namespace rhvtl {
namespace {

// The string's size is the frame length, so zeros inside the literal are part of the frame, and
// the parser sees exactly what the IDE DLL sent.
IdeFrame Parse(const std::string& bytes) {
    return ParseIdeFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

struct FrameCase {
    const char* name;
    std::string bytes;
    IdeFrameKind kind;
    int code;
    std::string applicationPath;
};

using namespace std::string_literals;

// Per these cases, the code is read as a signed decimal from at most the first three bytes. Bytes
// that start with no number give code 0. Only code 9 takes a path: it starts at byte 3 and ends at
// its first zero or at the frame's end, e.g. "9\0\0C:\\p\\app.elf\0junk" gives "C:\\p\\app.elf".
const FrameCase kFrameCases[] = {
    {"PaddedCode", "14\0"s, IdeFrameKind::Request, 14, ""},
    {"ThreeDigits", "015"s, IdeFrameKind::Request, 15, ""},
    {"OneByteFrame", "7"s, IdeFrameKind::Request, 7, ""},
    {"NothingRequest", "0\0\0"s, IdeFrameKind::Request, 0, ""},
    {"Negative", "-1\0"s, IdeFrameKind::Request, -1, ""},
    {"CodeAboveThreeDigitsIsCutAtThree", "1234"s, IdeFrameKind::Request, 123, ""},
    {"BytesAfterThePaddingAreNotTheCode", "8\0x"s, IdeFrameKind::Request, 8, ""},
    // Bytes that start with no number read as 0, the request that is not answered.
    {"Letters", "ab\0"s, IdeFrameKind::Request, 0, ""},
    {"DigitsBeforeALetterAreTheCode", "7x\0"s, IdeFrameKind::Request, 7, ""},
    {"SignAlone", "-\0\0"s, IdeFrameKind::Request, 0, ""},
    {"ZeroBytesOnly", "\0\0\0"s, IdeFrameKind::Request, 0, ""},
    {"Empty", ""s, IdeFrameKind::Request, 0, ""},
    {"DownloadPathEndsAtItsZero", "9\0\0C:\\p\\app.elf\0junk"s, IdeFrameKind::Request, 9,
     "C:\\p\\app.elf"},
    {"DownloadPathEndsWithTheFrame", "9\0\0app.elf"s, IdeFrameKind::Request, 9, "app.elf"},
    {"DownloadWithoutPayload", "9\0\0"s, IdeFrameKind::Request, 9, ""},
    {"ShortDownload", "9"s, IdeFrameKind::Request, 9, ""},
    {"PayloadOfOtherRequestsIsIgnored", "14\0app.elf\0"s, IdeFrameKind::Request, 14, ""},
};

class IdeFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(IdeFrameTest, IsReadAsTheIdeDllWroteIt) {
    const FrameCase& c = GetParam();
    IdeFrame frame = Parse(c.bytes);
    EXPECT_EQ(frame.kind, c.kind);
    EXPECT_EQ(frame.code, c.code);
    EXPECT_EQ(frame.applicationPath, c.applicationPath);
}

INSTANTIATE_TEST_SUITE_P(Frames, IdeFrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the frame is exactly kIdeFrameCapacity bytes with no zero after the header: 3 header bytes
// plus capacity minus 3 'a's. With a capacity of 1024 that is 1021 'a's, and the kind is TooLong.
TEST(IdeFrame, DownloadPathThatFillsTheBufferIsTooLong) {
    std::string frame = "9\0\0"s + std::string(kIdeFrameCapacity - 3, 'a');
    EXPECT_EQ(Parse(frame).kind, IdeFrameKind::TooLong);

    // The same path ending in the buffer's last byte is whole.
    frame.back() = '\0';
    // Turning the last byte into a zero closes the path, leaving capacity minus 4 'a's (1020 for a
    // capacity of 1024).
    IdeFrame whole = Parse(frame);
    EXPECT_EQ(whole.kind, IdeFrameKind::Request);
    EXPECT_EQ(whole.applicationPath, std::string(kIdeFrameCapacity - 4, 'a'));
}

using test::NoDebugger;

// Create returns true on failure. The expected line carries the port and kAddressInUseCode as
// eight upper-case hex digits, and the server must not count itself as running.
TEST(IdeServer, PortHeldByAnotherProgramIsReportedWithTheBindingLine) {
    SocketLayer socketLayer;
    ASSERT_EQ(socketLayer.Start(), SocketError::None);
    TcpSocket stranger;
    ASSERT_EQ(stranger.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t port = 0;
    ASSERT_EQ(stranger.LocalPort(&port), SocketError::None);

    // The report scope routes the server's lines into report for the comparison below.
    RecordingReport report;
    ScopedDriverReport scope(report);
    NoDebugger debugger;
    BreakpointList breakpoints(debugger, ::testing::TempDir() + "ide-server-bind.ini");
    std::atomic<bool> animationConnected{false};
    IdeServer server({DebuggerSession::Instance(), breakpoints, animationConnected});
    EXPECT_TRUE(server.Create(port));

    char expected[128];
    std::snprintf(expected, sizeof(expected),
                  "Error binding IDE server socket on port %u (error code: 0x%08X).",
                  static_cast<unsigned>(port), static_cast<unsigned>(kAddressInUseCode));
    EXPECT_EQ(report.lines(), std::vector<std::string>{expected});
    EXPECT_FALSE(server.ideServerRunning());
}

}  // namespace
}  // namespace rhvtl
