/*
 * Carries out the user-file writes. A process-wide atomic counter is raised by each
 * UserFileWriteScope, and every UserFileWrite holds one, so WaitForUserFileWrites can poll until
 * no write is under way. Prepare tries a temporary file beside the target; when the folder refuses
 * it, Prepare reads the old content and keeps it through KeepBackupInUserFolder. Commit then
 * either swaps the temporary into place or overwrites the file, writing the old content back if
 * that fails. Prepare, Commit, WriteUserFile and CopyFileIntoPlace return true on failure.
 */
#include "driver/platform/user_files.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "driver/platform/files.h"
#include "driver/platform/user_data_folder.h"

namespace rhvtl {

namespace {

std::atomic<int> writesInProgress{0};

std::string FileNameOf(const std::string& path) {
    // The path is split at the last slash or backslash, so C:\x/rhapsody.ini gives rhapsody.ini; a
    // path with neither is kept whole.
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// "20261213-044012": the local time, as the user reads it in the backup folder.
std::string BackupTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        // std::localtime shares one result between threads on some C libraries.
        static std::mutex localTimeLock;
        std::lock_guard<std::mutex> hold(localTimeLock);
        // If localtime fails, local stays zeroed and the name reads 19000100-000000.
        if (const std::tm* converted = std::localtime(&now))
            local = *converted;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

UserFileWriteScope::UserFileWriteScope() {
    ++writesInProgress;
}

UserFileWriteScope::~UserFileWriteScope() {
    --writesInProgress;
}

bool WaitForUserFileWrites(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The loop polls every 20 ms; with no write counted, it returns false at once, even for a zero
    // limit.
    while (writesInProgress.load() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string KeepBackupInUserFolder(const std::string& path, std::string_view content) {
    const std::optional<std::string> folder = UserDataFolder("backup");
    if (!folder)
        return {};
    // For rhapsody.ini the candidates are rhapsody.ini.<time>.backup, then
    // rhapsody.ini.<time>-2.backup, and so on up to -1000.
    const std::string stem = JoinPath(*folder, FileNameOf(path) + "." + BackupTime());
    const std::span<const std::string_view> pieces(&content, 1);
    // Several saves within a second, or of files of one name from several installations, each
    // keep their own copy: an earlier one is never written over.
    for (int n = 1; n <= 1000; ++n) {
        const std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".backup";
        const NewFileOutcome outcome = WriteNewFileOutcome(candidate, pieces, true);
        if (outcome == NewFileOutcome::Written)
            return candidate;
        // A failed write to a name that does not exist is not a clash with an earlier copy, so
        // further names would fail the same way and "" is returned.
        if (!FileExists(candidate))
            return {};
    }
    return {};
}

// Removes a temporary that Prepare wrote but Commit never took over, so an uncommitted write
// leaves nothing beside the file.
UserFileWrite::~UserFileWrite() {
    if (!temporary_.empty())
        RemoveFile(temporary_);
}

bool UserFileWrite::Fail(std::string message) {
    // Fail returns true so that each failure path can end with return Fail(...).
    message_ = std::move(message);
    return true;
}

bool UserFileWrite::Prepare(const std::string& path, std::span<const std::string_view> pieces) {
    path_ = path;
    // pieces_ only views the caller's text, so that text must stay alive until Commit has run.
    pieces_ = pieces;
    const std::string temporary = TemporaryPathBeside(path);
    switch (WriteNewFileOutcome(temporary, pieces, false)) {
        case NewFileOutcome::Written:
            temporary_ = temporary;
            return false;
        case NewFileOutcome::Failed:
            return Fail("The new content of " + path + " could not be written beside it.");
        case NewFileOutcome::Refused:
            break;
    }
    // The folder takes no new file, but the file itself may be writable: its content is kept
    // first where the user may always write.
    std::optional<std::string> old = ReadFileBytes(path);
    if (!old)
        return Fail(path + " cannot be written: its folder takes no new file and the file " +
                    "cannot be read.");
    backupPath_ = KeepBackupInUserFolder(path, *old);
    if (backupPath_.empty())
        return Fail(path + " was not written: its folder takes no new file, and no backup of " +
                    "it could be kept in the user's RhVTLDriver folder.");
    // The old content is also kept in memory, so Commit can write it back without reading the
    // backup.
    oldContent_ = std::move(*old);
    inPlace_ = true;
    return false;
}

bool UserFileWrite::Commit() {
    if (!inPlace_) {
        if (temporary_.empty())
            return Fail("Nothing was prepared for " + path_ + ".");
        // temporary_ is emptied before anything can fail, so the destructor never removes this
        // temporary; the paths below decide what happens to it.
        const std::string temporary = std::move(temporary_);
        temporary_.clear();
        // A false answer from ReplaceFileWith means the new content now stands at path_.
        if (!ReplaceFileWith(path_, temporary))
            return false;
        if (FileExists(path_)) {
            RemoveFile(temporary);
            return Fail(path_ + " could not be replaced; it is as it was.");
        }
        // The system took the old file away and the new one could not be moved in: the new
        // content is kept, not thrown away.
        return Fail(path_ + " could not be replaced and is missing; its new content is in " +
                    temporary + ".");
    }
    if (!OverwriteFile(path_, pieces_))
        return false;
    const std::string_view old = oldContent_;
    // Reached when the overwrite failed: the earlier content is written back from memory, and the
    // backup file remains in either case.
    if (!OverwriteFile(path_, std::span<const std::string_view>(&old, 1)))
        return Fail(path_ + " could not be written; its earlier content was written back from " +
                    backupPath_ + ".");
    return Fail(path_ + " could not be written, nor its earlier content written back: that is " +
                "kept in " + backupPath_ + ".");
}

bool WriteUserFile(const std::string& path, std::string_view bytes, std::string* message) {
    UserFileWriteScope counted;
    if (FileHolds(path, bytes))
        return false;
    UserFileWrite write;
    // The || runs Commit only after Prepare has succeeded.
    const bool failed = write.Prepare(path, std::span<const std::string_view>(&bytes, 1)) ||
                        write.Commit();
    if (failed && message != nullptr)
        *message = write.message();
    return failed;
}

bool CopyFileIntoPlace(const std::string& from, const std::string& to, bool replaceExisting) {
    UserFileWriteScope counted;
    // Without replaceExisting, an existing destination counts as failure and is left untouched.
    if (!replaceExisting && FileExists(to))
        return true;
    const std::optional<std::string> bytes = ReadFileBytes(from);
    if (!bytes)
        return true;
    const std::string temporary = TemporaryPathBeside(to);
    if (WriteNewFile(temporary, *bytes))
        return true;
    const bool failed =
        replaceExisting ? ReplaceFileWith(to, temporary) : RenameFile(temporary, to, true);
    // The source still holds what the temporary file does.
    if (failed)
        RemoveFile(temporary);
    return failed;
}

}  // namespace rhvtl
