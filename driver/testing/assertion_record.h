#pragma once
// The assertion records a test runtime writes to the TestConductor FDX channel: first one byte,
// the value width W, then records of three values of W bytes each, big-endian, two's
// complement. A record of three -1 values ends the test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rhvtl {

inline constexpr int kMinAssertionWidth = 1;
inline constexpr int kMaxAssertionWidth = 8;
inline constexpr size_t kAssertionValues = 3;
// The widest record; a receive buffer holds at least this much.
inline constexpr size_t kMaxAssertionRecordLength = kAssertionValues * kMaxAssertionWidth;

// One value of width bytes (1 to 8), big-endian, sign-extended to 64 bits.
int64_t DecodeAssertionValue(const uint8_t* bytes, int width);

struct AssertionRecord {
    std::array<int64_t, kAssertionValues> values{};  // V1, V2, V3 in wire order

    bool EndsTest() const { return values[0] == -1 && values[1] == -1 && values[2] == -1; }
    // "ASSERTION=V3,V2,V1": the results file's line, without its line end.
    std::string ResultLine() const;
};

AssertionRecord DecodeAssertionRecord(const uint8_t* bytes, int width);

// The results file's line for the counters read at the assertion hook: "ASSERTION=nr,ln,e".
std::string CounterResultLine(uint32_t e, uint32_t ln, uint32_t nr);

}  // namespace rhvtl
