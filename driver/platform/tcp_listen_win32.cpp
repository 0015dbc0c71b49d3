#include "driver/platform/tcp_listen.h"

#include <winsock2.h>

namespace rhvtl {

const uint32_t kAddressInUseCode = WSAEADDRINUSE;

uint32_t StartSocketLayerWithCode() {
    WSADATA data;
    // Returns the error code itself; WSAGetLastError is not set by a failed start.
    return static_cast<uint32_t>(WSAStartup(MAKEWORD(1, 1), &data));
}

const char* SocketLayerRefusalText(uint32_t code) {
    switch (code) {
        case WSASYSNOTREADY:
            return "WSASYSNOTREADY: Indicates that the underlying network subsystem is not ready "
                   "for network communication.";
        case WSAVERNOTSUPPORTED:
            return "WSAVERNOTSUPPORTED: The version of Windows Sockets support requested is not "
                   "provided by this particular Windows Sockets implementation.";
        case WSAEINPROGRESS:
            return "WSAEINPROGRESS: A blocking Windows Sockets 1.1 operation is in progress.";
        case WSAEPROCLIM:
            return "WSAEPROCLIM: Limit on the number of tasks supported by the Windows Sockets "
                   "implementation has been reached.";
        case WSAEFAULT:
            return "WSAEFAULT: The lpWSAData is not a valid pointer.";
        default:
            return nullptr;
    }
}

std::optional<ListenFailure> ListenExclusive(TcpSocket* listener, uint32_t address, uint16_t port,
                                             int backlog) {
    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return ListenFailure{ListenStep::Create, static_cast<uint32_t>(WSAGetLastError())};
    TcpSocket owned(static_cast<NativeSocket>(handle));
    // Keeps other programs from binding the same port with address reuse.
    BOOL exclusive = TRUE;
    setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof(exclusive));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return ListenFailure{ListenStep::Bind, static_cast<uint32_t>(WSAGetLastError())};
    if (listen(handle, backlog) != 0)
        return ListenFailure{ListenStep::Listen, static_cast<uint32_t>(WSAGetLastError())};
    *listener = std::move(owned);
    return std::nullopt;
}

}  // namespace rhvtl
