#pragma once
// The shapes of the words in a Rhapsody properties file. Each function matches exactly what the
// ECMAScript expression beside it matches (std::regex with the same flags), by hand: a large
// factory file holds hundreds of thousands of identifiers, and an expression engine at each of
// them would make opening it take seconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rhvtl::prp {

// Lengths of the match that begins at the start of the text (match_continuous), 0 for none.

// [Ii]-[Ll][Oo][Gg][Ii][Xx]-[Pp][Rr][Oo][Pp][Ee][Rr][Tt][Ii][Ee][Ss]-[Aa][Rr][Cc][Hh][Ii][Vv][Ee]
//     [ \t]+[Vv][Ee][Rr][Ss][Ii][Oo][Nn][ \t]+[0-9]+(\.[0-9]+)*
size_t MatchHeader(std::string_view text);
// <<[ \t]*[Ff][Rr][Ii][Ee][Nn][Dd][ \t]*>>
size_t MatchFriendMarker(std::string_view text);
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

// What each byte can be in an identifier, looked up once per byte. A property's name may also
// hold "@": Rhapsody names the properties of a compartment of a graphical element so, as in
// Font.Weight@Child.NameCompartment@Name.
enum : uint8_t { kIdentifierStart = 1, kIdentifierPart = 2, kPropertyNamePart = 4 };
inline constexpr std::array<uint8_t, 256> kIdentifierClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool part = start || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
        classes[c] = static_cast<uint8_t>((start ? kIdentifierStart : 0) |
                                          (part ? kIdentifierPart | kPropertyNamePart : 0) |
                                          (c == '@' ? kPropertyNamePart : 0));
    }
    return classes;
}();

inline bool IsIdentifierStart(char c) {
    return (kIdentifierClasses[static_cast<unsigned char>(c)] & kIdentifierStart) != 0;
}
inline bool IsIdentifierPart(char c) {
    return (kIdentifierClasses[static_cast<unsigned char>(c)] & kIdentifierPart) != 0;
}
inline bool IsPropertyNamePart(char c) {
    return (kIdentifierClasses[static_cast<unsigned char>(c)] & kPropertyNamePart) != 0;
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [a-zA-Z_][0-9a-zA-Z_.+-]*, inline: the lexer calls it at every word of a file.
inline size_t MatchIdentifier(std::string_view text) {
    if (text.empty() || !IsIdentifierStart(text[0]))
        return 0;
    size_t at = 1;
    while (at < text.size() && IsIdentifierPart(text[at]))
        ++at;
    return at;
}

// [a-zA-Z_][0-9a-zA-Z_.+@-]*, the name of a property.
inline size_t MatchPropertyName(std::string_view text) {
    if (text.empty() || !IsIdentifierStart(text[0]))
        return 0;
    size_t at = 1;
    while (at < text.size() && IsPropertyNamePart(text[at]))
        ++at;
    return at;
}

}  // namespace rhvtl::prp
