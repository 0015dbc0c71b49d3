// The Remote API requests the simulated debugger answers: one handler per request, chosen by
// group and code, each answering one whole request message.

#include <algorithm>
#include <cstring>

#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {
namespace {

constexpr uint8_t kStateStopped = 2;
constexpr uint8_t kStateRunning = 3;
constexpr size_t kMaxBreakpointFlags = 1024;
constexpr size_t kMaxWrite = 2048;
// A request whose count byte its handler checks itself (texts, long forms).
constexpr int kCountVaries = -1;

Reply Status(uint8_t status) {
    return Reply{status, {}};
}

// A text parameter ends at its zero, which must lie inside the message.
bool TextAt(const Bytes& request, size_t at, std::string* text, size_t* end) {
    if (at > request.size())
        return false;
    const void* zero = std::memchr(request.data() + at, 0, request.size() - at);
    if (zero == nullptr)
        return false;
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (request.data() + at));
    text->assign(reinterpret_cast<const char*>(request.data() + at), length);
    *end = at + length + 1;
    return true;
}

}  // namespace

Reply Target::Handle(const Bytes& request, uint64_t nowMs) {
    struct Route {
        uint8_t group;
        uint8_t code;
        // The count byte covers the bytes from the code to the end of the fixed parameters,
        // which must all be there.
        int count;
        size_t fixedBytes;
        RequestHandler handle;
    };
    static constexpr Route kRequests[] = {
        {kGroupSystem, kCodePing, 2, 0, &Target::OnPing},
        {kGroupClient, kCodeAttach, 2, 0, &Target::OnAttach},
        {kGroupCommand, kCodeExecute, kCountVaries, 0, &Target::OnExecute},
        {kGroupCommand, kCodeScriptState, 2, 0, &Target::OnScriptState},
        {kGroupMessageLine, kCodeMessageLine, 2, 0, &Target::OnMessageLine},
        {kGroupMessageNotification, kCodeRegisterMessages, 4, 2, &Target::OnRegisterMessages},
        {kGroupTarget, kCodeTargetState, 2, 0, &Target::OnTargetState},
        {kGroupTarget, kCodeGo, 2, 0, &Target::OnGo},
        {kGroupTarget, kCodeBreak, 2, 0, &Target::OnBreak},
        {kGroupTarget, kCodePostDownload, 4, 2, &Target::OnPostDownload},
        {kGroupTarget, kCodeEvalResult, 2, 0, &Target::OnEvalResult},
        {kGroupTarget, kCodeProgramCounter, 2, 0, &Target::OnProgramCounter},
        {kGroupTarget, kCodeRegisterNotification, 4, 2, &Target::OnRegisterNotification},
        {kGroupTarget, kCodeLookupSymbol, kCountVaries, 0, &Target::OnLookupSymbol},
        {kGroupTarget, kCodeBreakpointFlags, 10, 8, &Target::OnBreakpointFlags},
        {kGroupTarget, kCodeSetBreakpoint, 10, 8, &Target::OnSetBreakpoint},
        {kGroupTarget, kCodeClearBreakpoint, 10, 8, &Target::OnClearBreakpoint},
        {kGroupTarget, kCodeWriteMemory, 10, 8, &Target::OnWriteMemory},
        {kGroupTarget, kCodeWriteMemoryBlock, kCountVaries, 0, &Target::OnWriteMemoryBlock},
        {kGroupTarget, kCodeFdxOpen, kCountVaries, 0, &Target::OnFdxOpen},
        {kGroupTarget, kCodeFdxClose, 6, 4, &Target::OnFdxClose},
        {kGroupTarget, kCodeFdxReceive, 6, 6, &Target::OnFdxReceive},
        {kGroupTarget, kCodeFdxSend, kCountVaries, 0, &Target::OnFdxSend},
    };

    Advance(nowMs);
    if (request.size() < kParametersAt)
        return Status(kStatusBadRequest);
    const RequestMessage message{request, request[kCountAt], request.data() + kParametersAt,
                                 request.size() - kParametersAt};
    for (const Route& route : kRequests) {
        if (route.group != request[kGroupAt] || route.code != request[kCodeAt])
            continue;
        if (route.count != kCountVaries &&
            (message.count != route.count || message.parameterBytes < route.fixedBytes)) {
            return Status(kStatusBadRequest);
        }
        return (this->*route.handle)(message);
    }
    return Status(kStatusUnknownRequest);
}

Reply Target::OnPing(const RequestMessage&) {
    Log("Ping");
    return {};
}

Reply Target::OnAttach(const RequestMessage&) {
    Log("AttachClient");
    return {};
}

Reply Target::OnExecute(const RequestMessage& request) {
    std::string text;
    size_t end = 0;
    if (request.count != 0) {
        if (!TextAt(request.bytes, kParametersAt, &text, &end) || request.count != text.size() + 3)
            return Status(kStatusBadRequest);
    } else {
        // The long form: a 16-bit count of everything from the code on, then the text.
        if (request.parameterBytes < 2 || !TextAt(request.bytes, kParametersAt + 2, &text, &end) ||
            Le16(request.parameters) != text.size() + 5) {
            return Status(kStatusBadRequest);
        }
    }
    return Execute(text);
}

Reply Target::OnScriptState(const RequestMessage&) {
    Reply reply;
    reply.data.push_back(scriptRunning_ ? 1 : 0);
    return reply;
}

Reply Target::OnMessageLine(const RequestMessage&) {
    Reply reply;
    Put16(reply.data, messageMode_);
    Put16(reply.data, 0);
    reply.data.insert(reply.data.end(), messageLine_.begin(), messageLine_.end());
    reply.data.push_back(0);
    return reply;
}

Reply Target::OnRegisterMessages(const RequestMessage& request) {
    messageNotifications_ = true;
    Log("RegisterMessageNotification " + std::to_string(Le16(request.parameters)));
    return {};
}

Reply Target::OnTargetState(const RequestMessage&) {
    Reply reply;
    reply.data.push_back(running_ ? kStateRunning : kStateStopped);
    return reply;
}

Reply Target::OnGo(const RequestMessage&) {
    Log("Go");
    StartRunning();
    return {};
}

Reply Target::OnBreak(const RequestMessage&) {
    Log("Break");
    if (running_)
        Stop(pc_, kStopByBreak);
    return {};
}

Reply Target::OnPostDownload(const RequestMessage& request) {
    Log("PostDownload " + std::to_string(Le16(request.parameters)));
    return {};
}

Reply Target::OnEvalResult(const RequestMessage&) {
    Reply reply;
    Put32(reply.data, evalResult_);
    return reply;
}

Reply Target::OnProgramCounter(const RequestMessage&) {
    Reply reply;
    Put32(reply.data, pc_);
    return reply;
}

Reply Target::OnRegisterNotification(const RequestMessage& request) {
    mask_ = request.parameters[0];
    Log("RegisterNotification mask " + std::to_string(mask_));
    return {};
}

Reply Target::OnLookupSymbol(const RequestMessage& request) {
    std::string name;
    size_t end = 0;
    if (!TextAt(request.bytes, kParametersAt, &name, &end) || request.count != name.size() + 3)
        return Status(kStatusBadRequest);
    Log("LookupSymbol " + name);
    const Symbol* symbol = FindSymbol(name);
    if (symbol == nullptr)
        return Status(kStatusUnknownSymbol);
    Reply reply;
    Put32(reply.data, symbol->address);
    Put32(reply.data, symbol->size);
    Put32(reply.data, symbol->third);
    return reply;
}

Reply Target::OnBreakpointFlags(const RequestMessage& request) {
    uint32_t address = Le32(request.parameters);
    uint16_t addresses = Le16(request.parameters + 6);
    if (addresses == 0 || addresses > kMaxBreakpointFlags)
        return Status(kStatusBadRequest);
    Log("BreakpointFlags " + Hex(address) + " " + std::to_string(addresses));
    Reply reply;
    for (uint32_t i = 0; i < addresses; ++i)
        Put16(reply.data, breakpoints_.count(address + i) != 0 ? 1 : 0);
    return reply;
}

Reply Target::OnSetBreakpoint(const RequestMessage& request) {
    uint32_t address = Le32(request.parameters);
    Log("SetBreakpoint " + Hex(address) + " flags " + std::to_string(request.parameters[5]));
    return SetBreakpoint(address, true);
}

Reply Target::OnClearBreakpoint(const RequestMessage& request) {
    uint32_t address = Le32(request.parameters);
    Log("ClearBreakpoint " + Hex(address) + " flags " + std::to_string(request.parameters[5]));
    return SetBreakpoint(address, false);
}

Reply Target::OnWriteMemory(const RequestMessage& request) {
    return WriteMemory(request, "WriteMemory ");
}

Reply Target::OnWriteMemoryBlock(const RequestMessage& request) {
    // The bare request ends a block write.
    if (request.count == 2 && request.parameterBytes <= 1) {
        Log("WriteMemoryBlock end");
        return {};
    }
    if (request.count != 10 || request.parameterBytes < 8)
        return Status(kStatusBadRequest);
    return WriteMemory(request, "WriteMemoryBlock ");
}

Reply Target::WriteMemory(const RequestMessage& request, const char* name) {
    uint32_t address = Le32(request.parameters);
    size_t length = Le16(request.parameters + 6);
    if (length > kMaxWrite || request.parameterBytes < 8 + length)
        return Status(kStatusBadRequest);
    Log(name + Hex(address) + " " + std::to_string(length));
    uint8_t* memory = MemoryAt(address, length);
    if (memory == nullptr)
        return Status(kStatusNoMemory);
    std::memcpy(memory, request.parameters + 8, length);
    return {};
}

Reply Target::OnFdxOpen(const RequestMessage& request) {
    std::string name, mode;
    size_t end = 0;
    if (!TextAt(request.bytes, kParametersAt, &name, &end) ||
        !TextAt(request.bytes, end, &mode, &end) ||
        request.count != name.size() + mode.size() + 4) {
        return Status(kStatusBadRequest);
    }
    Log("FdxOpen " + name + " " + mode);
    for (auto& channel : channels_) {
        if (channel.name == name && channel.mode == mode) {
            channel.handle = nextHandle_++;
            Reply reply;
            Put32(reply.data, channel.handle);
            return reply;
        }
    }
    return Status(kStatusNoChannel);
}

Reply Target::OnFdxClose(const RequestMessage& request) {
    Channel* channel = ChannelByHandle(Le32(request.parameters));
    if (channel == nullptr)
        return Status(kStatusNoChannel);
    Log("FdxClose " + channel->name);
    channel->handle = 0;
    return {};
}

Reply Target::OnFdxReceive(const RequestMessage& request) {
    const uint8_t width = request.parameters[4];
    if (width < 1 || width > 16)
        return Status(kStatusBadRequest);
    Channel* channel = ChannelByHandle(Le32(request.parameters));
    if (channel == nullptr || channel->mode != "r")
        return Status(kStatusNoChannel);
    if (channel->pending.empty())
        return {};
    Bytes& next = channel->pending.front();
    size_t take = std::min(next.size(), kFdxMaxTransfer);
    Reply reply;
    reply.data.assign(next.begin(), next.begin() + static_cast<long>(take));
    next.erase(next.begin(), next.begin() + static_cast<long>(take));
    if (next.empty())
        channel->pending.pop_front();
    Log("FdxReceive " + channel->name + " " + std::to_string(take));
    return reply;
}

Reply Target::OnFdxSend(const RequestMessage& request) {
    // The long form: the count byte is 0 and a 16-bit count follows the width.
    const uint8_t* p = request.parameters;
    if (request.count != 0 || request.parameterBytes < 8)
        return Status(kStatusBadRequest);
    uint8_t width = p[4];
    size_t length = static_cast<size_t>(Le16(p + 6));
    if (width < 1 || width > 16 || length < 11 || length - 10 > kFdxMaxTransfer ||
        request.parameterBytes < 8 + (length - 10)) {
        return Status(kStatusBadRequest);
    }
    size_t bytes = length - 10;
    Channel* channel = ChannelByHandle(Le32(p));
    if (channel == nullptr || channel->mode != "w")
        return Status(kStatusNoChannel);
    if (channel->busyAnswers > 0) {
        --channel->busyAnswers;
        Log("FdxSend " + channel->name + " busy");
        return Status(kStatusFdxBusy);
    }
    Bytes data(p + 8, p + 8 + bytes);
    channel->bytesWritten += bytes;
    Log("FdxSend " + channel->name + " " + std::to_string(bytes));
    if (!channel->echoTo.empty()) {
        for (auto& other : channels_) {
            if (other.name == channel->echoTo)
                other.pending.push_back(data);
        }
    }
    return {};
}

}  // namespace vantrel_sim
