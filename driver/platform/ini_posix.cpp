#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "driver/platform/ini.h"
#include "driver/platform/text.h"

// The same results as the Windows profile functions for what the program relies on. Unlike
// Wine, which rewrites a changed file in a normalised form, every line that a write does not
// touch keeps its bytes: users' rhapsody.ini files carry blank lines and comments.
namespace rhvtl {

namespace {

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compare case-insensitively for ASCII letters only, as the profile functions do.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

struct Line {
    std::string text;
    std::string ending;  // "\r\n", "\n", or empty for a last line without one
};

struct ParsedLine {
    enum class Kind { Blank, Section, Entry } kind = Kind::Blank;
    std::string_view name;
    std::optional<std::string_view> value;  // empty for an entry without "="
};

ParsedLine Parse(std::string_view text) {
    std::string_view line = Trim(text);
    ParsedLine parsed;
    if (line.empty())
        return parsed;
    if (line.front() == '[') {
        size_t close = line.find(']');
        // A header without its bracket is neither a section nor an entry.
        if (close == std::string_view::npos)
            return parsed;
        parsed.kind = ParsedLine::Kind::Section;
        parsed.name = Trim(line.substr(1, close - 1));
        return parsed;
    }
    parsed.kind = ParsedLine::Kind::Entry;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        parsed.name = line;
        return parsed;
    }
    parsed.name = Trim(line.substr(0, equals));
    parsed.value = Trim(line.substr(equals + 1));
    return parsed;
}

class IniDocument {
public:
    static IniDocument Load(const std::string& path) {
        IniDocument document;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return document;
        std::ostringstream content;
        content << file.rdbuf();
        std::string bytes = content.str();
        std::string_view rest = bytes;
        if (rest.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
            document.mark_ = kUtf8Mark;
            rest.remove_prefix(kUtf8Mark.size());
        }
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            Line line;
            if (end == std::string_view::npos) {
                line.text = rest;
                rest = {};
            } else {
                size_t textEnd = (end > 0 && rest[end - 1] == '\r') ? end - 1 : end;
                line.text = rest.substr(0, textEnd);
                line.ending = rest.substr(textEnd, end + 1 - textEnd);
                rest.remove_prefix(end + 1);
            }
            document.lines_.push_back(std::move(line));
        }
        return document;
    }

    bool Save(const std::string& path) const {
        // Written beside and renamed over, so that a failed write never leaves half a file.
        const std::string temporary = path + ".tmp";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            if (!file)
                return true;
            file << mark_;
            for (const Line& line : lines_)
                file << line.text << line.ending;
            if (!file.flush())
                return true;
        }
        return std::rename(temporary.c_str(), path.c_str()) != 0;
    }

    // Index of the header of the first section with this name.
    std::optional<size_t> FindSection(std::string_view section) const {
        for (size_t i = 0; i < lines_.size(); ++i) {
            ParsedLine parsed = Parse(lines_[i].text);
            if (parsed.kind == ParsedLine::Kind::Section && SameName(parsed.name, section))
                return i;
        }
        return std::nullopt;
    }

    // One past the last line that belongs to the section whose header is at `header`.
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < lines_.size() && Parse(lines_[i].text).kind != ParsedLine::Kind::Section)
            ++i;
        return i;
    }

    std::optional<size_t> FindKey(size_t header, std::string_view key) const {
        for (size_t i = header + 1; i < SectionEnd(header); ++i) {
            ParsedLine parsed = Parse(lines_[i].text);
            if (parsed.kind == ParsedLine::Kind::Entry && SameName(parsed.name, key))
                return i;
        }
        return std::nullopt;
    }

    std::optional<std::string> Value(std::string_view section, std::string_view key) const {
        std::optional<size_t> header = FindSection(section);
        if (!header)
            return std::nullopt;
        std::optional<size_t> line = FindKey(*header, key);
        if (!line)
            return std::nullopt;
        std::optional<std::string_view> value = Parse(lines_[*line].text).value;
        if (!value)
            return std::nullopt;
        return std::string(*value);
    }

    // Returns false when the value was already there and nothing needs writing.
    bool Set(std::string_view section, std::string_view key, std::string_view value) {
        const std::string entry = std::string(key) + "=" + std::string(value);
        std::optional<size_t> header = FindSection(section);
        if (!header) {
            TerminateLastLine();
            lines_.push_back({"[" + std::string(section) + "]", std::string(kNewLine)});
            lines_.push_back({entry, std::string(kNewLine)});
            return true;
        }
        if (std::optional<size_t> line = FindKey(*header, key)) {
            ParsedLine parsed = Parse(lines_[*line].text);
            if (parsed.value && *parsed.value == value)
                return false;
            lines_[*line].text = std::string(parsed.name) + "=" + std::string(value);
            return true;
        }
        // After the section's last entry, so that blank lines before the next section stay there.
        size_t insertAt = *header + 1;
        for (size_t i = *header + 1; i < SectionEnd(*header); ++i) {
            if (Parse(lines_[i].text).kind == ParsedLine::Kind::Entry)
                insertAt = i + 1;
        }
        if (lines_[insertAt - 1].ending.empty())
            lines_[insertAt - 1].ending = kNewLine;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                      Line{entry, std::string(kNewLine)});
        return true;
    }

    bool Remove(std::string_view section, std::string_view key) {
        std::optional<size_t> header = FindSection(section);
        if (!header)
            return false;
        std::optional<size_t> line = FindKey(*header, key);
        if (!line)
            return false;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
        return true;
    }

private:
    void TerminateLastLine() {
        if (!lines_.empty() && lines_.back().ending.empty())
            lines_.back().ending = kNewLine;
    }

    std::string mark_;
    std::vector<Line> lines_;
};

// Profile functions strip one pair of matching quotes around a value.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t capacity, const std::string& path) {
    if (capacity == 0)
        return {};
    std::optional<std::string> value = IniDocument::Load(path).Value(Trim(section), Trim(key));
    std::string result;
    if (value) {
        result = Unquote(*value);
    } else {
        // The default loses its trailing blanks.
        std::string_view fallback = defaultValue;
        while (!fallback.empty() && fallback.back() == ' ')
            fallback.remove_suffix(1);
        result = fallback;
    }
    if (result.size() > capacity - 1)
        result.resize(capacity - 1);
    return result;
}

bool WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& path) {
    IniDocument document = IniDocument::Load(path);
    if (!document.Set(Trim(section), Trim(key), value))
        return false;
    return document.Save(path);
}

bool DeleteIniKey(std::string_view section, std::string_view key, const std::string& path) {
    IniDocument document = IniDocument::Load(path);
    if (!document.Remove(Trim(section), Trim(key)))
        return false;
    return document.Save(path);
}

std::wstring ReadIniStringW(std::wstring_view section, std::wstring_view key,
                            std::wstring_view defaultValue, size_t capacity,
                            const std::string& path) {
    if (capacity == 0)
        return {};
    std::string narrow =
        ReadIniString(Narrow(section), Narrow(key), Narrow(defaultValue), std::string::npos, path);
    std::wstring wide = Widen(narrow);
    if (wide.size() > capacity - 1)
        wide.resize(capacity - 1);
    return wide;
}

bool WriteIniStringW(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                     const std::string& path) {
    return WriteIniString(Narrow(section), Narrow(key), Narrow(value), path);
}

const std::string& DriverSettingsPath() {
    static const std::string path = "./RhVTLDriver.ini";
    return path;
}

}  // namespace rhvtl
