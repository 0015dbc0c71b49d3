#pragma once
// Listening sockets for the driver's local command servers, with the failing step and the
// system's own error code, because users report those codes from the log. Unlike
// TcpSocket::Listen the port is not shared: a port that another program holds makes the
// bind fail, so that commands never go to a stranger.

#include <cstdint>
#include <optional>

#include "driver/platform/sockets.h"

namespace rhvtl {

enum class ListenStep { Create, Bind, Listen };

struct ListenFailure {
    ListenStep step;
    uint32_t code;  // WSAGetLastError() on Windows, errno elsewhere
};

// The system's code for a port that is already in use (10048 on Windows).
extern const uint32_t kAddressInUseCode;

// Creates, binds and listens; nothing on success, with *listener holding the socket.
std::optional<ListenFailure> ListenExclusive(TcpSocket* listener, uint32_t address, uint16_t port,
                                             int backlog);

}  // namespace rhvtl
