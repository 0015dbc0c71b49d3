#include "driver/platform/tcp_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace rhvtl {

const uint32_t kAddressInUseCode = EADDRINUSE;

std::optional<ListenFailure> ListenExclusive(TcpSocket* listener, uint32_t address, uint16_t port,
                                             int backlog) {
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return ListenFailure{ListenStep::Create, static_cast<uint32_t>(errno)};
    TcpSocket owned(static_cast<NativeSocket>(handle));
    // Here address reuse only lets a restarted server past connections in TIME_WAIT; a port
    // that another socket listens on still fails the bind.
    int reuse = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return ListenFailure{ListenStep::Bind, static_cast<uint32_t>(errno)};
    if (listen(handle, backlog) != 0)
        return ListenFailure{ListenStep::Listen, static_cast<uint32_t>(errno)};
    *listener = std::move(owned);
    return std::nullopt;
}

}  // namespace rhvtl
