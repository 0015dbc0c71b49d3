#include "driver/properties/prp_lexer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

bool IsTypeKeyword(PrpTokenKind kind) {
    return kind >= PrpTokenKind::String && kind <= PrpTokenKind::MultiLine;
}

PrpTokenKind TypeKeyword(std::string_view word) {
    if (word == "String")
        return PrpTokenKind::String;
    if (word == "File")
        return PrpTokenKind::File;
    if (word == "Enum")
        return PrpTokenKind::Enum;
    if (word == "Bool")
        return PrpTokenKind::Bool;
    if (word == "Int")
        return PrpTokenKind::Int;
    if (word == "MultiLine")
        return PrpTokenKind::MultiLine;
    return PrpTokenKind::None;
}

PrpTokenKind StatementKeyword(std::string_view word) {
    if (word == "end")
        return PrpTokenKind::End;
    if (word == "Metaclass")
        return PrpTokenKind::Metaclass;
    if (word == "Subject")
        return PrpTokenKind::Subject;
    if (word == "Include")
        return PrpTokenKind::Include;
    if (word == "Property")
        return PrpTokenKind::Property;
    return PrpTokenKind::Identifier;
}

// The end of a quoted value that starts at `at`: the position after its closing quote, or npos
// when the quote is not closed or a backslash stands before a line feed or the end of the text.
size_t QuotedValueEnd(std::string_view text, size_t at) {
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"')
            return i + 1;
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || text[i + 1] == '\n')
                return std::string_view::npos;
            ++i;
        }
    }
    return std::string_view::npos;
}

uint32_t CountLineFeeds(std::string_view text) {
    return static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Inserted lines end as the file's lines do: the first line end found decides.
std::string_view LineEndOf(std::string_view content) {
    size_t feed = content.find('\n');
    if (feed != std::string_view::npos && feed > 0 && content[feed - 1] == '\r')
        return "\r\n";
    return "\n";
}

// Temporary files written beside the files they are about to replace; those not yet put in
// place when the write ends (because it failed) are removed.
class TemporaryFiles {
public:
    ~TemporaryFiles() {
        for (const std::string& path : paths_) {
            if (!path.empty())
                RemoveFile(path);
        }
    }
    void Add(std::string path) { paths_.push_back(std::move(path)); }
    const std::string& operator[](size_t index) const { return paths_[index]; }
    void Release(size_t index) { paths_[index].clear(); }

private:
    std::vector<std::string> paths_;
};

struct Edit {
    uint32_t offset;
    uint32_t length;  // 0 for an insertion
    std::string text;
};

}  // namespace

PrpLexerSyntaxErrorException::PrpLexerSyntaxErrorException(const std::string& path,
                                                           std::string_view message, uint32_t line)
    : std::runtime_error(std::string(message)),
      text_(path + "\n" + std::string(message) + " (Line " + std::to_string(line) + ")") {}

PrpLexer::PrpLexer(PrpLanguage language) : language_(language) {}

std::string_view PrpLexer::codeGenSubject() const {
    return language_ == PrpLanguage::Cpp ? "CPP_CG" : "C_CG";
}

std::string_view PrpLexer::Text(const PrpLexeme& lexeme) const {
    return std::string_view(sources_[lexeme.file - 1].content).substr(lexeme.offset, lexeme.length);
}

void PrpLexer::Clear() {
    sources_.clear();
    lexemes_.clear();
    tokens_.clear();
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
    // Lexeme offsets are 32-bit; no properties file comes near that size.
    if (!content || content->size() >= std::numeric_limits<uint32_t>::max())
        throw PrpLexerFileReadException(path);
    sources_.push_back({path, false, std::move(*content)});
    return static_cast<uint32_t>(sources_.size());
}

void PrpLexer::Lex(uint32_t file, std::vector<uint32_t>& includeChain, const FileSource& source) {
    includeChain.push_back(file);
    const std::string& path = sources_[file - 1].path;
    const std::string_view text = sources_[file - 1].content;
    const size_t size = text.size();
    size_t at = 0;
    uint32_t line = 1;
    LexState state = LexState::Normal;

    auto emit = [&](PrpTokenKind kind, size_t start, size_t end, uint32_t lexemeLine) {
        lexemes_.push_back({kind, file, lexemeLine, static_cast<uint32_t>(start),
                            static_cast<uint32_t>(end - start)});
        if (kind != PrpTokenKind::None && kind != PrpTokenKind::FriendMarker)
            tokens_.push_back({kind, static_cast<uint32_t>(lexemes_.size() - 1)});
    };
    // About one lexeme in four bytes, one token in eight, in files Rhapsody writes.
    lexemes_.reserve(lexemes_.size() + size / 4);
    tokens_.reserve(tokens_.size() + size / 8);
    auto fail = [&](std::string_view message) {
        throw PrpLexerSyntaxErrorException(path, message, line);
    };
    // A run of the characters `take` accepts, as one raw lexeme.
    auto rawRun = [&](auto take) {
        size_t end = at + 1;
        while (end < size && take(text[end]))
            ++end;
        emit(PrpTokenKind::None, at, end, line);
        at = end;
    };
    // Blanks and line feeds (and commas, where `commas` is true) between words, as one raw
    // lexeme: a large file holds millions of them.
    auto rawText = [&](bool commas) {
        const uint32_t firstLine = line;
        size_t end = at;
        for (; end < size; ++end) {
            const char next = text[end];
            if (next == '\n')
                ++line;
            else if (!IsBlank(next) && !(commas && next == ','))
                break;
        }
        emit(PrpTokenKind::None, at, end, firstLine);
        at = end;
    };

    while (at < size) {
        const char c = text[at];
        const std::string_view rest = text.substr(at);
        switch (state) {
            case LexState::Normal: {
                if (IsBlank(c) || c == '\n' || c == ',') {
                    rawText(true);
                    break;
                }
                if (c == '"') {
                    size_t end = QuotedValueEnd(text, at);
                    if (end != std::string_view::npos) {
                        emit(PrpTokenKind::QuotedValue, at, end, line);
                        // Line feeds inside a value count, so that later errors name their
                        // real line.
                        line += CountLineFeeds(text.substr(at, end - at));
                        at = end;
                        break;
                    }
                }
                if ((c == 'I' || c == 'i') && at + 1 < size && text[at + 1] == '-') {
                    if (size_t length = prp::MatchHeader(rest)) {
                        emit(PrpTokenKind::Header, at, at + length, line);
                        at += length;
                        break;
                    }
                }
                size_t length = MatchIdentifier(rest);
                if (length == 0)
                    fail("Unrecognized content");
                PrpTokenKind kind = StatementKeyword(rest.substr(0, length));
                emit(kind, at, at + length, line);
                at += length;
                if (kind == PrpTokenKind::Include)
                    state = LexState::IncludeName;
                else if (kind == PrpTokenKind::Property)
                    state = LexState::PropertyName;
                break;
            }
            case LexState::PropertyName: {
                if (IsSpaceOrTab(c)) {
                    rawRun(IsSpaceOrTab);
                    break;
                }
                if (c == '<') {
                    if (size_t length = prp::MatchFriendMarker(rest)) {
                        emit(PrpTokenKind::FriendMarker, at, at + length, line);
                        at += length;
                        break;
                    }
                }
                size_t length = MatchIdentifier(rest);
                if (length == 0)
                    fail("Unrecognized content");
                emit(PrpTokenKind::Identifier, at, at + length, line);
                at += length;
                state = LexState::PropertyType;
                break;
            }
            case LexState::PropertyType: {
                if (IsSpaceOrTab(c)) {
                    rawRun(IsSpaceOrTab);
                    break;
                }
                size_t length = MatchIdentifier(rest);
                const std::string_view word = rest.substr(0, length);
                PrpTokenKind kind = TypeKeyword(word);
                // The lower-case spelling is taken only before a space.
                if (word == "Multiline" && length < rest.size() && rest[length] == ' ')
                    kind = PrpTokenKind::MultiLine;
                if (kind == PrpTokenKind::None)
                    fail("Unrecognized content");
                emit(kind, at, at + length, line);
                at += length;
                state =
                    kind == PrpTokenKind::MultiLine ? LexState::MultiLineStart : LexState::Normal;
                break;
            }
            case LexState::MultiLineStart: {
                if (IsBlank(c) || c == '\n') {
                    rawText(false);
                    break;
                }
                if (c != '"')
                    fail("Unrecognized content");
                const uint32_t firstLine = line;
                size_t end = at + 1;
                for (;;) {
                    if (end >= size)
                        fail("Unexpected end of file");
                    const char inside = text[end];
                    if (inside == '"')
                        break;
                    if (inside == '\n') {
                        ++line;
                    } else if (inside == '\\') {
                        // A backslash keeps the next character in the value, a line feed
                        // included; the line feed still counts as a line.
                        if (end + 1 >= size)
                            fail("Unrecognized content");
                        if (text[end + 1] == '\n')
                            ++line;
                        ++end;
                    }
                    ++end;
                }
                emit(PrpTokenKind::MultiLineValue, at, end + 1, firstLine);
                at = end + 1;
                state = LexState::Normal;
                break;
            }
            case LexState::IncludeName: {
                if (IsBlank(c) || c == '\n') {
                    rawText(false);
                    break;
                }
                size_t length = c == '"' ? prp::MatchQuotedIncludeName(rest) : 0;
                if (length == 0)
                    fail("Unrecognized content");
                emit(PrpTokenKind::QuotedValue, at, at + length, line);
                at += length;
                state = LexState::Normal;
                IncludeFile(file, line, rest.substr(0, length), includeChain, source);
                break;
            }
        }
    }
    includeChain.pop_back();
}

void PrpLexer::IncludeFile(uint32_t file, uint32_t line, std::string_view quotedName,
                           std::vector<uint32_t>& includeChain, const FileSource& source) {
    const std::string includingPath = sources_[file - 1].path;
    if (prp::IsEmptyIncludeName(quotedName))
        throw PrpLexerSyntaxErrorException(includingPath, "Include file name cannot be empty",
                                           line);
    const std::string name = ExpandVariables(quotedName.substr(1, quotedName.size() - 2));
    const std::string resolved = ResolveIncludePath(includingPath, name);
    // A file that includes itself, directly or through others, would be read without end.
    for (uint32_t open : includeChain) {
        if (SameFile(sources_[open - 1].path, resolved)) {
            throw PrpLexerSyntaxErrorException(
                includingPath, "Include leads back to a file that includes it: " + resolved, line);
        }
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

bool PrpLexer::BackupFile(const std::string& path) {
    std::optional<std::string> content = ReadFileBytes(path);
    return !content || ReplaceFileAtomically(path + ".backup", *content);
}

void PrpLexer::ThrowAt(const PrpToken& token, std::string_view message) const {
    const PrpLexeme& lexeme = lexemes_[token.lexeme];
    throw PrpLexerSyntaxErrorException(sources_[lexeme.file - 1].path, message, lexeme.line);
}

void PrpLexer::ParseTokens() {
    enum class Block { File, Subject, Metaclass };
    struct Collected {
        std::optional<std::string_view> buildInIde;
        std::optional<uint32_t> hasIdeInterface;  // token index of the value
        std::optional<uint32_t> ideInterfaceDll;
    };
    std::vector<Block> blocks{Block::File};
    bool inCodeGenSubject = false;
    std::string_view metaclassName;
    Collected collected;
    const size_t count = tokens_.size();

    size_t i = 0;
    while (i < count) {
        const PrpToken& token = tokens_[i];
        auto follows = [&](size_t n, std::string_view message) {
            if (i + n >= count)
                ThrowAt(token, message);
        };
        switch (token.kind) {
            case PrpTokenKind::Header:
                if (blocks.back() != Block::File)
                    ThrowAt(token, "Header can be located only outside of Subject block");
                i += 1;
                break;
            case PrpTokenKind::Subject:
                if (blocks.back() != Block::File)
                    ThrowAt(token, "Subject block cannot be nested");
                follows(1, "Unexpected end of file after Subject keyword");
                if (tokens_[i + 1].kind != PrpTokenKind::Identifier)
                    ThrowAt(token, "Identifier of Subject is incorrect");
                inCodeGenSubject = Text(tokens_[i + 1]) == codeGenSubject();
                blocks.push_back(Block::Subject);
                i += 2;
                break;
            case PrpTokenKind::Metaclass:
                if (blocks.back() != Block::Subject)
                    ThrowAt(token, "Metaclass cannot be nested in block other than Subject");
                follows(1, "Unexpected end of file after Metaclass keyword");
                if (tokens_[i + 1].kind != PrpTokenKind::Identifier)
                    ThrowAt(token, "Identifier of Metaclass is incorrect");
                metaclassName = Text(tokens_[i + 1]);
                collected = {};
                blocks.push_back(Block::Metaclass);
                i += 2;
                break;
            case PrpTokenKind::Property: {
                if (blocks.back() != Block::Metaclass)
                    ThrowAt(token, "Property cannot be nested in block other than Metaclass");
                follows(3, "Unexpected end of file after Property keyword");
                const PrpToken& name = tokens_[i + 1];
                const PrpToken& type = tokens_[i + 2];
                const PrpToken& value = tokens_[i + 3];
                if (name.kind != PrpTokenKind::Identifier)
                    ThrowAt(token, "Identifier of Property is incorrect");
                if (!IsTypeKeyword(type.kind))
                    ThrowAt(token, "Unrecognized type of Property");
                const PrpTokenKind valueKind = type.kind == PrpTokenKind::MultiLine
                                                   ? PrpTokenKind::MultiLineValue
                                                   : PrpTokenKind::QuotedValue;
                if (value.kind != valueKind)
                    ThrowAt(token, "Unrecognized type of Property value");
                if (inCodeGenSubject) {
                    const std::string_view propertyName = Text(name);
                    if (type.kind == PrpTokenKind::Bool && propertyName == "BuildInIDE")
                        collected.buildInIde = Text(value);
                    else if (type.kind == PrpTokenKind::Bool && propertyName == "HasIDEInterface")
                        collected.hasIdeInterface = static_cast<uint32_t>(i + 3);
                    else if (type.kind == PrpTokenKind::String && propertyName == "IDEInterfaceDLL")
                        collected.ideInterfaceDll = static_cast<uint32_t>(i + 3);
                }
                i += 4;
                if (type.kind == PrpTokenKind::Enum && i < count &&
                    tokens_[i].kind == PrpTokenKind::QuotedValue)
                    i += 1;
                break;
            }
            case PrpTokenKind::Include:
                if (blocks.back() != Block::File)
                    ThrowAt(token, "Include cannot be nested");
                follows(1, "Unexpected end of file after Include keyword");
                if (tokens_[i + 1].kind != PrpTokenKind::QuotedValue)
                    ThrowAt(token, "Filename of Include is incorrect");
                i += 2;
                break;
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
                    environment.name = std::string(metaclassName);
                    if (collected.hasIdeInterface) {
                        const PrpToken& value = tokens_[*collected.hasIdeInterface];
                        environment.hasIdeInterfaceFound = true;
                        environment.hasIdeInterfaceLexeme = value.lexeme;
                        environment.hasIdeInterface = Text(value) == kTrue;
                    }
                    if (collected.ideInterfaceDll) {
                        const PrpToken& value = tokens_[*collected.ideInterfaceDll];
                        const std::string_view quoted = Text(value);
                        environment.ideInterfaceDllFound = true;
                        environment.ideInterfaceDllLexeme = value.lexeme;
                        environment.ideInterfaceDll =
                            std::string(quoted.substr(1, quoted.size() - 2));
                    }
                    environment.endLexeme = token.lexeme;
                    environments_.push_back(std::move(environment));
                }
                i += 1;
                break;
            }
            default:
                ThrowAt(token, "Unexpected token");
        }
    }
    throw PrpLexerSyntaxErrorException(sources_.front().path,
                                       "Keyword 'end' not found at the and of file", 0);
}

void PrpLexer::Write() {
    // The edits of each file, in the order they were made.
    std::vector<std::vector<Edit>> edits(sources_.size());
    auto replace = [&](int64_t lexemeIndex, std::string text) {
        const PrpLexeme& lexeme = lexemes_[static_cast<size_t>(lexemeIndex)];
        edits[lexeme.file - 1].push_back({lexeme.offset, lexeme.length, std::move(text)});
    };
    for (const PrpEnvironment& environment : environments_) {
        if (environment.hasIdeInterfaceFound && environment.hasIdeInterfaceChanged)
            replace(environment.hasIdeInterfaceLexeme,
                    std::string(environment.hasIdeInterface ? kTrue : kFalse));
        if (environment.ideInterfaceDllFound && environment.ideInterfaceDllChanged)
            replace(environment.ideInterfaceDllLexeme, "\"" + environment.ideInterfaceDll + "\"");
    }
    // Missing properties go before the metaclass's "end", HasIDEInterface first.
    for (const PrpEnvironment& environment : environments_) {
        const PrpLexeme& end = lexemes_[environment.endLexeme];
        const std::string_view lineEnd = LineEndOf(sources_[end.file - 1].content);
        auto insert = [&](std::string property) {
            edits[end.file - 1].push_back(
                {end.offset, 0, "\t" + property + std::string(lineEnd) + "\t"});
        };
        if (!environment.hasIdeInterfaceFound && environment.hasIdeInterfaceChanged)
            insert("Property HasIDEInterface Bool " +
                   std::string(environment.hasIdeInterface ? kTrue : kFalse));
        if (!environment.ideInterfaceDllFound && environment.ideInterfaceDllChanged)
            insert("Property IDEInterfaceDLL String \"" + environment.ideInterfaceDll + "\"");
    }

    std::vector<std::optional<std::string>> written(sources_.size());
    bool anyEdit = false;
    for (size_t f = 0; f < sources_.size(); ++f) {
        if (edits[f].empty())
            continue;
        anyEdit = true;
        sources_[f].modified = true;
        std::stable_sort(edits[f].begin(), edits[f].end(),
                         [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
        const std::string& old = sources_[f].content;
        std::string content;
        content.reserve(old.size() + 256);
        size_t copied = 0;
        for (const Edit& edit : edits[f]) {
            content.append(old, copied, edit.offset - copied);
            content.append(edit.text);
            copied = edit.offset + edit.length;
        }
        content.append(old, copied);
        written[f] = std::move(content);
    }
    if (!anyEdit)
        return;

    // What is about to be written must read back as the same environments: a value that
    // would break the file (a quote restored from a hand-edited settings file) is refused
    // before any file is touched.
    PrpLexer after(language_);
    size_t firstModified = 0;
    while (!written[firstModified])
        ++firstModified;
    try {
        after.ParseFrom(sources_.front().path, [&](const std::string& path) {
            for (size_t f = 0; f < sources_.size(); ++f) {
                if (sources_[f].path == path)
                    return std::optional<std::string>(written[f] ? *written[f]
                                                                 : sources_[f].content);
            }
            return ReadFileBytes(path);
        });
    } catch (const std::runtime_error&) {
        throw PrpLexerFileWriteException(sources_[firstModified].path);
    }
    if (after.environments_.size() != environments_.size())
        throw PrpLexerFileWriteException(sources_[firstModified].path);

    // A file whose values went back to what they were is not touched. Nor is one that already
    // holds these bytes because an earlier Write put them there before it failed on a later
    // file: its ".backup" keeps the file as the user had it.
    std::vector<size_t> toWrite;
    for (size_t f = 0; f < sources_.size(); ++f) {
        if (!written[f] || *written[f] == sources_[f].content)
            continue;
        if (partlyWritten_ && ReadFileBytes(sources_[f].path) == written[f])
            continue;
        toWrite.push_back(f);
    }
    // Every copy is made before any file is replaced; a file without its copy is not written.
    for (size_t f : toWrite) {
        if (BackupFile(sources_[f].path))
            throw PrpLexerFileWriteException(sources_[f].path);
    }
    TemporaryFiles temporaries;
    for (size_t i = 0; i < toWrite.size(); ++i) {
        const std::string& path = sources_[toWrite[i]].path;
        temporaries.Add(TemporaryPathBeside(path));
        if (WriteNewFile(temporaries[i], *written[toWrite[i]]))
            throw PrpLexerFileWriteException(path);
    }
    for (size_t i = 0; i < toWrite.size(); ++i) {
        const std::string& path = sources_[toWrite[i]].path;
        if (ReplaceFileWith(path, temporaries[i])) {
            partlyWritten_ = partlyWritten_ || i > 0;
            throw PrpLexerFileWriteException(path);
        }
        temporaries.Release(i);
    }

    sources_ = std::move(after.sources_);
    lexemes_ = std::move(after.lexemes_);
    tokens_ = std::move(after.tokens_);
    environments_ = std::move(after.environments_);
    partlyWritten_ = false;
}

}  // namespace rhvtl
