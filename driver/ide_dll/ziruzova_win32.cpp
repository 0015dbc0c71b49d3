// ZiRUZOVA.dll, the IDE interface DLL that Rhapsody's build environments name. Each exported
// function sends one request of the IDE channel to the running driver and returns its answer
// (see driver/channels/ide_client.h): 16 done, 17 failed, negative when the driver gave no
// answer. The functions may be called from any thread; one request runs at a time.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "driver/channels/ide_client.h"
#include "driver/platform/sockets.h"

namespace {

// The port the running driver published for the current user; read again for each new
// connection, so that a driver started since on another port is found.
std::optional<uint16_t> PublishedIdePort() {
    DWORD port = 0;
    DWORD size = sizeof(port);
    if (RegGetValueW(HKEY_CURRENT_USER, rhvtl::kPublishedPortsKey, rhvtl::kPublishedIdePortValue,
                     RRF_RT_REG_DWORD, nullptr, &port, &size) != ERROR_SUCCESS ||
        port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(port);
}

rhvtl::IdeClient& Client() {
    // Started at the first request rather than at load: nothing that loads other libraries
    // may run under the loader lock. For the same reason the socket layer stays until the
    // process ends: its release at unload would run under the loader lock as well.
    static const bool socketLayerFailed = [] {
        rhvtl::SocketLayer layer;
        const bool failed = layer.Start() != rhvtl::SocketError::None;
        layer.KeepForTheProcess();
        return failed;
    }();
    static rhvtl::IdeClient client(PublishedIdePort);
    (void)socketLayerFailed;  // requests then find no driver and say so
    return client;
}

}  // namespace

#define ZIRUZOVA_EXPORT extern "C" __declspec(dllexport)

// The port of the driver to talk to, in place of the one the running driver published (or
// 20005 when none is). Returns 16, or 17 for a number that is not a port.
ZIRUZOVA_EXPORT int IdeSetDriverPort(unsigned int port) {
    if (port == 0 || port > 65535)
        return rhvtl::kIdeFailed;
    Client().SetPort(static_cast<uint16_t>(port));
    return rhvtl::kIdeAcknowledged;
}

ZIRUZOVA_EXPORT int IdeConnect() {
    return Client().Connect();
}
ZIRUZOVA_EXPORT int IdeDisconnect() {
    return Client().Disconnect();
}
// applicationPath: the application's path in the system code page; the debugger runs the
// download.cmm script of the application's folder with it.
ZIRUZOVA_EXPORT int IdeDownload(const char* applicationPath) {
    if (applicationPath == nullptr)
        return rhvtl::kIdePathTooLong;
    return Client().Download(applicationPath);
}
ZIRUZOVA_EXPORT int IdeClose() {
    return Client().Close();
}
ZIRUZOVA_EXPORT int IdeRun() {
    return Client().Run();
}
ZIRUZOVA_EXPORT int IdeBreak() {
    return Client().Break();
}
ZIRUZOVA_EXPORT int IdeExit() {
    return Client().Exit();
}
// status may be null; on 16 it receives the status word: 1 debugger connected, 2 application
// downloaded, 4 target running, 8 target stopped (8 alone: no debugger).
ZIRUZOVA_EXPORT int IdeStatus(unsigned int* status) {
    uint32_t word = 0;
    const int answer = Client().Status(&word);
    if (answer == rhvtl::kIdeAcknowledged && status != nullptr)
        *status = word;
    return answer;
}
ZIRUZOVA_EXPORT int IdeGo() {
    return Client().Go();
}
// Closes the connection to the driver, which then serves the next one. A request in progress
// on another thread ends at once with -2.
ZIRUZOVA_EXPORT void IdeHangUp() {
    Client().HangUp();
}
