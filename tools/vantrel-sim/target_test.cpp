/*
 * Tests that drive Target directly through Handle, using hand-built request messages and a small
 * program text loaded in SetUp. Time moves through the fixture's now_, which Handle passes on, or
 * through explicit Advance calls. Helpers lay out request frames and the parameters of FDX open,
 * send and receive. TestRuntimeTest reloads a fresh Target per test to exercise the test runtime,
 * over FDX or at its hooks, and the animation framework. The fixed-byte cases flip each fixed byte
 * of a valid request and expect the request to be refused, with the byte named in the log.
 */
#include "tools/vantrel-sim/target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantrel_sim {
namespace {

// symbol lines give name, address, size and third field, with "-" as missing. Backquotes let a
// name hold a space. path with step 5 sets the breakpoint timing. ToTarget answers busy twice and
// echoes to FromTarget. The \n in the deliver text is decoded, as the first Receive of "first\n"
// shows.
const char kProgram[] = R"(# a small target
symbol main 0x1000 0x40 0
symbol worker 0x1100 0x20 7
symbol noSize 0x1200 - 0
symbol Door::open 0x1300 - 0
symbol `Door::operator new` 0x1340 0x10 0
symbol GlobalTestCaseVar 0x20000000 32 0
memory 0x30000000 0x4000
path main worker
step 5
script download.cmm 50
script broken.cmm 0 fails
channel ToTarget w busy 2 echo FromTarget
channel FromTarget r
deliver FromTarget "first\n"
message 3 "Ready"
)";

// A request message as the client lays it out: five zero bytes, count, group, code, id,
// parameters, and a zero that pads the message from the count byte on to an even length.
Bytes Request(uint8_t count, uint8_t group, uint8_t code, const Bytes& parameters = {}) {
    // For Command("go") the parameters are g, o, NUL. That gives 9 + 3 = 12 bytes; 12 - kCountAt =
    // 7 is odd, so a pad byte makes 13.
    Bytes request(kParametersAt + parameters.size(), 0);
    request[kCountAt] = count;
    request[kGroupAt] = group;
    request[kCodeAt] = code;
    request[kIdAt] = 0x42;
    std::copy(parameters.begin(), parameters.end(), request.begin() + kParametersAt);
    if ((request.size() - kCountAt) % 2 != 0)
        request.push_back(0);
    return request;
}

// Texts go on the wire terminated by NUL.
Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

Bytes Command(const std::string& text) {
    // The count is the parameter bytes plus 2: "go" has 3 parameter bytes and count 5.
    return Request(static_cast<uint8_t>(text.size() + 3), kGroupCommand, 0x02, Text(text));
}

class TargetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(target_.LoadProgramText(kProgram), ""); }
    Reply Handle(const Bytes& request) { return target_.Handle(request, now_); }
    uint32_t Open(const std::string& name, const std::string& mode) {
        Bytes parameters = Text(name);
        Bytes modeText = Text(mode);
        parameters.insert(parameters.end(), modeText.begin(), modeText.end());
        Reply reply = Handle(Request(static_cast<uint8_t>(name.size() + mode.size() + 4),
                                     kGroupTarget, 0xA1, parameters));
        // A failed open gives 0, which is never a real handle.
        return reply.status == kStatusOk && reply.data.size() == 4 ? Le32(reply.data.data()) : 0;
    }
    Reply Send(uint32_t handle, const std::string& data) {
        Bytes parameters;
        Put32(parameters, handle);
        // These two bytes are fixed; flipping byte 14 (the 0) is refused in the fixed-byte cases.
        parameters.push_back(1);
        parameters.push_back(0);
        // Count 0 means this 16-bit length stands in for the count. It again equals the parameter
        // bytes plus 2: 4 + 2 + 2 + data, plus 2.
        Put16(parameters, static_cast<uint16_t>(data.size() + 10));
        parameters.insert(parameters.end(), data.begin(), data.end());
        return Handle(Request(0, kGroupTarget, 0xA5, parameters));
    }
    std::string Receive(uint32_t handle) {
        Bytes parameters;
        Put32(parameters, handle);
        parameters.push_back(1);
        parameters.push_back(0);
        // 6 parameter bytes, but count 6 rather than 8, as the receive layout takes it.
        Reply reply = Handle(Request(6, kGroupTarget, 0xA2, parameters));
        EXPECT_EQ(reply.status, kStatusOk);
        return std::string(reply.data.begin(), reply.data.end());
    }

    Target target_;
    uint64_t now_ = 1000;
};

TEST(TargetProgramTest, ReportsTheLineOfABadEntry) {
    Target target;
    // Errors name the line of the file: the first line parses, the second has "x" as an address.
    EXPECT_EQ(target.LoadProgramText("symbol a 1 2 3\nsymbol b x 2 3\n"),
              "line 2: bad number in symbol b");
    // The mode q is not a channel mode, and deliver needs a declared channel.
    EXPECT_NE(target.LoadProgramText("channel c q\n"), "");
    EXPECT_NE(target.LoadProgramText("deliver nowhere \"x\"\n"), "");
    EXPECT_EQ(target.LoadProgramText("channel c r\ndeliver c \"\\xzz\"\n"),
              "line 2: bad \\x escape in deliver text");
}

TEST_F(TargetTest, LookupReportsMissingValuesAsAllOnes) {
    // Count 9 = "noSize" with its NUL (7 bytes) plus 2. The reply holds address, size and third
    // field as three 32-bit words.
    Reply reply = Handle(Request(9, kGroupTarget, 0x62, Text("noSize")));
    ASSERT_EQ(reply.status, kStatusOk);
    ASSERT_EQ(reply.data.size(), 12u);
    EXPECT_EQ(Le32(&reply.data[0]), 0x1200u);
    EXPECT_EQ(Le32(&reply.data[4]), kMissing);
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x62, Text("nothing"))).status,
              kStatusUnknownSymbol);
}

TEST_F(TargetTest, CommandCountMustAgreeWithItsText) {
    EXPECT_EQ(Handle(Command("SYMBOL.CASE ON")).status, kStatusOk);
    Bytes wrongCount = Command("SYMBOL.CASE ON");
    // "SYMBOL.CASE ON" needs count 17, so 5 disagrees.
    wrongCount[kCountAt] = 5;
    EXPECT_EQ(Handle(wrongCount).status, kStatusBadRequest);

    // A 306-character text cannot fit a count byte, so the count is 0 and the 16-bit length is 306
    // + 5 = 311.
    std::string longText = "print " + std::string(300, 'x');
    Bytes parameters;
    Put16(parameters, static_cast<uint16_t>(longText.size() + 5));
    Bytes text = Text(longText);
    parameters.insert(parameters.end(), text.begin(), text.end());
    EXPECT_EQ(Handle(Request(0, kGroupCommand, 0x02, parameters)).status, kStatusOk);
    // Flipping the low bit makes the length 310, one less than the bytes sent.
    parameters[0] ^= 1;
    EXPECT_EQ(Handle(Request(0, kGroupCommand, 0x02, parameters)).status, kStatusBadRequest);

    // No NUL ends the text.
    const Bytes unterminated = Request(5, kGroupCommand, 0x02, {'g', 'o'});
    EXPECT_EQ(Handle(unterminated).status, kStatusBadRequest);
}

TEST_F(TargetTest, BreakpointsOnlyWhereThereIsCodeAndARunStopsAtThem) {
    Bytes at;
    Put32(at, 0x1100);
    at.insert(at.end(), {1, 1, 1, 0});
    Bytes nowhere;
    Put32(nowhere, 0x9000);
    nowhere.insert(nowhere.end(), {1, 1, 1, 0});
    // 0x9000 lies in no symbol, so it has no code.
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x41, nowhere)).status, kStatusNoCodeAtAddress);
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x41, at)).status, kStatusOk);

    Bytes flags;
    Put32(flags, 0x10FF);
    Put16(flags, 1);
    Put16(flags, 3);
    // Flags for the 3 addresses 0x10FF..0x1101: only 0x1100, where worker starts, has a
    // breakpoint.
    Reply reply = Handle(Request(10, kGroupTarget, 0x40, flags));
    ASSERT_EQ(reply.data.size(), 6u);
    EXPECT_EQ(Le16(&reply.data[0]), 0);
    EXPECT_EQ(Le16(&reply.data[2]), 1);
    EXPECT_EQ(Le16(&reply.data[4]), 0);

    // Go at 1000 with steps of 5 ms: main passes first, worker is reached at step 2, so the stop
    // falls at 1010.
    EXPECT_EQ(Handle(Request(2, kGroupTarget, 0x51)).status, kStatusOk);
    EXPECT_TRUE(target_.Running());
    target_.Advance(now_ + 4);
    EXPECT_TRUE(target_.Running()) << "main comes first, worker one step later";
    target_.Advance(now_ + 10);
    EXPECT_FALSE(target_.Running());
    EXPECT_EQ(target_.ProgramCounter(), 0x1100u);
}

TEST_F(TargetTest, ScriptRunsForItsTimeAndAFailingScriptIsReported) {
    // A full path to download.cmm is accepted and starts that 50 ms script; extra arguments follow
    // it.
    EXPECT_EQ(Handle(Command("do \"C:\\proj\\download.cmm\" \"C:\\proj\\app.elf\"")).status,
              kStatusOk);
    // The script state reply is one byte, non-zero while a script runs.
    Reply running = Handle(Request(2, kGroupCommand, 0x03));
    ASSERT_EQ(running.data.size(), 1u);
    EXPECT_NE(running.data[0], 0);
    now_ += 50;
    EXPECT_EQ(Handle(Request(2, kGroupCommand, 0x03)).data[0], 0);
    // A script marked fails, and a name no script has, both fail the command.
    EXPECT_EQ(Handle(Command("do \"broken.cmm\"")).status, kStatusCommandFailed);
    EXPECT_EQ(Handle(Command("do \"missing.cmm\"")).status, kStatusCommandFailed);
}

TEST_F(TargetTest, WritesLandInMemoryAndOutsideItFail) {
    Bytes write;
    Put32(write, 0x20000004);
    Put16(write, 1);
    Put16(write, 3);
    write.insert(write.end(), {'a', 'b', 'c'});
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x31, write)).status, kStatusOk);
    EXPECT_EQ(target_.ReadByte(0x20000005), 'b');
    Bytes outside;
    // The memory at 0x20000000 ends after 32 bytes, so two bytes at 0x2000001F reach past its end.
    Put32(outside, 0x2000001F);
    Put16(outside, 1);
    Put16(outside, 2);
    outside.insert(outside.end(), {'x', 'y'});
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x31, outside)).status, kStatusNoMemory);
    Bytes truncated = write;
    // This drops 'c' from the parameters, leaving the length field at 3 with only 2 data bytes.
    truncated.pop_back();
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x31, truncated)).status, kStatusBadRequest);

    // eval stores its value; request 0x14 reads it back as a 32-bit word.
    EXPECT_EQ(Handle(Command("eval sum(0x20000004,3)")).status, kStatusOk);
    Reply sum = Handle(Request(2, kGroupTarget, 0x14));
    ASSERT_EQ(sum.data.size(), 4u);
    EXPECT_EQ(Le32(sum.data.data()), uint32_t{'a' + 'b' + 'c'});
    // A length the client made up reaches no further than the target's memory.
    EXPECT_EQ(Handle(Command("eval sum(0x20000000,0xFFFFFFFF)")).status, kStatusNoMemory);
}

TEST_F(TargetTest, ChannelsAnswerBusyAsScriptedAndCarryWholeMessages) {
    // Nowhere is not declared, and ToTarget is a host-writes channel.
    EXPECT_EQ(Open("Nowhere", "r"), 0u);
    EXPECT_EQ(Open("ToTarget", "r"), 0u) << "a channel opens only in its own mode";
    uint32_t out = Open("ToTarget", "w");
    uint32_t in = Open("FromTarget", "r");
    ASSERT_NE(out, 0u);
    ASSERT_NE(in, 0u);
    EXPECT_EQ(Receive(in), "first\n");
    // An empty queue still answers Ok, with no data.
    EXPECT_EQ(Receive(in), "");
    // busy 2 makes the first two sends answer busy; the third is taken and echoed into FromTarget.
    EXPECT_EQ(Send(out, "ping").status, kStatusFdxBusy);
    EXPECT_EQ(Send(out, "ping").status, kStatusFdxBusy);
    EXPECT_EQ(Send(out, "ping").status, kStatusOk);
    EXPECT_EQ(Receive(in), "ping");
    // Only the accepted send counts toward bytesWritten.
    EXPECT_EQ(target_.FindChannel("ToTarget")->bytesWritten, 4u);
}

TEST_F(TargetTest, ShortAndUnknownRequestsAreAnsweredNotCrashedOn) {
    EXPECT_EQ(Handle(Bytes{0, 0, 0}).status, kStatusBadRequest);
    EXPECT_EQ(Handle(Request(2, 0x7F, 0x00)).status, kStatusUnknownRequest);
    // Two parameter bytes are too few for the flags layout.
    EXPECT_EQ(Handle(Request(10, kGroupTarget, 0x40, {1, 2})).status, kStatusBadRequest);
    // The length 0xFFFF reaches far past the message.
    EXPECT_EQ(Handle(Request(0, kGroupTarget, 0xA5, {1, 0, 0, 0, 1, 0, 0xFF, 0xFF})).status,
              kStatusBadRequest);
}

// A test application built with the test runtime, reporting over FDX or at its hooks.
class TestRuntimeTest : public TargetTest {
protected:
    void Load(const std::string& program) {
        // A fresh Target drops the SetUp program and all state.
        target_ = Target();
        ASSERT_EQ(target_.LoadProgramText(program), "");
    }
    // Lets the running target reach its next stop.
    void RunToStop() {
        // 1000 ms is far past any stop time these programs produce.
        now_ += 1000;
        target_.Advance(now_);
        ASSERT_FALSE(target_.Running());
    }
    uint32_t EvalResult() {
        Reply reply = Handle(Request(2, kGroupTarget, 0x14));
        // 0xDEAD marks a reply of the wrong size.
        return reply.data.size() == 4 ? Le32(reply.data.data()) : 0xDEAD;
    }
    uint16_t MessageMode() {
        Reply reply = Handle(Request(2, kGroupMessageLine, 0x00));
        return reply.data.size() >= 2 ? static_cast<uint16_t>(reply.data[0] | reply.data[1] << 8)
                                      : 0xDEAD;
    }
};

TEST_F(TestRuntimeTest, RunFromTheReportingPointWritesWidthRecordsAndTheEndRecord) {
    Load(
        "symbol main 0x1000 0x40 0\n"
        "symbol body 0x1100 0x40 0\n"
        "path main body\n"
        "channel ToHost r\n"
        "testruntime fdx channel=ToHost width=2 after=main pieces=2\n"
        "assertion 0 5 -2\n");
    const uint32_t channel = Open("ToHost", "r");
    ASSERT_NE(channel, 0u);
    // The first go starts at pc 0, not at main, so the test runtime writes nothing; the run then
    // stops at the breakpoint on main.
    ASSERT_EQ(Handle(Command("break.set main")).status, kStatusOk);
    ASSERT_EQ(Handle(Command("go")).status, kStatusOk);
    EXPECT_EQ(Receive(channel), "") << "nothing before the test case runs";
    RunToStop();
    ASSERT_EQ(target_.ProgramCounter(), 0x1000u);
    // Now the run leaves the reporting point after=main, so the messages from FdxMessages are
    // queued on ToHost.
    ASSERT_EQ(Handle(Command("go")).status, kStatusOk);
    // Each receive returns exactly one queued message, in order.
    EXPECT_EQ(Receive(channel), std::string("\x02", 1));
    EXPECT_EQ(Receive(channel), std::string("\xFF\xFE\x00", 3));
    EXPECT_EQ(Receive(channel), std::string("\x05\x00\x00", 3));
    EXPECT_EQ(Receive(channel), std::string(3, '\xFF'));
    EXPECT_EQ(Receive(channel), std::string(3, '\xFF'));
    EXPECT_EQ(Receive(channel), "");
}

TEST_F(TestRuntimeTest, StopInTheAssertionDumpLeavesTheCountersAndReturnsInSteps) {
    Load(
        "symbol main 0x1000 0x40 0\n"
        "symbol dump 0x1200 0x40 0\n"
        "symbol e 0x20000100 4 0\n"
        "symbol ln 0x20000104 4 0\n"
        "symbol nr 0x20000108 4 0\n"
        "path main dump\n"
        "testruntime hooks dump=dump counters=e,ln,nr returnsteps=2\n"
        "assertion 7 120 -1\n");
    ASSERT_EQ(Handle(Command("break.set dump")).status, kStatusOk);
    ASSERT_EQ(Handle(Command("go")).status, kStatusOk);
    RunToStop();
    ASSERT_EQ(target_.ProgramCounter(), 0x1200u);
    // The assertion line gives nr 7, ln 120 and e -1; -1 stored as a 32-bit value reads
    // 0xFFFFFFFF.
    const std::pair<const char*, uint32_t> counters[] = {{"e", 0xFFFFFFFF}, {"ln", 120}, {"nr", 7}};
    for (const auto& [name, value] : counters) {
        ASSERT_EQ(Handle(Command(std::string("eval var.value(") + name + ")")).status, kStatusOk);
        EXPECT_EQ(EvalResult(), value) << name;
    }
    EXPECT_EQ(Handle(Command("eval var.value(nothing)")).status, kStatusUnknownSymbol);
    ASSERT_EQ(Handle(Command("go.return")).status, kStatusOk);
    // After one step a return is still left, so the message mode is 17.
    EXPECT_EQ(MessageMode(), 17) << "still inside the dump";
    ASSERT_EQ(Handle(Command("go.return")).status, kStatusOk);
    EXPECT_EQ(MessageMode(), 0) << "back in the test code";
    // break.delete without an operand removes all breakpoints, so the next go never stops.
    ASSERT_EQ(Handle(Command("break.delete")).status, kStatusOk);
    ASSERT_EQ(Handle(Command("go")).status, kStatusOk);
    now_ += 1000;
    target_.Advance(now_);
    EXPECT_TRUE(target_.Running()) << "no breakpoint is left";
}

TEST_F(TestRuntimeTest, RuntimeThatCannotWorkIsAProgramFileError) {
    const std::pair<const char*, const char*> cases[] = {
        {"channel C r\nsymbol main 0x1000 4 0\ntestruntime fdx channel=C width=9 after=main",
         "width=1..8"},
        {"symbol main 0x1000 4 0\ntestruntime fdx channel=C width=2 after=main", "no channel C"},
        {"channel C w\nsymbol main 0x1000 4 0\ntestruntime fdx channel=C width=2 after=main",
         "no channel C"},
        {"symbol d 0x1000 4 0\ntestruntime hooks dump=d counters=e,ln,nr", "no 4-byte variable e"},
        {"assertion 1 2", "assertion NR LN E"},
    };
    // Each load error must contain the expected text: width 9 is outside 1..8, the channel is
    // missing or of mode w, counter e has no symbol, and an assertion needs three numbers.
    for (const auto& [program, message] : cases) {
        Target target;
        const std::string error = target.LoadProgramText(program);
        EXPECT_NE(error.find(message), std::string::npos) << program << " -> " << error;
    }
}

// The parameters of a request whose address is 0x1000 (code of main), and the offsets of the
// request's fixed bytes beyond the five leading zeros.
struct FixedBytesCase {
    const char* name;
    Bytes request;
    std::vector<size_t> fixed;
};

// Address, the fixed 16-bit 1, a 16-bit length, then any data.
Bytes AddressU16OneLength(uint32_t address, uint16_t length, const Bytes& data = {}) {
    Bytes parameters;
    Put32(parameters, address);
    Put16(parameters, 1);
    Put16(parameters, length);
    parameters.insert(parameters.end(), data.begin(), data.end());
    return parameters;
}

std::vector<FixedBytesCase> FixedBytesCases(uint32_t sendHandle, uint32_t receiveHandle) {
    Bytes breakpoint;
    Put32(breakpoint, 0x1000);
    breakpoint.insert(breakpoint.end(), {1, kBreakpointProgram, 1, 0});
    Bytes receive;
    Put32(receive, receiveHandle);
    receive.insert(receive.end(), {1, 0});
    Bytes send;
    Put32(send, sendHandle);
    send.insert(send.end(), {1, 0, 13, 0, 'a', 'b', 'c'});
    return {
        {"SetBreakpoint",
         Request(10, kGroupTarget, kCodeSetBreakpoint, breakpoint),
         {13, 14, 15, 16}},
        {"ClearBreakpoint",
         Request(10, kGroupTarget, kCodeClearBreakpoint, breakpoint),
         {13, 14, 15, 16}},
        {"BreakpointFlags",
         Request(10, kGroupTarget, kCodeBreakpointFlags, AddressU16OneLength(0x1000, 1)),
         {13, 14}},
        {"WriteMemory",
         Request(10, kGroupTarget, kCodeWriteMemory,
                 AddressU16OneLength(0x20000000, 3, {'a', 'b', 'c'})),
         {13, 14, 20}},
        {"WriteMemoryBlock",
         Request(10, kGroupTarget, kCodeWriteMemoryBlock,
                 AddressU16OneLength(0x20000000, 2, {'a', 'b'})),
         {13, 14}},
        {"PostDownload", Request(4, kGroupTarget, kCodePostDownload, {1, 0}), {9, 10}},
        {"RegisterNotification", Request(4, kGroupTarget, kCodeRegisterNotification, {1, 0}), {10}},
        {"FdxReceive", Request(6, kGroupTarget, kCodeFdxReceive, receive), {14}},
        {"FdxSend", Request(0, kGroupTarget, kCodeFdxSend, send), {14, 20}},
        {"LookupSymbol", Request(7, kGroupTarget, kCodeLookupSymbol, Text("main")), {14}},
        {"ExecuteCommand", Request(5, kGroupCommand, kCodeExecute, Text("go")), {12}},
    };
}

TEST_F(TargetTest, RequestsWithAWrongFixedByteAreRefusedNamingTheByte) {
    // FdxSend and FdxReceive need open handles.
    const uint32_t out = Open("ToTarget", "w");
    const uint32_t in = Open("FromTarget", "r");
    for (const FixedBytesCase& c : FixedBytesCases(out, in)) {
        SCOPED_TRACE(c.name);
        // ToTarget may answer busy, so only a refusal counts as a failure.
        EXPECT_NE(Handle(c.request).status, kStatusBadRequest);
        std::vector<size_t> fixed = {0, 1, 2, 3, 4};
        fixed.insert(fixed.end(), c.fixed.begin(), c.fixed.end());
        for (size_t at : fixed) {
            ASSERT_LT(at, c.request.size());
            Bytes wrong = c.request;
            // Flipping bit 0x02 changes every byte, including the five leading zeros.
            wrong[at] ^= 0x02;
            // Clearing the log first leaves only this request's lines.
            target_.TakeLog();
            EXPECT_EQ(Handle(wrong).status, kStatusBadRequest) << "byte " << at;
            std::vector<std::string> log = target_.TakeLog();
            const std::string named = "bad request: byte " + std::to_string(at) + " ";
            EXPECT_TRUE(
                std::any_of(log.begin(), log.end(),
                            [&](const std::string& line) { return line.rfind(named, 0) == 0; }))
                << "byte " << at << " is not named in the log";
        }
        Bytes longer = c.request;
        // Two more bytes keep the length even, yet the message no longer ends where its layout
        // says.
        longer.insert(longer.end(), {0, 0});
        EXPECT_EQ(Handle(longer).status, kStatusBadRequest) << "two bytes more";
    }
}

TEST_F(TargetTest, AMessageOfOddLengthNeedsItsPaddingByte) {
    Bytes command = Command("go");
    // The unpadded form has 7 bytes after kCountAt, which is odd.
    ASSERT_EQ(command.size(), 13u) << "five zeros and 7 message bytes, padded to 8";
    Bytes unpadded(command.begin(), command.end() - 1);
    EXPECT_EQ(Handle(unpadded).status, kStatusBadRequest);
    EXPECT_EQ(Handle(command).status, kStatusOk);
}

TEST_F(TargetTest, ABackquotedSymbolIsOneWordAndABareCppNameIsASyntaxError) {
    struct Case {
        const char* command;
        uint8_t status;
    };
    const Case cases[] = {
        {"d.list `main`", kStatusOk},
        {"d.list `Door::open`", kStatusOk},
        {"d.list `Door::operator new`", kStatusOk},
        {"d.list `Door::close`", kStatusUnknownSymbol},
        {"d.list main", kStatusOk},
        {"d.list Door::open", kStatusSyntaxError},
        {"d.list `Door::open", kStatusSyntaxError},
        {"d.list \"main\"", kStatusSyntaxError},
        {"y.foreach \"break.set\" Door::open", kStatusSyntaxError},
        {"y.foreach \"break.set\" `Door::open", kStatusSyntaxError},
        {"y.foreach \"break.set\" `Door::operator new`", kStatusOk},
        {"break.set Door::open", kStatusSyntaxError},
        // An expression is the program's language, where "::" is the scope operator.
        {"eval Door::open", kStatusOk},
        {"eval \"main\"", kStatusSyntaxError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Handle(Command(c.command)).status, c.status) << c.command;
}

TEST_F(TargetTest, ForEachSetsAndDeletesAtABackquotedCppSymbolAndBreakDeleteClearsAll) {
    auto isSet = [&](uint32_t address) {
        // A flags query for one address answers 2 bytes; bit 0 means a breakpoint is set.
        Reply reply = Handle(
            Request(10, kGroupTarget, kCodeBreakpointFlags, AddressU16OneLength(address, 1)));
        EXPECT_EQ(reply.status, kStatusOk);
        return reply.data.size() == 2 && (reply.data[0] & 1) != 0;
    };
    EXPECT_EQ(Handle(Command("y.foreach \"break.set\" `Door::open`")).status, kStatusOk);
    EXPECT_TRUE(isSet(0x1300));
    EXPECT_EQ(Handle(Command("y.foreach \"break.delete\" `Door::open`")).status, kStatusOk);
    EXPECT_FALSE(isSet(0x1300));

    EXPECT_EQ(Handle(Command("break.set `Door::open`")).status, kStatusOk);
    EXPECT_EQ(Handle(Command("break.set main")).status, kStatusOk);
    // break.delete with no operand clears both breakpoints.
    EXPECT_EQ(Handle(Command("break.delete")).status, kStatusOk);
    EXPECT_FALSE(isSet(0x1300));
    EXPECT_FALSE(isSet(0x1000));
}

TEST_F(TargetTest, MemoryReadsBackWhatWasWritten) {
    Handle(Request(10, kGroupTarget, kCodeWriteMemory,
                   AddressU16OneLength(0x20000002, 3, {'x', 'y', 'z'})));
    Reply reply =
        Handle(Request(10, kGroupTarget, kCodeReadMemory, AddressU16OneLength(0x20000000, 6)));
    ASSERT_EQ(reply.status, kStatusOk);
    // Bytes around the write keep their initial 0.
    EXPECT_EQ(reply.data, (Bytes{0, 0, 'x', 'y', 'z', 0}));
    EXPECT_EQ(
        Handle(Request(10, kGroupTarget, kCodeReadMemory, AddressU16OneLength(0x9000, 1))).status,
        kStatusNoMemory);
}

// The decimal number padded with NULs to 6 bytes: -10 becomes "-10\0\0\0".
std::string AnimationHeader(int number) {
    std::string header = std::to_string(number);
    header.resize(6, '\0');
    return header;
}

// The program's animation framework as the host meets it through FDX requests, beside a test
// runtime on a channel of its own. Each write of the framework is one packet: a message
// larger than one reply comes in two receives, and a receive never joins two packets.
TEST_F(TestRuntimeTest, AnimationFrameworkWritesOnePacketPerMessageOnItsChannels) {
    // state running starts the target running. The framework uses ToHost and ToTarget; end-after 1
    // and the two animation-send sizes set what it writes.
    Load(
        "symbol main 0x1000 0x40 0\n"
        "state running\n"
        "channel ToTarget w\n"
        "channel ToHost r\n"
        "channel ToTestConductor r\n"
        "testruntime fdx channel=ToTestConductor width=1 after=main\n"
        "animation ToHost ToTarget end-after 1\n"
        "animation-send 5000\n"
        "animation-send 3\n");
    const uint32_t in = Open("ToHost", "r");
    ASSERT_NE(in, 0u);
    // Nothing comes until both framework channels are open.
    EXPECT_EQ(Receive(in), "") << "the framework waits for both channels";
    const uint32_t out = Open("ToTarget", "w");
    ASSERT_NE(out, 0u);
    EXPECT_EQ(Receive(in), AnimationHeader(-10));
    EXPECT_EQ(Receive(in), "") << "it asks once";

    ASSERT_EQ(Send(out, AnimationHeader(-11)).status, kStatusOk);
    const std::string first = Receive(in);
    // One receive returns at most 4096 bytes; the 5006-byte packet needs two.
    ASSERT_EQ(first.size(), 4096u);
    EXPECT_EQ(first.substr(0, 6), AnimationHeader(5000));
    EXPECT_EQ(Receive(in).size(), 5006u - 4096u) << "the rest of the same packet";
    EXPECT_EQ(Receive(in), AnimationHeader(3) + "cde");
    EXPECT_EQ(Receive(in), "");

    // Rhapsody's message may reach the target in pieces; it ends once it has read it.
    ASSERT_EQ(Send(out, AnimationHeader(2) + "h").status, kStatusOk);
    EXPECT_EQ(Receive(in), "");
    ASSERT_EQ(Send(out, "i").status, kStatusOk);
    EXPECT_EQ(Receive(in), AnimationHeader(-12));
    // The single NUL is the last write, acknowledging the end.
    ASSERT_EQ(Send(out, std::string(1, '\0')).status, kStatusOk);
    std::vector<std::string> animation;
    // Only the framework's lines are compared; other log lines are dropped.
    for (const std::string& line : target_.TakeLog()) {
        if (line.rfind("Animation", 0) == 0)
            animation.push_back(line);
    }
    EXPECT_EQ(animation,
              (std::vector<std::string>{"Animation asks for Rhapsody", "Animation connected",
                                        "Animation sent 5000", "Animation sent 3",
                                        "Animation received 2 fnv 683af69a", "Animation ends",
                                        "Animation end acknowledged"}));
    // Nothing reaches the test runtime's own channel during this test.
    EXPECT_EQ(Receive(Open("ToTestConductor", "r")), "") << "the test runtime is not disturbed";
}

}  // namespace
}  // namespace vantrel_sim
