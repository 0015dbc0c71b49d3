#pragma once
// A client connection to a local peer, step by step, with the system's own error code of the
// step that failed, because users report those codes from the log. Used for Rhapsody's
// animation port, which the driver connects to as the animated application would, and for
// the send limit and the buffers of the driver's own servers' connections.

#include <chrono>
#include <cstdint>

#include "driver/platform/sockets.h"

namespace rhvtl {

// Creates a TCP stream socket into *socket; 0, or the system's code.
uint32_t CreateStreamSocket(TcpSocket* socket);

// Connects the created socket to the peer and waits for the outcome; 0, or the system's code.
// A send on the connection that cannot go on for sendTimeout fails rather than blocking on a
// peer that stopped reading.
uint32_t ConnectStreamSocket(TcpSocket& socket, Ipv4Endpoint peer,
                             std::chrono::milliseconds sendTimeout);

// A send on the connection that cannot go on for the limit fails rather than blocking on a
// peer that stopped reading; what went out before stays sent.
void SetStreamSendTimeout(TcpSocket& socket, std::chrono::milliseconds limit);

// How many bytes the system may hold for the connection on the way out (SO_SNDBUF) or on the
// way in (SO_RCVBUF); 0, or the system's code. A size set here stays as set, where the system
// would otherwise grow the buffer with the traffic, on loopback to megabytes. A receive size
// bounds the window offered to the peer only when set before ConnectStreamSocket.
uint32_t SetStreamSendBuffer(TcpSocket& socket, int bytes);
uint32_t SetStreamReceiveBuffer(TcpSocket& socket, int bytes);

// Closes the socket; 0, or the system's code of a failed close. The socket is closed in
// either case.
uint32_t CloseStreamSocket(TcpSocket& socket);

// Bytes received and waiting to be read, or -1 when the system cannot tell.
int PendingStreamBytes(const TcpSocket& socket);

}  // namespace rhvtl
