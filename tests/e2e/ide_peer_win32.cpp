/*
 * Plays the IDE side of the driver's TCP channel and reads vantrel-sim's trace. TraceLines rereads
 * the whole file on every call, which is what lets WaitForTraceLine poll it every 20 ms.
 */
#include "tests/e2e/ide_peer_win32.h"

#include <fstream>

#include "tests/support/eventually.h"

namespace rhvtl::e2e {

std::string IdeStatusReply(uint8_t status) {
    // Seven bytes: '1', '6', a zero, the status byte and three zeros; the explicit length keeps
    // the literal's zero byte.
    return std::string("16\0", 3) + static_cast<char>(status) + std::string(3, '\0');
}

std::string IdeExchange(TcpSocket& ide, const std::string& frame, size_t replyLength,
                        std::chrono::milliseconds timeout) {
    if (ide.SendAll(frame.data(), frame.size()) != static_cast<int>(frame.size()))
        return "(not sent)";
    std::string reply;
    char buffer[16];
    while (reply.size() < replyLength) {
        // Asks only for the bytes still missing; a receive of zero or less ends the loop and the
        // short reply is returned.
        ReceiveResult got = ide.Receive(buffer, replyLength - reply.size(), timeout);
        if (got.length <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(got.length));
    }
    return reply;
}

std::vector<std::string> TraceLines(const std::string& tracePath, const std::string& prefix) {
    std::ifstream trace(tracePath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

bool WaitForTraceLine(const std::string& tracePath, const std::string& prefix,
                      std::chrono::milliseconds timeout) {
    return test::Eventually([&] { return !TraceLines(tracePath, prefix).empty(); }, timeout,
                            std::chrono::milliseconds(20));
}

}  // namespace rhvtl::e2e
