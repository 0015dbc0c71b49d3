#include "driver/debugger/fdx.h"

#include <algorithm>
#include <cstring>

#include "driver/debugger/link.h"
#include "driver/debugger/message.h"
#include "driver/debugger/remote_api.h"

namespace rhvtl {
namespace {

constexpr uint8_t kGroupTarget = 0x74;
constexpr uint8_t kCodeOpen = 0xA1;
constexpr uint8_t kCodeReceive = 0xA2;
constexpr uint8_t kCodeSend = 0xA5;
constexpr uint8_t kCodeClose = 0xA6;

// The open request counts its parameters in one byte.
constexpr size_t kMaxOpenCount = 255;
// Code, id, handle, width, pad and the long-form count before the data of a send.
constexpr int kSendCountBase = 10;

int Refuse() {
    message::SetLastApiError(kApiArgumentOutOfRange);
    return -1;
}

}  // namespace

int64_t FdxOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr)
        return Refuse();
    size_t nameLength = std::strlen(name);
    size_t modeLength = std::strlen(mode);
    size_t count = nameLength + modeLength + 4;
    if (count > kMaxOpenCount)
        return Refuse();
    uint8_t* request = message::Begin(static_cast<uint8_t>(count), kGroupTarget, kCodeOpen);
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
    return LoadLe32(message::ReplyData());
}

int FdxClose(uint32_t handle) {
    uint8_t* request = message::Begin(6, kGroupTarget, kCodeClose);
    StoreLe32(request + message::kParameterOffset, handle);
    return message::Exchange(message::kParameterOffset + 4) == 0 ? 0 : -1;
}

int FdxReceive(uint32_t handle, uint8_t* buffer, int width, int count) {
    if (width < 1 || width > kFdxMaxWidth || count < 1 || buffer == nullptr)
        return Refuse();
    uint8_t* request = message::Begin(6, kGroupTarget, kCodeReceive);
    uint8_t* p = request + message::kParameterOffset;
    StoreLe32(p, handle);
    p[4] = static_cast<uint8_t>(width);
    p[5] = 0;
    if (message::Exchange(message::kParameterOffset + 6) != 0)
        return -1;
    size_t wanted = static_cast<size_t>(std::min<int64_t>(int64_t{width} * count, kFdxMaxTransfer));
    size_t copied = std::min(message::ReplyDataLength(), wanted);
    std::memcpy(buffer, message::ReplyData(), copied);
    int result = static_cast<int>(copied);
    return width >= 2 ? result / width : result;
}

int FdxSend(uint32_t handle, const uint8_t* data, int width, int count) {
    if (width < 1 || width > kFdxMaxWidth || count < 1 || data == nullptr)
        return Refuse();
    int64_t bytes = int64_t{width} * count;
    if (bytes > kFdxMaxTransfer)
        return Refuse();
    for (;;) {
        uint8_t* request = message::Begin(0, kGroupTarget, kCodeSend);
        uint8_t* p = request + message::kParameterOffset;
        StoreLe32(p, handle);
        p[4] = static_cast<uint8_t>(width);
        p[5] = 0;
        StoreLe16(p + 6, static_cast<uint16_t>(bytes + kSendCountBase));
        std::memcpy(p + 8, data, static_cast<size_t>(bytes));
        int status = message::Exchange(message::kParameterOffset + 8 + static_cast<size_t>(bytes));
        if (status == kFdxStatusBusy)
            continue;
        return status == 0 ? count : -1;
    }
}

}  // namespace rhvtl
