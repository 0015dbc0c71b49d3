/*
 * Implements the same socket interface over Winsock. Every failure passes through MapWsaError, and
 * SocketLayer pairs each successful WSAStartup with one WSACleanup. Waits use select with a
 * timeval rebuilt from the time left to a steady-clock deadline. A connect waits for writability
 * while watching the exception set, so a refused handshake is reported. Receive and Peek share one
 * helper that waits and then calls recv.
 */
#include "driver/platform/sockets.h"

// Winsock 2 comes before everything that builds on it.
#include <winsock2.h>
// Then its extensions.
#include <mswsock.h>
#include <ws2tcpip.h>

namespace rhvtl {
namespace {

// Covers socket errors along with the codes that WSAStartup and getaddrinfo return directly.
// WSAEWOULDBLOCK counts as TimedOut because it means nothing was ready. Unlisted codes,
// WSAECONNREFUSED among them, become Other.
SocketError MapWsaError(int error) {
    switch (error) {
        case 0:
            return SocketError::None;
        case WSAEINTR:
            return SocketError::Interrupted;
        case WSAEMFILE:
            return SocketError::TooManySockets;
        case WSAEINPROGRESS:
            return SocketError::InProgress;
        case WSAEPROTOTYPE:
            return SocketError::WrongProtocol;
        case WSAEPROTONOSUPPORT:
            return SocketError::ProtocolNotSupported;
        case WSAESOCKTNOSUPPORT:
            return SocketError::SocketTypeNotSupported;
        case WSAEAFNOSUPPORT:
            return SocketError::FamilyNotSupported;
        case WSAENETDOWN:
            return SocketError::NetworkDown;
        case WSAENOBUFS:
        case WSA_NOT_ENOUGH_MEMORY:
            return SocketError::NoBuffers;
        case WSANOTINITIALISED:
            return SocketError::NotInitialised;
        case WSASYSNOTREADY:
            return SocketError::SystemNotReady;
        case WSAVERNOTSUPPORTED:
            return SocketError::VersionNotSupported;
        case WSAEPROCLIM:
            return SocketError::ProcessLimit;
        case WSAEFAULT:
            return SocketError::BadAddress;
        case WSAHOST_NOT_FOUND:
            return SocketError::HostNotFound;
        case WSATRY_AGAIN:
            return SocketError::TryAgain;
        case WSANO_RECOVERY:
            return SocketError::NoRecovery;
        case WSANO_DATA:
            return SocketError::NoData;
        case WSAETIMEDOUT:
        case WSAEWOULDBLOCK:
            return SocketError::TimedOut;
        default:
            return SocketError::Other;
    }
}

SocketError LastError() {
    return MapWsaError(WSAGetLastError());
}

// NativeSocket and SOCKET are both pointer-sized, so the cast keeps every value; kNoSocket (-1)
// becomes the all-ones INVALID_SOCKET.
SOCKET Raw(NativeSocket handle) {
    return static_cast<SOCKET>(handle);
}

sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// select() takes a timeval; a negative remainder becomes a poll.
SocketError WaitFor(NativeSocket handle, bool forWriting, std::chrono::microseconds timeout) {
    // The timeval is rebuilt from what remains on each pass. For example, 2500000 µs left gives 2
    // s and 500000 µs. Winsock ignores select's first argument, hence the 0, and the sets are
    // rebuilt on every pass because select overwrites them.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            left = std::chrono::microseconds(0);
        timeval wait{static_cast<long>(left.count() / 1000000),
                     static_cast<long>(left.count() % 1000000)};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(Raw(handle), &set);
        // When waiting to write, the exception set is also watched, because Winsock reports a
        // failed non-blocking connect there rather than in the write set.
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(Raw(handle), &failed);
        int ready = forWriting ? select(0, nullptr, &set, &failed, &wait)
                               : select(0, &set, nullptr, nullptr, &wait);
        if (ready > 0) {
            // SO_ERROR holds the connect's failure, such as WSAECONNREFUSED. If it reads as 0, the
            // failure is still reported, as Other.
            if (forWriting && FD_ISSET(Raw(handle), &failed)) {
                int pending = 0;
                int length = sizeof(pending);
                getsockopt(Raw(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                           &length);
                SocketError error = MapWsaError(pending);
                return error == SocketError::None ? SocketError::Other : error;
            }
            return SocketError::None;
        }
        if (ready == 0)
            return SocketError::TimedOut;
        // An interrupted wait loops again with the time left; any other failure returns.
        if (WSAGetLastError() != WSAEINTR)
            return LastError();
    }
}

// Winsock's option calls take a char pointer and an int length, hence the casts.
SocketError BufferSize(NativeSocket handle, int option, int* size) {
    int length = sizeof(*size);
    if (getsockopt(Raw(handle), SOL_SOCKET, option, reinterpret_cast<char*>(size), &length) != 0) {
        return LastError();
    }
    return SocketError::None;
}

SocketError SetBufferSize(NativeSocket handle, int option, int size) {
    if (setsockopt(Raw(handle), SOL_SOCKET, option, reinterpret_cast<const char*>(&size),
                   sizeof(size)) != 0) {
        return LastError();
    }
    return SocketError::None;
}

SocketError PortOf(NativeSocket handle, uint16_t* port) {
    sockaddr_in address{};
    int length = sizeof(address);
    if (getsockname(Raw(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return LastError();
    }
    *port = ntohs(address.sin_port);
    return SocketError::None;
}

// Resetting the handle through the reference makes repeated closes do nothing.
void CloseSocket(NativeSocket& handle) {
    if (handle != kNoSocket) {
        closesocket(Raw(handle));
        handle = kNoSocket;
    }
}

// Maps INVALID_SOCKET to kNoSocket, so that IsOpen stays false for a socket that was never
// created.
NativeSocket FromRaw(SOCKET socket) {
    return socket == INVALID_SOCKET ? kNoSocket : static_cast<NativeSocket>(socket);
}

}  // namespace

// On an owner that has already started, this returns None without a second WSAStartup. started_ is
// set only on success, so a refused start is never cleaned up.
SocketError SocketLayer::Start() {
    if (started_)
        return SocketError::None;
    WSADATA data;
    // Returns the error code itself; WSAGetLastError is not set by a failed start.
    SocketError error = MapWsaError(WSAStartup(MAKEWORD(1, 1), &data));
    started_ = error == SocketError::None;
    return error;
}

void SocketLayer::Release() {
    // The exchange clears the flag before WSACleanup runs, so a second Release or the destructor
    // does nothing, and KeepForTheProcess skips the cleanup by clearing the flag beforehand.
    if (std::exchange(started_, false))
        WSACleanup();
}

// Only the five refusals that Start can report have text; every other error, including None, gives
// null.
const char* SocketLayerRefusalText(SocketError error) {
    switch (error) {
        case SocketError::SystemNotReady:
            return "WSASYSNOTREADY: Indicates that the underlying network subsystem is not ready "
                   "for network communication.";
        case SocketError::VersionNotSupported:
            return "WSAVERNOTSUPPORTED: The version of Windows Sockets support requested is not "
                   "provided by this particular Windows Sockets implementation.";
        case SocketError::InProgress:
            return "WSAEINPROGRESS: A blocking Windows Sockets 1.1 operation is in progress.";
        case SocketError::ProcessLimit:
            return "WSAEPROCLIM: Limit on the number of tasks supported by the Windows Sockets "
                   "implementation has been reached.";
        case SocketError::BadAddress:
            return "WSAEFAULT: The lpWSAData is not a valid pointer.";
        default:
            return nullptr;
    }
}

// Asks only for IPv4 datagram entries, so the first address can be read as a sockaddr_in. The
// address is returned in host order.
SocketError ResolveIpv4Host(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // getaddrinfo answers with the WSA codes themselves (EAI_NONAME is WSAHOST_NOT_FOUND).
    int error = getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0)
        return MapWsaError(error);
    if (found == nullptr)
        return SocketError::NoData;
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return SocketError::None;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
}

// Replaces any socket held. Open reports success once the socket exists; the ioctl below only
// changes how later receives behave.
SocketError UdpSocket::Open() {
    Close();
    SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET)
        return LastError();
    handle_ = FromRaw(handle);
    // Without this an ICMP "port unreachable" for an earlier datagram makes the next
    // receive fail with WSAECONNRESET, which would end a wait for the debugger's answer.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(handle, SIO_UDP_CONNRESET, &reportReset, sizeof(reportReset), nullptr, 0, &returned,
             nullptr, nullptr);
    return SocketError::None;
}

void UdpSocket::Close() {
    CloseSocket(handle_);
}

SocketError UdpSocket::Bind(uint16_t port, uint32_t address) {
    sockaddr_in local = ToSockaddr({address, port});
    if (bind(Raw(handle_), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        return LastError();
    }
    return SocketError::None;
}

SocketError UdpSocket::LocalPort(uint16_t* port) const {
    return PortOf(handle_, port);
}

SocketError UdpSocket::ReceiveBufferSize(int* size) const {
    return BufferSize(handle_, SO_RCVBUF, size);
}
SocketError UdpSocket::SetReceiveBufferSize(int size) {
    return SetBufferSize(handle_, SO_RCVBUF, size);
}
SocketError UdpSocket::SendBufferSize(int* size) const {
    return BufferSize(handle_, SO_SNDBUF, size);
}
SocketError UdpSocket::SetSendBufferSize(int size) {
    return SetBufferSize(handle_, SO_SNDBUF, size);
}

// Winsock takes an int length. SOCKET_ERROR becomes -1, and a successful datagram send returns the
// full length.
int UdpSocket::SendTo(const void* data, size_t length, Ipv4Endpoint to) {
    sockaddr_in peer = ToSockaddr(to);
    int sent = sendto(Raw(handle_), static_cast<const char*>(data), static_cast<int>(length), 0,
                      reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
    return sent == SOCKET_ERROR ? -1 : sent;
}

// Sends the datagrams one at a time and stops at the first short or failed send. If the third one
// fails, for example, the result is 2.
int UdpSocket::SendBatch(const uint8_t* data, size_t stride, const size_t* lengths, int count,
                         Ipv4Endpoint to) {
    // Winsock has no call for several datagrams at once.
    for (int i = 0; i < count; ++i) {
        if (SendTo(data + static_cast<size_t>(i) * stride, lengths[i], to) !=
            static_cast<int>(lengths[i])) {
            return i;
        }
    }
    return count;
}

// Unlike the POSIX version, this always waits before reading; a zero timeout turns the wait into a
// poll.
ReceiveResult UdpSocket::ReceiveFrom(void* buffer, size_t capacity,
                                     std::chrono::microseconds timeout) {
    ReceiveResult result;
    if (handle_ == kNoSocket) {
        result.error = SocketError::Closed;
        return result;
    }
    result.error = WaitFor(handle_, false, timeout);
    if (result.error != SocketError::None)
        return result;
    sockaddr_in peer{};
    int peerLength = sizeof(peer);
    int received = recvfrom(Raw(handle_), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                            reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (received == SOCKET_ERROR) {
        // A datagram longer than the buffer arrives cut, as it does on other systems.
        if (WSAGetLastError() != WSAEMSGSIZE) {
            result.error = LastError();
            return result;
        }
        // With WSAEMSGSIZE the buffer holds the first capacity bytes and the rest is lost. For
        // example, an 8-byte datagram into a 4-byte buffer gives length 4.
        received = static_cast<int>(capacity);
    }
    result.length = received;
    result.from = FromSockaddr(peer);
    return result;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
}

void TcpSocket::Close() {
    CloseSocket(handle_);
}

// SD_BOTH stops both directions. handle_ stays set, so a later Close still releases the socket.
void TcpSocket::Shutdown() {
    if (handle_ != kNoSocket)
        shutdown(Raw(handle_), SD_BOTH);
}

// Replaces any socket held. A failed bind or listen reads the error first, then closes the new
// socket, so nothing is left open.
SocketError TcpSocket::Listen(uint32_t address, uint16_t port, int backlog) {
    Close();
    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return LastError();
    handle_ = FromRaw(handle);
    sockaddr_in local = ToSockaddr({address, port});
    if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        listen(handle, backlog) != 0) {
        SocketError error = LastError();
        Close();
        return error;
    }
    return SocketError::None;
}

SocketError TcpSocket::LocalPort(uint16_t* port) const {
    return PortOf(handle_, port);
}

// The listener becomes readable once a connection is queued, so the read wait comes before accept.
// The accepted socket replaces whatever accepted held.
SocketError TcpSocket::Accept(TcpSocket* accepted, std::chrono::microseconds timeout) {
    SocketError error = WaitFor(handle_, false, timeout);
    if (error != SocketError::None)
        return error;
    SOCKET handle = accept(Raw(handle_), nullptr, nullptr);
    if (handle == INVALID_SOCKET)
        return LastError();
    *accepted = TcpSocket(FromRaw(handle));
    return SocketError::None;
}

// FIONBIO makes connect return WSAEWOULDBLOCK at once, so that WaitFor can bound the handshake by
// the timeout. Any failure closes the socket. Blocking mode is restored once connected, so later
// sends block until the peer takes the data.
SocketError TcpSocket::Connect(Ipv4Endpoint to, std::chrono::microseconds timeout) {
    Close();
    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return LastError();
    handle_ = FromRaw(handle);
    u_long nonBlocking = 1;
    ioctlsocket(handle, FIONBIO, &nonBlocking);
    sockaddr_in peer = ToSockaddr(to);
    if (connect(handle, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            SocketError error = LastError();
            Close();
            return error;
        }
        SocketError error = WaitFor(handle_, true, timeout);
        if (error != SocketError::None) {
            Close();
            return error;
        }
    }
    nonBlocking = 0;
    ioctlsocket(handle, FIONBIO, &nonBlocking);
    return SocketError::None;
}

// Loops because a stream send may take fewer bytes than offered. A failure returns -1, with no
// count of what went out before it.
int TcpSocket::SendAll(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        int sent = send(Raw(handle_), bytes + done, static_cast<int>(length - done), 0);
        if (sent == SOCKET_ERROR)
            return -1;
        done += static_cast<size_t>(sent);
    }
    return static_cast<int>(done);
}

namespace {

// recv after a wait for data; flags 0 takes the bytes, MSG_PEEK leaves them waiting.
ReceiveResult ReceiveStream(NativeSocket handle, void* buffer, size_t capacity,
                            std::chrono::microseconds timeout, int flags) {
    // A zero return after readiness is the peer's orderly close, reported as length 0 with Closed.
    // A timeout or failure leaves length at -1.
    ReceiveResult result;
    result.error = WaitFor(handle, false, timeout);
    if (result.error != SocketError::None)
        return result;
    int received = recv(Raw(handle), static_cast<char*>(buffer), static_cast<int>(capacity), flags);
    if (received == SOCKET_ERROR) {
        result.error = LastError();
        return result;
    }
    result.length = received;
    if (received == 0)
        result.error = SocketError::Closed;
    return result;
}

}  // namespace

// Flags 0 takes the bytes off the stream, after a wait of at most timeout.
ReceiveResult TcpSocket::Receive(void* buffer, size_t capacity, std::chrono::microseconds timeout) {
    return ReceiveStream(handle_, buffer, capacity, timeout, 0);
}

ReceiveResult TcpSocket::Peek(void* buffer, size_t capacity) {
    // A zero wait: only what has arrived already is looked at.
    return ReceiveStream(handle_, buffer, capacity, std::chrono::microseconds(0), MSG_PEEK);
}

}  // namespace rhvtl
