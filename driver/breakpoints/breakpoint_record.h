#pragma once
// The stored form of one breakpoint's model element in RhVTLDriver.ini: a length-prefixed
// record text, written as upper-case hexadecimal and protected by a 16-bit checksum.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/rhapsody/element_record.h"

namespace rhvtl {

// The record as hex text: "|" and 26 items (kind and six key/value pairs, each preceded by
// its length) joined with "|", every byte as two upper-case hex digits.
std::string SerializeRecord(const ElementRecord& record);

// Reads a hex text back, all or nothing: record changes only when the whole text was read.
bool ParseRecord(std::string_view hexText, ElementRecord& record);

// Rotate right by one, then add the character: over the whole hex text.
uint16_t BreakpointChecksum(std::string_view hexText);

// The value stored under "Breakpoint%d": the checksum as four hex digits, then the hex text.
std::string StoredBreakpointValue(const ElementRecord& record);

}  // namespace rhvtl
