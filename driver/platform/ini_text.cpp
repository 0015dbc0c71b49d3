/*
 * Trims, unquotes and compares the names and values of profile text, and folds a section's raw
 * "key=value" lines into entries. Name comparison and key deduplication both fold only the ASCII
 * letters A to Z, so all other bytes must match exactly.
 */
#include "driver/platform/ini_text.h"

#include <algorithm>

namespace rhvtl {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The four-iterator std::equal also requires equal lengths: "Port" matches "PORT" but not "Ports".
bool SameIniName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

namespace ini_text {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void SectionEntries::AddLine(std::string_view line) {
    line = Trim(line);
    const size_t equals = line.find('=');
    std::string key(Trim(line.substr(0, equals)));
    std::string lowered = key;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), AsciiLower);
    // The key is recorded before the "=" test, so a line "Port" without a value still hides a
    // later "port=5", and "PORT=6" after "Port=5" is dropped.
    if (!keys_.insert(std::move(lowered)).second || equals == std::string_view::npos)
        return;
    entries_.push_back({std::move(key), std::string(Unquote(Trim(line.substr(equals + 1))))});
}

}  // namespace ini_text
}  // namespace rhvtl
