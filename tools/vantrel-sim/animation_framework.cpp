/*
 * Builds and parses the framework's packets, and moves it through its phases. Tick asks with
 * "-10", sends the scripted messages once FromHost has delivered "-11", and sends "-12" when all
 * of them are out and enough messages from Rhapsody have been counted. FromHost appends bytes to a
 * buffer that Parse consumes one whole header, and its payload, at a time, so the host's bytes may
 * arrive split across any number of calls. Every step and every unexpected input becomes a log
 * line that TakeLog hands over.
 */
#include "tools/vantrel-sim/animation_framework.h"

#include <chrono>
#include <cstdio>

namespace vantrel_sim {

namespace {

constexpr size_t kHeader = 6;
constexpr size_t kStampDigits = 20;

// Padded with zero bytes to six; a longer text is cut to its first six characters. For example,
// -10 gives "-10" and three zero bytes.
Bytes Header(int32_t number) {
    std::string text = std::to_string(number);
    Bytes header(text.begin(), text.end());
    header.resize(kHeader, 0);
    return header;
}

// A base-10 number up to the first byte that is not a digit, an optional minus first.
int64_t HeaderNumber(const uint8_t* header) {
    // The zero padding ends the digits, so "-11" followed by three zeros reads as -11.
    size_t at = header[0] == '-' ? 1 : 0;
    int64_t value = 0;
    for (; at < kHeader && header[at] >= '0' && header[at] <= '9'; ++at)
        value = value * 10 + (header[at] - '0');
    return header[0] == '-' ? -value : value;
}

}  // namespace

// nextSendMs_ is not cleared here: parsing "-11" sets it again, and every FromHost sets
// connectedAtMs_. The log is kept as well.
void AnimationFramework::Reset() {
    phase_ = Phase::Idle;
    sent_ = 0;
    received_ = 0;
    input_.clear();
}

// number counts from 1, and payload byte i is PayloadByte(number, i). So message 1 of size 3 reads
// "bcd", and message 2 of size 2 reads "cd".
Bytes AnimationFramework::Message(size_t number) const {
    const uint32_t size = script_.messages[number - 1].size;
    Bytes message = Header(static_cast<int32_t>(size));
    message.reserve(kHeader + size);
    for (size_t i = 0; i < size; ++i)
        message.push_back(PayloadByte(number, i));
    // The stamp overwrites the first 20 payload bytes with the clock as read while the message is
    // built. Shorter payloads keep the letter pattern.
    if (script_.stamp && size >= kStampDigits) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        char digits[kStampDigits + 1];
        std::snprintf(digits, sizeof(digits), "%020lld", static_cast<long long>(now));
        std::copy(digits, digits + kStampDigits, message.begin() + kHeader);
    }
    return message;
}

std::vector<Bytes> AnimationFramework::Tick(bool running, bool channelsOpen, uint64_t nowMs) {
    std::vector<Bytes> packets;
    if (!channelsOpen)
        return packets;
    // The ask goes out only once, because later ticks see Asked and wait until Parse moves the
    // phase on.
    if (phase_ == Phase::Idle && running) {
        phase_ = Phase::Asked;
        log_.push_back("Animation asks for Rhapsody");
        packets.push_back(Header(-10));
    }
    if (phase_ != Phase::Animating)
        return packets;
    // Several messages may go out in one tick when their delays are 0 or already past. Each next
    // time counts from this tick's nowMs: after a send at 100, an afterMs of 40 makes the next
    // message due at 140.
    while (sent_ < script_.messages.size() && nowMs >= nextSendMs_) {
        ++sent_;
        packets.push_back(Message(sent_));
        log_.push_back("Animation sent " + std::to_string(script_.messages[sent_ - 1].size));
        if (sent_ < script_.messages.size())
            nextSendMs_ = nowMs + script_.messages[sent_].afterMs;
    }
    // This is reached only while Animating, and the phase then leaves Animating, so "-12" is sent
    // once.
    if (sent_ == script_.messages.size() && received_ >= script_.endAfter) {
        phase_ = Phase::Ending;
        log_.push_back("Animation ends");
        packets.push_back(Header(-12));
    }
    return packets;
}

// A time already past is still returned, and the next Tick then sends at once.
std::optional<uint64_t> AnimationFramework::NextEventMs() const {
    if (phase_ == Phase::Animating && sent_ < script_.messages.size())
        return nextSendMs_;
    return std::nullopt;
}

void AnimationFramework::FromHost(const Bytes& bytes, uint64_t nowMs) {
    // This records the time of the latest bytes, so the first message is timed from the call that
    // completed "-11".
    connectedAtMs_ = nowMs;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    Parse();
}

void AnimationFramework::Parse() {
    for (;;) {
        if (phase_ == Phase::Ending) {
            // Whatever is buffered when the end is judged decides the outcome, and after it the
            // framework is Ended.
            if (input_.empty())
                return;
            // The host acknowledges the end with exactly one zero byte.
            log_.push_back(input_.size() == 1 && input_[0] == 0
                               ? "Animation end acknowledged"
                               : "Animation unexpected " + std::to_string(input_.size()) +
                                     " bytes after the end");
            input_.clear();
            phase_ = Phase::Ended;
            return;
        }
        // A header split across calls waits here for more bytes.
        if (input_.size() < kHeader)
            return;
        const int64_t number = HeaderNumber(input_.data());
        if (phase_ == Phase::Asked) {
            if (number == -11) {
                phase_ = Phase::Animating;
                nextSendMs_ =
                    connectedAtMs_ + (script_.messages.empty() ? 0 : script_.messages[0].afterMs);
                log_.push_back("Animation connected");
            } else {
                log_.push_back("Animation unexpected header " + std::to_string(number) +
                               " before -11");
            }
            input_.erase(input_.begin(), input_.begin() + kHeader);
            continue;
        }
        // In Idle or Ended, a full header is dropped together with everything after it.
        if (phase_ != Phase::Animating) {
            log_.push_back("Animation unexpected " + std::to_string(input_.size()) + " bytes");
            input_.clear();
            return;
        }
        if (number == -2) {
            ++received_;
            log_.push_back("Animation received -2");
            input_.erase(input_.begin(), input_.begin() + kHeader);
            continue;
        }
        // Zero and the other negative headers carry no payload, so only their six bytes are
        // removed.
        if (number <= 0) {
            log_.push_back("Animation unexpected header " + std::to_string(number));
            input_.erase(input_.begin(), input_.begin() + kHeader);
            continue;
        }
        const size_t length = static_cast<size_t>(number);
        // A split payload waits until it is complete; then the header and payload are removed
        // together.
        if (input_.size() < kHeader + length)
            return;
        char hash[16];
        std::snprintf(hash, sizeof(hash), "%08x", Fnv1a(input_.data() + kHeader, length));
        ++received_;
        log_.push_back("Animation received " + std::to_string(length) + " fnv " + hash);
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(kHeader + length));
    }
}

// Swapping empties the log, so each line is returned only once.
std::vector<std::string> AnimationFramework::TakeLog() {
    std::vector<std::string> log;
    log.swap(log_);
    return log;
}

}  // namespace vantrel_sim
