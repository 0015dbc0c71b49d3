/*
 * Hand-written matchers for the fixed word shapes of a properties file, each scanning a
 * string_view by position without allocating. The helpers match an ASCII word without regard to
 * case and match a run of blanks. MatchHeader and MatchFriendMarker chain these helpers, carrying
 * one position through and returning 0 as soon as any piece gives npos. The quote, path and
 * variable matchers walk the bytes directly.
 */
#include "driver/properties/prp_patterns.h"

namespace rhvtl::prp {

namespace {

char Lower(char c) {
    // Only ASCII capitals are folded; any other byte, including those above 127, is returned as it
    // is.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Matches a word letter by letter regardless of case (the word is written in lower case);
// returns the position after it, or npos.
size_t MatchWord(std::string_view text, size_t at, std::string_view lowerWord) {
    if (text.size() - at < lowerWord.size())
        return std::string_view::npos;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        if (Lower(text[at + i]) != lowerWord[i])
            return std::string_view::npos;
    }
    return at + lowerWord.size();
}

// One or more spaces or tabs; returns the position after them, or npos.
size_t MatchBlanks(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsSpaceOrTab(text[end]))
        ++end;
    // An empty run gives npos, which is how the + of [ \t]+ is kept: "archiveversion" fails here.
    return end == at ? std::string_view::npos : end;
}

}  // namespace

size_t MatchHeader(std::string_view text) {
    constexpr std::string_view kArchive = "i-logix-properties-archive";
    size_t at = MatchWord(text, 0, kArchive);
    if (at == std::string_view::npos || (at = MatchBlanks(text, at)) == std::string_view::npos ||
        (at = MatchWord(text, at, "version")) == std::string_view::npos ||
        (at = MatchBlanks(text, at)) == std::string_view::npos) {
        return 0;
    }
    if (at >= text.size() || !IsDigit(text[at]))
        return 0;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    // Each further part is a dot with at least one digit; a dot without one is not taken.
    while (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1])) {
        // For example, "8.4.x" takes "8" and then ".4", and stops at ".x", so the length returned
        // ends just after "8.4".
        at += 2;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
    }
    return at;
}

size_t MatchFriendMarker(std::string_view text) {
    if (text.substr(0, 2) != "<<")
        return 0;
    size_t at = 2;
    while (at < text.size() && IsSpaceOrTab(text[at]))
        ++at;
    if ((at = MatchWord(text, at, "friend")) == std::string_view::npos)
        return 0;
    while (at < text.size() && IsSpaceOrTab(text[at]))
        ++at;
    if (text.substr(at, 2) != ">>")
        return 0;
    return at + 2;
}

size_t MatchQuotedIncludeName(std::string_view text) {
    if (text.empty() || text[0] != '"')
        return 0;
    for (size_t at = 1; at < text.size(); ++at) {
        if (text[at] == '"')
            return at + 1;
        if (text[at] == '\\') {
            // A backslash at the end of the text, or one before a line feed or carriage return,
            // gives 0. The escape's dot cannot take either of those, and nothing else in the
            // expression takes a backslash.
            if (at + 1 >= text.size() || text[at + 1] == '\n' || text[at + 1] == '\r')
                return 0;
            ++at;
        }
    }
    return 0;
}

bool IsEmptyIncludeName(std::string_view text) {
    // The size check keeps a lone quote from counting as both the opening and the closing one. A
    // quoted space followed by a line feed fails, because the last byte must be the quote.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (size_t at = 1; at + 1 < text.size(); ++at) {
        if (!IsSpaceOrTab(text[at]))
            return false;
    }
    return true;
}

bool IsAbsoluteIncludePath(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsSpaceOrTab(text[at]))
        ++at;
    if (at + 1 >= text.size())
        return false;
    char letter = Lower(text[at]);
    return letter >= 'a' && letter <= 'z' && text[at + 1] == ':';
}

TextRange FindVariable(std::string_view text) {
    for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        // A dollar without a letter or underscore after it is skipped, and the search resumes at
        // the next byte: "$$OMROOT" gives position 1 and length 7.
        if (at + 1 < text.size() && IsIdentifierStart(text[at + 1])) {
            size_t end = at + 2;
            // Digits are tested on their own because the identifier-part class also takes dot,
            // plus and minus, which [a-zA-Z0-9_] does not.
            while (end < text.size() && (IsIdentifierStart(text[end]) || IsDigit(text[end])))
                ++end;
            return {at, end - at};
        }
    }
    return {};
}

}  // namespace rhvtl::prp
