#pragma once
// What the scenarios do in place of Rhapsody's IDE interface DLL, and how they read what
// vantrel-sim saw: one IDE request with its reply, and the lines of the simulator's trace.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/platform/sockets.h"

namespace rhvtl::e2e {

// The status reply of the IDE channel: "16", a zero byte and the status word.
std::string IdeStatusReply(uint8_t status);

// Sends one IDE frame and reads the reply of the given length, or what came of it in time.
std::string IdeExchange(TcpSocket& ide, const std::string& frame, size_t replyLength = 3,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The trace lines written so far that start with prefix.
std::vector<std::string> TraceLines(const std::string& tracePath, const std::string& prefix);
// Waits until the trace holds a line that starts with prefix.
bool WaitForTraceLine(const std::string& tracePath, const std::string& prefix,
                      std::chrono::milliseconds timeout);

}  // namespace rhvtl::e2e
