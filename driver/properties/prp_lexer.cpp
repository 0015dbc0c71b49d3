#include "driver/properties/prp_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>

#include "driver/platform/environment.h"
#include "driver/platform/files.h"
#include "driver/properties/prp_patterns.h"

namespace rhvtl {

namespace {

using prp::MatchIdentifier;

constexpr std::string_view kTrue = "\"True\"";
constexpr std::string_view kFalse = "\"False\"";

enum class LexState { Normal, PropertyName, PropertyType, MultiLineStart, IncludeName };

// What may stand between words, by where the lexer is: spaces and tabs inside a Property
// statement, blanks and line feeds before a MultiLine value or an include name, and commas
// too everywhere else. Looked up once per byte.
enum : uint8_t { kSpaceOrTab = 1, kBlankOrLineFeed = 2, kBetweenWords = 4 };
constexpr std::array<uint8_t, 256> kRawClasses = [] {
    std::array<uint8_t, 256> classes{};
    classes[' '] = classes['\t'] = kSpaceOrTab | kBlankOrLineFeed | kBetweenWords;
    classes['\r'] = classes['\n'] = kBlankOrLineFeed | kBetweenWords;
    classes[','] = kBetweenWords;
    return classes;
}();

// The six types the grammar names, or any other word: Rhapsody's own files use Color and Font
// too, and a type of its own takes a quoted value as a String does.
bool IsPropertyType(PrpTokenKind kind) {
    return (kind >= PrpTokenKind::String && kind <= PrpTokenKind::MultiLine) ||
           kind == PrpTokenKind::Identifier;
}

// The word is the keyword; the length is known when this is called, so that the compiler
// compares a few bytes in place.
template <size_t N>
bool Is(const char* word, const char (&keyword)[N]) {
    return std::memcmp(word, keyword, N - 1) == 0;
}

// Keywords are told apart by their length first: this runs at every word of a file.
PrpTokenKind TypeKeyword(std::string_view word) {
    const char* w = word.data();
    switch (word.size()) {
        case 3:
            return Is(w, "Int") ? PrpTokenKind::Int : PrpTokenKind::None;
        case 4:
            if (Is(w, "File"))
                return PrpTokenKind::File;
            if (Is(w, "Enum"))
                return PrpTokenKind::Enum;
            return Is(w, "Bool") ? PrpTokenKind::Bool : PrpTokenKind::None;
        case 6:
            return Is(w, "String") ? PrpTokenKind::String : PrpTokenKind::None;
        case 9:
            return Is(w, "MultiLine") ? PrpTokenKind::MultiLine : PrpTokenKind::None;
        default:
            return PrpTokenKind::None;
    }
}

PrpTokenKind StatementKeyword(std::string_view word) {
    const char* w = word.data();
    switch (word.size()) {
        case 3:
            return Is(w, "end") ? PrpTokenKind::End : PrpTokenKind::Identifier;
        case 7:
            if (Is(w, "Subject"))
                return PrpTokenKind::Subject;
            return Is(w, "Include") ? PrpTokenKind::Include : PrpTokenKind::Identifier;
        case 8:
            return Is(w, "Property") ? PrpTokenKind::Property : PrpTokenKind::Identifier;
        case 9:
            return Is(w, "Metaclass") ? PrpTokenKind::Metaclass : PrpTokenKind::Identifier;
        default:
            return PrpTokenKind::Identifier;
    }
}

struct QuotedScan {
    size_t closingQuote;  // the size of the text when the quote is not closed
    size_t badBackslash;  // npos, or a backslash with nothing after it or a line feed after it
};

// A value that starts with the quote at `at`: a backslash keeps the next character in the
// value, a line feed only where `escapedLineFeeds` says so. Each byte is looked at once.
QuotedScan ScanQuoted(std::string_view text, size_t at, bool escapedLineFeeds) {
    const char* const data = text.data();
    const size_t size = text.size();
    size_t i = at + 1;
    for (;;) {
        while (i < size && data[i] != '"' && data[i] != '\\')
            ++i;
        if (i >= size)
            return {size, std::string_view::npos};
        if (data[i] == '"')
            return {i, std::string_view::npos};
        if (i + 1 >= size || (!escapedLineFeeds && data[i + 1] == '\n'))
            return {size, i};
        i += 2;
    }
}

// The end of a quoted value that starts at `at`: the position after its closing quote, or npos
// when the quote is not closed or a backslash stands before a line feed or the end of the text.
size_t QuotedValueEnd(std::string_view text, size_t at) {
    const QuotedScan scan = ScanQuoted(text, at, false);
    return scan.closingQuote < text.size() ? scan.closingQuote + 1 : std::string_view::npos;
}

uint32_t CountLineFeeds(std::string_view text) {
    return static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

// Where the lexeme of this kind that starts at `at` ends: the lexer found it with the same
// shapes. An include name is a quoted value that the stricter include shape took.
size_t LexemeEnd(std::string_view text, PrpTokenKind kind, size_t at) {
    const std::string_view rest = text.substr(at);
    switch (kind) {
        case PrpTokenKind::FriendMarker:
            return at + prp::MatchFriendMarker(rest);
        case PrpTokenKind::Header:
            return at + prp::MatchHeader(rest);
        case PrpTokenKind::QuotedValue:
            return std::min(QuotedValueEnd(text, at), text.size());
        case PrpTokenKind::MultiLineValue:
            return std::min(ScanQuoted(text, at, true).closingQuote + 1, text.size());
        case PrpTokenKind::Identifier:
            // Only a property's name may go on with "@": after any other word the lexer
            // refuses an "@", so the wider shape reads every identifier of a file it took.
            return at + prp::MatchPropertyName(rest);
        default:
            return at + MatchIdentifier(rest);
    }
}

// The line of a position, counted only when an error names it.
uint32_t LineAt(std::string_view text, size_t position) {
    return 1 + CountLineFeeds(text.substr(0, position));
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

size_t PrpQuotedValueEnd(std::string_view text, size_t at) {
    return QuotedValueEnd(text, at);
}

PrpLexerSyntaxErrorException::PrpLexerSyntaxErrorException(const std::string& path,
                                                           std::string_view message, uint32_t line)
    : std::runtime_error(std::string(message)),
      text_(path + "\n" + std::string(message) + " (Line " + std::to_string(line) + ")") {}

PrpLexer::PrpLexer(PrpLanguage language) : language_(language) {}

std::string_view PrpLexer::codeGenSubject() const {
    return language_ == PrpLanguage::Cpp ? "CPP_CG" : "C_CG";
}

uint32_t PrpLexer::FileOf(size_t lexeme) const {
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), lexeme,
                         [](size_t index, const PrpLexemeRun& run) { return index < run.first; });
    return std::prev(after)->file;
}

std::string_view PrpLexer::Text(size_t lexeme) const {
    const PrpLexeme& at = lexemes_[lexeme];
    const std::string_view content = sources_[FileOf(lexeme) - 1].content;
    return content.substr(at.offset(), LexemeEnd(content, at.kind(), at.offset()) - at.offset());
}

void PrpLexer::Clear() {
    sources_.clear();
    lexemes_.clear();
    runs_.clear();
    expectedLexemes_ = 0;
    environments_.clear();
}

void PrpLexer::Parse(const std::string& path) {
    ParseFrom(path, ReadFileBytes);
}

void PrpLexer::ParseFrom(const std::string& path, const FileSource& source) {
    Clear();
    try {
        std::vector<uint32_t> includeChain;
        uint32_t first = ReadSource(path, source);
        Lex(first, includeChain, source);
        ParseTokens();
    } catch (...) {
        Clear();
        throw;
    }
}

uint32_t PrpLexer::ReadSource(const std::string& path, const FileSource& source) {
    std::optional<std::string> content = source(path);
    // A lexeme's offset has 27 bits, so files of 128 MiB or more are not read; no
    // installation comes near that, nor near 65535 files.
    if (!content || content->size() >= PrpLexeme::kMaxFileSize ||
        sources_.size() >= std::numeric_limits<uint16_t>::max())
        throw PrpLexerFileReadException(path);
    sources_.push_back({path, false, std::move(*content)});
    return static_cast<uint32_t>(sources_.size());
}

void PrpLexer::StartRun(uint32_t file) {
    const uint32_t first = static_cast<uint32_t>(lexemes_.size());
    // A file that added no lexeme leaves no run.
    if (!runs_.empty() && runs_.back().first == first)
        runs_.pop_back();
    if (runs_.empty() || runs_.back().file != file)
        runs_.push_back({first, file});
}

void PrpLexer::Lex(uint32_t file, std::vector<uint32_t>& includeChain, const FileSource& source) {
    includeChain.push_back(file);
    // The source files sit in a deque: reading an included file moves none of them.
    const std::string& path = sources_[file - 1].path;
    const std::string_view text = sources_[file - 1].content;
    const size_t size = text.size();
    size_t at = 0;
    LexState state = LexState::Normal;

    // About one lexeme in twelve bytes in files Rhapsody writes. An included file is read in
    // the middle of the file that includes it: its room comes on top of the room kept for the
    // rest of that file. Includes stand at the top of a file, where few lexemes are copied
    // when the list grows; further down it at least doubles.
    expectedLexemes_ += size / 12 + 16;
    if (expectedLexemes_ > lexemes_.capacity())
        lexemes_.reserve(std::max(expectedLexemes_, lexemes_.size() * 2));
    StartRun(file);

    auto emit = [&](PrpTokenKind kind, size_t end) {
        lexemes_.emplace_back(kind, static_cast<uint32_t>(at));
        at = end;
    };
    auto fail = [&](std::string_view message, size_t where) {
        throw PrpLexerSyntaxErrorException(path, message, LineAt(text, where));
    };
    // Raw text is no lexeme: it is what lies between them.
    auto skip = [&](uint8_t raw) {
        while (at < size && (kRawClasses[static_cast<unsigned char>(text[at])] & raw) != 0)
            ++at;
        return at < size;
    };

    while (at < size) {
        switch (state) {
            case LexState::Normal: {
                if (!skip(kBetweenWords))
                    break;
                const char c = text[at];
                if (c == '"') {
                    const size_t end = QuotedValueEnd(text, at);
                    if (end != std::string_view::npos) {
                        emit(PrpTokenKind::QuotedValue, end);
                        break;
                    }
                }
                const std::string_view rest = text.substr(at);
                if ((c == 'I' || c == 'i') && at + 1 < size && text[at + 1] == '-') {
                    if (size_t length = prp::MatchHeader(rest)) {
                        emit(PrpTokenKind::Header, at + length);
                        break;
                    }
                }
                const size_t length = MatchIdentifier(rest);
                if (length == 0)
                    fail("Unrecognized content", at);
                const PrpTokenKind kind = StatementKeyword(rest.substr(0, length));
                emit(kind, at + length);
                if (kind == PrpTokenKind::Include)
                    state = LexState::IncludeName;
                else if (kind == PrpTokenKind::Property)
                    state = LexState::PropertyName;
                break;
            }
            case LexState::PropertyName: {
                if (!skip(kSpaceOrTab))
                    break;
                const std::string_view rest = text.substr(at);
                if (rest[0] == '<') {
                    if (size_t length = prp::MatchFriendMarker(rest)) {
                        emit(PrpTokenKind::FriendMarker, at + length);
                        break;
                    }
                }
                const size_t length = prp::MatchPropertyName(rest);
                if (length == 0)
                    fail("Unrecognized content", at);
                emit(PrpTokenKind::Identifier, at + length);
                state = LexState::PropertyType;
                break;
            }
            case LexState::PropertyType: {
                if (!skip(kSpaceOrTab))
                    break;
                const std::string_view rest = text.substr(at);
                const size_t length = MatchIdentifier(rest);
                if (length == 0)
                    fail("Unrecognized content", at);
                const std::string_view word = rest.substr(0, length);
                PrpTokenKind kind = TypeKeyword(word);
                // The lower-case spelling of MultiLine is taken only before a space.
                if (word == "Multiline") {
                    if (length == rest.size() || rest[length] != ' ')
                        fail("Unrecognized content", at);
                    kind = PrpTokenKind::MultiLine;
                }
                // Any other word names a type of its own (Color, Font, ...).
                if (kind == PrpTokenKind::None)
                    kind = PrpTokenKind::Identifier;
                emit(kind, at + length);
                state =
                    kind == PrpTokenKind::MultiLine ? LexState::MultiLineStart : LexState::Normal;
                break;
            }
            case LexState::MultiLineStart: {
                if (!skip(kBlankOrLineFeed))
                    break;
                if (text[at] != '"')
                    fail("Unrecognized content", at);
                // A backslash keeps the next character in the value, a line feed included.
                const QuotedScan scan = ScanQuoted(text, at, true);
                if (scan.badBackslash != std::string_view::npos)
                    fail("Unrecognized content", scan.badBackslash);
                if (scan.closingQuote == size)
                    fail("Unexpected end of file", size);
                emit(PrpTokenKind::MultiLineValue, scan.closingQuote + 1);
                state = LexState::Normal;
                break;
            }
            case LexState::IncludeName: {
                if (!skip(kBlankOrLineFeed))
                    break;
                const std::string_view rest = text.substr(at);
                const size_t length = rest[0] == '"' ? prp::MatchQuotedIncludeName(rest) : 0;
                if (length == 0)
                    fail("Unrecognized content", at);
                const size_t position = at;
                emit(PrpTokenKind::QuotedValue, at + length);
                state = LexState::Normal;
                IncludeFile(file, position, rest.substr(0, length), includeChain, source);
                StartRun(file);
                break;
            }
        }
    }
    includeChain.pop_back();
}

void PrpLexer::IncludeFile(uint32_t file, size_t position, std::string_view quotedName,
                           std::vector<uint32_t>& includeChain, const FileSource& source) {
    const std::string includingPath = sources_[file - 1].path;
    auto fail = [&](std::string_view message) {
        throw PrpLexerSyntaxErrorException(includingPath, message,
                                           LineAt(sources_[file - 1].content, position));
    };
    if (prp::IsEmptyIncludeName(quotedName))
        fail("Include file name cannot be empty");
    const std::string name = ExpandVariables(quotedName.substr(1, quotedName.size() - 2));
    const std::string resolved = ResolveIncludePath(includingPath, name);
    // A file that includes itself, directly or through others, would be read without end.
    for (uint32_t open : includeChain) {
        if (SameFile(sources_[open - 1].path, resolved))
            fail("Include leads back to a file that includes it: " + resolved);
    }
    // A file reached a second time, through another include, is already read.
    for (const PrpSourceFile& read : sources_) {
        if (SameFile(read.path, resolved))
            return;
    }
    uint32_t included = ReadSource(resolved, source);
    Lex(included, includeChain, source);
}

std::string ResolveIncludePath(std::string_view includingPath, std::string_view name) {
    // Both separators end the folder: a file reached through "$OMROOT/..." has slashes in
    // its path, and its own includes belong beside it all the same.
    size_t separator = includingPath.find_last_of("\\/");
    const std::string folder(separator == std::string_view::npos
                                 ? std::string_view()
                                 : includingPath.substr(0, separator + 1));
    if (name.find_first_of("\\/") == std::string_view::npos)
        return folder + std::string(name);
    if (prp::IsAbsoluteIncludePath(name))
        return std::string(name);
    size_t first = name.find_first_not_of(" \t");
    if (first != std::string_view::npos && (name[first] == '\\' || name[first] == '/'))
        return folder + std::string(name.substr(first + 1));
    return folder + std::string(name);
}

std::string PrpLexer::ExpandVariables(std::string_view text) {
    std::string result(text);
    for (prp::TextRange variable = prp::FindVariable(result); variable.length != 0;
         variable = prp::FindVariable(result)) {
        const std::string name = result.substr(variable.position + 1, variable.length - 1);
        result.replace(variable.position, variable.length, "%" + name + "%");
    }
    std::optional<std::string> expanded = ExpandEnvironmentText(result);
    return expanded ? *expanded : std::string(text);
}

void PrpLexer::ThrowAt(size_t lexeme, std::string_view message) const {
    const PrpSourceFile& source = sources_[FileOf(lexeme) - 1];
    throw PrpLexerSyntaxErrorException(source.path, message,
                                       LineAt(source.content, lexemes_[lexeme].offset()));
}

void PrpLexer::ParseTokens() {
    enum class Block { File, Subject, Metaclass };
    struct Collected {
        std::optional<std::string_view> buildInIde;
        std::optional<uint32_t> hasIdeInterface;  // lexeme of the value
        std::optional<uint32_t> ideInterfaceDll;
    };
    std::vector<Block> blocks{Block::File};
    bool inCodeGenSubject = false;
    size_t metaclassName = 0;  // its lexeme, read when the metaclass is an environment
    Collected collected;
    const size_t count = lexemes_.size();
    // The lexeme of the first token at or after `from`; `count` when none is left.
    auto tokenFrom = [&](size_t from) {
        while (from < count && !lexemes_[from].IsToken())
            ++from;
        return from;
    };
    auto kindAt = [&](size_t at) { return lexemes_[at].kind(); };
    auto text = [&](size_t at) { return Text(at); };

    size_t i = tokenFrom(0);
    while (i < count) {
        switch (kindAt(i)) {
            case PrpTokenKind::Header:
                if (blocks.back() != Block::File)
                    ThrowAt(i, "Header can be located only outside of Subject block");
                i = tokenFrom(i + 1);
                break;
            case PrpTokenKind::Subject: {
                if (blocks.back() != Block::File)
                    ThrowAt(i, "Subject block cannot be nested");
                const size_t name = tokenFrom(i + 1);
                if (name == count)
                    ThrowAt(i, "Unexpected end of file after Subject keyword");
                if (kindAt(name) != PrpTokenKind::Identifier)
                    ThrowAt(i, "Identifier of Subject is incorrect");
                inCodeGenSubject = text(name) == codeGenSubject();
                blocks.push_back(Block::Subject);
                i = tokenFrom(name + 1);
                break;
            }
            case PrpTokenKind::Metaclass: {
                if (blocks.back() != Block::Subject)
                    ThrowAt(i, "Metaclass cannot be nested in block other than Subject");
                const size_t name = tokenFrom(i + 1);
                if (name == count)
                    ThrowAt(i, "Unexpected end of file after Metaclass keyword");
                if (kindAt(name) != PrpTokenKind::Identifier)
                    ThrowAt(i, "Identifier of Metaclass is incorrect");
                metaclassName = name;
                collected = {};
                blocks.push_back(Block::Metaclass);
                i = tokenFrom(name + 1);
                break;
            }
            case PrpTokenKind::Property: {
                if (blocks.back() != Block::Metaclass)
                    ThrowAt(i, "Property cannot be nested in block other than Metaclass");
                const size_t name = tokenFrom(i + 1);
                const size_t type = name == count ? count : tokenFrom(name + 1);
                const size_t value = type == count ? count : tokenFrom(type + 1);
                if (value == count)
                    ThrowAt(i, "Unexpected end of file after Property keyword");
                const PrpTokenKind typeKind = kindAt(type);
                if (kindAt(name) != PrpTokenKind::Identifier)
                    ThrowAt(i, "Identifier of Property is incorrect");
                if (!IsPropertyType(typeKind))
                    ThrowAt(i, "Unrecognized type of Property");
                const PrpTokenKind valueKind = typeKind == PrpTokenKind::MultiLine
                                                   ? PrpTokenKind::MultiLineValue
                                                   : PrpTokenKind::QuotedValue;
                if (kindAt(value) != valueKind)
                    ThrowAt(i, "Unrecognized type of Property value");
                if (inCodeGenSubject) {
                    const std::string_view propertyName = text(name);
                    if (typeKind == PrpTokenKind::Bool && propertyName == "BuildInIDE")
                        collected.buildInIde = text(value);
                    else if (typeKind == PrpTokenKind::Bool && propertyName == "HasIDEInterface")
                        collected.hasIdeInterface = static_cast<uint32_t>(value);
                    else if (typeKind == PrpTokenKind::String && propertyName == "IDEInterfaceDLL")
                        collected.ideInterfaceDll = static_cast<uint32_t>(value);
                }
                i = tokenFrom(value + 1);
                if (typeKind == PrpTokenKind::Enum && i < count &&
                    kindAt(i) == PrpTokenKind::QuotedValue)
                    i = tokenFrom(i + 1);
                break;
            }
            case PrpTokenKind::Include: {
                if (blocks.back() != Block::File)
                    ThrowAt(i, "Include cannot be nested");
                const size_t name = tokenFrom(i + 1);
                if (name == count)
                    ThrowAt(i, "Unexpected end of file after Include keyword");
                if (kindAt(name) != PrpTokenKind::QuotedValue)
                    ThrowAt(i, "Filename of Include is incorrect");
                i = tokenFrom(name + 1);
                break;
            }
            case PrpTokenKind::End: {
                const Block closed = blocks.back();
                blocks.pop_back();
                if (closed == Block::File)
                    return;  // what follows the file's last "end" is not looked at
                if (closed == Block::Subject)
                    inCodeGenSubject = false;
                if (closed == Block::Metaclass && inCodeGenSubject && collected.buildInIde &&
                    (*collected.buildInIde == kTrue || *collected.buildInIde == kFalse)) {
                    PrpEnvironment environment;
                    environment.name = std::string(text(metaclassName));
                    if (collected.hasIdeInterface) {
                        const uint32_t value = *collected.hasIdeInterface;
                        environment.hasIdeInterfaceFound = true;
                        environment.hasIdeInterfaceLexeme = value;
                        environment.hasIdeInterface = text(value) == kTrue;
                    }
                    if (collected.ideInterfaceDll) {
                        const uint32_t value = *collected.ideInterfaceDll;
                        const std::string_view quoted = text(value);
                        environment.ideInterfaceDllFound = true;
                        environment.ideInterfaceDllLexeme = value;
                        environment.ideInterfaceDll =
                            std::string(quoted.substr(1, quoted.size() - 2));
                    }
                    environment.endLexeme = static_cast<uint32_t>(i);
                    environments_.push_back(std::move(environment));
                }
                i = tokenFrom(i + 1);
                break;
            }
            default:
                ThrowAt(i, "Unexpected token");
        }
    }
    throw PrpLexerSyntaxErrorException(sources_.front().path,
                                       "Keyword 'end' not found at the and of file", 0);
}

}  // namespace rhvtl
