/*
 * Builds each Remote API request in one process-wide request buffer, sends it over the link and
 * matches the reply by message id and toggle before handing back its status. Begin writes the
 * header and advances the link's message id, the caller fills parameters from offset 9, and
 * Exchange pads, sends and waits in AwaitReply. AwaitReply leaves the accepted reply in a shared
 * reply buffer that ReplyData and ReplyDataLength read until the next exchange. Notification
 * handlers live in a six-slot table indexed by kind and in a list keyed by receiver name, and
 * DrainNotifications polls the link and dispatches to them.
 */
#include "driver/debugger/remote_api.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "driver/debugger/link.h"
#include "driver/debugger/message.h"
#include "driver/debugger/protocol.h"

namespace rhvtl {
namespace {

// How many replies AwaitReply looks at for one request before giving up with kApiNoReply; a
// start-over answer resets the count to 1.
constexpr int kReplyAttempts = 5;
// The short form of a command carries its count in one byte.
constexpr size_t kShortFormLimit = 256;
// ExecuteCommand refuses any command whose length plus 8 exceeds this, so 2040 characters is the
// longest it accepts.
constexpr size_t kMaxMessageLength = 2048;

// Where the arguments of a notification packet start.
constexpr size_t kNotificationArguments = 16;

// Shared by every request: Begin overwrites its header and Parameters points into it, so one
// exchange must finish before the next begins.
std::array<uint8_t, message::kRequestCapacity> requestBuffer;
// The last reply as received: flags at 0, status at 3, id at 4, data from 5.
std::array<uint8_t, kMaxReplyPayload> replyBuffer;
// Set only when AwaitReply accepts a reply; ReplyDataLength and ReadMessageLine derive their
// bounds from it.
int replyLength = 0;
// Holds the result of the most recent operation, read by LastApiError.
std::atomic<int> lastApiError{0};

// One bit per notification kind registered so far; each target-group registration request sends
// the whole mask, so it repeats the kinds registered before. ClearNotificationHandlers leaves it
// as it is.
uint8_t registrationMask = 0;
// Indexed by notification kind; an empty slot makes DrainNotifications skip notifications of that
// kind.
std::array<NotificationHandler, kNotificationKinds> handlers;
// A handler for kind 3 notifications, chosen when the notification's text equals name.
struct NamedHandler {
    std::string name;
    NotificationHandler handler;
};
// Searched in insertion order; RegisterNamedNotification replaces the handler of an existing name
// instead of adding a second entry.
std::vector<NamedHandler> namedHandlers;
// Keeps DrainNotifications from being entered again, for example from a handler it is calling.
std::atomic<bool> draining{false};

// Start of the parameter area of the request being built, at offset 9 of requestBuffer.
uint8_t* Parameters() {
    return requestBuffer.data() + message::kParameterOffset;
}

// A request without parameters: count 2 and end at offset 9, so Exchange sends exactly 9 bytes (4
// after the count offset, already even).
int SimpleRequest(uint8_t group, uint8_t code) {
    message::Begin(2, group, code);
    return message::Exchange(message::kParameterOffset);
}

// A request whose answer carries fixed result data: status, or -4 when the data are short.
int RequireData(int status, size_t needed) {
    if (status == 0 && message::ReplyDataLength() < needed) {
        message::SetLastApiError(kApiShortReply);
        return kApiShortReply;
    }
    return status;
}

// The clear bit only selects the clear code; only the low byte of flags goes into the request, so
// a clear sends flags 1, as the tests' trace shows.
int BreakpointRequest(uint32_t address, uint16_t flags) {
    uint8_t code = (flags & kBreakpointClear) != 0 ? kCodeClearBreakpoint : kCodeSetBreakpoint;
    message::Begin(10, kGroupTarget, code);
    uint8_t* p = Parameters();
    StoreLe32(p, address);
    p[4] = 1;
    p[5] = static_cast<uint8_t>(flags & 0xFF);
    StoreLe16(p + 6, 1);
    // The 8 parameter bytes end at offset 17, leaving 12 bytes from the count offset on, so no pad
    // byte is added.
    int status = message::Exchange(message::kParameterOffset + 8);
    // Status 90 is turned into the driver's 4176 and stored in LastApiError as well, so callers
    // never see the debugger's number for this case.
    if (status == kStatusBreakpointRefused) {
        status = kBreakpointRefusedReported;
        message::SetLastApiError(status);
    }
    return status;
}

// Reads a NUL-terminated text from offset without reading past length; with no NUL the text runs
// to length, and an offset at or beyond length gives an empty string.
std::string TextAt(const uint8_t* bytes, size_t offset, size_t length) {
    if (offset >= length)
        return {};
    const uint8_t* start = bytes + offset;
    const void* end = std::memchr(start, 0, length - offset);
    size_t size = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - start)
                                 : length - offset;
    return std::string(reinterpret_cast<const char*>(start), size);
}

// Reads the arguments of one notification; false when the packet is too short for its kind.
bool ParseArguments(int kind, const uint8_t* packet, size_t length, NotificationArguments* args) {
    const uint8_t* base = packet + kNotificationArguments;
    // Reads count little-endian words from offset 16, failing when the packet ends before the last
    // one; kind 4, for example, needs at least 16 + 24 = 40 bytes.
    auto words = [&](int count) {
        if (length < kNotificationArguments + 4 * static_cast<size_t>(count))
            return false;
        for (int i = 0; i < count; ++i)
            args->words[i] = LoadLe32(base + 4 * i);
        return true;
    };
    switch (kind) {
        case kNotificationFourWords:
            return words(4);
        // The code word sits at 16 and the text follows from offset 20.
        case kNotificationMessage:
            if (!words(1))
                return false;
            args->text = TextAt(packet, kNotificationArguments + 4, length);
            return true;
        case kNotificationWithoutArguments:
            return true;
        // No length check here: a packet ending at or before offset 16 yields an empty name, which
        // DrainNotifications still compares with the registered names.
        case kNotificationNamed:
            args->text = TextAt(packet, kNotificationArguments, length);
            return true;
        case kNotificationSixWords:
            return words(6);
        // Only the byte at 16 is required; the text starts at 20 and is empty when the packet is
        // shorter.
        case kNotificationByteAndText:
            if (length < kNotificationArguments + 1)
                return false;
            args->words[0] = base[0];
            args->text = TextAt(packet, kNotificationArguments + 4, length);
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace message {

// Bytes 0 to 8 are zeroed before the header goes in, so the five leading zero bytes never carry
// data from the previous request. The id is 8 bits and wraps, 255 + 1 giving 0; AwaitReply
// compares reply ids against this same value.
uint8_t* Begin(uint8_t count, uint8_t group, uint8_t code) {
    LinkState& link = CurrentLink();
    link.messageId = static_cast<uint8_t>(link.messageId + 1);
    std::fill_n(requestBuffer.begin(), kParameterOffset, 0);
    requestBuffer[kCountOffset] = count;
    requestBuffer[kGroupOffset] = group;
    requestBuffer[kCodeOffset] = code;
    requestBuffer[kIdOffset] = link.messageId;
    return requestBuffer.data();
}

// The bytes sent run from the buffer start, but the length counted from the count byte is rounded
// up to even with a zeroed pad byte: end 18 gives 13, rounded to 14, so 19 bytes go out and byte
// 18 is 0.
int Exchange(size_t end) {
    size_t messageLength = end - kCountOffset;
    messageLength += messageLength & 1;
    // Keeps the pad write inside the buffer when end already reaches its capacity.
    if (end < requestBuffer.size())
        requestBuffer[end] = 0;
    int length = static_cast<int>(kCountOffset + messageLength);
    if (LinkSendRequest(requestBuffer.data(), length) != length) {
        SetLastApiError(kApiNotSent);
        return kApiNotSent;
    }
    // A non-negative AwaitReply result is a length, not a status; the status is taken from byte 3
    // of the accepted reply.
    int result = AwaitReply();
    if (result < 0)
        return result;
    int status = replyBuffer[kReplyStatusOffset];
    SetLastApiError(status);
    return status;
}

// Zero when the reply holds no more than its 5 header bytes.
size_t ReplyDataLength() {
    return replyLength > static_cast<int>(kReplyDataOffset)
               ? static_cast<size_t>(replyLength) - kReplyDataOffset
               : 0;
}

const uint8_t* ReplyData() {
    return replyBuffer.data() + kReplyDataOffset;
}

void SetLastApiError(int error) {
    lastApiError = error;
}

}  // namespace message

int LastApiError() {
    return lastApiError;
}

// Reads replies until one carries the current message id and a toggle not already taken;
// link.replyToggle keeps the toggle of the last accepted reply from one request to the next.
int AwaitReply() {
    LinkState& link = CurrentLink();
    int attempts = 0;
    while (attempts < kReplyAttempts) {
        int length = LinkReceiveReply(replyBuffer.data(), replyBuffer.size());
        // A failed receive ends the wait at once, with no further attempts.
        if (length < 0) {
            message::SetLastApiError(kApiNoReply);
            return kApiNoReply;
        }
        ++attempts;
        // Without flags, status and id nothing ties this reply to a request.
        if (length < static_cast<int>(message::kReplyDataOffset)) {
            message::SetLastApiError(kApiShortReply);
            return kApiShortReply;
        }
        uint8_t flags = replyBuffer[message::kReplyFlagsOffset];
        if (replyBuffer[message::kReplyStatusOffset] == kStatusStartOver) {
            // The debugger is still working on the request and will answer it later.
            link.replyToggle = -1;
            // A toggle of -1 matches neither 0 nor 1, so the later reply is accepted whatever its
            // toggle bit; the count restarts at 1 and the request is not sent again.
            attempts = 1;
            continue;
        }
        // Replies to earlier ids are dropped but still count toward the five attempts.
        if (replyBuffer[message::kReplyIdOffset] != link.messageId)
            continue;
        int toggle = (flags & message::kReplyToggle) != 0 ? 1 : 0;
        // The toggle is compared only when bit 0x08 marks it valid; bit 0x10 holds its value.
        if ((flags & message::kReplyToggleValid) != 0 && toggle == link.replyToggle) {
            // A repetition of the reply we already took: ask for the current one.
            if (LinkSendRequest(nullptr, 0) != 0) {
                message::SetLastApiError(kApiNotSent);
                LinkSyncRetry();
            }
            continue;
        }
        link.replyToggle = toggle;
        replyLength = length;
        // replyLength keeps the full byte count; the caller gets one less.
        return length - 1;
    }
    message::SetLastApiError(kApiNoReply);
    return kApiNoReply;
}

// Both read what AwaitReply left behind, which the next exchange overwrites.
const uint8_t* LastReply() {
    return replyBuffer.data();
}
int LastReplyLength() {
    return replyLength;
}

int AttachClient() {
    return SimpleRequest(kGroupClient, kCodeAttach);
}
int Ping() {
    return SimpleRequest(kGroupSystem, kCodePing);
}
int Go() {
    return SimpleRequest(kGroupTarget, kCodeGo);
}
int Break() {
    return SimpleRequest(kGroupTarget, kCodeBreak);
}

// The state is the first data byte, written only on status 0 with at least one data byte present.
int ReadTargetState(int* state) {
    int status = RequireData(SimpleRequest(kGroupTarget, kCodeTargetState), 1);
    if (status == 0 && state != nullptr)
        *state = message::ReplyData()[0];
    return status;
}

// One parameter word of value 1, ending at offset 11: 6 bytes after the count offset, so 11 bytes
// are sent.
int PostDownloadRequest() {
    message::Begin(4, kGroupTarget, kCodePostDownload);
    StoreLe16(Parameters(), 1);
    return message::Exchange(message::kParameterOffset + 2);
}

// A null command is given length 2048 so it fails the size check like an overlong one. Up to 252
// characters the short form puts length + 3 in the count byte (252 gives 255); from 253 on the
// count byte is 0 and a little-endian word of length + 5 precedes the text. Both forms copy the
// terminating NUL.
int ExecuteCommand(const char* command) {
    size_t length = command != nullptr ? std::strlen(command) : kMaxMessageLength;
    if (length + 8 > kMaxMessageLength) {
        message::SetLastApiError(kApiArgumentOutOfRange);
        return kApiArgumentOutOfRange;
    }
    if (length + 3 < kShortFormLimit) {
        message::Begin(static_cast<uint8_t>(length + 3), kGroupCommand, kCodeExecute);
        std::memcpy(Parameters(), command, length + 1);
        return message::Exchange(message::kParameterOffset + length + 1);
    }
    message::Begin(0, kGroupCommand, kCodeExecute);
    StoreLe16(Parameters(), static_cast<uint16_t>(length + 5));
    std::memcpy(Parameters() + 2, command, length + 1);
    return message::Exchange(message::kParameterOffset + 2 + length + 1);
}

// Reports the first data byte, which the tests see as nonzero while a script runs and 0 once it
// ends.
int ReadScriptState(int* running) {
    int status = RequireData(SimpleRequest(kGroupCommand, kCodeScriptState), 1);
    if (status == 0 && running != nullptr)
        *running = message::ReplyData()[0];
    return status;
}

// Reads a little-endian word from the first four data bytes, after RequireData has made sure they
// arrived.
int ReadEvalResult(uint32_t* value) {
    int status = RequireData(SimpleRequest(kGroupTarget, kCodeEvalResult), 4);
    if (status == 0 && value != nullptr)
        *value = LoadLe32(message::ReplyData());
    return status;
}

int ReadProgramCounter(uint32_t* counter) {
    int status = RequireData(SimpleRequest(kGroupTarget, kCodeProgramCounter), 4);
    if (status == 0 && counter != nullptr)
        *counter = LoadLe32(message::ReplyData());
    return status;
}

// The mode is the first two data bytes; the text starts at byte 9 of the reply, just past the four
// data bytes required, and stops at its NUL or the reply's end.
int ReadMessageLine(uint16_t* mode, std::string* text) {
    int status = RequireData(SimpleRequest(kGroupMessageLine, kCodeReadMessageLine), 4);
    if (status != 0)
        return status;
    if (mode != nullptr)
        *mode = LoadLe16(message::ReplyData());
    if (text != nullptr)
        *text = TextAt(replyBuffer.data(), 9, static_cast<size_t>(replyLength));
    return status;
}

// A null name is refused; names of at most 252 characters keep the count, length + 3, within one
// byte. On success the 12 data bytes give address, size and third as little-endian words.
int LookupSymbol(const char* name, SymbolInfo* symbol) {
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (name == nullptr || length > kMaxSymbolNameLength) {
        message::SetLastApiError(kApiArgumentOutOfRange);
        return kApiArgumentOutOfRange;
    }
    message::Begin(static_cast<uint8_t>(length + 3), kGroupTarget, kCodeLookupSymbol);
    std::memcpy(Parameters(), name, length + 1);
    int status = RequireData(message::Exchange(message::kParameterOffset + length + 1), 12);
    if (status == 0 && symbol != nullptr) {
        const uint8_t* data = message::ReplyData();
        symbol->address = LoadLe32(data);
        symbol->size = LoadLe32(data + 4);
        symbol->third = LoadLe32(data + 8);
    }
    return status;
}

// Splits the query into requests of at most 1024 addresses, each starting at address + done: 1500
// flags become 1024 from the start and 476 from start + 1024. A failing later request returns its
// status with the earlier flags already written.
int ReadBreakpointFlags(uint32_t address, int count, uint16_t* flags) {
    if (count < 1 || flags == nullptr) {
        message::SetLastApiError(kApiArgumentOutOfRange);
        return kApiArgumentOutOfRange;
    }
    int done = 0;
    while (done < count) {
        int part = std::min(count - done, kMaxBreakpointFlagsPerRequest);
        message::Begin(10, kGroupTarget, kCodeBreakpointFlags);
        uint8_t* p = Parameters();
        StoreLe32(p, address + static_cast<uint32_t>(done));
        StoreLe16(p + 4, 1);
        StoreLe16(p + 6, static_cast<uint16_t>(part));
        int status = RequireData(message::Exchange(message::kParameterOffset + 8),
                                 2 * static_cast<size_t>(part));
        if (status != 0)
            return status;
        for (int i = 0; i < part; ++i)
            flags[done + i] = LoadLe16(message::ReplyData() + 2 * i);
        done += part;
    }
    return 0;
}

int SetBreakpointAt(uint32_t address, uint16_t flags) {
    return BreakpointRequest(address, flags);
}

int ClearBreakpointAt(uint32_t address) {
    return BreakpointRequest(address, kBreakpointProgram | kBreakpointClear);
}

// A zero length is allowed with null data and sends only the 8 parameter bytes; more than 2048
// bytes, or null data with a length, is refused before anything is sent.
int WriteMemory(uint32_t address, const uint8_t* data, size_t length) {
    if (length > kMaxWriteMemoryLength || (length > 0 && data == nullptr)) {
        message::SetLastApiError(kApiArgumentOutOfRange);
        return kApiArgumentOutOfRange;
    }
    message::Begin(10, kGroupTarget, kCodeWriteMemory);
    uint8_t* p = Parameters();
    StoreLe32(p, address);
    StoreLe16(p + 4, 1);
    StoreLe16(p + 6, static_cast<uint16_t>(length));
    if (length > 0)
        std::memcpy(p + 8, data, length);
    return message::Exchange(message::kParameterOffset + 8 + length);
}

// A zero length sends the block request without parameters. Longer data goes out in chunks of 2048
// at address + offset, stopping at the first nonzero status: 5000 bytes become 2048, 2048 and 904.
int WriteMemoryBlock(uint32_t address, const uint8_t* data, size_t length) {
    if (length == 0)
        return SimpleRequest(kGroupTarget, kCodeWriteMemoryBlock);
    if (data == nullptr) {
        message::SetLastApiError(kApiArgumentOutOfRange);
        return kApiArgumentOutOfRange;
    }
    for (size_t offset = 0; offset < length; offset += kMaxWriteMemoryLength) {
        size_t chunk = std::min(kMaxWriteMemoryLength, length - offset);
        message::Begin(10, kGroupTarget, kCodeWriteMemoryBlock);
        uint8_t* p = Parameters();
        StoreLe32(p, address + static_cast<uint32_t>(offset));
        StoreLe16(p + 4, 1);
        StoreLe16(p + 6, static_cast<uint16_t>(chunk));
        std::memcpy(p + 8, data + offset, chunk);
        int status = message::Exchange(message::kParameterOffset + 8 + chunk);
        if (status != 0)
            return status;
    }
    return 0;
}

// The mask bit and handler are stored before the request is sent and stay even when it fails. Kind
// 1 goes to the message-notification group carrying the kind itself; other kinds send the whole
// mask. Any nonzero result other than -2 is returned as -1, while LastApiError keeps the original
// value.
int RegisterNotification(int kind, NotificationHandler handler) {
    if (kind < 0 || kind >= kNotificationKinds) {
        message::SetLastApiError(kApiBadNotificationKind);
        return kApiBadNotificationKind;
    }
    registrationMask = static_cast<uint8_t>(registrationMask | 1u << kind);
    handlers[static_cast<size_t>(kind)] = std::move(handler);
    int status;
    if (kind == kNotificationMessage) {
        message::Begin(4, kGroupMessageNotification, kCodeMessageNotification);
        StoreLe16(Parameters(), static_cast<uint16_t>(kind));
    } else {
        message::Begin(4, kGroupTarget, kCodeRegisterNotification);
        Parameters()[0] = registrationMask;
        Parameters()[1] = 0;
    }
    status = message::Exchange(message::kParameterOffset + 2);
    if (status == kApiNotSent)
        return kApiNotSent;
    return status == 0 ? 0 : kApiNoReply;
}

// Only the local table changes; no request is sent.
void RegisterNamedNotification(const std::string& name, NotificationHandler handler) {
    for (auto& entry : namedHandlers) {
        if (entry.name == name) {
            entry.handler = std::move(handler);
            return;
        }
    }
    namedHandlers.push_back({name, std::move(handler)});
}

// The named handlers and the registration mask are left as they are.
void ClearNotificationHandlers() {
    for (auto& handler : handlers)
        handler = nullptr;
}

// Polling goes on while LinkPollNotification yields a kind or LinkNotificationQueued reports more
// waiting; packets of unknown kind or too short for their kind are dropped without counting.
int DrainNotifications() {
    if (draining.exchange(true))
        return 0;
    int delivered = 0;
    NotificationPacket packet;
    int length = 0;
    for (;;) {
        int kind = LinkPollNotification(packet, &length);
        if (kind < 0 && !LinkNotificationQueued())
            break;
        if (kind < 0 || kind >= kNotificationKinds)
            continue;
        NotificationArguments args;
        if (!ParseArguments(kind, packet.data(), static_cast<size_t>(length), &args))
            continue;
        // The first entry whose name equals the text receives the notification, and it is called
        // with empty arguments rather than the parsed text.
        if (kind == kNotificationNamed) {
            for (const auto& entry : namedHandlers) {
                if (entry.name == args.text && entry.handler) {
                    entry.handler(NotificationArguments{});
                    ++delivered;
                    break;
                }
            }
            continue;
        }
        const NotificationHandler& handler = handlers[static_cast<size_t>(kind)];
        if (!handler)
            continue;
        handler(args);
        ++delivered;
    }
    // Cleared only after the loop, so handlers that drain again get 0 instead of recursing.
    draining = false;
    return delivered;
}

}  // namespace rhvtl
