#pragma once
// Whole files as the driver reads, replaces and copies them. Users' configuration files
// (rhapsody.ini, properties files, the settings file) are replaced in one step: the new
// content is written completely beside the file first, so that a crash or a full disk never
// leaves a truncated file, and the replaced file's access list and attributes carry over to
// the new content (a plain rename would drop the rights that environment preparation granted).

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rhvtl {

// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// A path in the same folder as `path` that no other file and no other process uses, for
// content that is about to replace `path`.
std::string TemporaryPathBeside(const std::string& path);

// What writing a new file came to. Refused: the file could not be created because the user
// may not create files in its folder (a standard user beside a file under Program Files), as
// opposed to any other failure.
enum class NewFileOutcome { Written, Refused, Failed };

// Writes a new file and flushes it to the disk; an existing file of that name is replaced, or,
// with `onlyIfAbsent`, left alone and counted as Failed. What was written of a failed file is
// removed.
NewFileOutcome WriteNewFileOutcome(const std::string& path,
                                   std::span<const std::string_view> pieces, bool onlyIfAbsent);

// Writes a new file (replacing one that exists) and flushes it to the disk. Returns true on
// failure, having removed what it wrote.
bool WriteNewFile(const std::string& path, std::string_view bytes);
// The same with the file's bytes given in pieces, written one after the other.
bool WriteNewFile(const std::string& path, std::span<const std::string_view> pieces);

// Whether the file exists and holds exactly these bytes. The file is compared a part at a
// time, not read into memory whole.
bool FileHolds(const std::string& path, std::string_view bytes);

// Writes the pieces over the existing file's content from its start, sets its end after them
// and flushes it: the file keeps its name, access list and attributes, and its folder needs no
// room for another file. Returns true on failure; the file may then hold part of the bytes.
bool OverwriteFile(const std::string& path, std::span<const std::string_view> pieces);

// What the system's step that puts one file in the place of another came to. The system can
// fail after it took the replaced file away: its name is then free and the replacement is still
// under its own name (on Windows ReplaceFileW's ERROR_UNABLE_TO_MOVE_REPLACEMENT, or _2 when the
// replaced file was left under another name).
enum class ReplaceStepOutcome { Replaced, Failed, FailedWithTargetGone };
// The system's step: ReplaceFileW on Windows, keeping the access list; a rename elsewhere.
ReplaceStepOutcome SystemReplaceStep(const std::string& path, const std::string& replacement);

// The system's calls behind WriteNewFileOutcome and OverwriteFile.
NewFileOutcome SystemWriteNewFile(const std::string& path,
                                  std::span<const std::string_view> pieces, bool onlyIfAbsent);
bool SystemOverwriteFile(const std::string& path, std::span<const std::string_view> pieces);

// Steps a test puts in place of the system's, to meet what the system does only rarely or only
// to a standard user (a folder that refuses new files, a write that fails part way, a replace
// that fails after the old file is gone). A null step is the system's.
struct FileStepsForTesting {
    NewFileOutcome (*writeNewFile)(const std::string& path,
                                   std::span<const std::string_view> pieces,
                                   bool onlyIfAbsent) = nullptr;
    bool (*overwriteFile)(const std::string& path,
                          std::span<const std::string_view> pieces) = nullptr;
    ReplaceStepOutcome (*replace)(const std::string& path,
                                  const std::string& replacement) = nullptr;
};
void SetFileStepsForTesting(const FileStepsForTesting& steps);

// Puts the file `replacement` in the place of `path`, keeping the access list and attributes
// of the file it replaces; creates `path` when it does not exist. `replacement` is gone
// afterwards when this succeeds. Returns true on failure. A whole file always stays at `path`
// when one was there: the old one, or the replacement moved in when the system had taken the
// old one away; only when even that move fails is `path` missing and the replacement, the one
// copy of the new content, still under its own name.
bool ReplaceFileWith(const std::string& path, const std::string& replacement);

// Renames `from` to `to`, replacing a file there unless `onlyIfAbsent`. True on failure.
bool RenameFile(const std::string& from, const std::string& to, bool onlyIfAbsent);

// Replaces the file's content with these bytes completely or not at all. Returns true on
// failure; the file is then as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Copies a file over an existing one. Returns true on failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Returns true on failure; a file that does not exist counts as removed.
bool RemoveFile(const std::string& path);

// The separator between a folder and a name on this system: "\" on Windows.
extern const char kPathSeparator;
// The end of a line in a text file of this system: CR LF on Windows.
extern const char* const kLineEnd;

// The path with every "/" and "\" turned into this system's separator.
std::string NativeSeparators(std::string_view path);

// The folder followed by exactly one separator, then the name.
std::string JoinPath(std::string_view folder, std::string_view name);

bool FolderExists(const std::string& path);

// Creates the folder and each missing folder above it. True on failure; a folder that exists
// already counts as created.
bool CreateFolderPath(const std::string& path);

// Creates an empty file unless something of that name, a link among others, is there already;
// a link is never followed. True on failure, false when created or already there.
bool CreateEmptyFileIfMissing(const std::string& path);

// The process's working folder as a full path; nothing when it cannot be had.
std::optional<std::string> CurrentFolder();

// Copies from to to unless to exists; false when nothing was copied.
bool CopyFileIfAbsent(const std::string& from, const std::string& to);

// A file opened for appending. Each step reports whether the bytes reached the file, so that
// a full disk is noticed instead of leaving lines out.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    // True on failure.
    virtual bool Write(std::string_view bytes) = 0;
    // True on failure; later writes fail.
    virtual bool Close() = 0;
};

// Opens (creating when absent) a plain disk file for appending; null when the path names a
// folder, a device or a pipe, or cannot be opened.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path);

}  // namespace rhvtl
