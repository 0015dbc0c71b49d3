/*
 * Checks that assertion values decode big-endian with sign extension at every width tested, that
 * only three -1 values end a test, and that result lines list values in reverse order.
 */
#include "driver/testing/assertion_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace rhvtl {
namespace {

struct RecordCase {
    int width;
    std::vector<uint8_t> bytes;
    const char* line;
    bool endsTest;
};

TEST(AssertionRecordTest, ValuesAreBigEndianAndSignExtendedFromTheirWidth) {
    // E.g. the first case at width 2: FF FE gives -2, 00 05 gives 5 and 00 00 gives 0, written as
    // "0,5,-2". The width 5 case shows that five FF bytes must sign-extend to -1 to end a test.
    // The width 8 cases reach both 64-bit extremes.
    const RecordCase cases[] = {
        {2, {0xFF, 0xFE, 0x00, 0x05, 0x00, 0x00}, "ASSERTION=0,5,-2", false},
        {1, {0x80, 0x7F, 0x01}, "ASSERTION=1,127,-128", false},
        {3,
         {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x2A},
         "ASSERTION=42,-8388608,8388607",
         false},
        {4,
         {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0x00},
         "ASSERTION=256,-1,-2147483648",
         false},
        {8, std::vector<uint8_t>(24, 0xFF), "ASSERTION=-1,-1,-1", true},
        {5,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ASSERTION=-1,-1,-1",
         true},
        {8,
         {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,    0,    0,
          0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ASSERTION=-1,-9223372036854775808,9223372036854775807",
         false},
    };
    for (const RecordCase& c : cases) {
        const AssertionRecord record = DecodeAssertionRecord(c.bytes.data(), c.width);
        EXPECT_EQ(record.ResultLine(), c.line) << "width " << c.width;
        EXPECT_EQ(record.EndsTest(), c.endsTest) << "width " << c.width;
    }
}

TEST(AssertionRecordTest, CountersAreWrittenNumberLineExpectation) {
    EXPECT_EQ(CounterResultLine(1, 120, 7), "ASSERTION=7,120,1");
    // 0xFFFFFFFF is printed as the int32 value -1, and nr comes first, e comes last.
    EXPECT_EQ(CounterResultLine(0xFFFFFFFF, 0, 3), "ASSERTION=3,0,-1");
}

}  // namespace
}  // namespace rhvtl
