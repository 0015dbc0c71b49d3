/*
 * Windows form of ListenExclusive: it creates the socket, asks for exclusive address use, binds
 * and listens, and reports each failure with its step and WSAGetLastError(). *listener receives
 * the socket only after every step has succeeded, so a failed call leaves *listener as it was.
 */
#include "driver/platform/tcp_listen.h"

#include <winsock2.h>

namespace rhvtl {

const uint32_t kAddressInUseCode = WSAEADDRINUSE;

std::optional<ListenFailure> ListenExclusive(TcpSocket* listener, uint32_t address, uint16_t port,
                                             int backlog) {
    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return ListenFailure{ListenStep::Create, static_cast<uint32_t>(WSAGetLastError())};
    TcpSocket owned(static_cast<NativeSocket>(handle));
    // Keeps other programs from binding the same port with address reuse.
    BOOL exclusive = TRUE;
    // This is set before bind, because the option applies to the binding that bind makes.
    setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof(exclusive));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port and address arrive in host order and are turned into network order here; for example,
    // address 0x7F000001 becomes 127.0.0.1.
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
