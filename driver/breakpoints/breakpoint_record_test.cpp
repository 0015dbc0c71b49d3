/*
 * Checks the hex record form against a hand-decoded expectation, traces the checksum on a short
 * text, and makes sure ParseRecord carries every field through a round trip and refuses damaged
 * texts without touching the record it was given.
 */
#include "driver/breakpoints/breakpoint_record.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

ElementRecord StateRecord() {
    ElementRecord record;
    record.kind = ElementKind::State;
    record.symbol = "A_S";
    record.name = "S";
    record.ownerName = "A";
    return record;
}

// Turns hex pairs back into bytes for the expectation; a trailing odd digit is dropped, since the
// loop needs two digits left.
std::string Decode(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

TEST(BreakpointRecord, StoredFormIsTheLengthPrefixedTextInHex) {
    const std::string hex = SerializeRecord(StateRecord());
    EXPECT_EQ(Decode(hex),
              "|5|State|6|symbol|3|A_S|4|name|1|S|9|ownerName|1|A|8|fullPath|0||4|GUID|0||9|"
              "metaclass|0|");
    // The decoded text is 89 characters, two hex digits each.
    EXPECT_EQ(hex.size(), 178u);
    EXPECT_EQ(hex.substr(0, 10), "7C357C5374");
    EXPECT_EQ(StoredBreakpointValue(StateRecord()), "FB1E" + hex);
}

TEST(BreakpointRecord, ChecksumRotatesThenAdds) {
    // Rotating 0 gives 0, plus '7' (0x37) is 0x0037; rotating moves its low 1 bit to the top for
    // 0x801B, and adding 'C' (0x43) gives 0x805E.
    EXPECT_EQ(BreakpointChecksum("7C"), 0x805E);
    EXPECT_EQ(BreakpointChecksum(""), 0);
}

TEST(BreakpointRecord, EveryTextSurvivesTheRoundTrip) {
    ElementRecord record;
    record.kind = ElementKind::TriggeredOperation;
    record.symbol = "Motor_evStart";
    // Separators inside a value come back because each value carries its length; the owner name
    // adds bytes above 0x7F.
    record.name = "a|b||c|";
    record.ownerName = "M\xE4hdrescher \xFF";
    record.fullPath = "Pkg::Motor::evStart";
    record.GUID = "GUID 1b2c3d";
    record.metaclass = "Reception";
    ElementRecord parsed;
    ASSERT_TRUE(ParseRecord(SerializeRecord(record), parsed));
    EXPECT_EQ(parsed, record);
}

TEST(BreakpointRecord, DamagedTextsLeaveTheRecordAlone) {
    const std::string good = SerializeRecord(StateRecord());
    // "|5|Stat" + "X": an unknown kind name of the same length.
    std::string unknownKind = good;
    // Offset 14 is the digit pair of byte 7, the kind name's last letter.
    unknownKind.replace(14, 2, "58");
    const std::string cases[] = {
        good.substr(0, good.size() - 1),     // odd number of digits
        good.substr(0, good.size() - 6),     // a value cut short
        std::string("7c") + good.substr(2),  // lower-case digit
        unknownKind,
        "7C7C",  // no length at all
        "",
    };
    for (const std::string& hex : cases) {
        // Every field starts set, and the changed symbol shows whether a failed parse wrote
        // anything.
        ElementRecord record = StateRecord();
        record.symbol = "untouched";
        EXPECT_FALSE(ParseRecord(hex, record)) << hex;
        EXPECT_EQ(record.symbol, "untouched");
    }
}

}  // namespace
}  // namespace rhvtl
