#pragma once
// The request message layout shared by the Remote API and FDX operations: five zero bytes,
// the parameter count, group, code and message id, then the parameters from offset 9.

#include <cstddef>
#include <cstdint>

namespace rhvtl::message {

inline constexpr size_t kCountOffset = 5;
inline constexpr size_t kGroupOffset = 6;
inline constexpr size_t kCodeOffset = 7;
inline constexpr size_t kIdOffset = 8;
inline constexpr size_t kParameterOffset = 9;

// Reply layout.
inline constexpr size_t kReplyFlagsOffset = 0;
inline constexpr size_t kReplyStatusOffset = 3;
inline constexpr size_t kReplyIdOffset = 4;
inline constexpr size_t kReplyDataOffset = 5;
inline constexpr uint8_t kReplyToggleValid = 0x08;
inline constexpr uint8_t kReplyToggle = 0x10;

// Room for the largest request the driver sends (an FDX send of 4096 bytes).
inline constexpr size_t kRequestCapacity = 4224;

// Starts a request in the process-wide buffer with a fresh message id and returns the
// buffer; the caller fills parameters from kParameterOffset.
uint8_t* Begin(uint8_t count, uint8_t group, uint8_t code);

// Sends the request, whose last byte ends before end, and waits for its reply. Returns the
// reply status, or -2 (not sent), -1 (no reply) or -4 (reply too short); LastApiError holds
// the same.
int Exchange(size_t end);

// Bytes of result data in the last reply, from kReplyDataOffset on.
size_t ReplyDataLength();
const uint8_t* ReplyData();

void SetLastApiError(int error);

}  // namespace rhvtl::message
