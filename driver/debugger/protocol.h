#pragma once
// The numbers of the VANTREL Remote API that requests, replies and notifications carry: the
// group and code of each request (bytes 6 and 7 of a request message), the status bytes and
// target states the driver acts on, and the kinds of the debugger's notifications (byte 1 of
// a notification packet). The debugger reads these bytes; every part of the driver names them
// from here.

#include <cstdint>

namespace rhvtl {

// Request groups.
inline constexpr uint8_t kGroupSystem = 0x70;
inline constexpr uint8_t kGroupClient = 0x71;
inline constexpr uint8_t kGroupCommand = 0x72;
inline constexpr uint8_t kGroupTarget = 0x74;
inline constexpr uint8_t kGroupMessageLine = 0x76;
inline constexpr uint8_t kGroupMessageNotification = 0x78;

// Codes within kGroupSystem, kGroupClient, kGroupMessageLine and kGroupMessageNotification.
inline constexpr uint8_t kCodePing = 0x00;
inline constexpr uint8_t kCodeAttach = 0x01;
inline constexpr uint8_t kCodeReadMessageLine = 0x00;
inline constexpr uint8_t kCodeMessageNotification = 0x00;

// Codes within kGroupCommand.
inline constexpr uint8_t kCodeExecute = 0x02;
inline constexpr uint8_t kCodeScriptState = 0x03;

// Codes within kGroupTarget.
inline constexpr uint8_t kCodeTargetState = 0x10;
inline constexpr uint8_t kCodeRegisterNotification = 0x12;
inline constexpr uint8_t kCodeEvalResult = 0x14;
inline constexpr uint8_t kCodeProgramCounter = 0x22;
inline constexpr uint8_t kCodeWriteMemory = 0x31;
inline constexpr uint8_t kCodeWriteMemoryBlock = 0x32;
inline constexpr uint8_t kCodeBreakpointFlags = 0x40;
inline constexpr uint8_t kCodeSetBreakpoint = 0x41;
inline constexpr uint8_t kCodeClearBreakpoint = 0x42;
inline constexpr uint8_t kCodeGo = 0x51;
inline constexpr uint8_t kCodeBreak = 0x52;
inline constexpr uint8_t kCodePostDownload = 0x53;
inline constexpr uint8_t kCodeLookupSymbol = 0x62;
inline constexpr uint8_t kCodeFdxOpen = 0xA1;
inline constexpr uint8_t kCodeFdxReceive = 0xA2;
inline constexpr uint8_t kCodeFdxSend = 0xA5;
inline constexpr uint8_t kCodeFdxClose = 0xA6;

// Status bytes of a reply that the driver does more with than pass on.
inline constexpr uint8_t kStatusDone = 0x00;
// An FDX send the channel cannot take now; the same data may be offered again.
inline constexpr uint8_t kStatusFdxBusy = 0x01;
// A breakpoint request at an address without code.
inline constexpr uint8_t kStatusBreakpointRefused = 90;
// The debugger is still working on the request and answers it later, unasked.
inline constexpr uint8_t kStatusStartOver = 0xFE;

// The state byte of a target state reply: 0, 1 and 2 are kinds of stopped.
inline constexpr int kTargetStateRunning = 3;

// Notification kinds, named by what each carries after its kind (from byte 16 of the packet).
inline constexpr int kNotificationFourWords = 0;
inline constexpr int kNotificationMessage = 1;  // a code and a text for Rhapsody
inline constexpr int kNotificationWithoutArguments = 2;
inline constexpr int kNotificationNamed = 3;  // the name of the receiver
inline constexpr int kNotificationSixWords = 4;
inline constexpr int kNotificationByteAndText = 5;
inline constexpr int kNotificationKinds = 6;

}  // namespace rhvtl
