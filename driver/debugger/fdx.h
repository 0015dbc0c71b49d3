#pragma once
// FDX channels: named byte pipes between the host and the program on the target, served by
// the debugger. Each call is one request-reply exchange, made under the session lock.

#include <cstddef>
#include <cstdint>

namespace rhvtl {

inline constexpr int kFdxMaxTransfer = 4096;
inline constexpr int kFdxMaxWidth = 16;

// Returns the channel handle chosen by the debugger, or -1.
int64_t FdxOpen(const char* name, const char* mode);
// Returns 0 when closed, -1 otherwise.
int FdxClose(uint32_t handle);
// Returns the number of elements received (0 when the channel is empty), or -1. Never waits
// for data. The buffer takes min(width * count, 4096) bytes.
int FdxReceive(uint32_t handle, uint8_t* buffer, int width, int count);
// Returns count when the debugger took the data, or -1. One request: a channel that cannot
// take the data now gives -1 with LastApiError kStatusFdxBusy, and offering it again is the
// caller's choice, made without holding the session lock in between (SendToTarget).
int FdxSend(uint32_t handle, const uint8_t* data, int width, int count);

}  // namespace rhvtl
