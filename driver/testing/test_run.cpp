/*
 * Carries out what a test run asks of the target through the TestTarget interface: opening a
 * project folder, running its download script, and executing one test case whose assertion results
 * are appended to a results file. Every public operation returns true on failure. Each waiting
 * loop asks the stop check before every poll and pauses through the injected sleep when a poll
 * finds nothing new, so tests can run without real delays. A test case reports either over an FDX
 * channel, as a width byte followed by fixed-length records until an end record, or at three
 * breakpoints whose addresses are kept in TestHooks and compared with the program counter at each
 * stop.
 */
#include "driver/testing/test_run.h"

#include <algorithm>
#include <vector>

#include "driver/report/report.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/assertion_record.h"
#include "driver/testing/test_target.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

// RunTarget tolerates up to five failed connects, while a test case tries only once.
constexpr int kRunTargetConnectAttempts = 5;
constexpr int kTestConnectAttempts = 1;
constexpr auto kScriptPollInterval = 200ms;
// Between polls of the target that found nothing new: every poll takes the debugger session,
// and back-to-back polls would leave the driver thread's own refresh waiting for it.
constexpr auto kTargetPollInterval = 10ms;

// Ordered as TestHookIndex (main, assertion dump, exit); InitialTestHooks and the index lookups
// rely on this order.
constexpr const char* kHookSymbols[] = {"main", "rtc_assert_id_dump_vtl_impl", "rtc_exit_vtl_impl"};
// The test runtime's C++ hooks are static members of this class.
constexpr const char* kCppHookPrefix = "RTC_VTL_assertions::";
// Only symbols starting with this get the C++ class prefix, so main keeps its name in both
// languages.
constexpr const char* kRuntimeHookPrefix = "rtc_";

// Both arrays list e, ln, nr in the order ReadAssertionCounters writes its outputs.
constexpr const char* kCppCounters[] = {"RTC_VTL_assertions::e", "RTC_VTL_assertions::ln",
                                        "RTC_VTL_assertions::nr"};
constexpr const char* kCCounters[] = {"RTC_VTL_assertions_e", "RTC_VTL_assertions_ln",
                                      "RTC_VTL_assertions_nr"};

// While the message mode after go.return is at least this, the target has not come back yet.
constexpr uint16_t kMessageModeStillReturning = 17;
// A target whose assertion dump never returns would otherwise be stepped for ever.
constexpr int kMaxGoReturnRepeats = 1000;

// Target states 0 to 2 count as stopped and 3 as running; a negative or any higher state is
// neither, and the loops treat it as a failure.
constexpr int kStateRunning = 3;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

// A path pasted into a quoted debugger command word must not be able to end it.
bool NeedsRefusalInCommand(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Taken as unsigned so that bytes of 0x80 and above, as in non-ASCII path names, count as
        // ordinary characters instead of falling below 0x20 as negative values.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '"';
    });
}

bool IsStoppedState(int state) {
    return state >= 0 && state < kStateRunning;
}

}  // namespace

TestHooks InitialTestHooks() {
    TestHooks hooks;
    // Address -1 marks a hook whose breakpoint is not set yet; a -1 from SetBreakpoint is also
    // treated as failure.
    for (size_t i = 0; i < hooks.size(); ++i)
        hooks[i] = {kHookSymbols[i], -1};
    return hooks;
}

TestRun::TestRun(TestRunParts parts)
    : parts_(std::move(parts)), stopRequested_([] { return false; }), hooks_(InitialTestHooks()) {}

void TestRun::SetStopCheck(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

bool TestRun::StopRequested() {
    return stopRequested_();
}

bool TestRun::OpenTestProject(const std::string& folder) {
    // An empty or missing folder is refused and the previously set folder stays in place.
    if (folder.empty() || !FolderExists(folder))
        return true;
    parts_.projectFolder.Set(folder);
    return false;
}

// Returns false at once when already connected. Otherwise Connect, which returns true on failure,
// is tried up to attempts times, and the first success returns false. With attempts 5 and five
// failures there are five Connect calls and the result is true.
bool TestRun::EnsureConnection(int attempts) {
    if (parts_.target.IsConnected())
        return false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!parts_.target.Connect())
            return false;
    }
    return true;
}

bool TestRun::WaitForScript() {
    for (;;) {
        if (StopRequested())
            return true;
        int running = 0;
        // A nonzero status means the state could not be read; a zero running flag means the script
        // has finished.
        if (parts_.target.ReadScriptState(running) != 0) {
            Log("The download script's state could not be read from VANTREL.");
            return true;
        }
        if (running == 0)
            return false;
        parts_.sleep(kScriptPollInterval);
    }
}

bool TestRun::RunTarget(const std::string& scriptName) {
    TestTarget& target = parts_.target;
    if (EnsureConnection(kRunTargetConnectAttempts)) {
        Log("Cannot connect with Vantrel.");
        return true;
    }
    // A running target is halted before anything else; the check further down refuses to start a
    // script while it still reports running.
    target.BreakIfRunning();
    const std::string folder = parts_.projectFolder.Get();
    // These failures, and those on the next check, return without a log line; only the connection
    // failure and the quote refusal are logged.
    if (folder.empty() || scriptName.empty())
        return true;
    const std::string script = JoinPath(folder, scriptName);
    if (!FileExists(script) || !target.IsConnected() || target.IsTargetRunning() != 0)
        return true;
    // Example: a folder named say "hi" yields a path holding double quotes, and it is refused
    // before any do command is sent.
    if (NeedsRefusalInCommand(script)) {
        Log("Refused to pass the script path to VANTREL: it holds a double quote or a control "
            "character.");
        return true;
    }
    // Quoted: project folders on Windows often hold blanks.
    const int status = target.ExecuteCommand("do \"" + script + "\"");
    parts_.sleep(kScriptPollInterval);
    // The wait runs even when the do command failed, and both outcomes are combined after it.
    const bool waitFailed = WaitForScript();
    const bool failed = status != 0 || waitFailed;
    // The session learns the outcome either way, so a failed script marks the application as not
    // downloaded.
    target.ApplicationDownloaded(!failed);
    if (failed)
        return true;
    // The download request is posted only after a successful script.
    target.PostDownloadRequest();
    return false;
}

bool TestRun::ReceiveExactly(uint32_t channel, uint8_t* buffer, int length) {
    // A record may come in pieces; it is decoded only once it is whole.
    int have = 0;
    while (have < length) {
        if (StopRequested())
            return true;
        const int received = parts_.target.FdxReceive(channel, buffer + have, length - have);
        // A negative count ends the receive as a failure; zero means nothing has arrived yet, and
        // one target poll interval passes before the next try.
        if (received < 0)
            return true;
        if (received == 0)
            parts_.sleep(kTargetPollInterval);
        // Clamped so that a count larger than was asked for can never push have past length.
        have += std::min(received, length - have);
    }
    return false;
}

bool TestRun::RunFdxTest(uint32_t channel, AppendFile& results, const std::string& testName) {
    TestTarget& target = parts_.target;
    // At least kMaxAssertionRecordLength, so the widest record fits even with a small configured
    // length such as 1.
    const size_t bufferLength =
        std::max<size_t>(parts_.settings.TestConductorFdxBufferLength, kMaxAssertionRecordLength);
    std::vector<uint8_t> buffer(bufferLength);

    // The address returned here is compared with the program counter at the first stop. A -1 from
    // a failed SetBreakpoint can never equal a 32-bit counter widened to int64_t, so that failure
    // shows up as a mismatch.
    const int64_t mainAddress = target.SetBreakpoint(kHookSymbols[kHookMain]);
    target.GoIfStopped();
    for (;;) {
        if (StopRequested())
            return true;
        // IsTargetStopped answers 1 when stopped and a negative value on error; any other value
        // means the target is still on its way, and the loop pauses.
        const int stopped = target.IsTargetStopped();
        if (stopped < 0)
            return true;
        if (stopped == 1)
            break;
        parts_.sleep(kTargetPollInterval);
    }
    uint32_t counter = 0;
    // A failed read, or a first stop anywhere but main, fails the test before the name is written.
    if (target.ReadProgramCounter(counter) || int64_t{counter} != mainAddress)
        return true;
    // The test case name is written while the target sits at main, before it is let go.
    if (target.WriteTestCaseName(testName))
        return true;
    for (;;) {
        if (StopRequested())
            return true;
        // Waits for IsTargetRunning to answer 1, restarting the target on each pass; a negative
        // answer is a failure.
        const int running = target.IsTargetRunning();
        if (running < 0)
            return true;
        if (running == 1)
            break;
        // No pause here: each pass starts the target, and a quick one could reach its next
        // stop unseen during one.
        target.GoIfStopped();
    }

    // The first byte from the runtime is the width in bytes of each assertion value.
    if (ReceiveExactly(channel, buffer.data(), 1))
        return true;
    // Read as signed, so the byte 0xFF gives -1 and is rejected just as 0 and 9 are; an
    // out-of-range width is logged and fails the test.
    const int width = static_cast<int8_t>(buffer[0]);
    if (width < kMinAssertionWidth || width > kMaxAssertionWidth) {
        Log("Test case \"" + testName + "\": the target announced assertion values of " +
            std::to_string(width) + " bytes; 1 to 8 are possible.");
        return true;
    }
    // Every record holds kAssertionValues values of width bytes each, so its length is fixed once
    // the width is known.
    const int recordLength = static_cast<int>(kAssertionValues) * width;
    for (;;) {
        if (ReceiveExactly(channel, buffer.data(), recordLength))
            return true;
        const AssertionRecord record = DecodeAssertionRecord(buffer.data(), width);
        // The end record finishes the test successfully and is not written. Every other record
        // becomes one results line, and a failed write fails the test.
        if (record.EndsTest())
            return false;
        if (results.Write(record.ResultLine() + kLineEnd))
            return true;
    }
}

bool TestRun::ExecuteTestOverFdx(const std::string& testName, const std::string& resultsPath) {
    TestTarget& target = parts_.target;
    if (EnsureConnection(kTestConnectAttempts))
        return true;
    // Opened before the channel, so an unusable results path fails without any FDX call.
    std::unique_ptr<AppendFile> results = parts_.openResults(resultsPath);
    if (!results)
        return true;
    const std::string& channelName = parts_.settings.TestConductorFdxChannelName;
    // FdxOpen returns -1 when the channel cannot be opened; any other value is taken as the
    // handle, cut to 32 bits.
    const int64_t channel = target.FdxOpen(channelName, "r");
    if (channel == -1) {
        Log("Error occured when opening FDX channel \"" + channelName + "\".");
        target.BreakIfRunning();
        results->Close();
        return true;
    }
    const auto handle = static_cast<uint32_t>(channel);
    // On any failure inside the test, the target is halted and both the results file and the
    // channel are closed. True is returned whatever those closes report.
    if (RunFdxTest(handle, *results, testName)) {
        target.BreakIfRunning();
        results->Close();
        target.FdxClose(handle);
        return true;
    }
    // The target keeps running: the test application may go on with more test cases.
    const bool closeFailed = results->Close();
    target.FdxClose(handle);
    return closeFailed;
}

std::string TestRun::HookSymbol(const std::string& symbol) {
    // rfind at position 0 tests for the prefix: in C++, rtc_exit_vtl_impl becomes
    // RTC_VTL_assertions::rtc_exit_vtl_impl, while main is left unchanged.
    if (parts_.language() == kLanguageCpp && symbol.rfind(kRuntimeHookPrefix, 0) == 0)
        return kCppHookPrefix + symbol;
    return symbol;
}

bool TestRun::ReadAssertionCounters(uint32_t& e, uint32_t& ln, uint32_t& nr) {
    const auto& names = parts_.language() == kLanguageCpp ? kCppCounters : kCCounters;
    uint32_t* outputs[] = {&e, &ln, &nr};
    for (size_t i = 0; i < 3; ++i) {
        uint32_t value = 0;
        // Each counter is read as var.value(name). An output is written only after its own read
        // succeeds, so a failure at ln leaves ln and nr unchanged.
        if (parts_.target.Evaluate(std::string("var.value(") + names[i] + ")", value) != 0)
            return true;
        *outputs[i] = value;
    }
    return false;
}

bool TestRun::DumpAssertion(AppendFile& results) {
    TestTarget& target = parts_.target;
    int state = -1;
    // The dump is only handled from a stopped state; a failed read or any other state fails the
    // test.
    if (target.ReadTargetState(state) != 0 || !IsStoppedState(state))
        return true;
    // Step out of the assertion dump until the target is back in the test code.
    for (int repeat = 0;; ++repeat) {
        if (repeat == kMaxGoReturnRepeats) {
            Log("The target did not return from the assertion hook after " +
                std::to_string(kMaxGoReturnRepeats) + " steps; the test case failed.");
            return true;
        }
        uint16_t mode = 0;
        if (target.GoReturn(mode) != 0)
            return true;
        // Each go.return reports a message mode, and 17 or more means the target is still inside
        // the hook. Modes 17, 40, 3 give three go.return commands, while 1000 of them in a row
        // fail the test.
        if (mode < kMessageModeStillReturning)
            break;
    }
    uint32_t e = 0;
    uint32_t ln = 0;
    uint32_t nr = 0;
    if (ReadAssertionCounters(e, ln, nr))
        return true;
    // The counters go to the results file as one line, and the write's failure is the result.
    return results.Write(CounterResultLine(e, ln, nr) + kLineEnd);
}

bool TestRun::RunBreakpointTest(TestHooks& hooks, AppendFile& results,
                                const std::string& testName) {
    TestTarget& target = parts_.target;
    // All three breakpoints are set before the target is let go, and the first hook whose symbol
    // cannot be resolved fails the test without starting it.
    for (TestHook& hook : hooks) {
        hook.address = target.SetBreakpoint(HookSymbol(hook.symbol));
        if (hook.address == -1)
            return true;
    }
    for (;;) {
        if (StopRequested())
            return true;
        int state = -1;
        if (target.ReadTargetState(state) != 0)
            return true;
        // A running target is polled again after a pause; a stopped one has its program counter
        // matched against the hooks.
        if (state == kStateRunning) {
            parts_.sleep(kTargetPollInterval);
            continue;
        }
        if (!IsStoppedState(state))
            return true;
        uint32_t counter = 0;
        if (target.ReadProgramCounter(counter))
            return true;
        const int64_t at = counter;
        // A stop at an address that matches no hook just lets the target go on.
        if (at == hooks[kHookAssertionDump].address) {
            if (DumpAssertion(results))
                return true;
        } else if (at == hooks[kHookMain].address) {
            if (target.WriteTestCaseName(testName))
                return true;
        } else if (at == hooks[kHookExit].address) {
            // At the exit hook, break.delete is sent and the target is left running, so the
            // application can go on after this test case.
            target.ExecuteCommand("break.delete");
            target.GoIfStopped();
            return false;
        }
        target.GoIfStopped();
    }
}

bool TestRun::ExecuteTestByBreakpoints(TestHooks& hooks, const std::string& testName,
                                       const std::string& resultsPath) {
    if (EnsureConnection(kTestConnectAttempts))
        return true;
    std::unique_ptr<AppendFile> results = parts_.openResults(resultsPath);
    if (!results)
        return true;
    // A failed test halts the target and closes the results; after a success, the close's outcome
    // is the result.
    if (RunBreakpointTest(hooks, *results, testName)) {
        parts_.target.BreakIfRunning();
        results->Close();
        return true;
    }
    return results->Close();
}

}  // namespace rhvtl
