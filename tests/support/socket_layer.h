#pragma once
// A test's own start of the socket layer, for the sockets the test itself opens. Winsock
// counts its starts, and the last release closes every socket of the process: a test that
// borrowed a server's start would lose its connection the moment the server shuts down.

#include <gtest/gtest.h>

#include "driver/platform/sockets.h"

namespace rhvtl::test {

// The platform's owner, started when the test's fixture is made; a refused start fails the test.
struct StartedSocketLayer {
    StartedSocketLayer() { EXPECT_EQ(layer.Start(), SocketError::None); }
    SocketLayer layer;
};

}  // namespace rhvtl::test
