/*
 * POSIX side of the client connection steps: each function makes one system call on the descriptor
 * held by a TcpSocket and returns errno as the step's code, 0 meaning success. A socket is
 * created, may be given buffer sizes, is connected (which also sets its send limit), can be asked
 * for pending bytes, and is closed through CloseStreamSocket, which leaves the closing itself to
 * the TcpSocket.
 */
#include "driver/platform/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace rhvtl {

namespace {

int Raw(const TcpSocket& socket) {
    return static_cast<int>(socket.Handle());
}

}  // namespace

uint32_t CreateStreamSocket(TcpSocket* socket) {
    // SOCK_CLOEXEC keeps the descriptor out of programs that this process starts.
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return static_cast<uint32_t>(errno);
    *socket = TcpSocket(static_cast<NativeSocket>(handle));
    return 0;
}

uint32_t ConnectStreamSocket(TcpSocket& socket, Ipv4Endpoint peer,
                             std::chrono::milliseconds sendTimeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port);
    address.sin_addr.s_addr = htonl(peer.address);
    int result;
    // A signal that interrupts connect does not count as the step failing; the call is made again,
    // and only some other errno is returned.
    do {
        result = connect(Raw(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return static_cast<uint32_t>(errno);
    SetStreamSendTimeout(socket, sendTimeout);
    return 0;
}

void SetStreamSendTimeout(TcpSocket& socket, std::chrono::milliseconds limit) {
    // Milliseconds are split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
    timeval timeout{static_cast<time_t>(limit.count() / 1000),
                    static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(Raw(socket), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

uint32_t SetStreamSendBuffer(TcpSocket& socket, int bytes) {
    if (setsockopt(Raw(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0)
        return static_cast<uint32_t>(errno);
    return 0;
}

uint32_t SetStreamReceiveBuffer(TcpSocket& socket, int bytes) {
    if (setsockopt(Raw(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
        return static_cast<uint32_t>(errno);
    return 0;
}

uint32_t CloseStreamSocket(TcpSocket& socket) {
    if (!socket.IsOpen())
        return 0;
    // close fails for a descriptor that is no longer open; that is asked first, so that the
    // owner stays the one that closes the descriptor, exactly once.
    const uint32_t code = fcntl(Raw(socket), F_GETFD) == -1 ? static_cast<uint32_t>(errno) : 0;
    socket.Close();
    return code;
}

int PendingStreamBytes(const TcpSocket& socket) {
    int pending = 0;
    // FIONREAD writes the count into pending; if the ioctl fails, the answer is -1 instead.
    if (ioctl(Raw(socket), FIONREAD, &pending) != 0)
        return -1;
    return pending;
}

}  // namespace rhvtl
