#pragma once
// IPv4 sockets for the debugger link, the local TCP channels and the simulators. Each system
// error is mapped once, here, to a SocketError; callers never see errno or WSAGetLastError.
// Addresses and ports cross this interface in host order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace rhvtl {

enum class SocketError {
    None,
    Interrupted,
    TooManySockets,
    InProgress,
    WrongProtocol,
    ProtocolNotSupported,
    SocketTypeNotSupported,
    FamilyNotSupported,
    NetworkDown,
    NoBuffers,
    NotInitialised,
    // Refusals of the socket layer's start.
    SystemNotReady,
    VersionNotSupported,
    ProcessLimit,
    BadAddress,
    HostNotFound,
    TryAgain,
    NoRecovery,
    NoData,
    TimedOut,
    Closed,
    Other,
};

struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

inline constexpr uint32_t kLoopbackAddress = 0x7F000001;

// The socket layer, held for the owner's lifetime. It must be started before the first socket
// exists (Winsock 1.1 is asked for) and released once per start, so that each user of sockets
// holds one of these; elsewhere it is always there and starting it cannot fail. An owner that
// holds sockets declares its SocketLayer before them, so that the sockets close first.
class SocketLayer {
public:
    SocketLayer() = default;
    ~SocketLayer() { Release(); }
    SocketLayer(SocketLayer&& other) noexcept : started_(std::exchange(other.started_, false)) {}
    SocketLayer& operator=(SocketLayer&& other) noexcept {
        if (this != &other) {
            Release();
            started_ = std::exchange(other.started_, false);
        }
        return *this;
    }
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;

    // Starts the layer unless this owner holds it already. The system's refusal comes back as
    // SystemNotReady, VersionNotSupported, InProgress, ProcessLimit or BadAddress.
    SocketError Start();
    bool started() const { return started_; }
    void Release();
    // Leaves a start in place for the rest of the process, for a library whose release at
    // unload would run under the system's loader lock.
    void KeepForTheProcess() { started_ = false; }

private:
    bool started_ = false;
};

// How the system names a refused start of the socket layer, such as "WSAEFAULT: The lpWSAData
// is not a valid pointer."; null for an error that is no such refusal.
const char* SocketLayerRefusalText(SocketError error);

// Resolves a host name to its first IPv4 address for datagram use.
SocketError ResolveIpv4Host(const char* name, uint32_t* address);

// The system's handle type hidden behind an integer; -1 means none.
using NativeSocket = intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

struct ReceiveResult {
    int length = -1;  // bytes placed in the buffer, -1 when nothing was received
    SocketError error = SocketError::None;
    Ipv4Endpoint from;
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(UdpSocket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    SocketError Open();
    bool IsOpen() const { return handle_ != kNoSocket; }
    NativeSocket Handle() const { return handle_; }
    void Close();

    // Binds to any local address (or the given one) and the port, 0 letting the system choose.
    SocketError Bind(uint16_t port, uint32_t address = 0);
    SocketError LocalPort(uint16_t* port) const;

    // Buffer sizes in bytes as the system reports them.
    SocketError ReceiveBufferSize(int* size) const;
    SocketError SetReceiveBufferSize(int size);
    SocketError SendBufferSize(int* size) const;
    SocketError SetSendBufferSize(int size);

    // Returns the number of bytes sent, or -1.
    int SendTo(const void* data, size_t length, Ipv4Endpoint to);
    // Sends count datagrams to one peer, in order: datagram i starts at data + i * stride and
    // is lengths[i] bytes long. Returns how many leading datagrams went out whole. Where the
    // system allows, this is one call, so that the peer wakes once for all of them.
    int SendBatch(const uint8_t* data, size_t stride, const size_t* lengths, int count,
                  Ipv4Endpoint to);

    // Waits at most the timeout for one datagram; a longer datagram is cut to the capacity.
    // A zero timeout polls.
    ReceiveResult ReceiveFrom(void* buffer, size_t capacity, std::chrono::microseconds timeout);

private:
    NativeSocket handle_ = kNoSocket;
};

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(NativeSocket handle) : handle_(handle) {}
    ~TcpSocket() { Close(); }
    TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool IsOpen() const { return handle_ != kNoSocket; }
    NativeSocket Handle() const { return handle_; }
    void Close();
    // Ends the connection in both directions but keeps the handle, so that another thread
    // waiting on it wakes (its receive sees the close) without the handle being reused under
    // it; the owner closes it afterwards.
    void Shutdown();

    // A listening socket on the address and port (0 = any port), with address reuse so that
    // a restarted program gets its port back at once.
    SocketError Listen(uint32_t address, uint16_t port, int backlog = 5);
    SocketError LocalPort(uint16_t* port) const;
    // Waits at most the timeout for a connection.
    SocketError Accept(TcpSocket* accepted, std::chrono::microseconds timeout);

    SocketError Connect(Ipv4Endpoint to, std::chrono::microseconds timeout);

    // Sends everything; returns the number of bytes sent, or -1.
    int SendAll(const void* data, size_t length);
    // Waits at most the timeout and receives what is there (at most capacity bytes).
    // length 0 with SocketError::Closed means the peer closed the connection.
    ReceiveResult Receive(void* buffer, size_t capacity, std::chrono::microseconds timeout);
    // Looks at what waits without taking it and without waiting: TimedOut when nothing does,
    // length 0 with SocketError::Closed when the peer closed.
    ReceiveResult Peek(void* buffer, size_t capacity);

private:
    NativeSocket handle_ = kNoSocket;
};

}  // namespace rhvtl
