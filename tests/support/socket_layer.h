#pragma once
// A test's own start of the socket layer, for the sockets the test itself opens. Winsock
// counts its starts, and the last release closes every socket of the process: a test that
// borrowed a server's start would lose its connection the moment the server shuts down.

#include <gtest/gtest.h>

#include "driver/platform/sockets.h"

namespace rhvtl::test {

struct SocketLayer {
    SocketLayer() { EXPECT_FALSE(StartSocketLayer()); }
    ~SocketLayer() { StopSocketLayer(); }
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;
};

}  // namespace rhvtl::test
