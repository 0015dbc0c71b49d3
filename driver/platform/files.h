#pragma once
// Whole files as the driver reads, replaces and copies them. Users' configuration files
// (rhapsody.ini, properties files, the settings file) are replaced in one step: the new
// content is written completely beside the file first, so that a crash or a full disk never
// leaves a truncated file, and the replaced file's access list and attributes carry over to
// the new content (a plain rename would drop the rights that environment preparation granted).

#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// A path in the same folder as `path` that no other file and no other process uses, for
// content that is about to replace `path`.
std::string TemporaryPathBeside(const std::string& path);

// Writes a new file (replacing one that exists) and flushes it to the disk. Returns true on
// failure, having removed what it wrote.
bool WriteNewFile(const std::string& path, std::string_view bytes);

// Puts the file `replacement` in the place of `path`, keeping the access list and attributes
// of the file it replaces; creates `path` when it does not exist. `replacement` is gone
// afterwards when this succeeds. Returns true on failure, leaving `path` as it was.
bool ReplaceFileWith(const std::string& path, const std::string& replacement);

// Replaces the file's content with these bytes completely or not at all. Returns true on
// failure; the file is then as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Copies a file over an existing one. Returns true on failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Returns true on failure; a file that does not exist counts as removed.
bool RemoveFile(const std::string& path);

}  // namespace rhvtl
