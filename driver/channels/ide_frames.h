#pragma once
// The frames of the IDE channel between Rhapsody's IDE interface DLL and the driver, as both
// ends write and read them. A request carries its code in decimal digits in the first three
// bytes, padded with zero bytes; the download request's application path follows, ended by a
// zero byte. The driver answers each request but "nothing" with one reply of the same form.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rhvtl::ide {

inline constexpr int kRequestNothing = 0;
inline constexpr int kRequestConnect = 7;
inline constexpr int kRequestDisconnect = 8;
inline constexpr int kRequestDownload = 9;
inline constexpr int kRequestClose = 10;
inline constexpr int kRequestRun = 11;
inline constexpr int kRequestBreak = 12;
inline constexpr int kRequestExit = 13;
inline constexpr int kRequestStatus = 14;
inline constexpr int kRequestGo = 15;

inline constexpr size_t kCodeWidth = 3;
inline constexpr size_t kPayloadAt = 3;

// What the driver receives in one go; a longer frame cannot be honoured.
inline constexpr size_t kFrameCapacity = 1024;

// The reply codes, and the replies as they stand on the wire.
inline constexpr int kReplyAcknowledge = 16;
inline constexpr int kReplyError = 17;
inline constexpr std::array<uint8_t, 3> kAcknowledge = {'1', '6', 0};
inline constexpr std::array<uint8_t, 3> kError = {'1', '7', 0};
// The status reply is the acknowledgement followed by this many bytes of status word, least
// significant first.
inline constexpr size_t kStatusWordLength = 4;

// Bits of the status word.
inline constexpr uint32_t kStatusConnected = 1;
inline constexpr uint32_t kStatusDownloaded = 2;
inline constexpr uint32_t kStatusRunning = 4;
inline constexpr uint32_t kStatusStopped = 8;

}  // namespace rhvtl::ide
