#pragma once
// A Remote API link to a vantrel-sim child process, opened, synchronised and attached, with
// the simulator's trace at hand for tests that look at what arrived.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/debugger/link.h"
#include "driver/debugger/message.h"
#include "driver/debugger/remote_api.h"
#include "tools/vantrel-sim/sim_process.h"
#include "tools/vantrel-sim/wire.h"

namespace rhvtl {

class SimLinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        LinkClose();
        LinkFreeResources();
        SetCurrentLink(nullptr);
        sim_.Stop();
    }

    // Starts the simulator with the program text and options and connects to it.
    void Connect(const std::string& program, std::vector<std::string> options = {},
                 const char* timeout = "5") {
        StartSim(program, std::move(options));
        SetCurrentLink(&link_);
        ASSERT_EQ(LinkConfigure("NODE=", "localhost"), 0);
        ASSERT_EQ(LinkConfigure("PORT=", std::to_string(sim_.port()).c_str()), 0);
        ASSERT_EQ(LinkConfigure("TIMEOUT=", timeout), 0);
        char message[kLinkMessageCapacity] = {};
        ASSERT_EQ(LinkOpen(message), 1) << message;
        LinkSetReplyToggle(-1);
        ASSERT_EQ(LinkSyncRetry(), 0);
        ASSERT_EQ(AttachClient(), 0);
    }

    void StartSim(const std::string& program, std::vector<std::string> options) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string base =
            ::testing::TempDir() + "vantrel-" + test->test_suite_name() + "-" + test->name();
        for (char& c : base) {
            if (c == '/' && &c > base.data() + ::testing::TempDir().size())
                c = '_';
        }
        programPath_ = base + ".prog";
        tracePath_ = base + ".trace";
        std::ofstream(programPath_) << program;
        options.insert(options.end(), {"--program", programPath_, "--trace", tracePath_});
        ASSERT_EQ(sim_.Start(options), "");
    }

    // The target's memory as the simulator holds it, read with the simulator's memory read
    // request (the driver itself never reads target memory). Empty when the read failed.
    std::vector<uint8_t> ReadSimMemory(uint32_t address, uint16_t length) {
        uint8_t* request =
            message::Begin(10, vantrel_sim::kGroupTarget, vantrel_sim::kCodeReadMemory);
        uint8_t* parameters = request + message::kParameterOffset;
        for (int i = 0; i < 4; ++i)
            parameters[i] = static_cast<uint8_t>(address >> (8 * i));
        parameters[4] = 1;  // u16 1, as in a write
        parameters[5] = 0;
        parameters[6] = static_cast<uint8_t>(length);
        parameters[7] = static_cast<uint8_t>(length >> 8);
        if (message::Exchange(message::kParameterOffset + 8) != 0)
            return {};
        return std::vector<uint8_t>(message::ReplyData(),
                                    message::ReplyData() + message::ReplyDataLength());
    }

    // The simulator's trace lines that start with prefix, as written so far.
    std::vector<std::string> TraceLines(const std::string& prefix) {
        std::ifstream trace(tracePath_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(trace, line);) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    vantrel_sim::SimProcess sim_;
    LinkState link_;
    std::string programPath_;
    std::string tracePath_;
};

}  // namespace rhvtl
