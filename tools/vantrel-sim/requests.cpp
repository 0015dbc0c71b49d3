// The Remote API requests the simulated debugger answers: one handler per request, chosen by
// group and code, each answering one whole request message.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {
namespace {

// State bytes answered by OnTargetState.
constexpr uint8_t kStateStopped = 2;
constexpr uint8_t kStateRunning = 3;
// With one u16 per address, a flags reply holds at most 2048 bytes.
constexpr size_t kMaxBreakpointFlags = 1024;
// Largest data of one write request, in bytes.
constexpr size_t kMaxWrite = 2048;
// Largest data of one read request, in bytes.
constexpr size_t kMaxRead = 4096;
// A request with a text or data of its own: its handler checks the count byte and length.
constexpr int kCountVaries = -1;

// Answer carrying only a status byte.
Reply Status(uint8_t status) {
    return Reply{status, {}};
}

// A text parameter ends at its zero, which must lie inside the message.
bool TextAt(const Bytes& request, size_t at, std::string* text, size_t* end) {
    // Starting exactly at the end is allowed here, but it then fails below, since memchr over zero
    // bytes finds nothing.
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

// Answers one whole request. It advances simulated time to nowMs, checks the header and picks the
// route by group and code. Fixed-size requests are validated here, the handler parses the rest,
// and the animation ticks after each request that reaches a handler.
Reply Target::Handle(const Bytes& request, uint64_t nowMs) {
    struct Route {
        uint8_t group;
        uint8_t code;
        // The count byte covers the bytes from the code to the end of the fixed parameters,
        // which are all a request without text or data carries.
        int count;
        // The number of parameter bytes after kParametersAt that a fixed-size request carries.
        size_t fixedBytes;
        RequestHandler handle;
    };
    // A route marked kCountVaries leaves the count and length checks to its handler. For the rest,
    // e.g. the read request, count 10 with fixedBytes 8 means exactly eight parameter bytes after
    // the header.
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
        {kGroupTarget, kCodeReadMemory, 10, 8, &Target::OnReadMemory},
        {kGroupTarget, kCodeWriteMemory, kCountVaries, 0, &Target::OnWriteMemory},
        {kGroupTarget, kCodeWriteMemoryBlock, kCountVaries, 0, &Target::OnWriteMemoryBlock},
        {kGroupTarget, kCodeFdxOpen, kCountVaries, 0, &Target::OnFdxOpen},
        {kGroupTarget, kCodeFdxClose, 6, 4, &Target::OnFdxClose},
        {kGroupTarget, kCodeFdxReceive, 6, 6, &Target::OnFdxReceive},
        {kGroupTarget, kCodeFdxSend, kCountVaries, 0, &Target::OnFdxSend},
    };

    // Time moves before the request is examined, so even a rejected request advances simulated
    // time.
    Advance(nowMs);
    if (request.size() < kParametersAt) {
        Log("bad request: " + std::to_string(request.size()) + " bytes, shorter than a header");
        return Status(kStatusBadRequest);
    }
    // Fixed-size handlers read parameters without bounds checks, because Handle has already
    // matched the message length against fixedBytes.
    const RequestMessage message{request, request[kCountAt], request.data() + kParametersAt,
                                 request.size() - kParametersAt};
    // Every byte before the count must be zero.
    for (size_t at = 0; at < kCountAt; ++at) {
        if (!RequireByte(message, at, 0, "leading zero"))
            return Status(kStatusBadRequest);
    }
    for (const Route& route : kRequests) {
        if (route.group != request[kGroupAt] || route.code != request[kCodeAt])
            continue;
        // The first matching route wins. A wrong count byte or length rejects the request without
        // calling the handler.
        if (route.count != kCountVaries &&
            (!RequireByte(message, kCountAt, static_cast<uint8_t>(route.count), "count") ||
             !EndsAt(message, kParametersAt + route.fixedBytes))) {
            return Status(kStatusBadRequest);
        }
        Reply reply = (this->*route.handle)(message);
        // The animation moves on only after a request that reached a handler; rejected and unknown
        // requests skip it.
        TickAnimation();
        return reply;
    }
    // No route has this group and code.
    return Status(kStatusUnknownRequest);
}

bool Target::RequireByte(const RequestMessage& request, size_t at, uint8_t expected,
                         const char* field) {
    // The check also fails, and the log calls the byte missing, when the message ends before at.
    if (at < request.bytes.size() && request.bytes[at] == expected)
        return true;
    char line[128];
    if (at < request.bytes.size()) {
        std::snprintf(line, sizeof(line), "bad request: byte %zu (%s) is 0x%02X, must be 0x%02X",
                      at, field, request.bytes[at], expected);
    } else {
        std::snprintf(line, sizeof(line), "bad request: byte %zu (%s) is missing", at, field);
    }
    Log(line);
    return false;
}

bool Target::RequireU16One(const RequestMessage& request, size_t at) {
    // A little-endian u16 of value 1: byte 1, then byte 0.
    return RequireByte(request, at, 1, "u16 1") && RequireByte(request, at + 1, 0, "u16 1");
}

bool Target::EndsAt(const RequestMessage& request, size_t end) {
    // The message from the count byte on is padded to an even length with one zero.
    const bool padded = (end - kCountAt) % 2 != 0;
    const size_t expected = end + (padded ? 1 : 0);
    if (request.bytes.size() != expected) {
        Log("bad request: " + std::to_string(request.bytes.size()) + " bytes, the message needs " +
            std::to_string(expected));
        return false;
    }
    return !padded || RequireByte(request, end, 0, "padding");
}

Reply Target::OnPing(const RequestMessage&) {
    // Handle has already checked that there are no parameters, so the answer is empty.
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
    // Short form: the count byte covers the code, the byte after it, the text and its zero, so
    // "go" needs count 5.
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
    // The text's zero must end the message, apart from padding.
    if (!EndsAt(request, end))
        return Status(kStatusBadRequest);
    return Execute(text);
}

Reply Target::OnScriptState(const RequestMessage&) {
    Reply reply;
    // 1 while a script started by the do command is still running.
    reply.data.push_back(scriptRunning_ ? 1 : 0);
    return reply;
}

Reply Target::OnMessageLine(const RequestMessage&) {
    Reply reply;
    // Mode, a zero u16, then the line and its zero.
    Put16(reply.data, messageMode_);
    Put16(reply.data, 0);
    reply.data.insert(reply.data.end(), messageLine_.begin(), messageLine_.end());
    reply.data.push_back(0);
    return reply;
}

Reply Target::OnRegisterMessages(const RequestMessage& request) {
    // Any value turns message notifications on; the parameter is only logged.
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
    // As with the break command, a stopped target is left as it is.
    if (running_)
        Stop(pc_, kStopByBreak);
    return {};
}

Reply Target::OnPostDownload(const RequestMessage& request) {
    if (!RequireU16One(request, kParametersAt))
        return Status(kStatusBadRequest);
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
    if (!RequireByte(request, kParametersAt + 1, 0, "u8 0"))
        return Status(kStatusBadRequest);
    // Only the low byte of the u16 is the mask, and the high byte must be zero.
    mask_ = request.parameters[0];
    Log("RegisterNotification mask " + std::to_string(mask_));
    return {};
}

Reply Target::OnLookupSymbol(const RequestMessage& request) {
    std::string name;
    size_t end = 0;
    // The count is the name length plus 3, so "main" needs 7.
    if (!TextAt(request.bytes, kParametersAt, &name, &end) || request.count != name.size() + 3 ||
        !EndsAt(request, end)) {
        return Status(kStatusBadRequest);
    }
    Log("LookupSymbol " + name);
    const Symbol* symbol = FindSymbol(name);
    if (symbol == nullptr)
        return Status(kStatusUnknownSymbol);
    Reply reply;
    // The three fields go out as stored, so a value that the program file marked "-" is sent as
    // kMissing.
    Put32(reply.data, symbol->address);
    Put32(reply.data, symbol->size);
    Put32(reply.data, symbol->third);
    return reply;
}

Reply Target::OnBreakpointFlags(const RequestMessage& request) {
    if (!RequireU16One(request, kParametersAt + 4))
        return Status(kStatusBadRequest);
    uint32_t address = Le32(request.parameters);
    uint16_t addresses = Le16(request.parameters + 6);
    // Zero addresses, or more than kMaxBreakpointFlags, make a bad request.
    if (addresses == 0 || addresses > kMaxBreakpointFlags)
        return Status(kStatusBadRequest);
    Log("BreakpointFlags " + Hex(address) + " " + std::to_string(addresses));
    Reply reply;
    // One u16 per consecutive address: 1 where a breakpoint is set, 0 elsewhere. Three addresses
    // give 6 bytes.
    for (uint32_t i = 0; i < addresses; ++i)
        Put16(reply.data, breakpoints_.count(address + i) != 0 ? 1 : 0);
    return reply;
}

Reply Target::OnSetBreakpoint(const RequestMessage& request) {
    return BreakpointRequest(request, true);
}

Reply Target::OnClearBreakpoint(const RequestMessage& request) {
    return BreakpointRequest(request, false);
}

Reply Target::BreakpointRequest(const RequestMessage& request, bool set) {
    // Address, u8 1, the low byte of the flags (a program breakpoint, whether set or clear),
    // u16 1.
    if (!RequireByte(request, kParametersAt + 4, 1, "u8 1") ||
        !RequireByte(request, kParametersAt + 5, kBreakpointProgram, "breakpoint flags") ||
        !RequireU16One(request, kParametersAt + 6)) {
        return Status(kStatusBadRequest);
    }
    // Set and clear share the layout and the flags byte; only set decides the action.
    uint32_t address = Le32(request.parameters);
    Log(std::string(set ? "SetBreakpoint " : "ClearBreakpoint ") + Hex(address) + " flags " +
        std::to_string(request.parameters[5]));
    return SetBreakpoint(address, set);
}

// The same layout as a write without its data: address, u16 1, length.
Reply Target::OnReadMemory(const RequestMessage& request) {
    // Handle has checked that the eight parameter bytes are present, so these reads stay inside
    // the message. The u16 at +4 must be 1, and at most kMaxRead bytes can be asked for.
    uint32_t address = Le32(request.parameters);
    size_t length = Le16(request.parameters + 6);
    if (!RequireU16One(request, kParametersAt + 4) || length > kMaxRead)
        return Status(kStatusBadRequest);
    Log("ReadMemory " + Hex(address) + " " + std::to_string(length));
    const uint8_t* memory = MemoryAt(address, length);
    // A null from MemoryAt answers kStatusNoMemory, and nothing is read.
    if (memory == nullptr)
        return Status(kStatusNoMemory);
    Reply reply;
    reply.data.assign(memory, memory + length);
    return reply;
}

Reply Target::OnWriteMemory(const RequestMessage& request) {
    // Count 10 covers only the fixed part, and WriteMemory checks the data length against the
    // message size. Requiring eight parameter bytes lets it read the length before that check.
    if (!RequireByte(request, kCountAt, 10, "count") || request.parameterBytes < 8)
        return Status(kStatusBadRequest);
    return WriteMemory(request, "WriteMemory ");
}

Reply Target::OnWriteMemoryBlock(const RequestMessage& request) {
    // The bare request ends a block write.
    if (request.count == 2) {
        if (!EndsAt(request, kParametersAt))
            return Status(kStatusBadRequest);
        Log("WriteMemoryBlock end");
        return {};
    }
    if (!RequireByte(request, kCountAt, 10, "count") || request.parameterBytes < 8)
        return Status(kStatusBadRequest);
    return WriteMemory(request, "WriteMemoryBlock ");
}

Reply Target::WriteMemory(const RequestMessage& request, const char* name) {
    uint32_t address = Le32(request.parameters);
    size_t length = Le16(request.parameters + 6);
    if (!RequireU16One(request, kParametersAt + 4) || length > kMaxWrite ||
        !EndsAt(request, kParametersAt + 8 + length)) {
        return Status(kStatusBadRequest);
    }
    Log(name + Hex(address) + " " + std::to_string(length));
    uint8_t* memory = MemoryAt(address, length);
    if (memory == nullptr)
        return Status(kStatusNoMemory);
    // The data start at parameters + 8, after the address, the u16 1 and the length.
    std::memcpy(memory, request.parameters + 8, length);
    return {};
}

Reply Target::OnFdxOpen(const RequestMessage& request) {
    std::string name, mode;
    size_t end = 0;
    // Two texts back to back, the name then the mode, each ending in its zero.
    if (!TextAt(request.bytes, kParametersAt, &name, &end) ||
        !TextAt(request.bytes, end, &mode, &end) ||
        request.count != name.size() + mode.size() + 4 || !EndsAt(request, end)) {
        return Status(kStatusBadRequest);
    }
    Log("FdxOpen " + name + " " + mode);
    // The program starts over with a new run: its animation framework asks again.
    if (animation_ && name == animation_->script().toHost)
        animation_->Reset();
    for (auto& channel : channels_) {
        // Name and mode must both match. The first such channel gets a fresh handle, so opening it
        // again replaces its earlier handle.
        if (channel.name == name && channel.mode == mode) {
            channel.handle = nextHandle_++;
            Reply reply;
            Put32(reply.data, channel.handle);
            return reply;
        }
    }
    // Unknown name, or a known name with the other mode.
    return Status(kStatusNoChannel);
}

Reply Target::OnFdxClose(const RequestMessage& request) {
    Channel* channel = ChannelByHandle(Le32(request.parameters));
    if (channel == nullptr)
        return Status(kStatusNoChannel);
    Log("FdxClose " + channel->name);
    // Only the handle is cleared; pending data and byte counts stay.
    channel->handle = 0;
    return {};
}

Reply Target::OnFdxReceive(const RequestMessage& request) {
    // The element width must lie between 1 and 16.
    const uint8_t width = request.parameters[4];
    if (width < 1 || width > 16 || !RequireByte(request, kParametersAt + 5, 0, "u8 0"))
        return Status(kStatusBadRequest);
    Channel* channel = ChannelByHandle(Le32(request.parameters));
    if (channel == nullptr || channel->mode != "r")
        return Status(kStatusNoChannel);
    if (channel->pending.empty())
        return {};
    Bytes& next = channel->pending.front();
    // Each reply carries at most kFdxMaxTransfer bytes. The rest stays at the front for the next
    // receive, so pending entries are never merged.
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
    // Only the long form is accepted.
    if (request.count != 0 || request.parameterBytes < 8)
        return Status(kStatusBadRequest);
    uint8_t width = p[4];
    size_t length = static_cast<size_t>(Le16(p + 6));
    // The 16-bit count covers code, id, handle, width, the zero, itself and the elements.
    if (width < 1 || width > 16 || length < 11 || length - 10 > kFdxMaxTransfer ||
        (length - 10) % width != 0 || !RequireByte(request, kParametersAt + 5, 0, "u8 0") ||
        !EndsAt(request, kParametersAt + 8 + (length - 10))) {
        return Status(kStatusBadRequest);
    }
    size_t bytes = length - 10;
    Channel* channel = ChannelByHandle(Le32(p));
    if (channel == nullptr || channel->mode != "w")
        return Status(kStatusNoChannel);
    // Each busy answer uses up one of busyAnswers and discards the data. Once they are used up,
    // writes are accepted.
    if (channel->busyAnswers > 0) {
        --channel->busyAnswers;
        Log("FdxSend " + channel->name + " busy");
        return Status(kStatusFdxBusy);
    }
    Bytes data(p + 8, p + 8 + bytes);
    // The bytes are counted before they go to the animation and the echo channels.
    channel->bytesWritten += bytes;
    Log("FdxSend " + channel->name + " " + std::to_string(bytes));
    if (animation_ && channel->name == animation_->script().fromHost)
        animation_->FromHost(data, nowMs_);
    if (!channel->echoTo.empty()) {
        // Every channel with the echo name queues a copy, whatever its mode.
        for (auto& other : channels_) {
            if (other.name == channel->echoTo)
                other.pending.push_back(data);
        }
    }
    return {};
}

}  // namespace vantrel_sim
