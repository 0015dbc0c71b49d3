#pragma once
// The simulated debugger and target behind vantrel-sim's link: symbols, memory, program
// breakpoints, run and stop, scripts, evaluation, the message line and FDX channels. It
// answers one whole request message at a time; the link and its faults live in Server.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrel-sim/animation_framework.h"
#include "tools/vantrel-sim/test_runtime.h"
#include "tools/vantrel-sim/text.h"
#include "tools/vantrel-sim/wire.h"

namespace vantrel_sim {

struct Symbol {
    std::string name;
    uint32_t address = kMissing;
    uint32_t size = kMissing;
    uint32_t third = kMissing;
};

struct Channel {
    std::string name;
    std::string mode;           // "r": the host reads, "w": the host writes
    std::deque<Bytes> pending;  // messages the target has written, oldest first
    int busyAnswers = 0;        // sends still to be answered "busy"
    std::string echoTo;         // a channel that gets every message written here
    uint32_t handle = 0;        // non-zero while open
    uint64_t bytesWritten = 0;
};

struct Reply {
    uint8_t status = kStatusOk;
    Bytes data;
};

// A notification the target raises: kind and argument bytes (from byte 16 of the packet).
struct Notice {
    uint8_t kind = 0;
    Bytes arguments;
};

class Target {
public:
    // Reads a program file; returns an error text, empty when it loaded.
    std::string LoadProgram(const std::string& path);
    std::string LoadProgramText(const std::string& text);

    // Answers one request message (five zero bytes, count, group, code, id, parameters),
    // after letting time pass up to nowMs.
    Reply Handle(const Bytes& request, uint64_t nowMs);

    // Lets time pass: scripts end, a running target reaches its next breakpoint.
    void Advance(uint64_t nowMs);
    // The next moment Advance has something to do, if any.
    std::optional<uint64_t> NextEventMs() const;

    std::vector<Notice> TakeNotices();
    // One line per request and event, for tests that want to see what arrived.
    std::vector<std::string> TakeLog();

    uint8_t NotificationMask() const { return mask_; }
    // Whether the client registered for notifications of this kind.
    bool Wants(uint8_t kind) const;
    void ResetClient();

    // For the simulator's own tests.
    uint8_t ReadByte(uint32_t address) const;
    bool Running() const { return running_; }
    uint32_t ProgramCounter() const { return pc_; }
    const Channel* FindChannel(const std::string& name) const;

private:
    struct Region {
        uint32_t address;
        Bytes bytes;
    };
    struct Script {
        std::string name;
        uint64_t durationMs = 0;
        bool fails = false;
    };
    // One request message as it arrived, with its header fields picked out.
    struct RequestMessage {
        const Bytes& bytes;
        uint8_t count;
        const uint8_t* parameters;  // from offset 9 on
        size_t parameterBytes;
    };
    using RequestHandler = Reply (Target::*)(const RequestMessage&);
    using CommandHandler = Reply (Target::*)(const std::vector<Word>& words,
                                             const std::string& command);

    // The program file (program_file.cpp).
    std::string ParseLine(const std::string& line);

    // The target's state (target.cpp).
    const Symbol* FindSymbol(const std::string& name) const;
    // The address of a symbol that has one, or a number.
    bool SymbolAddress(const std::string& name, uint32_t* address) const;
    uint8_t* MemoryAt(uint32_t address, size_t length);
    bool IsCode(uint32_t address) const;
    Channel* ChannelByHandle(uint32_t handle);
    Reply SetBreakpoint(uint32_t address, bool set);
    void StartRunning();
    void Stop(uint32_t pc, uint32_t reason);
    void Notify(uint8_t kind, Bytes arguments);
    void Log(const std::string& line);
    // Lets the program's animation framework write what it has to write now.
    void TickAnimation();

    // The test runtime as the target runs it (target_runtime.cpp).
    std::string CheckTestRuntime() const;
    void TestRuntimeRuns();
    void TestRuntimeStopped(uint32_t pc, uint32_t reason);
    void TestRuntimeReturns();
    Reply EvalVariable(const std::string& name);

    // One handler per request (requests.cpp).
    Reply OnPing(const RequestMessage& request);
    Reply OnAttach(const RequestMessage& request);
    Reply OnExecute(const RequestMessage& request);
    Reply OnScriptState(const RequestMessage& request);
    Reply OnMessageLine(const RequestMessage& request);
    Reply OnRegisterMessages(const RequestMessage& request);
    Reply OnTargetState(const RequestMessage& request);
    Reply OnGo(const RequestMessage& request);
    Reply OnBreak(const RequestMessage& request);
    Reply OnPostDownload(const RequestMessage& request);
    Reply OnEvalResult(const RequestMessage& request);
    Reply OnProgramCounter(const RequestMessage& request);
    Reply OnRegisterNotification(const RequestMessage& request);
    Reply OnLookupSymbol(const RequestMessage& request);
    Reply OnBreakpointFlags(const RequestMessage& request);
    Reply OnSetBreakpoint(const RequestMessage& request);
    Reply OnClearBreakpoint(const RequestMessage& request);
    Reply OnWriteMemory(const RequestMessage& request);
    Reply OnWriteMemoryBlock(const RequestMessage& request);
    Reply OnFdxOpen(const RequestMessage& request);
    Reply OnFdxClose(const RequestMessage& request);
    Reply OnFdxReceive(const RequestMessage& request);
    Reply OnFdxSend(const RequestMessage& request);
    Reply OnReadMemory(const RequestMessage& request);
    Reply BreakpointRequest(const RequestMessage& request, bool set);
    Reply WriteMemory(const RequestMessage& request, const char* name);
    // A strict debugger refuses a request whose fixed bytes are not what the layout says;
    // these name the first wrong byte in the log.
    bool RequireByte(const RequestMessage& request, size_t at, uint8_t expected, const char* field);
    bool RequireU16One(const RequestMessage& request, size_t at);
    // The message's last byte lies before end, and the request is padded to even length.
    bool EndsAt(const RequestMessage& request, size_t end);

    // The command language (commands.cpp): one handler per command word.
    Reply Execute(const std::string& command);
    bool IsSymbolOperand(const Word& word);
    Reply BreakAtSymbol(const Word& symbol, bool set);
    Reply RunDo(const std::vector<Word>& words, const std::string& command);
    Reply RunSymbolCase(const std::vector<Word>& words, const std::string& command);
    Reply RunList(const std::vector<Word>& words, const std::string& command);
    Reply RunForEach(const std::vector<Word>& words, const std::string& command);
    Reply RunBreakSet(const std::vector<Word>& words, const std::string& command);
    Reply RunBreakDelete(const std::vector<Word>& words, const std::string& command);
    Reply RunGo(const std::vector<Word>& words, const std::string& command);
    Reply RunBreak(const std::vector<Word>& words, const std::string& command);
    Reply RunGoReturn(const std::vector<Word>& words, const std::string& command);
    Reply RunPrint(const std::vector<Word>& words, const std::string& command);
    Reply RunEval(const std::vector<Word>& words, const std::string& command);

    // Why a run stops, as the kind 0 notification tells it.
    static constexpr uint32_t kStopAtBreakpoint = 1;
    static constexpr uint32_t kStopByBreak = 2;
    static constexpr uint32_t kStopAfterReturn = 3;

    std::vector<Symbol> symbols_;
    std::vector<Region> memory_;
    std::map<uint32_t, uint8_t> breakpoints_;  // address -> flags
    std::vector<std::string> path_;            // the code a run passes, in order
    size_t pathPosition_ = 0;
    uint64_t stepMs_ = 20;
    std::vector<Script> scripts_;
    std::vector<Channel> channels_;
    TestRuntime testRuntime_;
    // go.return steps until the assertion dump the target stopped in has returned.
    int dumpFramesLeft_ = 0;
    std::optional<AnimationFramework> animation_;
    uint32_t nextHandle_ = 0x100;

    uint64_t nowMs_ = 0;  // the target's clock, as Advance last set it
    bool running_ = false;
    uint64_t stopAtMs_ = 0;
    uint32_t stopAtPc_ = 0;
    uint32_t stopReason_ = 0;
    uint32_t pc_ = 0;
    uint32_t evalResult_ = 0;
    uint16_t messageMode_ = 0;
    std::string messageLine_;
    uint64_t scriptEndsMs_ = 0;
    bool scriptRunning_ = false;
    bool downloaded_ = false;
    bool symbolCase_ = false;
    uint8_t mask_ = 0;
    bool messageNotifications_ = false;

    std::vector<Notice> notices_;
    std::vector<std::string> log_;
};

}  // namespace vantrel_sim
