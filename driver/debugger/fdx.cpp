#include "driver/debugger/fdx.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "driver/debugger/link.h"
#include "driver/debugger/message.h"
#include "driver/debugger/protocol.h"
#include "driver/debugger/remote_api.h"

namespace rhvtl {
namespace {

// The open request counts its parameters in one byte.
constexpr size_t kMaxOpenCount = 255;
// Code, id, handle, width, pad and the long-form count before the data of a send.
constexpr int kSendCountBase = 10;

int Refuse() {
    message::SetLastApiError(kApiArgumentOutOfRange);
    return -1;
}

// A receive request carries no byte count: the debugger hands over a whole packet of what the
// target wrote, however little the caller asked for. What did not fit is kept here, by
// channel handle, and handed out first on the next receive, so that a reader that takes a
// header and then its payload from one packet loses nothing.
class Tails {
public:
    static Tails& Get() {
        static Tails tails;
        return tails;
    }
    // Moves as many whole elements of the channel's tail as fit into capacity bytes to buffer;
    // returns the bytes moved. A part of an element waits for the rest of it.
    size_t Take(uint32_t handle, uint8_t* buffer, size_t capacity, size_t elementBytes) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = tails_.find(handle);
        if (it == tails_.end())
            return 0;
        std::vector<uint8_t>& tail = it->second;
        const size_t taken = std::min(capacity, tail.size()) / elementBytes * elementBytes;
        std::memcpy(buffer, tail.data(), taken);
        tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(taken));
        if (tail.empty())
            tails_.erase(it);
        return taken;
    }
    void Keep(uint32_t handle, const uint8_t* bytes, size_t length) {
        if (length == 0)
            return;
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint8_t>& tail = tails_[handle];
        tail.insert(tail.end(), bytes, bytes + length);
    }
    // A closed channel's bytes must not reach the next channel that gets its handle.
    void Forget(uint32_t handle) {
        std::lock_guard<std::mutex> hold(lock_);
        tails_.erase(handle);
    }

private:
    std::mutex lock_;
    std::map<uint32_t, std::vector<uint8_t>> tails_;
};

}  // namespace

int64_t FdxOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr)
        return Refuse();
    size_t nameLength = std::strlen(name);
    size_t modeLength = std::strlen(mode);
    size_t count = nameLength + modeLength + 4;
    if (count > kMaxOpenCount)
        return Refuse();
    uint8_t* request = message::Begin(static_cast<uint8_t>(count), kGroupTarget, kCodeFdxOpen);
    uint8_t* p = request + message::kParameterOffset;
    std::memcpy(p, name, nameLength + 1);
    std::memcpy(p + nameLength + 1, mode, modeLength + 1);
    int status = message::Exchange(message::kParameterOffset + nameLength + modeLength + 2);
    if (status != 0)
        return -1;
    if (message::ReplyDataLength() < 4) {
        message::SetLastApiError(kApiShortReply);
        return -1;
    }
    const uint32_t handle = LoadLe32(message::ReplyData());
    Tails::Get().Forget(handle);
    return handle;
}

int FdxClose(uint32_t handle) {
    uint8_t* request = message::Begin(6, kGroupTarget, kCodeFdxClose);
    StoreLe32(request + message::kParameterOffset, handle);
    Tails::Get().Forget(handle);
    return message::Exchange(message::kParameterOffset + 4) == 0 ? 0 : -1;
}

int FdxReceive(uint32_t handle, uint8_t* buffer, int width, int count) {
    if (width < 1 || width > kFdxMaxWidth || count < 1 || buffer == nullptr)
        return Refuse();
    const size_t elementBytes = static_cast<size_t>(width);
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(int64_t{width} * count, kFdxMaxTransfer));
    Tails& tails = Tails::Get();
    size_t copied = tails.Take(handle, buffer, wanted, elementBytes);
    if (copied == 0) {
        uint8_t* request = message::Begin(6, kGroupTarget, kCodeFdxReceive);
        uint8_t* p = request + message::kParameterOffset;
        StoreLe32(p, handle);
        p[4] = static_cast<uint8_t>(width);
        p[5] = 0;
        if (message::Exchange(message::kParameterOffset + 6) != 0)
            return -1;
        tails.Keep(handle, message::ReplyData(), message::ReplyDataLength());
        copied = tails.Take(handle, buffer, wanted, elementBytes);
    }
    return static_cast<int>(copied / elementBytes);
}

int FdxSend(uint32_t handle, const uint8_t* data, int width, int count) {
    if (width < 1 || width > kFdxMaxWidth || count < 1 || data == nullptr)
        return Refuse();
    int64_t bytes = int64_t{width} * count;
    if (bytes > kFdxMaxTransfer)
        return Refuse();
    uint8_t* request = message::Begin(0, kGroupTarget, kCodeFdxSend);
    uint8_t* p = request + message::kParameterOffset;
    StoreLe32(p, handle);
    p[4] = static_cast<uint8_t>(width);
    p[5] = 0;
    StoreLe16(p + 6, static_cast<uint16_t>(bytes + kSendCountBase));
    std::memcpy(p + 8, data, static_cast<size_t>(bytes));
    int status = message::Exchange(message::kParameterOffset + 8 + static_cast<size_t>(bytes));
    return status == kStatusDone ? count : -1;
}

}  // namespace rhvtl
