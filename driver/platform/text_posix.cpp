/*
 * Converts between UTF-8 and UTF-32 by hand, one code point per wchar_t. Widen reads each lead
 * byte for the sequence length and gathers six bits from each continuation byte. Narrow splits
 * each code point into the one to four bytes its size needs. A byte or code point that cannot be
 * converted becomes one '?', and conversion goes on after it.
 */
#include "driver/platform/text.h"

#include <cstdint>

// On POSIX the system code page is UTF-8 and wchar_t holds one UTF-32 code point.
namespace rhvtl {

namespace {

// Length of the UTF-8 sequence that starts with this byte, 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

}  // namespace

std::wstring Widen(std::string_view narrow) {
    std::wstring wide;
    wide.reserve(narrow.size());
    size_t i = 0;
    while (i < narrow.size()) {
        auto lead = static_cast<unsigned char>(narrow[i]);
        int length = SequenceLength(lead);
        // A byte that starts no sequence, or a sequence that would run past the end, yields '?',
        // and the next byte is tried on its own, so a cut-off text still converts.
        if (length == 0 || i + static_cast<size_t>(length) > narrow.size()) {
            wide.push_back(L'?');
            ++i;
            continue;
        }
        // The lead byte keeps only its payload bits. For C3 A9, length 2 masks 0xC3 with 0x1F to
        // get 3, the continuation 0xA9 adds 0x29, and the result is (3 << 6) | 0x29 = 0xE9.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(narrow[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            wide.push_back(L'?');
            ++i;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += static_cast<size_t>(length);
    }
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (wchar_t ch : wide) {
        auto code = static_cast<uint32_t>(ch);
        if (code < 0x80) {
            narrow.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // Surrogate values have no UTF-8 form, so a lone 0xD800 becomes '?'.
            if (code >= 0xD800 && code < 0xE000) {
                narrow.push_back('?');
                continue;
            }
            // For U+4E2D the three bytes are 0xE0|0x4 = 0xE4, 0x80|0x38 = 0xB8 and 0x80|0x2D =
            // 0xAD.
            narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x110000) {
            narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // Values at or above 0x110000 lie beyond Unicode and become '?'.
            narrow.push_back('?');
        }
    }
    return narrow;
}

}  // namespace rhvtl
