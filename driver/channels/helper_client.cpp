#include "driver/channels/helper_client.h"

#include <chrono>
#include <thread>

#include "driver/channels/helper_channel.h"
#include "driver/platform/sockets.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

constexpr int kConnectAttempts = 3;
constexpr std::chrono::milliseconds kPauseAfterFailedAttempt{300};
// A refused connection on the loopback is answered at once; this only bounds a stuck one.
constexpr std::chrono::milliseconds kConnectTimeout{1000};

}  // namespace

int RunHelperClient(std::string_view switchText, const std::string& settingsPath) {
    SocketLayer layer;
    if (layer.Start() != SocketError::None)
        return kHelperClientFailed;

    // The client has no installation selected, so Rhapsody's animation port is not read.
    DriverSettings settings;
    if (LoadDriverSettings(settings, settingsPath, nullptr) != 0)
        return kHelperClientFailed;

    // Checked before connecting: a connection that brings no text would only cost the
    // driver's helper server a needless accept.
    if (switchText.size() > kMaxHelperMessageText)
        return kHelperClientFailed;

    const Ipv4Endpoint driver{kLoopbackAddress,
                              static_cast<uint16_t>(settings.HelpersToDriverPort)};
    TcpSocket connection;
    for (int attempt = 1;; ++attempt) {
        if (connection.Connect(driver, kConnectTimeout) == SocketError::None)
            break;
        std::this_thread::sleep_for(kPauseAfterFailedAttempt);
        if (attempt == kConnectAttempts)
            return kHelperClientFailed;
    }

    // The terminating zero ends the message for the driver; nothing is answered.
    std::string message(switchText);
    message.push_back('\0');
    if (connection.SendAll(message.data(), message.size()) != static_cast<int>(message.size()))
        return kHelperClientFailed;
    return kHelperClientSent;
}

}  // namespace rhvtl
