/*
 * Implements the INI functions on POSIX by loading the whole file into an IniDocument, a list of
 * lines each kept with its own line ending, and classifying lines with Parse whenever they are
 * looked at. Every public call loads the file afresh, reads or edits the lines, and writes changes
 * back through Save. Lookups go FindSection, then SectionEnd to bound the section, then FindKey
 * inside it, so the first matching header and the first matching key win.
 */
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "driver/platform/ini.h"
#include "driver/platform/ini_text.h"
#include "driver/platform/text.h"

// The same results as the Windows profile functions for what the program relies on. Unlike
// Wine, which rewrites a changed file in a normalised form, every line that a write does not
// touch keeps its bytes: users' rhapsody.ini files carry blank lines and comments.
namespace rhvtl {

namespace {

using ini_text::Trim;
using ini_text::Unquote;

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// One physical line: its text without the terminator, plus the terminator as found, so that Save
// reproduces every untouched line byte for byte.
struct Line {
    std::string text;
    std::string ending;  // "\r\n", "\n", or empty for a last line without one
};

struct ParsedLine {
    enum class Kind { Blank, Section, Entry } kind = Kind::Blank;
    std::string_view name;
    std::optional<std::string_view> value;  // empty for an entry without "="
};

// Classifies a trimmed line as blank, a section header (the text up to the first ']', trimmed), or
// anything else as an entry. Comment lines such as ";note" are not singled out and parse as
// entries without a value.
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
        // A missing or unreadable file loads as an empty document, which is how a write comes to
        // create the file.
        if (!file)
            return document;
        std::ostringstream content;
        content << file.rdbuf();
        std::string bytes = content.str();
        std::string_view rest = bytes;
        // A UTF-8 byte order mark is held apart in mark_, so it does not spoil the first line's
        // parse and is not lost: Save writes it back first.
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
                // Example: for "k=7\r\n", end is 4 and a '\r' sits at 3, so the text is "k=7" and
                // the ending is "\r\n"; "k=7\n" gives the ending "\n".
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
        // A non-zero rename result means failure, reported as true like the other writers.
        return std::rename(temporary.c_str(), path.c_str()) != 0;
    }

    // Index of the header of the first section with this name.
    std::optional<size_t> FindSection(std::string_view section) const {
        for (size_t i = 0; i < lines_.size(); ++i) {
            ParsedLine parsed = Parse(lines_[i].text);
            if (parsed.kind == ParsedLine::Kind::Section && SameIniName(parsed.name, section))
                return i;
        }
        return std::nullopt;
    }

    // One past the last line that belongs to the section whose header is at `header`.
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        // The section runs to the next line that parses as a header; a '[' line without ']' does
        // not end it.
        while (i < lines_.size() && Parse(lines_[i].text).kind != ParsedLine::Kind::Section)
            ++i;
        return i;
    }

    std::optional<size_t> FindKey(size_t header, std::string_view key) const {
        // Lines without '=' count as keys here, so such a line hides a later entry of the same
        // name, and Value then gives nullopt, which readers turn into the default.
        for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
            ParsedLine parsed = Parse(lines_[i].text);
            if (parsed.kind == ParsedLine::Kind::Entry && SameIniName(parsed.name, key))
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
        // An entry without '=' has no value and reads as missing, not as empty; "k=" gives an
        // empty value.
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
            // A new section goes at the end of the file, always with "\r\n" endings, whatever the
            // file itself uses.
            TerminateLastLine();
            lines_.push_back({"[" + std::string(section) + "]", std::string(kNewLine)});
            lines_.push_back({entry, std::string(kNewLine)});
            return true;
        }
        if (std::optional<size_t> line = FindKey(*header, key)) {
            ParsedLine parsed = Parse(lines_[*line].text);
            // The stored value is compared after trimming and the new one as given; when they are
            // equal nothing is saved, so the file keeps its bytes.
            if (parsed.value && *parsed.value == value)
                return false;
            // Rewritten as name=value with the key's spelling from the file, so "X = 1" set
            // through "x" becomes "X=40"; the line keeps its ending.
            lines_[*line].text = std::string(parsed.name) + "=" + std::string(value);
            return true;
        }
        // After the section's last entry, so that blank lines before the next section stay there.
        size_t insertAt = *header + 1;
        // Comment lines parse as entries too, so they also move insertAt forward.
        for (size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
            if (Parse(lines_[i].text).kind == ParsedLine::Kind::Entry)
                insertAt = i + 1;
        }
        // The line before the insertion point may be the file's unterminated last line, as in
        // "[A]\r\nk=1"; it gets "\r\n" so that the new key does not join it.
        if (lines_[insertAt - 1].ending.empty())
            lines_[insertAt - 1].ending = kNewLine;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                      Line{entry, std::string(kNewLine)});
        return true;
    }

    std::vector<IniEntry> Entries(std::string_view section) const {
        ini_text::SectionEntries entries;
        // Every entry line of the section, comments included, is passed on in file order; an
        // absent section gives an empty list.
        if (std::optional<size_t> header = FindSection(section)) {
            for (size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
                if (Parse(lines_[i].text).kind == ParsedLine::Kind::Entry)
                    entries.AddLine(lines_[i].text);
            }
        }
        return entries.Take();
    }

    // The section's entry lines give way to the new ones, which stand right after the header;
    // the blank lines before the next section stay where they are.
    void ReplaceEntries(std::string_view section, const std::vector<IniEntry>& entries) {
        std::optional<size_t> header = FindSection(section);
        if (!header) {
            TerminateLastLine();
            header = lines_.size();
            lines_.push_back({"[" + std::string(section) + "]", std::string(kNewLine)});
        }
        // The lines up to and including the header are copied, and the header gets a line ending
        // so that the first new entry starts on its own line.
        std::vector<Line> replaced(lines_.begin(), lines_.begin() + *header + 1);
        replaced.back().ending = kNewLine;
        for (const IniEntry& entry : entries)
            replaced.push_back({entry.key + "=" + entry.value, std::string(kNewLine)});
        const size_t end = SectionEnd(*header);
        // Only lines that are not entries survive here: blank lines and unclosed '[' lines.
        // Comment lines parse as entries and are dropped along with the old keys.
        for (size_t i = *header + 1; i < end; ++i) {
            if (Parse(lines_[i].text).kind != ParsedLine::Kind::Entry)
                replaced.push_back(std::move(lines_[i]));
        }
        replaced.insert(replaced.end(), std::make_move_iterator(lines_.begin() + end),
                        std::make_move_iterator(lines_.end()));
        lines_ = std::move(replaced);
    }

    bool Remove(std::string_view section, std::string_view key) {
        std::optional<size_t> header = FindSection(section);
        if (!header)
            return false;
        std::optional<size_t> line = FindKey(*header, key);
        if (!line)
            return false;
        // Only the first matching line goes; a later duplicate of the key then becomes the one
        // that is read.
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

}  // namespace

std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t capacity, const std::string& path) {
    // Capacity counts the terminator, so 0 leaves no room at all and 1 allows only the empty
    // string.
    if (capacity == 0)
        return {};
    std::optional<std::string> value = IniDocument::Load(path).Value(Trim(section), Trim(key));
    std::string result;
    if (value) {
        result = Unquote(*value);
    } else {
        // The default loses its trailing blanks.
        std::string_view fallback = defaultValue;
        // Only trailing spaces go: "dflt  " reads as "dflt", while a trailing tab would stay.
        while (!fallback.empty() && fallback.back() == ' ')
            fallback.remove_suffix(1);
        result = fallback;
    }
    // With capacity 5, "0123456789" is cut to its first four characters, "0123".
    if (result.size() > capacity - 1)
        result.resize(capacity - 1);
    return result;
}

bool WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& path) {
    IniDocument document = IniDocument::Load(path);
    // Set returning false means the value is already stored: success without touching the file.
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

std::vector<IniEntry> ReadIniSection(std::string_view section, const std::string& path) {
    return IniDocument::Load(path).Entries(Trim(section));
}

bool WriteIniSection(std::string_view section, const std::vector<IniEntry>& entries,
                     const std::string& path) {
    IniDocument document = IniDocument::Load(path);
    // Unlike WriteIniString, this saves the file on every call, even when the entries come out
    // unchanged.
    document.ReplaceEntries(Trim(section), entries);
    return document.Save(path);
}

std::wstring ReadIniStringW(std::wstring_view section, std::wstring_view key,
                            std::wstring_view defaultValue, size_t capacity,
                            const std::string& path) {
    if (capacity == 0)
        return {};
    // The narrow read is left uncut (npos) and the cut comes after widening, so capacity counts
    // wide characters: 6 turns "fdxToTarget" into "fdxTo".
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
    // A relative path, so each call opens whichever file lies in the working folder at that
    // moment.
    static const std::string path = "./RhVTLDriver.ini";
    return path;
}

}  // namespace rhvtl
