/*
 * Finds the first [Helpers] section in an ini file's bytes and lets callers edit it while every
 * other byte comes back unchanged. Read splits the bytes into Line records (offset, text length,
 * line-end length) and fixes the section's line range [first_, end_). Queries parse lines on
 * demand through TextOf, which prefers an edited text in changed_ over the bytes read. Edits never
 * touch bytes_ or reorder lines_: SetValue and Renumber store whole new line texts in changed_,
 * Remove flags a line, and InsertAfter queues new texts under a line in inserted_. Line numbers
 * from FindKey or Entries therefore stay valid across edits, and Bytes writes the result in one
 * pass.
 */
#include "driver/install/helpers_section.h"

#include <limits>
#include <unordered_set>

#include "driver/platform/ini.h"
#include "driver/platform/ini_text.h"

namespace rhvtl {

namespace {

using ini_text::Trim;

constexpr std::string_view kSectionName = "Helpers";
constexpr std::string_view kCountKey = "numberOfElements";
// A UTF-8 mark may open the first line; it is stripped there only, before the header test.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kDigits = "0123456789";
// Rhapsody's own line end, for a file that has none to copy.
constexpr std::string_view kWindowsLineEnd = "\r\n";

// The name of the section a header line opens; nothing for any other line. A "[" without its
// "]" opens no section.
std::optional<std::string_view> SectionName(std::string_view text) {
    // Trimming first allows blanks around a header: "  [ Helpers ]  " still opens a section.
    text = Trim(text);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    // The first "]" ends the name, and any text after it is ignored: "[Helpers] ; note" gives
    // "Helpers".
    const size_t close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(1, close - 1));
}

bool IsFieldLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "command12" as the field "command" and the number 12. The profile functions find an entry's
// key only under its decimal spelling, so a number with a leading zero, or one beyond what
// Rhapsody reads as a signed 32-bit number, names no entry.
std::optional<std::pair<std::string_view, uint32_t>> SplitEntryKey(std::string_view key) {
    // The split is at the last non-digit: "command12" gives "command" and "12". A key of only
    // digits has no field and is rejected.
    const size_t lastLetter = key.find_last_not_of(kDigits);
    if (lastLetter == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = key.substr(0, lastLetter + 1);
    const std::string_view digits = key.substr(lastLetter + 1);
    // No digits, a leading zero or more than ten digits rejects the key, so "name" and "name07"
    // are not entries. Ten digits is the most a 32-bit number can spell; the exact bound is
    // checked below.
    if (digits.empty() || digits.front() == '0' || digits.size() > 10)
        return std::nullopt;
    for (char c : field) {
        if (!IsFieldLetter(c))
            return std::nullopt;
    }
    // Ten digits are at most 9999999999, which fits in 64 bits, so the comparison below cannot
    // wrap. "name2147483648" is rejected and "name2147483647" is accepted.
    uint64_t number = 0;
    for (char digit : digits)
        number = number * 10 + static_cast<uint64_t>(digit - '0');
    if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return std::pair{field, static_cast<uint32_t>(number)};
}

// ASCII-only lowering, so duplicate detection in Entries does not depend on the locale.
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace

std::optional<HelpersSectionText> HelpersSectionText::Read(std::string bytes) {
    HelpersSectionText text;
    text.bytes_ = std::move(bytes);
    const std::string_view all = text.bytes_;
    // Splits at each "\n", and a "\r" just before it joins the line end. "a\r\nb\nc" gives "a"
    // (ending 2), "b" (ending 1) and "c" (ending 0). Empty bytes give no lines and so no section.
    for (size_t at = 0; at < all.size();) {
        const size_t feed = all.find('\n', at);
        Line line;
        line.at = at;
        if (feed == std::string_view::npos) {
            line.length = all.size() - at;
            at = all.size();
        } else {
            // feed > at keeps an empty line from looking one byte before its own start.
            const bool crlf = feed > at && all[feed - 1] == '\r';
            line.length = feed - at - (crlf ? 1 : 0);
            line.endingLength = crlf ? 2 : 1;
            at = feed + 1;
        }
        text.lines_.push_back(line);
    }

    // The first section of that name is the one the profile functions read.
    std::optional<size_t> header;
    for (size_t i = 0; i < text.lines_.size(); ++i) {
        std::string_view line = text.TextOf(i);
        // The mark is removed only to test for a header, so a [Helpers] on the first line of a
        // file with the mark is still found.
        if (i == 0 && line.substr(0, kUtf8Mark.size()) == kUtf8Mark)
            line.remove_prefix(kUtf8Mark.size());
        const std::optional<std::string_view> name = SectionName(line);
        if (!name)
            continue;
        // Once the section has begun, the next header of any name ends it, a second [Helpers]
        // included. Until then, end_ reaches the file's end.
        if (header) {
            text.end_ = i;
            break;
        }
        if (SameIniName(*name, kSectionName)) {
            header = i;
            text.first_ = i + 1;
            text.end_ = text.lines_.size();
        }
    }
    // Without a [Helpers] header, including for an empty file, there is nothing to edit.
    if (!header)
        return std::nullopt;
    return text;
}

// The returned view points into changed_ or bytes_, so a caller must copy it before changing the
// same line, as SetValue and Renumber do.
std::string_view HelpersSectionText::TextOf(size_t line) const {
    const auto changed = changed_.find(line);
    if (changed != changed_.end())
        return changed->second;
    return std::string_view(bytes_).substr(lines_[line].at, lines_[line].length);
}

// A later change to the same line replaces the earlier one.
void HelpersSectionText::ChangeText(size_t line, std::string text) {
    changed_[line] = std::move(text);
}

HelpersSectionText::Parsed HelpersSectionText::ParseLine(size_t line) const {
    const std::string_view text = TextOf(line);
    Parsed parsed;
    const size_t start = text.find_first_not_of(kBlanks);
    // Blank lines and stray "[" lines are no keys.
    if (start == std::string_view::npos || text[start] == '[')
        return parsed;
    const size_t equals = text.find('=', start);
    // A line without "=" still has a key but no value. FindKey can return it, so it hides later
    // lines with that name, and Value gives nothing for it.
    if (equals == std::string_view::npos) {
        parsed.key = Trim(text.substr(start));
        return parsed;
    }
    // The key is the text before the first "=", trimmed: "  name3 = x " gives key "name3" and
    // value "x".
    parsed.key = Trim(text.substr(start, equals - start));
    parsed.value = ini_text::Unquote(Trim(text.substr(equals + 1)));
    return parsed;
}

std::optional<size_t> HelpersSectionText::FindKey(std::string_view key) const {
    // Only the section's own lines are searched, removed ones skipped. Texts queued by InsertAfter
    // are not lines_ and are never found.
    for (size_t i = first_; i < end_; ++i) {
        if (lines_[i].removed)
            continue;
        const Parsed parsed = ParseLine(i);
        if (!parsed.key.empty() && SameIniName(parsed.key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string_view> HelpersSectionText::Value(size_t line) const {
    return ParseLine(line).value;
}

std::vector<HelpersSectionText::EntryLine> HelpersSectionText::Entries() const {
    std::vector<EntryLine> entries;
    std::unordered_set<std::string> keys;  // in lower case
    for (size_t i = first_; i < end_; ++i) {
        if (lines_[i].removed)
            continue;
        const Parsed parsed = ParseLine(i);
        if (parsed.key.empty())
            continue;
        // The key counts as seen before its value is checked. So after "name3" without "=", a
        // later "name3=x" is listed with first false, as FindKey's rule says.
        const bool first = keys.insert(Lowered(parsed.key)).second;
        if (!parsed.value)
            continue;
        // Only field-plus-number keys become entries; "numberOfElements=2" has no trailing number
        // and is skipped.
        if (const auto split = SplitEntryKey(parsed.key))
            entries.push_back({i, std::string(split->first), split->second, first});
    }
    return entries;
}

size_t HelpersSectionText::LastEntryLine() const {
    // first_ is the header's line plus one, so a section without entries answers with the header,
    // and new entries go right after it.
    size_t last = first_ - 1;  // the header
    for (size_t i = first_; i < end_; ++i) {
        if (lines_[i].removed)
            continue;
        const Parsed parsed = ParseLine(i);
        // Only lines with "=" count, and only numbered keys or numberOfElements. A comment or
        // blank line after the last entry stays after anything inserted here.
        if (parsed.value && (SplitEntryKey(parsed.key) || SameIniName(parsed.key, kCountKey)))
            last = i;
    }
    return last;
}

void HelpersSectionText::SetValue(size_t line, std::string_view value) {
    std::string text(TextOf(line));
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        // Without "=", trailing blanks are cut and "=value" is appended: "name3  " set to "x"
        // becomes "name3=x".
        text.erase(text.find_last_not_of(kBlanks) + 1);
        ChangeText(line, text + "=" + std::string(value));
        return;
    }
    size_t from = text.find_first_not_of(kBlanks, equals + 1);
    size_t to = text.find_last_not_of(kBlanks) + 1;
    // Nothing but blanks after "=" puts the value at the line's very end: "name3= " set to "x"
    // becomes "name3= x".
    if (from == std::string::npos || to <= from) {
        from = to = text.size();
    } else if (to - from >= 2 && (text[from] == '"' || text[from] == '\'') &&
               text[to - 1] == text[from]) {
        ++from;
        --to;
    }
    // Only the value's span is replaced, so the blanks on both sides of it stay.
    text.replace(from, to - from, value);
    ChangeText(line, std::move(text));
}

void HelpersSectionText::Renumber(const EntryLine& entry, uint32_t number) {
    std::string text(TextOf(entry.line));
    // Relies on the entry describing this line's current text: for "  command12=x" with field
    // "command", the digits start at 2 + 7 = 9.
    const size_t digitsAt = text.find_first_not_of(kBlanks) + entry.field.size();
    // SplitEntryKey allows no leading zero, so the number's decimal length is the count of digits
    // in the line. Renumbering 12 to 7 turns "command12=x" into "command7=x".
    const size_t digitsLength = std::to_string(entry.number).size();
    text.replace(digitsAt, digitsLength, std::to_string(number));
    ChangeText(entry.line, std::move(text));
}

void HelpersSectionText::Remove(size_t line) {
    // Only a flag, so every line index stays valid; Bytes drops the line together with its line
    // end.
    lines_[line].removed = true;
}

void HelpersSectionText::InsertAfter(size_t line, std::vector<std::string> texts) {
    // Repeated calls for one line append in call order.
    std::vector<std::string>& after = inserted_[line];
    for (std::string& text : texts)
        after.push_back(std::move(text));
}

std::string HelpersSectionText::Bytes() const {
    // The file's first line end is used after a line that has none. A file without any line end
    // gets CRLF.
    std::string_view fileEnding = kWindowsLineEnd;
    for (const Line& line : lines_) {
        if (line.endingLength != 0) {
            fileEnding = std::string_view(bytes_).substr(line.at + line.length, line.endingLength);
            break;
        }
    }
    std::string out;
    out.reserve(bytes_.size());
    size_t lastEnding = 0;  // the length of the line end written last
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const std::string_view ending =
            std::string_view(bytes_).substr(line.at + line.length, line.endingLength);
        // A removed line loses its text and its own line end, but lines inserted after it are
        // still written.
        if (!line.removed)
            out += TextOf(i);
        const auto inserted = inserted_.find(i);
        if (inserted == inserted_.end()) {
            if (!line.removed) {
                out += ending;
                lastEnding = ending.size();
            }
            continue;
        }
        // The new lines end as the line before them did; after a last line without a line
        // end, the file still ends without one.
        const std::string_view between = ending.empty() ? fileEnding : ending;
        if (!line.removed)
            out += between;
        const std::vector<std::string>& texts = inserted->second;
        for (size_t k = 0; k < texts.size(); ++k) {
            out += texts[k];
            // The last inserted line takes the anchor line's own ending. In a CRLF file whose last
            // line "a" has none, inserting "b" and "c" gives "a\r\nb\r\nc".
            out += k + 1 < texts.size() ? between : ending;
        }
        // Records this line's ending as the last one written, for the trim below.
        lastEnding = ending.size();
    }
    // A file whose last line, ending without a line end, was removed ends so again.
    if (!lines_.empty() && lines_.back().removed && lines_.back().endingLength == 0)
        out.resize(out.size() - lastEnding);
    return out;
}

}  // namespace rhvtl
