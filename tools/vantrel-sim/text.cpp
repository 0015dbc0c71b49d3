/*
 * Splits debugger lines into words with quote handling, parses 32-bit numbers and formats them as
 * hexadecimal.
 */
#include "tools/vantrel-sim/text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vantrel_sim {

std::string Lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::vector<Word>> SplitWords(const std::string& line) {
    std::vector<Word> words;
    Word word;
    char quote = 0;  // the quote that is open: '"', '`' or none
    bool inWord = false;
    bool afterBareColon = false;
    for (char c : line) {
        // Computed before the quote state changes, so colons inside quotes never count. Two bare
        // colons in a row, as in a::b, mark the word bareScope, and a blank between them resets
        // the pairing.
        const bool bareColon = quote == 0 && c == ':';
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word.text += c;
            }
        } else if (c == '"' || c == '`') {
            quote = c;
            (c == '"' ? word.string : word.symbol) = true;
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                words.push_back(std::move(word));
            word = Word();
            inWord = false;
        } else {
            if (bareColon && afterBareColon)
                word.bareScope = true;
            word.text += c;
            inWord = true;
        }
        afterBareColon = bareColon;
    }
    if (quote != 0)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 reads 0x hexadecimal but also reads a leading 0 as octal, so "010" gives 8. The '-'
    // check is needed because strtoull accepts a minus sign and negates the value.
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || parsed > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

}  // namespace vantrel_sim
