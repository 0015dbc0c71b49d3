/*
 * Decodes the big-endian two's-complement values a test runtime sends and formats records and
 * target counters as ASSERTION lines for the results file.
 */
#include "driver/testing/assertion_record.h"

namespace rhvtl {

int64_t DecodeAssertionValue(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    const int unused = 64 - 8 * width;
    // Sign extension is skipped at width 8, where the shift would be by 64 bits. E.g. width 2
    // bytes FF FE give 0xFFFE, then the set top bit fills the upper 48 bits and yields -2.
    if (unused > 0 && (bytes[0] & 0x80) != 0)
        value |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(value);
}

AssertionRecord DecodeAssertionRecord(const uint8_t* bytes, int width) {
    AssertionRecord record;
    for (size_t i = 0; i < kAssertionValues; ++i)
        record.values[i] = DecodeAssertionValue(bytes + i * static_cast<size_t>(width), width);
    return record;
}

std::string AssertionRecord::ResultLine() const {
    // Values are written in reverse wire order: V3, V2, V1.
    return "ASSERTION=" + std::to_string(values[2]) + "," + std::to_string(values[1]) + "," +
           std::to_string(values[0]);
}

std::string CounterResultLine(uint32_t e, uint32_t ln, uint32_t nr) {
    // The target's counters are C ints: a negative one reads back as its two's complement.
    auto text = [](uint32_t value) { return std::to_string(static_cast<int32_t>(value)); };
    return "ASSERTION=" + text(nr) + "," + text(ln) + "," + text(e);
}

}  // namespace rhvtl
