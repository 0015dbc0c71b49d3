#pragma once
// The [Helpers] section of a rhapsody.ini, read from the file's bytes as Rhapsody's profile
// functions read it, and edited line by line. Users and other tools keep blank lines, comment
// blocks, lines without "=" and LF line ends in this file; an edit changes only the lines of
// the entries it adds, removes or renumbers and the values it sets, and every other byte comes
// back as it was read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rhvtl {

class HelpersSectionText {
public:
    // A numbered entry's line: a field name followed by the entry's number, then "=" and the
    // value ("command12=..."). The number is one Rhapsody can read: decimal, without a leading
    // zero, within signed 32 bits.
    struct EntryLine {
        size_t line = 0;
        std::string field;
        uint32_t number = 0;
        bool first = false;  // the line the profile functions read for its key
    };

    // The section of a file with these bytes; nothing when it has no [Helpers] section.
    static std::optional<HelpersSectionText> Read(std::string bytes);

    // The line that the profile functions read for this key: the section's first line with
    // that name, ASCII letters in any case. A first line without "=" hides later ones.
    std::optional<size_t> FindKey(std::string_view key) const;
    // The value as the profile functions read it (blanks around it and one pair of quotes
    // are not part of it); nothing for a line without "=".
    std::optional<std::string_view> Value(size_t line) const;

    // The section's entry lines in file order, duplicated keys included.
    std::vector<EntryLine> Entries() const;
    // The last line of a helper entry, or of numberOfElements when no entry follows it: where
    // new entries go, before any comment or blank line that ends the section.
    size_t LastEntryLine() const;

    // Replaces the value of a line, keeping the blanks and quotes around it; a line without
    // "=" becomes the key, "=" and the value.
    void SetValue(size_t line, std::string_view value);
    // Gives an entry line another number, keeping the rest of the line.
    void Renumber(const EntryLine& entry, uint32_t number);
    void Remove(size_t line);
    // New lines after this one, ended as the file's lines are.
    void InsertAfter(size_t line, std::vector<std::string> texts);

    // The file's bytes with the edits made.
    std::string Bytes() const;

private:
    // Where a line lies in the bytes read; a changed line's text is in changed_.
    struct Line {
        size_t at = 0;
        size_t length = 0;        // without its line end
        size_t endingLength = 0;  // of "\r\n" or "\n"; 0 for a last line without one
        bool removed = false;
    };
    struct Parsed {
        std::string_view key;  // empty for a blank line
        std::optional<std::string_view> value;
        size_t valueAt = 0;  // where the value starts in the line's text
    };

    Parsed ParseLine(size_t line) const;
    std::string_view TextOf(size_t line) const;
    void ChangeText(size_t line, std::string text);

    std::string bytes_;
    std::vector<Line> lines_;
    size_t first_ = 0;  // the section's first line after its header
    size_t end_ = 0;    // one past its last line
    std::map<size_t, std::string> changed_;
    std::map<size_t, std::vector<std::string>> inserted_;
};

}  // namespace rhvtl
