// The simulated target's state: symbols, memory, program breakpoints, run and stop,
// scripts in progress, notifications and the trace lines of what happened.

#include "tools/vantrel-sim/target.h"

#include <algorithm>
#include <utility>

#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {

// Linear search where the first match wins. Names compare exactly only while symbolCase_ is set;
// otherwise both sides are lowered, so "MAIN" finds main.
const Symbol* Target::FindSymbol(const std::string& name) const {
    for (const auto& symbol : symbols_) {
        bool same = symbolCase_ ? symbol.name == name : Lower(symbol.name) == Lower(name);
        if (same)
            return &symbol;
    }
    return nullptr;
}

bool Target::SymbolAddress(const std::string& name, uint32_t* address) const {
    const Symbol* symbol = FindSymbol(name);
    if (symbol != nullptr && symbol->address != kMissing) {
        *address = symbol->address;
        return true;
    }
    // When no symbol has an address under that name, the text itself is tried as a number, so
    // "0x1000" works as an address.
    return ParseNumber(name, address);
}

uint8_t* Target::MemoryAt(uint32_t address, size_t length) {
    for (auto& region : memory_) {
        // The range end is computed in 64 bits so that address + length cannot wrap. A pointer is
        // returned only when the whole range lies inside one region.
        uint64_t start = region.address, end = start + region.bytes.size();
        if (address >= start && uint64_t{address} + length <= end) {
            return region.bytes.data() + (address - start);
        }
    }
    return nullptr;
}

uint8_t Target::ReadByte(uint32_t address) const {
    for (const auto& region : memory_) {
        if (address >= region.address && address - region.address < region.bytes.size()) {
            return region.bytes[address - region.address];
        }
    }
    // Addresses outside all regions read as 0.
    return 0;
}

bool Target::IsCode(uint32_t address) const {
    for (const auto& symbol : symbols_) {
        if (symbol.address == kMissing)
            continue;
        // A symbol without a size, or with size 0, covers one byte. noSize at 0x1200 therefore
        // covers only 0x1200.
        uint32_t size = symbol.size == kMissing || symbol.size == 0 ? 1 : symbol.size;
        if (address >= symbol.address && address - symbol.address < size)
            return true;
    }
    return false;
}

Channel* Target::ChannelByHandle(uint32_t handle) {
    for (auto& channel : channels_) {
        // Closed channels keep handle 0, so 0 never finds one.
        if (handle != 0 && channel.handle == handle)
            return &channel;
    }
    return nullptr;
}

const Channel* Target::FindChannel(const std::string& name) const {
    for (const auto& channel : channels_) {
        if (channel.name == name)
            return &channel;
    }
    return nullptr;
}

void Target::ResetClient() {
    mask_ = 0;
    messageNotifications_ = false;
}

void Target::Log(const std::string& line) {
    log_.push_back(line);
}

std::vector<std::string> Target::TakeLog() {
    return std::exchange(log_, {});
}

std::vector<Notice> Target::TakeNotices() {
    return std::exchange(notices_, {});
}

bool Target::Wants(uint8_t kind) const {
    // Messages count as wanted through either their own registration or their mask bit. Other
    // kinds must be below 8 to have a bit in the 8-bit mask.
    if (kind == kNotifyMessage)
        return messageNotifications_ || (mask_ & (1u << kNotifyMessage)) != 0;
    return kind < 8 && (mask_ & (1u << kind)) != 0;
}

void Target::Notify(uint8_t kind, Bytes arguments) {
    if (Wants(kind))
        notices_.push_back({kind, std::move(arguments)});
}

void Target::Stop(uint32_t pc, uint32_t reason) {
    running_ = false;
    // Clearing stopAtMs_ keeps Advance from stopping a second time.
    stopAtMs_ = 0;
    pc_ = pc;
    Log("Stopped " + Hex(pc));
    // The test runtime sees the stop before the notification is queued.
    TestRuntimeStopped(pc, reason);
    // The arguments are four little-endian words: reason, pc, 0, 0.
    Bytes arguments;
    Put32(arguments, reason);
    Put32(arguments, pc);
    Put32(arguments, 0);
    Put32(arguments, 0);
    Notify(kNotifyStopped, arguments);
}

void Target::StartRunning() {
    // This runs before running_ is set, because TestRuntimeRuns does nothing while the target
    // runs.
    TestRuntimeRuns();
    running_ = true;
    stopAtMs_ = 0;
    // The program passes the code of its path in order; it stops at the first breakpoint.
    for (size_t step = 0; step < path_.size(); ++step) {
        // The path is walked as a ring starting at pathPosition_. With path main worker, step 5
        // ms, a breakpoint only at worker and position 0: step 0 finds main without a breakpoint,
        // step 1 finds worker. That gives stopAtMs_ = now + 5 * 2 = now + 10 and pathPosition_ =
        // 2, so the next run starts again at main. Without any breakpoint stopAtMs_ stays 0 and
        // the run never ends.
        size_t position = (pathPosition_ + step) % path_.size();
        const Symbol* symbol = FindSymbol(path_[position]);
        if (symbol == nullptr || symbol->address == kMissing)
            continue;
        if (breakpoints_.count(symbol->address) != 0) {
            stopAtMs_ = nowMs_ + stepMs_ * (step + 1);
            stopAtPc_ = symbol->address;
            stopReason_ = kStopAtBreakpoint;
            pathPosition_ = position + 1;
            return;
        }
    }
}

void Target::Advance(uint64_t nowMs) {
    // max keeps the clock from going back when a caller passes an older time.
    nowMs_ = std::max(nowMs_, nowMs);
    if (scriptRunning_ && nowMs_ >= scriptEndsMs_) {
        scriptRunning_ = false;
        Log("ScriptEnded");
    }
    // A stopAtMs_ of 0 means no stop is pending.
    if (running_ && stopAtMs_ != 0 && nowMs_ >= stopAtMs_)
        Stop(stopAtPc_, stopReason_);
    TickAnimation();
}

void Target::TickAnimation() {
    if (!animation_)
        return;
    Channel* toHost = nullptr;
    const Channel* fromHost = nullptr;
    for (auto& channel : channels_) {
        if (channel.name == animation_->script().toHost)
            toHost = &channel;
        if (channel.name == animation_->script().fromHost)
            fromHost = &channel;
    }
    const bool open =
        toHost != nullptr && fromHost != nullptr && toHost->handle != 0 && fromHost->handle != 0;
    // Each write of the framework is one packet on its channel.
    for (Bytes& packet : animation_->Tick(running_, open, nowMs_))
        toHost->pending.push_back(std::move(packet));
    // The framework's log lines join the target's log in order.
    for (std::string& line : animation_->TakeLog())
        Log(line);
}

// The earliest of script end, pending stop and the animation's next event; nullopt when none
// applies.
std::optional<uint64_t> Target::NextEventMs() const {
    std::optional<uint64_t> next;
    if (scriptRunning_)
        next = scriptEndsMs_;
    if (running_ && stopAtMs_ != 0)
        next = next ? std::min(*next, stopAtMs_) : stopAtMs_;
    if (std::optional<uint64_t> animation = animation_ ? animation_->NextEventMs() : std::nullopt)
        next = next ? std::min(*next, *animation) : *animation;
    return next;
}

Reply Target::SetBreakpoint(uint32_t address, bool set) {
    // Only addresses inside some symbol's range (see IsCode) take a breakpoint. Its flags are
    // always 1, and clearing an absent one still answers Ok.
    if (!IsCode(address))
        return Reply{kStatusNoCodeAtAddress, {}};
    if (set) {
        breakpoints_[address] = 1;
    } else {
        breakpoints_.erase(address);
    }
    return Reply{kStatusOk, {}};
}

}  // namespace vantrel_sim
