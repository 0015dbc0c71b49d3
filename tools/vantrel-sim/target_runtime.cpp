// The simulated target's side of the test runtime: what a run from the reporting point writes
// to the FDX channel, what a stop in the assertion dump leaves in the counters, and how the
// debugger's go.return and var.value see that.

#include <algorithm>

#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {
namespace {

// The message line's mode after a go.return that has not left the called function yet; once
// back in the caller the line reads mode 0.
constexpr uint16_t kMessageModeStillInCall = 17;

Reply Status(uint8_t status) {
    return Reply{status, {}};
}

}  // namespace

std::string Target::CheckTestRuntime() const {
    auto hasAddress = [&](const std::string& name) {
        const Symbol* symbol = FindSymbol(name);
        return symbol != nullptr && symbol->address != kMissing;
    };
    switch (testRuntime_.mode()) {
        case TestRuntime::Mode::None:
            return {};
        case TestRuntime::Mode::Fdx: {
            const auto channel =
                std::find_if(channels_.begin(), channels_.end(),
                             [&](const Channel& c) { return c.name == testRuntime_.channel(); });
            if (channel == channels_.end() || channel->mode != "r")
                return "testruntime fdx: no channel " + testRuntime_.channel() + " the host reads";
            if (!hasAddress(testRuntime_.afterSymbol()))
                return "testruntime fdx: no symbol " + testRuntime_.afterSymbol();
            return {};
        }
        case TestRuntime::Mode::Hooks:
            if (!hasAddress(testRuntime_.dumpSymbol()))
                return "testruntime hooks: no symbol " + testRuntime_.dumpSymbol();
            for (const std::string& counter : testRuntime_.counters()) {
                const Symbol* symbol = FindSymbol(counter);
                if (symbol == nullptr || symbol->address == kMissing || symbol->size == kMissing ||
                    symbol->size < 4) {
                    return "testruntime hooks: no 4-byte variable " + counter;
                }
            }
            return {};
    }
    return {};
}

void Target::TestRuntimeRuns() {
    // The test case runs once each time the program goes on from its reporting point.
    if (testRuntime_.mode() != TestRuntime::Mode::Fdx || running_)
        return;
    const Symbol* after = FindSymbol(testRuntime_.afterSymbol());
    if (after == nullptr || pc_ != after->address)
        return;
    for (Channel& channel : channels_) {
        if (channel.name != testRuntime_.channel())
            continue;
        std::vector<Bytes> messages = testRuntime_.FdxMessages();
        Log("TestRuntime writes " + std::to_string(messages.size()) + " messages to " +
            channel.name);
        for (Bytes& message : messages)
            channel.pending.push_back(std::move(message));
    }
}

void Target::TestRuntimeStopped(uint32_t pc, uint32_t reason) {
    if (testRuntime_.mode() != TestRuntime::Mode::Hooks || reason != kStopAtBreakpoint)
        return;
    const Symbol* dump = FindSymbol(testRuntime_.dumpSymbol());
    if (dump == nullptr || dump->address != pc)
        return;
    const Assertion* assertion = testRuntime_.NextAssertion();
    if (assertion == nullptr)
        return;
    // The counters e, ln and nr, as C ints in the target's (little-endian) memory.
    const int64_t values[] = {assertion->expression, assertion->line, assertion->number};
    for (size_t i = 0; i < 3; ++i) {
        const Symbol* counter = FindSymbol(testRuntime_.counters()[i]);
        if (uint8_t* memory = MemoryAt(counter->address, 4)) {
            const auto value = static_cast<uint32_t>(values[i]);
            for (int byte = 0; byte < 4; ++byte)
                memory[byte] = static_cast<uint8_t>(value >> (8 * byte));
        }
    }
    dumpFramesLeft_ = testRuntime_.returnSteps();
    Log("TestRuntime assertion " + std::to_string(assertion->number) + " " +
        std::to_string(assertion->line) + " " + std::to_string(assertion->expression));
}

void Target::TestRuntimeReturns() {
    if (dumpFramesLeft_ == 0)
        return;
    --dumpFramesLeft_;
    messageMode_ = dumpFramesLeft_ > 0 ? kMessageModeStillInCall : 0;
}

Reply Target::EvalVariable(const std::string& name) {
    const Symbol* symbol = FindSymbol(name);
    if (symbol == nullptr || symbol->address == kMissing)
        return Status(kStatusUnknownSymbol);
    const uint32_t size = symbol->size == kMissing ? 4 : std::min<uint32_t>(symbol->size, 4);
    const uint8_t* memory = size == 0 ? nullptr : MemoryAt(symbol->address, size);
    if (memory == nullptr)
        return Status(kStatusNoMemory);
    uint32_t value = 0;
    for (uint32_t byte = 0; byte < size; ++byte)
        value |= static_cast<uint32_t>(memory[byte]) << (8 * byte);
    evalResult_ = value;
    return Status(kStatusOk);
}

}  // namespace vantrel_sim
