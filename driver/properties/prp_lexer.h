#pragma once
// Rhapsody properties files (factoryC++.prp, siteC.prp, ...): read with every file they include
// into a lossless sequence of lexemes, checked against the file grammar, and written back with
// only the IDE interface properties of the code-generation environments changed. These files
// are shared by every project of an installation and hand-edited by users: a file is rewritten
// only when one of its values changed, every byte not changed is written back as read, and a
// ".backup" copy of the earlier file is kept beside it.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rhvtl {

enum class PrpLanguage { Cpp, C };

// Kinds of lexemes. Friend markers are lexemes that yield no token; every other kind is a
// token of its own. Raw text (blanks, line feeds, commas) is no lexeme: it is what lies
// between the lexemes of a file.
enum class PrpTokenKind : uint8_t {
    None,  // no lexeme has it: a word that is no keyword
    FriendMarker,
    Header,
    Subject,
    Metaclass,
    Property,
    Include,
    End,
    Identifier,  // a name, or a property's type other than the six below (Color, Font, ...)
    String,
    File,
    Enum,
    Bool,
    Int,
    MultiLine,
    QuotedValue,
    MultiLineValue,
};

struct PrpSourceFile {
    std::string path;  // as opened
    bool modified = false;
    std::string content;  // the file's bytes as read
};

// A large factory file holds hundreds of thousands of lexemes: each takes four bytes, its
// offset with its kind in the top bits. Its length follows from its kind and the bytes of its
// file (PrpLexer::Text), which file it is in is kept per run of lexemes (PrpLexer::FileOf),
// and its line is counted only when an error names it.
class PrpLexeme {
public:
    static constexpr uint32_t kOffsetBits = 27;
    // Files this long or longer are not read, so that every offset fits.
    static constexpr uint32_t kMaxFileSize = 1u << kOffsetBits;
    static_assert(static_cast<uint32_t>(PrpTokenKind::MultiLineValue) < 1u << (32 - kOffsetBits),
                  "every kind fits above the offset");

    PrpLexeme() = default;
    PrpLexeme(PrpTokenKind kind, uint32_t offset)
        : offsetAndKind_(offset | static_cast<uint32_t>(kind) << kOffsetBits) {}

    PrpTokenKind kind() const { return static_cast<PrpTokenKind>(offsetAndKind_ >> kOffsetBits); }
    uint32_t offset() const { return offsetAndKind_ & (kMaxFileSize - 1); }
    // Friend markers are no tokens of the grammar.
    bool IsToken() const { return kind() > PrpTokenKind::FriendMarker; }

    void MoveTo(uint32_t offset) { *this = PrpLexeme(kind(), offset); }
    bool operator==(const PrpLexeme&) const = default;

private:
    uint32_t offsetAndKind_ = 0;
};

// The lexemes from `first` up to the next run are in the 1-based source file `file`. An
// included file's lexemes come right after its name, in a run of their own, and the including
// file goes on in a new run.
struct PrpLexemeRun {
    uint32_t first = 0;
    uint32_t file = 0;
    bool operator==(const PrpLexemeRun&) const = default;
};

inline constexpr int64_t kNoLexeme = -1;

// A code-generation environment: a metaclass of the code-generation subject with a BuildInIDE
// property.
struct PrpEnvironment {
    std::string name;
    bool hasIdeInterface = false;  // the value text is exactly "True", quotes included
    bool hasIdeInterfaceChanged = false;
    bool hasIdeInterfaceFound = false;
    int64_t hasIdeInterfaceLexeme = kNoLexeme;
    std::string ideInterfaceDll;  // without its quotes
    bool ideInterfaceDllChanged = false;
    bool ideInterfaceDllFound = false;
    int64_t ideInterfaceDllLexeme = kNoLexeme;
    uint32_t endLexeme = 0;  // the "end" that closes the metaclass
};

class PrpLexerFileReadException : public std::runtime_error {
public:
    explicit PrpLexerFileReadException(std::string path)
        : std::runtime_error("cannot read " + path), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class PrpLexerFileWriteException : public std::runtime_error {
public:
    explicit PrpLexerFileWriteException(std::string path, std::string detail = {})
        : std::runtime_error("cannot write " + path),
          path_(std::move(path)),
          detail_(std::move(detail)) {}
    const std::string& path() const { return path_; }
    // What became of the file and its earlier content, when there is more to say than its name.
    const std::string& detail() const { return detail_; }

private:
    std::string path_;
    std::string detail_;
};

// The file no longer holds what was read from it: another program changed it. Nothing was
// written.
class PrpLexerFileChangedException : public PrpLexerFileWriteException {
public:
    using PrpLexerFileWriteException::PrpLexerFileWriteException;
};

// The text names the file and line: path, a line feed, the message, " (Line N)".
class PrpLexerSyntaxErrorException : public std::runtime_error {
public:
    PrpLexerSyntaxErrorException(const std::string& path, std::string_view message, uint32_t line);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class PrpLexer {
public:
    explicit PrpLexer(PrpLanguage language);

    // Reads the file and everything it includes and finds the environments. Throws
    // PrpLexerFileReadException or PrpLexerSyntaxErrorException; nothing of a failed parse is
    // kept. No environment at all is a result, not an error.
    void Parse(const std::string& path);

    // Writes the changed values of the environments into the files that hold them. Files
    // without a change are not touched. Each rewritten file first gets its ".backup" copy and
    // is then replaced whole; a file whose backup cannot be made is not rewritten. Throws
    // PrpLexerFileWriteException with the path of the file that could not be written, and
    // PrpLexerFileChangedException, before anything is written, when a file no longer holds
    // what was read from it.
    // Afterwards the lexer holds what it wrote: the inserted properties are found, nothing is
    // changed, and a second Write without new changes writes nothing.
    void Write();

    // "$NAME" references become "%NAME%", then the process environment expands them; the text
    // stays as it was when the expansion fails.
    static std::string ExpandVariables(std::string_view text);
    // Copies the file to its path with ".backup" appended, replacing an earlier copy. Returns
    // true when no copy could be made.
    static bool BackupFile(const std::string& path);

    PrpLanguage language() const { return language_; }
    // "CPP_CG" or "C_CG".
    std::string_view codeGenSubject() const;

    const std::deque<PrpSourceFile>& SourceFiles() const { return sources_; }
    // In the order they are read, an included file's in the place of its Include. The lexemes
    // of a file come in the order of their offsets, and what lies between them, before the
    // first and after the last is raw text: blanks, line feeds and commas only.
    const std::vector<PrpLexeme>& Lexemes() const { return lexemes_; }
    const std::vector<PrpLexemeRun>& LexemeRuns() const { return runs_; }
    std::vector<PrpEnvironment>& Environments() { return environments_; }
    const std::vector<PrpEnvironment>& Environments() const { return environments_; }

    // The 1-based source file of a lexeme, and its text: the token its kind reads at its
    // offset.
    uint32_t FileOf(size_t lexeme) const;
    std::string_view Text(size_t lexeme) const;

    // Where a file's content comes from while parsing: the disk, or the bytes the writer is
    // about to write.
    using FileSource = std::function<std::optional<std::string>(const std::string& path)>;

private:
    void ParseFrom(const std::string& path, const FileSource& source);
    void Clear();
    uint32_t ReadSource(const std::string& path, const FileSource& source);
    void Lex(uint32_t file, std::vector<uint32_t>& includeChain, const FileSource& source);
    void IncludeFile(uint32_t file, size_t position, std::string_view quotedName,
                     std::vector<uint32_t>& includeChain, const FileSource& source);
    void ParseTokens();
    [[noreturn]] void ThrowAt(size_t lexeme, std::string_view message) const;
    struct Edit;
    // After a successful Write: the lexer holds the written files as a new read would.
    void HoldWritten(std::vector<std::vector<Edit>>& edits);
    // Before the lexemes of `file` are added at the end.
    void StartRun(uint32_t file);

    PrpLanguage language_;
    std::deque<PrpSourceFile> sources_;
    std::vector<PrpLexeme> lexemes_;
    std::vector<PrpLexemeRun> runs_;
    // Room kept for the lexemes of the files read so far.
    size_t expectedLexemes_ = 0;
    std::vector<PrpEnvironment> environments_;
    // A Write replaced some of its files and then failed.
    bool partlyWritten_ = false;
};

// Where an include names its file, seen from the file that includes it: a bare name in the
// including file's folder, a drive path as written, a path with a leading separator below the
// including file's folder, any other path relative to that folder.
std::string ResolveIncludePath(std::string_view includingPath, std::string_view name);

// The end of a quoted value that starts with the quote at `at`: the position after its closing
// quote, or npos when the quote is not closed or a backslash stands before a line feed or the
// end of the text. The writer checks with it that a new value reads back as one value.
size_t PrpQuotedValueEnd(std::string_view text, size_t at);

}  // namespace rhvtl
