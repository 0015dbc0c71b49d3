#include "driver/debugger/fdx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"
#include "driver/debugger/sim_link_fixture.h"

namespace rhvtl {
namespace {

const char kProgram[] = R"(
symbol main 0x1000 0x40 0
channel ToTarget w busy 3 echo FromTarget
channel FromTarget r
deliver FromTarget "0123456789"
)";

class FdxTest : public SimLinkTest {
protected:
    void SetUp() override {
        Connect(kProgram);
        toTarget_ = FdxOpen("ToTarget", "w");
        fromTarget_ = FdxOpen("FromTarget", "r");
        ASSERT_GT(toTarget_, 0);
        ASSERT_GT(fromTarget_, 0);
    }
    uint32_t to() const { return static_cast<uint32_t>(toTarget_); }
    uint32_t from() const { return static_cast<uint32_t>(fromTarget_); }

    int64_t toTarget_ = -1;
    int64_t fromTarget_ = -1;
};

TEST_F(FdxTest, ReceiveGivesAtMostTheCountAndKeepsTheRestOfThePacketForTheNextOne) {
    std::vector<uint8_t> buffer(16, '#');
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 1, 6), 6);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "012345#");
    // The rest of the packet comes from what the client kept, without asking the debugger.
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 1, 16), 4);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "67894");
    EXPECT_EQ(TraceLines("FdxReceive").size(), 1u);
    buffer.assign(16, '#');
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 1, 16), 0);
    EXPECT_EQ(buffer[0], '#') << "nothing copied";
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 17, 1), -1);
    EXPECT_EQ(LastApiError(), kApiArgumentOutOfRange);
}

TEST_F(FdxTest, WideElementsAreHandedOutWholeAndAPartWaitsForTheRest) {
    std::vector<uint8_t> buffer(16, '#');
    // Ten bytes in elements of four: two whole ones fit the count of two, the third is cut.
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 4, 2), 2);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), "01234567");
    EXPECT_EQ(FdxReceive(from(), buffer.data(), 4, 2), 0) << "two bytes are not an element";
}

TEST_F(FdxTest, SendOfMoreThan4096BytesIsRefusedWithoutTraffic) {
    std::vector<uint8_t> data(4097, 'a');
    uint16_t sequence = link_.transmitSequence;
    EXPECT_EQ(FdxSend(to(), data.data(), 1, 4097), -1);
    EXPECT_EQ(LastApiError(), kApiArgumentOutOfRange);
    EXPECT_EQ(FdxSend(to(), data.data(), 17, 1), -1);
    EXPECT_EQ(link_.transmitSequence, sequence);
    EXPECT_TRUE(TraceLines("FdxSend").empty());
}

// One send is one request: offering the data again to a full channel is the caller's part,
// made with the session lock free in between.
TEST_F(FdxTest, BusyChannelRefusesEachSendUntilItTakesTheDataOnce) {
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    for (int refusal = 0; refusal < 3; ++refusal) {
        EXPECT_EQ(FdxSend(to(), data.data(), 1, 4096), -1);
        EXPECT_EQ(LastApiError(), kStatusFdxBusy);
    }
    EXPECT_EQ(FdxSend(to(), data.data(), 1, 4096), 4096);
    EXPECT_EQ(TraceLines("FdxSend"),
              (std::vector<std::string>{"FdxSend ToTarget busy", "FdxSend ToTarget busy",
                                        "FdxSend ToTarget busy", "FdxSend ToTarget 4096"}));
    // The target echoes it back: the whole block arrives in one reply of several fragments.
    std::vector<uint8_t> first(10), echoed(4096);
    ASSERT_EQ(FdxReceive(from(), first.data(), 1, 10), 10);
    ASSERT_EQ(FdxReceive(from(), echoed.data(), 1, 4096), 4096);
    EXPECT_EQ(echoed, data);
}

TEST_F(FdxTest, OpenOfAnUnknownChannelAndDoubleCloseFail) {
    EXPECT_EQ(FdxOpen("NoSuchChannel", "r"), -1);
    EXPECT_GT(LastApiError(), 0) << "the debugger's status";
    EXPECT_EQ(FdxClose(to()), 0);
    EXPECT_EQ(FdxClose(to()), -1);
    uint8_t byte = 1;
    EXPECT_EQ(FdxSend(to(), &byte, 1, 1), -1) << "a closed channel takes nothing";
}

}  // namespace
}  // namespace rhvtl
