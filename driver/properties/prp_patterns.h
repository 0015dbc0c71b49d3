#pragma once
// The shapes of the words in a Rhapsody properties file. Each function matches exactly what the
// ECMAScript expression beside it matches (std::regex with the same flags), by hand: a large
// factory file holds hundreds of thousands of identifiers, and an expression engine at each of
// them would make opening it take seconds.

#include <cstddef>
#include <string_view>

namespace rhvtl::prp {

// Lengths of the match that begins at the start of the text (match_continuous), 0 for none.

// [Ii]-[Ll][Oo][Gg][Ii][Xx]-[Pp][Rr][Oo][Pp][Ee][Rr][Tt][Ii][Ee][Ss]-[Aa][Rr][Cc][Hh][Ii][Vv][Ee]
//     [ \t]+[Vv][Ee][Rr][Ss][Ii][Oo][Nn][ \t]+[0-9]+(\.[0-9]+)*
size_t MatchHeader(std::string_view text);
// <<[ \t]*[Ff][Rr][Ii][Ee][Nn][Dd][ \t]*>>
size_t MatchFriendMarker(std::string_view text);
// [a-zA-Z_][0-9a-zA-Z_.+-]*
size_t MatchIdentifier(std::string_view text);
// "(\\.|[^\\"])*"  (the dot takes any character but a line feed or carriage return)
size_t MatchQuotedIncludeName(std::string_view text);

// ^"[ \t]*"$ over the whole text.
bool IsEmptyIncludeName(std::string_view text);
// ^[ \t]*[a-z]\: without regard to case, from the start of the text.
bool IsAbsoluteIncludePath(std::string_view text);

struct TextRange {
    size_t position = 0;
    size_t length = 0;  // 0 when nothing was found
};
// \$[a-zA-Z_][a-zA-Z0-9_]*, the first match anywhere in the text.
TextRange FindVariable(std::string_view text);

inline bool IsIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace rhvtl::prp
