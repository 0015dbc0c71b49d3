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

std::optional<IniEntry> ParseEntry(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return IniEntry{std::string(Trim(line.substr(0, equals))),
                    std::string(Unquote(Trim(line.substr(equals + 1))))};
}

void SectionEntries::Add(IniEntry entry) {
    std::string key = entry.key;
    std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
    if (keys_.insert(std::move(key)).second)
        entries_.push_back(std::move(entry));
}

}  // namespace ini_text
}  // namespace rhvtl
