/*
 * Drives the process-wide DebuggerSession against the simulated debugger of SimLinkTest. Each test
 * starts the simulator with a short program text listing symbols, a download script and FDX
 * channels with optional refusal counts. It points APIPort at the simulator and connects, then
 * checks the commands the simulator traced and the lines the RecordingReport logged. Because the
 * session is a singleton, TearDown shuts it down after every test so that no channel, flag or link
 * carries over. Several tests measure elapsed time or use a second thread, to show that the
 * session lock is free between exchanges and that questions to a silent debugger are not repeated.
 */
#include "driver/debugger/debugger_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "driver/debugger/sim_link_fixture.h"
#include "driver/report/report.h"
#include "driver/settings/settings.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

// A target with a complete symbol, one without a size, the test-case variable, a download
// script and the two animation channels.
const std::string kProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol nosize 0x2000 - 0\n"
    "symbol GlobalTestCaseVar 0x3000 32 0\n"
    "script download.cmm 300\n"
    "channel fdxToTarget w\n"
    "channel fdxToRhapsody r\n";

// Fixture whose SetUp fixes the settings the expected traces depend on, such as the 1024-byte
// buffer and the two channel names.
class DebuggerSessionTest : public SimLinkTest {
protected:
    void SetUp() override {
        DriverSettings& settings = GetDriverSettings();
        settings.PacketLength = 1024;
        // With 1024 here, a 3000-byte send is traced as 1024, 1024 and 952.
        settings.FDXBufferLength = 1024;
        settings.RhapsodyToTargetChannelName = "fdxToTarget";
        settings.TargetToRhapsodyChannelName = "fdxToRhapsody";
    }
    void TearDown() override {
        // Shutdown comes before the base TearDown so that the singleton closes its channels and
        // link while the simulator can still answer.
        session.Shutdown();
        SimLinkTest::TearDown();
    }

    void ConnectSession(const std::string& program = kProgram) {
        StartSim(program, {});
        GetDriverSettings().APIPort = sim_.port();
        // The reply timeout is set before Connect so that a stopped simulator makes each question
        // fail after one short reply time.
        ASSERT_EQ(LinkConfigure("TIMEOUT=", "1"), 0);
        ASSERT_FALSE(session.Connect());
    }

    // Picks the traced ExecuteCommand texts, i.e. the raw command lines the debugger received.
    std::vector<std::string> Executed() { return TraceLines("Execute "); }

    RecordingReport report;
    ScopedDriverReport reportScope{report};
    // Same object in every test; only Shutdown in TearDown resets it.
    DebuggerSession& session = DebuggerSession::Instance();
};

TEST_F(DebuggerSessionTest, ConnectShowsTheConnectedPane) {
    ConnectSession();
    // The pane text is compared with its exact padding.
    EXPECT_EQ(report.debuggerPane(), "     CONNECTED  ");
    EXPECT_TRUE(session.IsConnected());
    EXPECT_FALSE(session.downloaded());
    EXPECT_EQ(session.IsTargetStopped(), 1);
}

TEST_F(DebuggerSessionTest, ConnectFailsWithoutDebugger) {
    StartSim(kProgram, {"--refuse"});
    GetDriverSettings().APIPort = sim_.port();
    ASSERT_EQ(LinkConfigure("TIMEOUT=", "1"), 0);
    // Connect returns true on failure and leaves the debugger pane as it was, here still empty.
    EXPECT_TRUE(session.Connect());
    EXPECT_EQ(report.debuggerPane(), "");
}

TEST_F(DebuggerSessionTest, BreakpointBySymbolUsesTheAddressAndSwitchesSymbolCaseOnce) {
    ConnectSession();
    // With quiet set, nothing is logged; the complete symbol record gives its address 0x1000.
    EXPECT_EQ(session.SetBreakpoint("main", true), 0x1000);
    EXPECT_TRUE(report.lines().empty());
    EXPECT_EQ(session.SetBreakpoint("main", false), 0x1000);
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Setting breakpoint at: main()."});
    // The second call finds symbolCaseOn_ already set, so SYMBOL.CASE ON goes out once only.
    EXPECT_EQ(Executed(), std::vector<std::string>{"Execute SYMBOL.CASE ON"});
    EXPECT_EQ(TraceLines("SetBreakpoint ").size(), 2u);

    session.ClearBreakpoint("main");
    EXPECT_EQ(report.lines().back(), "Clearing breakpoint at: main().");
    EXPECT_EQ(TraceLines("ClearBreakpoint ").size(), 1u);
}

TEST_F(DebuggerSessionTest, IncompleteSymbolFallsBackToTheDebuggersSearch) {
    ConnectSession();
    // The missing size ("-") leaves the record incomplete, so both calls fall back to the
    // debugger's y.foreach search.
    EXPECT_EQ(session.SetBreakpoint("nosize", true), -1);
    session.ClearBreakpoint("nosize");
    EXPECT_EQ(Executed(), (std::vector<std::string>{
                              "Execute SYMBOL.CASE ON", "Execute y.foreach \"break.set\" `nosize`",
                              "Execute y.foreach \"break.delete\" `nosize`"}));
}

// A C++ name reaches the debugger's command language only in backquotes; the debugger
// refuses it bare.
TEST_F(DebuggerSessionTest, SymbolCommandsQuoteACppNameInBackquotes) {
    ConnectSession(kProgram + "symbol Door::open 0x2100 - 0\n");
    // Reads the breakpoint flags straight from the link, holding the session's lock as every
    // exchange must.
    auto breakpointIsSet = [&] {
        std::lock_guard<std::mutex> hold(session.lock());
        uint16_t flags = 0;
        EXPECT_EQ(ReadBreakpointFlags(0x2100, 1, &flags), 0);
        return (flags & 1) != 0;
    };
    EXPECT_EQ(session.SetBreakpoint("Door::open", true), -1);
    // An error code of 0 shows that the debugger accepted the backquoted command.
    EXPECT_EQ(LastApiError(), 0);
    EXPECT_TRUE(breakpointIsSet());
    session.ListSource("Door::open");
    EXPECT_EQ(LastApiError(), 0);
    session.ClearBreakpoint("Door::open");
    EXPECT_EQ(LastApiError(), 0);
    EXPECT_FALSE(breakpointIsSet());
    EXPECT_EQ(
        Executed(),
        (std::vector<std::string>{
            "Execute SYMBOL.CASE ON", "Execute y.foreach \"break.set\" `Door::open`",
            "Execute d.list `Door::open`", "Execute y.foreach \"break.delete\" `Door::open`"}));
}

TEST_F(DebuggerSessionTest, UnknownSymbolSendsNothingMore) {
    ConnectSession();
    // The failed lookup stops SetBreakpoint before any breakpoint command, so SYMBOL.CASE ON is
    // the one command executed.
    EXPECT_EQ(session.SetBreakpoint("missing", true), -1);
    EXPECT_TRUE(TraceLines("SetBreakpoint ").empty());
    EXPECT_EQ(Executed().size(), 1u);
}

TEST_F(DebuggerSessionTest, TextsThatCouldAlterACommandAreRefused) {
    ConnectSession();
    // Each text holds a double quote, a backquote or a line break. The refusal comes before
    // EnsureSymbolCase and LookupSymbol, so nothing is executed or looked up. The four log lines
    // are the four refusals; quiet suppresses the "Setting breakpoint" lines.
    EXPECT_EQ(session.SetBreakpoint("main\" \"x", true), -1);
    EXPECT_EQ(session.SetBreakpoint("main` `x", true), -1);
    session.ListSource("main\r\nquit");
    EXPECT_TRUE(session.RunDownloadScript("C:\\proj\\app.elf\" \"evil.elf"));
    EXPECT_FALSE(session.downloaded());
    EXPECT_TRUE(Executed().empty());
    EXPECT_TRUE(TraceLines("LookupSymbol").empty());
    EXPECT_EQ(report.lines().size(), 4u);
}

TEST_F(DebuggerSessionTest, DownloadScriptRunsBesideTheApplication) {
    ConnectSession();
    // A script of 300 ends well before the twentieth 200 ms poll, so no warning is logged.
    EXPECT_FALSE(session.RunDownloadScript("C:\\proj\\app.elf"));
    EXPECT_TRUE(session.downloaded());
    EXPECT_EQ(Executed(), std::vector<std::string>{
                              "Execute do \"C:\\proj\\download.cmm\" \"C:\\proj\\app.elf\""});
    EXPECT_TRUE(report.lines().empty());

    // A new download switches symbol case on again before the next symbol command.
    session.ListSource("main");
    EXPECT_EQ(Executed().back(), "Execute d.list `main`");
    // The download reset symbolCaseOn_, so ListSource sends SYMBOL.CASE ON again: do, SYMBOL.CASE
    // ON and d.list make three commands.
    EXPECT_EQ(Executed().size(), 3u);
}

TEST_F(DebuggerSessionTest, FailingDownloadScriptClearsTheDownloadedFlag) {
    // The script's failure comes back from ExecuteCommand, so RunDownloadScript returns true and
    // downloaded_ stays false.
    ConnectSession("script download.cmm 0 fails\n");
    EXPECT_TRUE(session.RunDownloadScript("C:\\proj\\app.elf"));
    EXPECT_FALSE(session.downloaded());
}

TEST_F(DebuggerSessionTest, SlowDownloadScriptIsMentionedOnce) {
    ConnectSession("script download.cmm 4500\n");
    EXPECT_FALSE(session.RunDownloadScript("app.elf"));
    EXPECT_EQ(
        report.lines(),
        std::vector<std::string>{"Warning: Executing download.cmm script took 4 seconds already."});
    // A path without a separator gives the bare script name.
    EXPECT_EQ(Executed(), std::vector<std::string>{"Execute do \"download.cmm\" \"app.elf\""});
}

TEST(DownloadScriptPath, IsTheApplicationsFolderPlusDownloadCmm) {
    EXPECT_EQ(DebuggerSession::DownloadScriptPath("X:\\proj\\app.elf"), "X:\\proj\\download.cmm");
    EXPECT_EQ(DebuggerSession::DownloadScriptPath("X:/proj/app.elf"), "X:/proj/download.cmm");
    EXPECT_EQ(DebuggerSession::DownloadScriptPath("app.elf"), "download.cmm");
}

TEST_F(DebuggerSessionTest, AnimationChannelsOpenAndSendInBufferSizedChunks) {
    ConnectSession();
    ASSERT_FALSE(session.OpenAnimationChannels());
    EXPECT_NE(session.modelToTargetChannel(), 0u);
    EXPECT_NE(session.targetToModelChannel(), 0u);

    // 3000 bytes in 1024-byte pieces: 1024 + 1024 + 952.
    std::vector<uint8_t> data(3000, 0x5A);
    EXPECT_FALSE(session.SendToTarget(data.data(), data.size()));
    EXPECT_EQ(TraceLines("FdxSend "),
              (std::vector<std::string>{"FdxSend fdxToTarget 1024", "FdxSend fdxToTarget 1024",
                                        "FdxSend fdxToTarget 952"}));

    session.CloseAnimationChannels();
    EXPECT_EQ(session.modelToTargetChannel(), 0u);
    EXPECT_EQ(session.targetToModelChannel(), 0u);
    // CloseAnimationChannels closes both channels and zeroes their handles.
    EXPECT_EQ(TraceLines("FdxClose ").size(), 2u);
}

TEST_F(DebuggerSessionTest, BufferSettingAboveOneFdxSendIsCutToWhatOneSendCarries) {
    // The traces show that one send carries 4096 bytes, so 5000 bytes with a 10240 setting go as
    // 4096 + 904.
    GetDriverSettings().FDXBufferLength = 10240;
    ConnectSession();
    ASSERT_FALSE(session.OpenAnimationChannels());
    std::vector<uint8_t> data(5000, 0x5A);
    EXPECT_FALSE(session.SendToTarget(data.data(), data.size()));
    EXPECT_EQ(TraceLines("FdxSend "),
              (std::vector<std::string>{"FdxSend fdxToTarget 4096", "FdxSend fdxToTarget 904"}));
}

TEST_F(DebuggerSessionTest, ReopeningClosesTheChannelsHeldBefore) {
    ConnectSession();
    ASSERT_FALSE(session.OpenAnimationChannels());
    // The second open first closes the pair held from the first open: 2 closes and 4 opens.
    ASSERT_FALSE(session.OpenAnimationChannels());
    EXPECT_EQ(TraceLines("FdxClose ").size(), 2u);
    EXPECT_EQ(TraceLines("FdxOpen ").size(), 4u);
}

TEST_F(DebuggerSessionTest, SecondChannelFailingClosesTheFirst) {
    // Only the write channel exists, so the read channel's open fails; the write channel already
    // opened is closed again, and the log names the failing channel.
    ConnectSession("channel fdxToTarget w\n");
    EXPECT_TRUE(session.OpenAnimationChannels());
    EXPECT_EQ(session.modelToTargetChannel(), 0u);
    EXPECT_EQ(session.targetToModelChannel(), 0u);
    EXPECT_EQ(TraceLines("FdxClose "), std::vector<std::string>{"FdxClose fdxToTarget"});
    EXPECT_EQ(report.lines(), std::vector<std::string>{
                                  "Error occured when opening FDX channel \"fdxToRhapsody\"."});
}

// The name, then zeros to the variable's end, as the target reads it.
std::vector<uint8_t> NameInVariable(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    // Copies at most size - 1 bytes, so the last byte stays zero, matching what WriteTestCaseName
    // writes.
    std::copy_n(name.begin(), std::min(name.size(), size - 1), bytes.begin());
    return bytes;
}

TEST_F(DebuggerSessionTest, TestCaseNameCoversTheWholeVariable) {
    ConnectSession();
    // A longer name written first would leave bytes behind if the write did not cover the whole
    // variable.
    EXPECT_FALSE(session.WriteTestCaseName("tc_ALongerNameThatCameBefore"));
    EXPECT_FALSE(session.WriteTestCaseName("tc_LightGoesOn"));
    EXPECT_EQ(TraceLines("WriteMemory").back(), "WriteMemory 0x00003000 32");
    EXPECT_EQ(ReadSimMemory(0x3000, 32), NameInVariable("tc_LightGoesOn", 32));

    // A name as long as the variable keeps its terminating zero.
    const std::string tooLong(40, 'n');
    EXPECT_FALSE(session.WriteTestCaseName(tooLong));
    EXPECT_EQ(ReadSimMemory(0x3000, 32), NameInVariable(tooLong, 32));
}

TEST_F(DebuggerSessionTest, LargeTestCaseVariableIsWrittenAsABlock) {
    // A 3000-byte variable takes the block path, which ends with the zero-length WriteMemoryBlock
    // traced as "end".
    ConnectSession("symbol GlobalTestCaseVar 0x4000 3000 0\n");
    // What the variable held before: every chunk of the block write must land on it.
    const std::vector<uint8_t> before(3000, 0xAA);
    ASSERT_EQ(WriteMemoryBlock(0x4000, before.data(), before.size()), 0);
    EXPECT_FALSE(session.WriteTestCaseName("tc_LightGoesOn"));
    std::vector<std::string> writes = TraceLines("WriteMemory");
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), "WriteMemoryBlock end");
    EXPECT_EQ(ReadSimMemory(0x4000, 3000), NameInVariable("tc_LightGoesOn", 3000));
}

TEST_F(DebuggerSessionTest, ImplausiblyLargeTestCaseVariableIsNotWritten) {
    // 0xFFFFFF00 is far above the 1 MiB limit, so the write fails without a memory command.
    ConnectSession("symbol GlobalTestCaseVar 0x4000 0xFFFFFF00 0\n");
    EXPECT_TRUE(session.WriteTestCaseName("tc_LightGoesOn"));
    EXPECT_TRUE(TraceLines("WriteMemory").empty());
}

TEST_F(DebuggerSessionTest, MissingTestCaseVariableFails) {
    // Without the variable the lookup fails, and WriteTestCaseName returns true with nothing
    // written.
    ConnectSession("symbol main 0x1000 0x40 0\n");
    EXPECT_TRUE(session.WriteTestCaseName("tc_LightGoesOn"));
    EXPECT_TRUE(TraceLines("WriteMemory").empty());
}

// Once a question went unanswered the session knows the debugger has gone. A symbol command
// then waits one reply time, not one for the symbol case and another for the symbol, and the
// orderly end asks nothing: each question would wait a whole reply time. A new connection
// finds the debugger again.
TEST_F(DebuggerSessionTest, ADebuggerThatStoppedAnsweringIsKnownGoneUntilConnectedAgain) {
    using namespace std::chrono;
    ConnectSession();
    EXPECT_FALSE(session.DebuggerGone());
    sim_.Stop();
    auto asked = steady_clock::now();
    // The unanswered SYMBOL.CASE ON makes EnsureSymbolCase return true, so the symbol lookup is
    // never asked and only one reply time is waited.
    EXPECT_EQ(session.SetBreakpoint("main", true), -1);
    EXPECT_LT(steady_clock::now() - asked, 1800ms) << "the symbol was asked for after all";
    EXPECT_TRUE(session.DebuggerGone());
    EXPECT_EQ(session.BreakpointIsSet(0x1000), std::nullopt);
    asked = steady_clock::now();
    // DebuggerGone holds, so Shutdown skips the break and the channel closes and only drops the
    // link.
    session.Shutdown();
    EXPECT_LT(steady_clock::now() - asked, 500ms) << "the end asked a debugger that had gone";

    // A fresh connection gets an answer, which clears DebuggerGone.
    ConnectSession();
    EXPECT_FALSE(session.DebuggerGone());
    EXPECT_EQ(session.SetBreakpoint("main", true), 0x1000);
    EXPECT_EQ(session.BreakpointIsSet(0x1000), true);
    session.DeleteAllBreakpoints();
    EXPECT_EQ(session.BreakpointIsSet(0x1000), false);
    EXPECT_FALSE(session.DebuggerGone());
}

TEST_F(DebuggerSessionTest, SilentDebuggerGivesUnknownStateAndDisconnects) {
    ConnectSession();
    sim_.Stop();
    EXPECT_EQ(session.IsTargetRunning(), -1);
    EXPECT_EQ(session.IsTargetStopped(), -1);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(report.debuggerPane(), "NOT CONNECTED");
    uint32_t counter = 7;
    // On failure ReadProgramCounter leaves the caller's value (7) untouched.
    EXPECT_TRUE(session.ReadProgramCounter(counter));
    EXPECT_EQ(counter, 7u);
}

}  // namespace
}  // namespace rhvtl

namespace rhvtl {
namespace {

// The debugger agreed a shorter packet length than the settings give. A ping that falls into
// a silence of the debugger makes the driver connect again while the link is still open: no
// handshake asks the debugger, so the length it agreed must stay.
TEST_F(DebuggerSessionTest, ReconnectOfAnOpenLinkKeepsThePacketLengthTheDebuggerAgreed) {
    // The simulator agrees on 512-byte packets and falls silent for 1200 after three requests, so
    // the following ping goes unanswered.
    StartSim(kProgram, {"--packlen", "512", "--trace-datagrams", "--silent-after", "3",
                        "--silent-for", "1200"});
    GetDriverSettings().APIPort = sim_.port();
    ASSERT_EQ(LinkConfigure("TIMEOUT=", "1"), 0);
    ASSERT_FALSE(session.Connect());
    ASSERT_EQ(TraceLines("connect accepted"), std::vector<std::string>{"connect accepted 512"});
    ASSERT_EQ(TraceLines("Request ").size(), 3u) << "attach and two registrations";

    EXPECT_FALSE(session.IsConnected()) << "the ping falls into the silence";
    // The link is still open, so Connect does no new handshake ("connect accepted" stays at one),
    // and the agreed 512 must hold.
    ASSERT_FALSE(session.Connect());
    EXPECT_EQ(TraceLines("connect accepted").size(), 1u) << "the link stayed open";

    ASSERT_FALSE(session.OpenAnimationChannels());
    std::vector<uint8_t> data(1000, 0x5A);
    // 1000 bytes fit one 1024-byte FDX send, but each datagram fragment traced below must stay
    // within the agreed 512.
    EXPECT_FALSE(session.SendToTarget(data.data(), data.size()));
    EXPECT_EQ(TraceLines("FdxSend "), std::vector<std::string>{"FdxSend fdxToTarget 1000"});
    std::vector<std::string> fragments = TraceLines("in 11 ");
    ASSERT_FALSE(fragments.empty());
    for (const std::string& fragment : fragments) {
        const size_t length = std::stoul(fragment.substr(fragment.rfind(' ') + 1));
        EXPECT_LE(length, 512u) << fragment;
    }
    EXPECT_TRUE(TraceLines("request fragment longer").empty());
}

TEST_F(DebuggerSessionTest, ChannelThatRefusesASendGetsTheDataOnceItTakesIt) {
    // Three refusals, then acceptance: the piece is offered four times, and no failure line is
    // logged.
    ConnectSession("channel fdxToTarget w busy 3\nchannel fdxToRhapsody r\n");
    ASSERT_FALSE(session.OpenAnimationChannels());
    std::vector<uint8_t> data(100, 0x5A);
    EXPECT_FALSE(session.SendToTarget(data.data(), data.size()));
    EXPECT_EQ(TraceLines("FdxSend "),
              (std::vector<std::string>{"FdxSend fdxToTarget busy", "FdxSend fdxToTarget busy",
                                        "FdxSend fdxToTarget busy", "FdxSend fdxToTarget 100"}));
    EXPECT_TRUE(report.lines().empty());
}

// The target stopped with its channel full. While the send is offered again, the thread that
// would let the target go on must still reach the debugger; and the send does not go on for
// good.
TEST_F(DebuggerSessionTest, FullChannelLeavesTheDebuggerToOthersAndEndsTheSendWithALogLine) {
    // The channel refuses so often that it stays full for the whole two-second patience.
    ConnectSession("channel fdxToTarget w busy 1000000000\nchannel fdxToRhapsody r\n");
    ASSERT_FALSE(session.OpenAnimationChannels());
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> sending{true};
    bool failed = false;
    std::thread sender([&] {
        std::vector<uint8_t> data(100, 0x5A);
        failed = session.SendToTarget(data.data(), data.size());
        sending = false;
    });
    const bool refused =
        test::Eventually([&] { return TraceLines("FdxSend fdxToTarget busy").size() >= 3; },
                         std::chrono::seconds(5));
    // A second thread asks for the target state while the send is refused. It can only answer
    // within a second if the lock is free between offers.
    auto other = std::async(std::launch::async, [&] { return session.IsTargetStopped(); });
    const bool answered = other.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    const bool stillSending = sending;
    // With no answer the sender could go on offering, so stopping the simulator ends it.
    if (!answered)
        sim_.Stop();  // without an answer the send would be offered for good
    sender.join();

    EXPECT_TRUE(refused);
    EXPECT_TRUE(answered) << "the session lock was held through the refusals";
    EXPECT_TRUE(stillSending);
    EXPECT_EQ(other.get(), 1);
    EXPECT_TRUE(failed);
    // The send gives up only after kFullChannelPatience, with one log line.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{"Sending to the target failed: FDX channel \"fdxToTarget\" "
                                       "stayed full for 2 seconds."});
}

// The driver thread, the helper executor and the IDE server all drive the one session; the
// lock keeps every request with its own reply.
TEST_F(DebuggerSessionTest, TwoThreadsShareTheSessionWithoutMixingReplies) {
    ConnectSession();
    constexpr int kRounds = 200;
    int wrongAddresses = 0;
    int wrongStates = 0;
    // 200 breakpoint lookups run against 200 state queries on the main thread; a reply given to
    // the wrong request would show up as a wrong address or state.
    std::thread breakpoints([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (session.SetBreakpoint("main", true) != 0x1000)
                ++wrongAddresses;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        if (session.IsTargetStopped() != 1)
            ++wrongStates;
    }
    breakpoints.join();
    EXPECT_EQ(wrongAddresses, 0);
    EXPECT_EQ(wrongStates, 0);
    EXPECT_EQ(TraceLines("SetBreakpoint ").size(), static_cast<size_t>(kRounds));
}

}  // namespace
}  // namespace rhvtl
