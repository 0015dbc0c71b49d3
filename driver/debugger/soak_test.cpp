// Many requests through a simulator that mixes in duplicated and reordered datagrams,
// repetitions, stale replies, keep-alives, notifications and start-over answers: no reply
// may ever be taken for another request's, and a lost datagram costs one timeout and a
// resynchronisation, never a wrong result.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"
#include "driver/debugger/sim_link_fixture.h"

namespace rhvtl {
namespace {

// Every symbol's values follow from its index, so a lookup reply can be checked without a table.
constexpr int kSymbols = 64;

std::string SoakProgram() {
    std::string program;
    for (int k = 0; k < kSymbols; ++k) {
        // Symbol k is declared at 0x10000 + k * 0x100 with k + 1 and k after it; for k = 3 that is
        // 0x10300, 4 and 3, which Exchange compares.
        program += "symbol sym" + std::to_string(k) + " " + std::to_string(0x10000 + k * 0x100) +
                   " " + std::to_string(k + 1) + " " + std::to_string(k) + "\n";
    }
    return program;
}

// Failed means the call reported an error; Wrong means it answered with another request's values.
enum class Outcome { Right, Wrong, Failed };

// One exchange whose answer tells which request it belongs to: a symbol lookup, or an
// evaluation followed by reading its result back.
Outcome Exchange(std::mt19937& dice) {
    // About one call in eight is an evaluation, which costs two exchanges; a random value makes a
    // misplaced reply visible as a mismatch.
    if (dice() % 8 == 0) {
        uint32_t value = dice();
        std::string command = "eval " + std::to_string(value);
        if (ExecuteCommand(command.c_str()) != 0)
            return Outcome::Failed;
        uint32_t result = 0;
        if (ReadEvalResult(&result) != 0)
            return Outcome::Failed;
        return result == value ? Outcome::Right : Outcome::Wrong;
    }
    int k = static_cast<int>(dice() % kSymbols);
    SymbolInfo symbol;
    int status = LookupSymbol(("sym" + std::to_string(k)).c_str(), &symbol);
    // Negative status is a link failure; any other non-zero status still counts as Wrong below.
    if (status < 0)
        return Outcome::Failed;
    bool right = status == 0 && symbol.address == static_cast<uint32_t>(0x10000 + k * 0x100) &&
                 symbol.size == static_cast<uint32_t>(k + 1) &&
                 symbol.third == static_cast<uint32_t>(k);
    return right ? Outcome::Right : Outcome::Wrong;
}

class SoakTest : public SimLinkTest {};

TEST_F(SoakTest, TenThousandRequestsThroughDisorderlyDatagramsAreAnsweredRightly) {
    // The two-second timeout bounds how long a lost or held reply can stall one request.
    Connect(SoakProgram(),
            {"--duplicate", "0.05", "--reorder", "0.1", "--repeat", "0.02", "--stale", "0.05",
             "--start-over", "0.03", "--hold", "0.03", "--keepalive", "0.05", "--notify", "0.03",
             "--seed", "7"},
            "2");
    int notices = 0;
    ASSERT_EQ(RegisterNotification(kNotificationMessage,
                                   [&](const NotificationArguments&) { ++notices; }),
              0);
    // Fixed seeds here and in the simulator make each run repeat the same sequence.
    std::mt19937 dice(11);
    int right = 0, wrong = 0, failed = 0;
    for (int i = 0; i < 10000; ++i) {
        switch (Exchange(dice)) {
            case Outcome::Right:
                ++right;
                break;
            case Outcome::Wrong:
                ++wrong;
                break;
            case Outcome::Failed:
                ++failed;
                ADD_FAILURE() << "request " << i << " failed with " << LastApiError();
                // Resynchronising before the next request keeps a late reply to the failed one
                // from being read as the next answer.
                ASSERT_EQ(LinkSyncRetry(), 0);
                break;
        }
        // Draining at 0, 100, 200 and so on lets queued notifications reach the handler during the
        // run rather than only at the end.
        if (i % 100 == 0)
            DrainNotifications();
    }
    DrainNotifications();
    ClearNotificationHandlers();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(right, 10000);
    EXPECT_GT(notices, 0) << "notifications mixed into the replies reached their handler";
    // These trace lines show the simulator really held replies and answered repetitions, so the
    // run exercised those cases.
    EXPECT_FALSE(TraceLines("reply held").empty());
    EXPECT_FALSE(TraceLines("repeated request answered again").empty());
}

TEST_F(SoakTest, DroppedDatagramCostsOneTimeoutAndAResynchronisation) {
    // A one-second timeout keeps each lost datagram cheap to measure.
    Connect(SoakProgram(), {"--drop", "0.03", "--seed", "3"}, "1");
    std::mt19937 dice(5);
    int right = 0, wrong = 0, failed = 0, failedInARow = 0;
    for (int i = 0; i < 60; ++i) {
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = Exchange(dice);
        auto took = std::chrono::steady_clock::now() - start;
        if (outcome == Outcome::Failed) {
            ++failed;
            ++failedInARow;
            // An evaluation is two exchanges; either may be the one that waited.
            EXPECT_LT(took, std::chrono::milliseconds(2 * 1000 + 700));
            ASSERT_EQ(LinkSyncRetry(), 0);
            // Four failures in a row end the test, since resynchronising should restore the link.
            ASSERT_LT(failedInARow, 4) << "the link does not come back after resynchronising";
            continue;
        }
        failedInARow = 0;
        outcome == Outcome::Right ? ++right : ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // With a 3% drop rate over 60 requests, seed 3 must lose at least one datagram.
    EXPECT_GT(failed, 0) << "the run lost no datagram: it shows nothing";
    // More than 40 of the 60 must succeed.
    EXPECT_GT(right, 40);
}

}  // namespace
}  // namespace rhvtl
