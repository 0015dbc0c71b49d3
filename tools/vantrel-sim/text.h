#pragma once
// Words and numbers as the simulated debugger reads them, in its program files and in the
// command lines it executes.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel_sim {

std::string Lower(std::string text);

// Splits a line into words; double quotes group blanks and are removed.
std::vector<std::string> Words(const std::string& line);

// A decimal or 0x hexadecimal number that fits 32 bits.
bool ParseNumber(const std::string& text, uint32_t* value);

std::string Hex(uint32_t value);

}  // namespace vantrel_sim
