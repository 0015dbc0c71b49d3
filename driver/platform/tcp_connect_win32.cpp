/*
 * Windows side of the same steps, on Winsock: each function makes one call on the SOCKET held by a
 * TcpSocket and returns WSAGetLastError() as the step's code, 0 meaning success. Unlike the POSIX
 * side, connect is made only once, the send limit is passed as a DWORD of milliseconds, and the
 * pending byte count is clamped to fit an int.
 */
#include "driver/platform/tcp_connect.h"

#include <winsock2.h>

namespace rhvtl {

namespace {

SOCKET Raw(const TcpSocket& socket) {
    return static_cast<SOCKET>(socket.Handle());
}

// This must be read right after the failing Winsock call, before another call on the same thread
// replaces the code.
uint32_t LastCode() {
    return static_cast<uint32_t>(WSAGetLastError());
}

}  // namespace

uint32_t CreateStreamSocket(TcpSocket* socket) {
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return LastCode();
    *socket = TcpSocket(static_cast<NativeSocket>(handle));
    return 0;
}

uint32_t ConnectStreamSocket(TcpSocket& socket, Ipv4Endpoint peer,
                             std::chrono::milliseconds sendTimeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port);
    address.sin_addr.s_addr = htonl(peer.address);
    if (connect(Raw(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return LastCode();
    // This is reached only after a successful connect, so a failed connect returns its code
    // without setting the send limit.
    SetStreamSendTimeout(socket, sendTimeout);
    return 0;
}

void SetStreamSendTimeout(TcpSocket& socket, std::chrono::milliseconds limit) {
    // SO_SNDTIMEO takes the milliseconds as a DWORD on Windows.
    DWORD timeout = static_cast<DWORD>(limit.count());
    setsockopt(Raw(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
}

uint32_t SetStreamSendBuffer(TcpSocket& socket, int bytes) {
    if (setsockopt(Raw(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof(bytes)) != 0)
        return LastCode();
    return 0;
}

uint32_t SetStreamReceiveBuffer(TcpSocket& socket, int bytes) {
    if (setsockopt(Raw(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof(bytes)) != 0)
        return LastCode();
    return 0;
}

uint32_t CloseStreamSocket(TcpSocket& socket) {
    if (!socket.IsOpen())
        return 0;
    // closesocket fails for a handle that is no socket (any more); that is asked first, so
    // that the owner stays the one that closes the handle, exactly once.
    int type = 0;
    int length = sizeof(type);
    // SO_TYPE is asked only to learn whether the handle is still a socket; the value in type is
    // not used.
    const uint32_t code =
        getsockopt(Raw(socket), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0
            ? 0
            : LastCode();
    socket.Close();
    return code;
}

int PendingStreamBytes(const TcpSocket& socket) {
    u_long pending = 0;
    if (ioctlsocket(Raw(socket), FIONREAD, &pending) != 0)
        return -1;
    // A u_long can hold more than an int, so a count above 0x7FFFFFFF, the largest int, is
    // reported as that value instead of turning negative.
    return pending > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(pending);
}

}  // namespace rhvtl
