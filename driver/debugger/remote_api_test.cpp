/*
 * Exercises the Remote API operations against a simulated debugger started from a small program
 * description, checking both return values and the lines the simulator traces for each request it
 * receives. Each test connects with the program and simulator options, then counts or compares
 * trace lines before and after a call. The later tests check LinkProbe, which asks the debugger on
 * its own socket and leaves the process's current link untouched.
 */
#include "driver/debugger/remote_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "driver/debugger/link.h"
#include "driver/debugger/sim_link_fixture.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

// Symbol lines give name, address, size and third value, with "-" for a missing value, which
// LookupSymbol reports as kMissingSymbolValue; block writes and the sum check use the memory at
// 0x20001000, and download.cmm is the script the download test runs.
const char kProgram[] = R"(
symbol main 0x1000 0x40 0
symbol worker 0x1100 0x20 7
symbol noSize 0x1200 - 0
symbol GlobalTestCaseVar 0x20000000 32 0
memory 0x20001000 0x4000
path main worker
step 5
script download.cmm 100
)";

// Adds nothing to SimLinkTest; it only groups these tests.
class RemoteApiTest : public SimLinkTest {};

// One ExecuteCommand case: the whole command length including "print ", the expected result and
// the count byte expected in the trace.
struct CommandCase {
    size_t length;
    int result;
    int countByte;  // as the simulator saw it; -1 when nothing may reach it
};

// 252 and 253 sit on either side of the short form: 252 + 3 = 255 fits the count byte, 253
// switches to count 0 with a length word; 2040 is the longest accepted and 2041 is refused unsent.
TEST_F(RemoteApiTest, CommandTakesTheShortFormUpTo252CharactersAndRefuses2041) {
    Connect(kProgram);
    const CommandCase cases[] = {
        {252, 0, 255}, {253, 0, 0}, {2040, 0, 0}, {2041, kApiArgumentOutOfRange, -1}};
    for (const auto& c : cases) {
        // "print " is 6 characters, so the command is exactly c.length long and the message line
        // should hold c.length - 6 characters.
        std::string command = "print " + std::string(c.length - 6, 'x');
        size_t before = TraceLines("Request 72/02").size();
        EXPECT_EQ(ExecuteCommand(command.c_str()), c.result) << c.length;
        EXPECT_EQ(LastApiError(), c.result);
        std::vector<std::string> requests = TraceLines("Request 72/02");
        if (c.countByte < 0) {
            EXPECT_EQ(requests.size(), before) << "a refused command is not sent";
            continue;
        }
        ASSERT_EQ(requests.size(), before + 1);
        // The spaces around the number keep, for example, count 25 from matching count 255.
        EXPECT_NE(requests.back().find(" count " + std::to_string(c.countByte) + " "),
                  std::string::npos)
            << requests.back();
        std::string line;
        ASSERT_EQ(ReadMessageLine(nullptr, &line), 0);
        EXPECT_EQ(line.size(), c.length - 6) << "the whole text arrived";
    }
}

TEST_F(RemoteApiTest, MessageIdWrapsFrom255To0) {
    Connect(kProgram);
    // Ten pings from 250 use ids 251 to 255 and then 0 to 4, leaving 4; the fifth ping from the
    // end is the one with id 0.
    link_.messageId = 250;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Ping(), 0) << "request " << i;
    EXPECT_EQ(LinkMessageId(), 4);
    std::vector<std::string> pings = TraceLines("Request 70/00");
    ASSERT_GE(pings.size(), 10u);
    EXPECT_NE(pings[pings.size() - 5].find(" id 0 "), std::string::npos) << pings[pings.size() - 5];
}

TEST_F(RemoteApiTest, WriteMemoryBlockSendsChunksOf2048AtTheirOwnAddresses) {
    Connect(kProgram);
    std::vector<uint8_t> data(5000);
    // Varying values make a chunk written at the wrong address change the sum.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(WriteMemoryBlock(0x20001000, data.data(), data.size()), 0);
    // A zero-length block write sends the bare request, traced as "WriteMemoryBlock end".
    ASSERT_EQ(WriteMemoryBlock(0x20001000, data.data(), 0), 0);
    // 5000 bytes split as 2048 + 2048 + 904, at 0x20001000, +0x800 and +0x1000.
    EXPECT_EQ(TraceLines("WriteMemoryBlock"),
              (std::vector<std::string>{
                  "WriteMemoryBlock 0x20001000 2048", "WriteMemoryBlock 0x20001800 2048",
                  "WriteMemoryBlock 0x20002000 904", "WriteMemoryBlock end"}));
    ASSERT_EQ(ExecuteCommand("eval sum(0x20001000,5000)"), 0);
    uint32_t sum = 0;
    ASSERT_EQ(ReadEvalResult(&sum), 0);
    EXPECT_EQ(sum, std::accumulate(data.begin(), data.end(), 0u));
}

TEST_F(RemoteApiTest, WriteOutsideTargetMemoryReportsTheDebuggersStatus) {
    Connect(kProgram);
    uint8_t bytes[4] = {1, 2, 3, 4};
    // 0x50000000 lies outside the simulated memory, so a positive debugger status comes back and
    // is stored; 2049 bytes is refused before sending.
    int status = WriteMemory(0x50000000, bytes, sizeof(bytes));
    EXPECT_GT(status, 0);
    EXPECT_EQ(LastApiError(), status);
    EXPECT_EQ(WriteMemory(0x20000000, bytes, sizeof(bytes)), 0);
    std::vector<uint8_t> tooLong(kMaxWriteMemoryLength + 1);
    EXPECT_EQ(WriteMemory(0x20001000, tooLong.data(), tooLong.size()), kApiArgumentOutOfRange);
}

TEST_F(RemoteApiTest, StartOverAnswerMakesTheClientWaitWithoutResending) {
    // With one start-over answer the lookup still succeeds from a single request, with neither an
    // empty request nor a resend.
    Connect(kProgram, {"--start-over", "1"});
    SymbolInfo symbol;
    ASSERT_EQ(LookupSymbol("worker", &symbol), 0);
    EXPECT_EQ(symbol.address, 0x1100u);
    EXPECT_EQ(TraceLines("Request 74/62").size(), 1u);
    EXPECT_TRUE(TraceLines("empty request").empty());
    EXPECT_TRUE(TraceLines("repeated request").empty());
}

TEST_F(RemoteApiTest, RepeatedToggleIsAnsweredWithAnEmptyRequestAndTheRealReplyFollows) {
    // Each of the four lookups meets one repeated toggle, answered by one empty request, and still
    // returns the right address.
    Connect(kProgram, {"--hold", "1"});
    SymbolInfo symbol;
    ASSERT_EQ(LookupSymbol("main", &symbol), 0);
    const std::pair<const char*, uint32_t> lookups[] = {
        {"worker", 0x1100}, {"main", 0x1000}, {"GlobalTestCaseVar", 0x20000000}};
    for (const auto& [name, address] : lookups) {
        ASSERT_EQ(LookupSymbol(name, &symbol), 0) << name;
        EXPECT_EQ(symbol.address, address) << name;
    }
    EXPECT_EQ(TraceLines("empty request").size(), 4u) << "every lookup was held once";
}

TEST_F(RemoteApiTest, LookupReportsMissingValuesAndRefusesLongNames) {
    Connect(kProgram);
    SymbolInfo symbol;
    ASSERT_EQ(LookupSymbol("worker", &symbol), 0);
    EXPECT_EQ(symbol.size, 0x20u);
    EXPECT_EQ(symbol.third, 7u);
    ASSERT_EQ(LookupSymbol("noSize", &symbol), 0);
    EXPECT_EQ(symbol.size, kMissingSymbolValue);
    // An unknown symbol yields a positive debugger status; 253 characters is one over the limit,
    // and a null name is refused.
    EXPECT_GT(LookupSymbol("nothing", &symbol), 0);
    EXPECT_EQ(LookupSymbol(std::string(253, 'a').c_str(), &symbol), kApiArgumentOutOfRange);
    EXPECT_EQ(LookupSymbol(nullptr, &symbol), kApiArgumentOutOfRange);
}

TEST_F(RemoteApiTest, BreakpointsAreSetReadAndClearedByAddress) {
    Connect(kProgram);
    ASSERT_EQ(SetBreakpointAt(0x1100), 0);
    uint16_t flags[3] = {};
    // Three flags from 0x10FF put 0x1100 in the middle, so only flags[1] shows the breakpoint.
    ASSERT_EQ(ReadBreakpointFlags(0x10FF, 3, flags), 0);
    EXPECT_EQ(flags[0] & 1, 0);
    EXPECT_EQ(flags[1] & 1, 1);
    EXPECT_EQ(flags[2] & 1, 0);
    ASSERT_EQ(ClearBreakpointAt(0x1100), 0);
    ASSERT_EQ(ReadBreakpointFlags(0x1100, 1, flags), 0);
    EXPECT_EQ(flags[0] & 1, 0);
    // The clear request carries flags 1 because only the low byte of kBreakpointProgram |
    // kBreakpointClear is sent.
    EXPECT_EQ(TraceLines("ClearBreakpoint"),
              std::vector<std::string>{"ClearBreakpoint 0x00001100 flags 1"});

    // The program has no code at 0x9000, so the debugger's refusal comes back as 4176.
    EXPECT_EQ(SetBreakpointAt(0x9000), kBreakpointRefusedReported) << "no code there";
    EXPECT_EQ(LastApiError(), kBreakpointRefusedReported);
}

TEST_F(RemoteApiTest, LargeBreakpointFlagQueriesAreSplitAt1024Addresses) {
    Connect(kProgram);
    ASSERT_EQ(SetBreakpointAt(0x1100), 0);
    // Prefilled with 0xFFFF so an entry left unwritten shows up as a set bit 0.
    std::vector<uint16_t> flags(1500, 0xFFFF);
    ASSERT_EQ(ReadBreakpointFlags(0x1000, 1500, flags.data()), 0);
    // 1500 addresses split into 1024 from 0x1000 and 476 from 0x1400; index 0x100 is the
    // breakpoint at 0x1100.
    EXPECT_EQ(TraceLines("BreakpointFlags"),
              (std::vector<std::string>{"BreakpointFlags 0x00001000 1024",
                                        "BreakpointFlags 0x00001400 476"}));
    for (size_t i = 0; i < flags.size(); ++i) {
        ASSERT_EQ(flags[i] & 1, i == 0x100 ? 1 : 0) << i;
    }
}

TEST_F(RemoteApiTest, RunStopsAtABreakpointAndTheStopIsNotified) {
    Connect(kProgram);
    std::vector<NotificationArguments> stops;
    ASSERT_EQ(RegisterNotification(0, [&](const NotificationArguments& a) { stops.push_back(a); }),
              0);
    ASSERT_EQ(SetBreakpointAt(0x1100), 0);
    ASSERT_EQ(Go(), 0);
    int state = -1;
    // Polls for up to 10 s until the state is no longer running; this breakpoint stop gives state
    // 2.
    EXPECT_TRUE(test::Eventually(
        [&] { return ReadTargetState(&state) == 0 && state != kTargetStateRunning; },
        std::chrono::seconds(10)));
    EXPECT_EQ(state, 2);
    uint32_t pc = 0;
    ASSERT_EQ(ReadProgramCounter(&pc), 0);
    EXPECT_EQ(pc, 0x1100u);
    DrainNotifications();
    ASSERT_EQ(stops.size(), 1u);
    // A kind 0 stop carries 1 for a breakpoint in its first word and the stop address in its
    // second.
    EXPECT_EQ(stops[0].words[0], 1u) << "stopped at a breakpoint";
    EXPECT_EQ(stops[0].words[1], 0x1100u);
    // The handler captures locals by reference, so its slot is emptied before they go out of
    // scope.
    ClearNotificationHandlers();
}

TEST_F(RemoteApiTest, MessageNotificationCarriesCodeAndText) {
    Connect(kProgram);
    std::vector<NotificationArguments> messages;
    ASSERT_EQ(RegisterNotification(kNotificationMessage,
                                   [&](const NotificationArguments& a) { messages.push_back(a); }),
              0);
    // One print reaches both the kind 1 handler and the message line, in mode 0.
    ASSERT_EQ(ExecuteCommand("print target says hello"), 0);
    EXPECT_EQ(DrainNotifications(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "target says hello");
    uint16_t mode = 99;
    std::string line;
    ASSERT_EQ(ReadMessageLine(&mode, &line), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(line, "target says hello");

    size_t sent = TraceLines("Request").size();
    // Kind 6 is out of range, and no request is sent for it.
    EXPECT_EQ(RegisterNotification(6, nullptr), kApiBadNotificationKind);
    EXPECT_EQ(LastApiError(), kApiBadNotificationKind);
    EXPECT_EQ(TraceLines("Request").size(), sent);
    ClearNotificationHandlers();
}

TEST_F(RemoteApiTest, DownloadScriptRunsUntilItEnds) {
    Connect(kProgram);
    // The script reports running at first and stops within 10 s; a missing script then gives a
    // positive status.
    ASSERT_EQ(ExecuteCommand("do \"C:\\proj\\download.cmm\" \"C:\\proj\\app.elf\""), 0);
    int running = 0;
    ASSERT_EQ(ReadScriptState(&running), 0);
    EXPECT_NE(running, 0);
    EXPECT_TRUE(test::Eventually([&] { return ReadScriptState(&running) == 0 && running == 0; },
                                 std::chrono::seconds(10)));
    EXPECT_EQ(running, 0);
    EXPECT_EQ(PostDownloadRequest(), 0);
    EXPECT_EQ(TraceLines("PostDownload"), std::vector<std::string>{"PostDownload 1"});
    EXPECT_GT(ExecuteCommand("do \"missing.cmm\""), 0);
}

TEST_F(RemoteApiTest, DelayedRepliesAreWaitedFor) {
    // The simulator delays each reply by 300 ms; 290 ms leaves room for clock granularity.
    Connect(kProgram, {"--delay", "300"});
    auto start = std::chrono::steady_clock::now();
    SymbolInfo symbol;
    ASSERT_EQ(LookupSymbol("worker", &symbol), 0);
    EXPECT_EQ(symbol.address, 0x1100u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

TEST_F(RemoteApiTest, NoReplyAfterTheDebuggerFallsSilent) {
    // Once the debugger stops answering, a ping fails with -1 within 2.5 s instead of waiting
    // indefinitely.
    Connect(kProgram, {"--silent-after", "2"}, "1");
    EXPECT_EQ(Ping(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ping(), kApiNoReply);
    EXPECT_EQ(LastApiError(), kApiNoReply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(RemoteApiTest, RefusedAndUnansweredConnectionsFailWithTheirTexts) {
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    // A refusal gives the same text with or without a reason; silence from the start gives the
    // not-responding text, and no socket stays open.
    const Case cases[] = {{{"--refuse"}, "VANTREL access refused"},
                          {{"--refuse-reason", "3"}, "VANTREL access refused"},
                          {{"--silent-after", "0"}, "VANTREL not responding"}};
    for (const auto& c : cases) {
        StartSim(kProgram, c.options);
        // Each case installs its own LinkState as current and removes it before the simulator
        // stops.
        LinkState link;
        SetCurrentLink(&link);
        ASSERT_EQ(LinkConfigure("NODE=", "127.0.0.1"), 0);
        ASSERT_EQ(LinkConfigure("PORT=", std::to_string(sim_.port()).c_str()), 0);
        char message[kLinkMessageCapacity] = {};
        EXPECT_EQ(LinkOpen(message), -1);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(LinkSocketHandle(), kNoSocket);
        SetCurrentLink(nullptr);
        sim_.Stop();
    }
}

TEST_F(RemoteApiTest, SmallerConnectAnswerLowersThePacketLength) {
    // The agreed packet length drops to 512, and a 1500-character text still comes back whole
    // across several fragments.
    Connect(kProgram, {"--packlen", "512"});
    EXPECT_EQ(link_.packetLength, 512);
    std::string command = "print " + std::string(1500, 'y');
    ASSERT_EQ(ExecuteCommand(command.c_str()), 0);
    std::string line;
    ASSERT_EQ(ReadMessageLine(nullptr, &line), 0);
    EXPECT_EQ(line, command.substr(6)) << "a reply of four fragments, one acknowledged";
}

}  // namespace
}  // namespace rhvtl

namespace rhvtl {
namespace {

// The setup check asks VANTREL once whether it would take a client and lets it go at once, on
// a socket of its own, within its time limit.
class LinkProbeTest : public SimLinkTest {};

// The probe asks for 1024 and reports the 512 the simulator agreed to; the simulator then traces
// the goodbye.
TEST_F(LinkProbeTest, AcceptedWithTheAgreedLengthThenLetGo) {
    StartSim("", {"--packlen", "512"});
    const LinkProbeResult probe =
        LinkProbe("localhost", sim_.port(), 1024, std::chrono::milliseconds(1000));
    EXPECT_EQ(probe.outcome, LinkProbeOutcome::Accepted);
    EXPECT_EQ(probe.packetLength, 512);
    EXPECT_TRUE(test::Eventually([&] { return !TraceLines("goodbye").empty(); },
                                 std::chrono::milliseconds(5000)));
    // The process's own link was not touched.
    EXPECT_EQ(CurrentLink().connected, 0);
    EXPECT_FALSE(CurrentLink().socket.IsOpen());
}

// After Stop nothing answers on the port, so the probe waits out its 1000 ms limit, checked
// between 900 and 1500 ms.
TEST_F(LinkProbeTest, RefusedAndSilentDebuggersAreToldApart) {
    StartSim("", {"--refuse"});
    const uint16_t port = sim_.port();
    EXPECT_EQ(LinkProbe("localhost", port, 1024, std::chrono::milliseconds(1000)).outcome,
              LinkProbeOutcome::Refused);
    sim_.Stop();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LinkProbe("localhost", port, 1024, std::chrono::milliseconds(1000)).outcome,
              LinkProbeOutcome::NoAnswer);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace rhvtl
