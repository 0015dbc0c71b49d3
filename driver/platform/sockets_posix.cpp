/*
 * Implements the socket interface with POSIX calls. Every failure passes through MapErrno or
 * MapResolverError, so callers only ever see a SocketError. ToSockaddr converts endpoints to
 * network order and FromSockaddr converts them back. All waits go through WaitFor, which polls
 * against a fixed steady-clock deadline. The socket layer needs no start on this system, so
 * SocketLayer only tracks a flag. Sends and reads retry when EINTR interrupts them, and Connect
 * keeps its socket non-blocking only for the length of the handshake.
 */
#include "driver/platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstring>

namespace rhvtl {
namespace {

// Folds errno values into SocketError. EMFILE (the per-process limit) and ENFILE (the system-wide
// limit) both count as too many sockets. EAGAIN counts as TimedOut, because a non-blocking call
// that finds nothing ready marks the end of a wait. Any value not listed becomes Other.
SocketError MapErrno(int error) {
    switch (error) {
        case 0:
            return SocketError::None;
        case EINTR:
            return SocketError::Interrupted;
        case EMFILE:
        case ENFILE:
            return SocketError::TooManySockets;
        case EINPROGRESS:
            return SocketError::InProgress;
        case EPROTOTYPE:
            return SocketError::WrongProtocol;
        case EPROTONOSUPPORT:
            return SocketError::ProtocolNotSupported;
        case ESOCKTNOSUPPORT:
            return SocketError::SocketTypeNotSupported;
        case EAFNOSUPPORT:
            return SocketError::FamilyNotSupported;
        case ENETDOWN:
            return SocketError::NetworkDown;
        case ENOBUFS:
        case ENOMEM:
            return SocketError::NoBuffers;
        case ETIMEDOUT:
        case EAGAIN:
            return SocketError::TimedOut;
        default:
            return SocketError::Other;
    }
}

// Must run straight after the failing call, before any later call can overwrite errno.
SocketError LastError() {
    return MapErrno(errno);
}

// Maps getaddrinfo's EAI_ codes, which are numbered apart from errno. EAI_SYSTEM means the real
// cause sits in errno, so it goes through LastError. EAI_NODATA and EAI_ADDRFAMILY exist only on
// some systems, hence the guards, and both become NoData.
SocketError MapResolverError(int error) {
    switch (error) {
        case 0:
            return SocketError::None;
        case EAI_NONAME:
            return SocketError::HostNotFound;
        case EAI_AGAIN:
            return SocketError::TryAgain;
        case EAI_FAIL:
            return SocketError::NoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return SocketError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return SocketError::NoData;
#endif
        case EAI_MEMORY:
            return SocketError::NoBuffers;
        case EAI_SYSTEM:
            return LastError();
        default:
            return SocketError::Other;
    }
}

// Converts from host order to network order. For example, port 5000 (0x1388) is stored as the
// bytes 0x13 0x88 whatever the machine's byte order. The zeroed struct leaves sin_zero clear.
sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

// The inverse of ToSockaddr: both the address and the port come back in host order.
Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Converts microseconds to poll's milliseconds, rounding up. For example, 1 µs becomes 1 ms, 1500
// µs becomes 2 ms and 0 stays 0. Results above INT_MAX are clamped, because poll takes an int.
int TimeoutMilliseconds(std::chrono::microseconds timeout) {
    // Round up so that a short wait is not turned into a poll.
    auto ms = (timeout.count() + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Waits until the socket is readable (or writable). Retries an interrupted wait with the
// time that is left.
SocketError WaitFor(NativeSocket handle, short events, std::chrono::microseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The pollfd is rebuilt on each pass because poll writes revents. Any readiness returns
        // None, so an error or hang-up condition on the socket also ends the wait, and the call
        // that follows reports it.
        pollfd descriptor{static_cast<int>(handle), events, 0};
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // Needed because a negative remainder would reach poll as a negative timeout. For example,
        // -2000 µs rounds to -1 ms, which poll takes as "wait forever".
        if (left.count() < 0)
            left = std::chrono::microseconds(0);
        int ready = poll(&descriptor, 1, TimeoutMilliseconds(left));
        if (ready > 0)
            return SocketError::None;
        if (ready == 0)
            return SocketError::TimedOut;
        // Any failure other than an interrupted wait ends the loop with its mapped error.
        if (errno != EINTR)
            return LastError();
    }
}

// Reads an int option at SOL_SOCKET level into size. It serves SO_RCVBUF and SO_SNDBUF.
SocketError BufferSize(NativeSocket handle, int option, int* size) {
    socklen_t length = sizeof(*size);
    if (getsockopt(static_cast<int>(handle), SOL_SOCKET, option, size, &length) != 0) {
        return LastError();
    }
    return SocketError::None;
}

// The system may store a different size than the one asked for; Linux, for instance, doubles the
// request. A later read can therefore report more than was set.
SocketError SetBufferSize(NativeSocket handle, int option, int size) {
    if (setsockopt(static_cast<int>(handle), SOL_SOCKET, option, &size, sizeof(size)) != 0) {
        return LastError();
    }
    return SocketError::None;
}

// Reads the bound local address. This is how a caller learns which port the system picked after a
// bind or listen on port 0.
SocketError PortOf(NativeSocket handle, uint16_t* port) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&address), &length) !=
        0) {
        return LastError();
    }
    *port = ntohs(address.sin_port);
    return SocketError::None;
}

// Resets the handle to kNoSocket through the reference. A second Close, or the destructor after a
// Close, then does nothing, and a descriptor number the system may have reused is never closed
// twice.
void CloseSocket(NativeSocket& handle) {
    if (handle != kNoSocket) {
        close(static_cast<int>(handle));
        handle = kNoSocket;
    }
}

}  // namespace

// POSIX sockets need no start, so this cannot fail. The flag exists only for started() and for
// moves.
SocketError SocketLayer::Start() {
    started_ = true;
    return SocketError::None;
}

void SocketLayer::Release() {
    started_ = false;
}

// The start above never fails here.
const char* SocketLayerRefusalText(SocketError) {
    return nullptr;
}

// Asks only for IPv4 datagram entries, so each entry's address is a sockaddr_in and the cast below
// holds. Only the first entry is read, and its address is returned in host order.
SocketError ResolveIpv4Host(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0)
        return MapResolverError(error);
    // A success that returned no list is reported as NoData rather than dereferenced.
    if (found == nullptr)
        return SocketError::NoData;
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return SocketError::None;
}

// Closes the held socket before taking the other's handle, and leaves the other empty so its
// destructor does nothing. Self-assignment is skipped, because it would close the handle and then
// keep it.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
}

// Reopening closes any earlier socket first. SOCK_CLOEXEC keeps the descriptor out of programs
// started with exec.
SocketError UdpSocket::Open() {
    Close();
    int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0)
        return LastError();
    handle_ = handle;
    return SocketError::None;
}

void UdpSocket::Close() {
    CloseSocket(handle_);
}

// Address 0 is INADDR_ANY and port 0 lets the system choose; LocalPort then tells which port it
// chose.
SocketError UdpSocket::Bind(uint16_t port, uint32_t address) {
    sockaddr_in local = ToSockaddr({address, port});
    if (bind(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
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

// Retries only an interrupted send. A datagram either goes out whole or fails, so callers compare
// the result with length.
int UdpSocket::SendTo(const void* data, size_t length, Ipv4Endpoint to) {
    sockaddr_in peer = ToSockaddr(to);
    ssize_t sent;
    do {
        sent = sendto(static_cast<int>(handle_), data, length, 0,
                      reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

// Sends at most 16 datagrams per sendmmsg call, all to the same peer, each with its own iovec at
// data + i * stride. For example, with count 20 and stride 1500, the first call sends datagrams 0
// to 15 (the last at offset 22500) and the second sends 16 to 19, starting at offset 24000.
int UdpSocket::SendBatch(const uint8_t* data, size_t stride, const size_t* lengths, int count,
                         Ipv4Endpoint to) {
    constexpr int kBatch = 16;
    sockaddr_in peer = ToSockaddr(to);
    int done = 0;
    while (done < count) {
        // Zeroed so that the unused header fields, such as control data and flags, are empty. All
        // messages share the one peer address, which sendmmsg only reads.
        mmsghdr messages[kBatch] = {};
        iovec parts[kBatch];
        int batch = std::min(count - done, kBatch);
        for (int i = 0; i < batch; ++i) {
            parts[i].iov_base = const_cast<uint8_t*>(data + static_cast<size_t>(done + i) * stride);
            parts[i].iov_len = lengths[done + i];
            messages[i].msg_hdr.msg_name = &peer;
            messages[i].msg_hdr.msg_namelen = sizeof(peer);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // sendmmsg returns how many messages went out, which may be fewer than batch, and stores
        // each message's byte count in msg_len.
        int sent = sendmmsg(static_cast<int>(handle_), messages, static_cast<unsigned>(batch), 0);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return done;
        }
        // A datagram that went out short stops the count there, so the result covers only the
        // leading whole datagrams.
        for (int i = 0; i < sent; ++i) {
            if (messages[i].msg_len != lengths[done + i])
                return done + i;
        }
        done += sent;
        // A call that sent nothing would otherwise repeat forever without progress.
        if (sent == 0)
            return done;
    }
    return done;
}

// Returns Closed without any system call when no socket is open. Otherwise it reads without
// blocking first, and only when nothing is there (or the read was interrupted) does it wait and
// read again. A datagram longer than capacity is cut by recvfrom and the rest is dropped, so
// length never exceeds capacity.
ReceiveResult UdpSocket::ReceiveFrom(void* buffer, size_t capacity,
                                     std::chrono::microseconds timeout) {
    ReceiveResult result;
    if (handle_ == kNoSocket) {
        result.error = SocketError::Closed;
        return result;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(peer);
    // MSG_DONTWAIT makes just this call non-blocking, without changing the socket's mode.
    auto receive = [&] {
        return recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_DONTWAIT,
                        reinterpret_cast<sockaddr*>(&peer), &peerLength);
    };
    // A datagram that is already there is taken without a wait: the fragments of one
    // request or reply arrive back to back.
    ssize_t received = receive();
    // The second read follows a ready poll but is still non-blocking. If another reader takes the
    // datagram in between, that read fails with EAGAIN, which maps to TimedOut, instead of
    // hanging.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        result.error = WaitFor(handle_, POLLIN, timeout);
        if (result.error != SocketError::None)
            return result;
        received = receive();
    }
    if (received < 0) {
        result.error = LastError();
        return result;
    }
    result.length = static_cast<int>(received);
    result.from = FromSockaddr(peer);
    return result;
}

// Same ownership rules as the UdpSocket move: close the held socket, take the other's, and leave
// the other empty.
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

// Leaves handle_ set, so IsOpen stays true and a later Close or the destructor still releases the
// descriptor.
void TcpSocket::Shutdown() {
    if (handle_ != kNoSocket)
        shutdown(static_cast<int>(handle_), SHUT_RDWR);
}

// Replaces any socket held. SO_REUSEADDR lets the bind succeed while an earlier connection on the
// port is still in TIME_WAIT. On a failed bind or listen, the error is read before Close can
// change errno, and the object is left with no socket.
SocketError TcpSocket::Listen(uint32_t address, uint16_t port, int backlog) {
    Close();
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return LastError();
    handle_ = handle;
    int reuse = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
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

// The listener becomes readable when a connection is queued, so the wait comes before accept. A
// wait that ends first returns TimedOut. The accepted socket gets close-on-exec, and assigning it
// closes whatever accepted held before.
SocketError TcpSocket::Accept(TcpSocket* accepted, std::chrono::microseconds timeout) {
    SocketError error = WaitFor(handle_, POLLIN, timeout);
    if (error != SocketError::None)
        return error;
    int handle = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0)
        return LastError();
    *accepted = TcpSocket(handle);
    return SocketError::None;
}

// Bounds the handshake by the timeout. The socket is created non-blocking, so connect returns
// EINPROGRESS at once, and WaitFor then waits for writability. Writable means the handshake ended
// one way or the other, so SO_ERROR is read for the outcome; a refused port gives ECONNREFUSED,
// which maps to Other. Every failure path closes the socket, leaving IsOpen false.
SocketError TcpSocket::Connect(Ipv4Endpoint to, std::chrono::microseconds timeout) {
    Close();
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle < 0)
        return LastError();
    handle_ = handle;
    sockaddr_in peer = ToSockaddr(to);
    if (connect(handle, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        if (errno != EINPROGRESS) {
            SocketError error = LastError();
            Close();
            return error;
        }
        SocketError error = WaitFor(handle_, POLLOUT, timeout);
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (error == SocketError::None &&
            getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0) {
            error = MapErrno(pending);
            if (error == SocketError::None)
                error = SocketError::Other;
        }
        if (error != SocketError::None) {
            Close();
            return error;
        }
    }
    // Restores blocking mode once connected, so SendAll blocks until the peer takes the data.
    // Receive and Peek still pass MSG_DONTWAIT on each call.
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return SocketError::None;
}

// Loops because a stream send may take only part of the data. MSG_NOSIGNAL turns a write to a
// closed peer into an EPIPE error instead of a SIGPIPE that would end the process. A failure
// returns -1, giving no count of what went out before it. A length of 0 returns 0 without any
// call.
int TcpSocket::SendAll(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t sent = send(static_cast<int>(handle_), bytes + done, length - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(sent);
    }
    return static_cast<int>(done);
}

// Waits first, then reads whatever has arrived up to capacity, which may be less than the peer
// sent in one SendAll. A read of 0 after readiness is the peer's orderly close. A timeout leaves
// length at -1.
ReceiveResult TcpSocket::Receive(void* buffer, size_t capacity, std::chrono::microseconds timeout) {
    ReceiveResult result;
    result.error = WaitFor(handle_, POLLIN, timeout);
    if (result.error != SocketError::None)
        return result;
    ssize_t received;
    do {
        received = recv(static_cast<int>(handle_), buffer, capacity, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        result.error = LastError();
        return result;
    }
    result.length = static_cast<int>(received);
    if (received == 0)
        result.error = SocketError::Closed;
    return result;
}

// MSG_PEEK leaves the bytes queued for the next Receive. Nothing waiting shows up as EAGAIN or
// EWOULDBLOCK and is reported as TimedOut, even though there was no wait.
ReceiveResult TcpSocket::Peek(void* buffer, size_t capacity) {
    ReceiveResult result;
    ssize_t received;
    do {
        received = recv(static_cast<int>(handle_), buffer, capacity, MSG_DONTWAIT | MSG_PEEK);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        result.error =
            (errno == EAGAIN || errno == EWOULDBLOCK) ? SocketError::TimedOut : LastError();
        return result;
    }
    result.length = static_cast<int>(received);
    if (received == 0)
        result.error = SocketError::Closed;
    return result;
}

}  // namespace rhvtl
