#pragma once
// Words and numbers as the simulated debugger reads them, in its program files and in the
// command lines it executes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel_sim {

std::string Lower(std::string text);

// One word of a line. Blanks inside double quotes (a string) or backquotes (a symbol, as
// the debugger's command language quotes C++ names) belong to the word; the quotes
// themselves are removed.
struct Word {
    std::string text;
    bool string = false;     // some of it was in double quotes
    bool symbol = false;     // some of it was in backquotes
    bool bareScope = false;  // "::" outside backquotes, which the language cannot take bare
};

// The words of a line; nothing when a double quote or backquote is not closed.
std::optional<std::vector<Word>> SplitWords(const std::string& line);

// A decimal or 0x hexadecimal number that fits 32 bits.
bool ParseNumber(const std::string& text, uint32_t* value);

std::string Hex(uint32_t value);

}  // namespace vantrel_sim
