#pragma once
// The one way the driver writes the user's files: RhVTLDriver.ini, each installation's
// rhapsody.ini, the properties files and the files it copies into place. A file whose content
// does not change is not touched. Where the folder lets the user create files, the new content
// is written completely beside the file and then takes its place in one step, keeping its
// access list. Where it does not (a standard user beside a granted file under Program Files),
// the old content is first kept as a backup in the driver's folder in the user's profile, and
// the new content is then written into the file itself; a write that fails part way puts the
// backup back. Which of the two applies is found by trying, not guessed.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace rhvtl {

// Counts a write of a user's file as in progress while it lives, so that the process does not
// end in the middle of one.
class UserFileWriteScope {
public:
    UserFileWriteScope();
    ~UserFileWriteScope();
    UserFileWriteScope(const UserFileWriteScope&) = delete;
    UserFileWriteScope& operator=(const UserFileWriteScope&) = delete;
};

// Waits until no write of a user's file is in progress, at most `limit`. Returns true when one
// still is.
bool WaitForUserFileWrites(std::chrono::milliseconds limit);

// A new content for one file, written in two steps so that several files can be made ready
// before any of them changes. A prepared write that is never committed leaves the file as it
// was and removes what it wrote beside it.
class UserFileWrite {
public:
    UserFileWrite() = default;
    ~UserFileWrite();
    UserFileWrite(const UserFileWrite&) = delete;
    UserFileWrite& operator=(const UserFileWrite&) = delete;

    // Writes the new content beside the file; where the folder refuses that, keeps the file's
    // content as a backup in the user's folder instead. True on failure (message() says why);
    // nothing of the user's has changed then.
    bool Prepare(const std::string& path, std::span<const std::string_view> pieces);
    // Puts the content in the file's place, or writes it into the file. True on failure:
    // message() says what became of the file and of its earlier content.
    bool Commit();

    // The file is written into, not replaced, and its earlier content is kept at backupPath().
    bool inPlace() const { return inPlace_; }
    const std::string& backupPath() const { return backupPath_; }
    const std::string& message() const { return message_; }

private:
    bool Fail(std::string message);

    UserFileWriteScope counted_;
    std::string path_;
    std::span<const std::string_view> pieces_;
    std::string temporary_;
    bool inPlace_ = false;
    std::string oldContent_;
    std::string backupPath_;
    std::string message_;
};

// The file gets these bytes, unless it holds them already (then nothing is touched). True on
// failure; `message`, when given, gets what happened.
bool WriteUserFile(const std::string& path, std::string_view bytes,
                   std::string* message = nullptr);

// Keeps a copy of the file's content in the driver's folder in the user's profile
// (%LOCALAPPDATA%\RhVTLDriver\backup), under the file's name and the time, never over an
// earlier copy. Returns the copy's path, or "" when none could be made.
std::string KeepBackupInUserFolder(const std::string& path, std::string_view content);

// Copies `from` to `to` through a temporary file beside `to` that is flushed and then renamed,
// so that `to` is never a part of the file. An existing `to` is replaced (keeping its access
// list) only when `replaceExisting`; otherwise it is left alone and the copy fails. True on
// failure.
bool CopyFileIntoPlace(const std::string& from, const std::string& to, bool replaceExisting);

}  // namespace rhvtl
