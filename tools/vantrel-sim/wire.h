#pragma once
// The debugger's side of the Remote API wire format, as vantrel-sim speaks it. The simulator
// keeps its own copy of every constant instead of borrowing the driver's, so that a wrong
// byte on one side shows up as a failing exchange rather than as two matching mistakes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel_sim {

using Bytes = std::vector<uint8_t>;

// Link packets, byte 0.
constexpr uint8_t kConnectRequest = 0x03;
constexpr uint8_t kConnectAccepted = 0x13;
constexpr uint8_t kConnectRefused = 0x53;
constexpr uint8_t kConnectRefusedWithReason = 0x23;
constexpr uint8_t kSyncRequest = 0x02;
constexpr uint8_t kSyncAnswer = 0x12;
constexpr uint8_t kSyncRepeat = 0x05;
constexpr uint8_t kSyncConfirmation = 0x22;
constexpr uint8_t kRequestFragment = 0x11;
constexpr uint8_t kReplyFragment = 0x01;
constexpr uint8_t kAcknowledgement = 0x07;
constexpr uint8_t kNotification = 0x06;
constexpr uint8_t kGoodbye = 0x04;
constexpr uint8_t kKeepAlive = '+';

// Byte 1 of a fragment.
constexpr uint8_t kLastFragment = 0;
constexpr uint8_t kMoreFragments = 1;
constexpr uint8_t kMoreAfterAcknowledgement = 2;

constexpr size_t kControlLength = 16;
constexpr size_t kFragmentHeader = 4;
constexpr size_t kMagicAt = 8;
constexpr uint8_t kMagic[8] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', 0};
constexpr size_t kNotificationMax = 1472;
constexpr size_t kNotificationArgumentsAt = 16;

// Request messages: five zero bytes, count, group, code, id, parameters.
constexpr size_t kCountAt = 5;
constexpr size_t kGroupAt = 6;
constexpr size_t kCodeAt = 7;
constexpr size_t kIdAt = 8;
constexpr size_t kParametersAt = 9;

// Reply messages: flags, two spare bytes, status, id, data.
constexpr uint8_t kFlagToggleValid = 0x08;
constexpr uint8_t kFlagToggle = 0x10;
constexpr size_t kReplyHeader = 5;

constexpr uint8_t kGroupSystem = 0x70;
constexpr uint8_t kGroupClient = 0x71;
constexpr uint8_t kGroupCommand = 0x72;
constexpr uint8_t kGroupTarget = 0x74;
constexpr uint8_t kGroupMessageLine = 0x76;
constexpr uint8_t kGroupMessageNotification = 0x78;

// Request codes within their groups.
constexpr uint8_t kCodePing = 0x00;              // system
constexpr uint8_t kCodeAttach = 0x01;            // client
constexpr uint8_t kCodeExecute = 0x02;           // command
constexpr uint8_t kCodeScriptState = 0x03;       // command
constexpr uint8_t kCodeMessageLine = 0x00;       // message line
constexpr uint8_t kCodeRegisterMessages = 0x00;  // message notification
constexpr uint8_t kCodeTargetState = 0x10;       // target, and the rest below
constexpr uint8_t kCodeRegisterNotification = 0x12;
constexpr uint8_t kCodeEvalResult = 0x14;
constexpr uint8_t kCodeProgramCounter = 0x22;
constexpr uint8_t kCodeReadMemory = 0x30;  // not used by the driver; tests read memory back
constexpr uint8_t kCodeWriteMemory = 0x31;
constexpr uint8_t kCodeWriteMemoryBlock = 0x32;
constexpr uint8_t kCodeBreakpointFlags = 0x40;
constexpr uint8_t kCodeSetBreakpoint = 0x41;
constexpr uint8_t kCodeClearBreakpoint = 0x42;
constexpr uint8_t kCodeGo = 0x51;
constexpr uint8_t kCodeBreak = 0x52;
constexpr uint8_t kCodePostDownload = 0x53;
constexpr uint8_t kCodeLookupSymbol = 0x62;
constexpr uint8_t kCodeFdxOpen = 0xA1;
constexpr uint8_t kCodeFdxReceive = 0xA2;
constexpr uint8_t kCodeFdxSend = 0xA5;
constexpr uint8_t kCodeFdxClose = 0xA6;

// The only breakpoint kind the driver sets and clears: a program breakpoint.
constexpr uint8_t kBreakpointProgram = 0x01;

// Notification kinds.
constexpr uint8_t kNotifyStopped = 0;
constexpr uint8_t kNotifyMessage = 1;

// Status bytes the simulated debugger answers with.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusFdxBusy = 0x01;
constexpr uint8_t kStatusBadRequest = 0x02;
constexpr uint8_t kStatusUnknownRequest = 0x03;
constexpr uint8_t kStatusCommandFailed = 0x20;
constexpr uint8_t kStatusSyntaxError = 0x21;
constexpr uint8_t kStatusUnknownSymbol = 0x2E;
constexpr uint8_t kStatusNoMemory = 0x30;
constexpr uint8_t kStatusNoChannel = 0x40;
constexpr uint8_t kStatusNoCodeAtAddress = 90;
constexpr uint8_t kStatusStartOver = 0xFE;

constexpr size_t kMaxReplyPayload = 16640;
constexpr size_t kFdxMaxTransfer = 4096;
constexpr uint32_t kMissing = 0xFFFFFFFF;

inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Sequence numbers are 16 bits wide and wrap; distances are taken modulo 65536.
inline uint16_t SeqAdd(uint16_t s, int d) {
    return static_cast<uint16_t>(s + d);
}
inline int SeqDistance(uint16_t from, uint16_t to) {
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

}  // namespace vantrel_sim
