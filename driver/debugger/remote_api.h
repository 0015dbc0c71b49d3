#pragma once
// The Remote API operations the driver uses, as request messages over the link layer. Each
// operation sends one request, waits for its reply and returns the debugger's status byte
// (0 = success) or a negative code; the same value is kept in LastApiError.
//
// Buffers, message id, reply toggle and last error are process-wide and unguarded: callers
// hold the session lock for the whole exchange.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/debugger/protocol.h"

namespace rhvtl {

// Negative results of the operations.
inline constexpr int kApiNoReply = -1;
inline constexpr int kApiNotSent = -2;
inline constexpr int kApiArgumentOutOfRange = -3;
inline constexpr int kApiShortReply = -4;
inline constexpr int kApiBadNotificationKind = -5;

// The debugger's "no breakpoint possible here" answer, reported in the driver's own number.
inline constexpr int kBreakpointRefusedReported = 4176;

// Flags of SetBreakpointAt: a program breakpoint, and the bit that removes it instead.
inline constexpr uint16_t kBreakpointProgram = 0x0001;
inline constexpr uint16_t kBreakpointClear = 0x0100;

inline constexpr size_t kMaxCommandLength = 2040;
inline constexpr size_t kMaxSymbolNameLength = 252;
inline constexpr size_t kMaxWriteMemoryLength = 2048;
inline constexpr int kMaxBreakpointFlagsPerRequest = 1024;

// The value LookupSymbol reports for a missing address, size or third word.
inline constexpr uint32_t kMissingSymbolValue = 0xFFFFFFFF;

int LastApiError();

// Waits for the reply to the request just sent (up to 5 replies looked at, 0xFE answers
// starting the count over). Returns the reply payload length minus 1, or -1.
int AwaitReply();
// The payload of the last accepted reply.
const uint8_t* LastReply();
int LastReplyLength();

int AttachClient();
int Ping();
int ReadTargetState(int* state);
int Go();
int Break();
int PostDownloadRequest();
int ExecuteCommand(const char* command);
int ReadScriptState(int* running);
int ReadEvalResult(uint32_t* value);
int ReadProgramCounter(uint32_t* counter);
int ReadMessageLine(uint16_t* mode, std::string* text);

struct SymbolInfo {
    uint32_t address = kMissingSymbolValue;
    uint32_t size = kMissingSymbolValue;
    uint32_t third = kMissingSymbolValue;
};
int LookupSymbol(const char* name, SymbolInfo* symbol);

// One u16 per address from address on; bit 0 set = a program breakpoint is there.
int ReadBreakpointFlags(uint32_t address, int count, uint16_t* flags);
// flags: kBreakpointProgram to set, kBreakpointProgram | kBreakpointClear to clear.
int SetBreakpointAt(uint32_t address, uint16_t flags = kBreakpointProgram);
int ClearBreakpointAt(uint32_t address);

int WriteMemory(uint32_t address, const uint8_t* data, size_t length);
int WriteMemoryBlock(uint32_t address, const uint8_t* data, size_t length);

// The arguments a notification carries, after its kind.
struct NotificationArguments {
    uint32_t words[6] = {};  // kind 0: four words; 1: the code; 4: six words; 5: the byte
    std::string text;        // kinds 1 and 5
};
using NotificationHandler = std::function<void(const NotificationArguments&)>;

int RegisterNotification(int kind, NotificationHandler handler);
// Kind 3 notifications name their receiver; the handler is called when the text matches.
void RegisterNamedNotification(const std::string& name, NotificationHandler handler);
// Empties the six handler slots (the registration mask stays).
void ClearNotificationHandlers();
// Hands every waiting notification to the handler of its kind. Returns how many were
// delivered. A call made while draining already runs returns 0 at once.
int DrainNotifications();

}  // namespace rhvtl
