// Numbers in RhVTLDriver.ini are typed by users: blanks, signs, any number of digits and
// whatever follows them.
//
// Input: the value text. The number read is checked against the rule users rely on: blanks,
// an optional sign and the digits up to the first other character; a number that fits 32 bits
// is itself (a minus negating it modulo 2^32), a longer one reads as the largest number, with
// or without a minus.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t value = 12345;
    const bool read = rhvtl::ParseSettingsNumber(text, value);

    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        at = text.size();
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t digits = text.find_first_not_of("0123456789", at);
    const std::string number =
        text.substr(at, (digits == std::string::npos ? text.size() : digits) - at);
    if (read != !number.empty())
        __builtin_trap();
    if (!read) {
        if (value != 12345)
            __builtin_trap();
        return 0;
    }
    const size_t significant = number.find_first_not_of('0');
    const std::string trimmed = significant == std::string::npos ? "0" : number.substr(significant);
    const bool fits = trimmed.size() < 10 || (trimmed.size() == 10 && trimmed <= "4294967295");
    if (fits) {
        const uint32_t magnitude = static_cast<uint32_t>(std::stoull(trimmed));
        if (value != (negative ? 0u - magnitude : magnitude))
            __builtin_trap();
    } else if (value != UINT32_MAX) {
        // Also with a minus sign: negated, the largest number would read as 1, a valid port.
        __builtin_trap();
    }
    return 0;
}
