#pragma once
// RhVTLDriver.log: every line of the main window's log, with the local time it was logged,
// kept beside RhVTLDriver.ini so that users can send it with a report, or in the driver's own
// folder of the user's profile where that folder does not let the user write it (a standard
// user under Program Files). The file's first line of a run says where it is. A thread of its own
// writes the file, so that a slow or failing disk never holds up the thread that logs: that
// thread only queues the line. When the queue is full the newest lines are not written to the
// file (the window still shows them), and the file later says how many are missing there.
// Past the size limit the file becomes RhVTLDriver.log.1, replacing the one before.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace rhvtl {

// The files the writer works on: the disk's, or a test's.
class LogStorage {
public:
    virtual ~LogStorage() = default;
    // The current file's name, as users find it.
    virtual std::string Name() const = 0;
    // Opens the current file for appending (creating it); its size in bytes so far, or nothing
    // when it cannot be opened.
    virtual std::optional<uint64_t> Open() = 0;
    // True on failure.
    virtual bool Append(std::string_view bytes) = 0;
    virtual void Close() = 0;
    // With the current file closed: it becomes the old file, replacing the one before. True on
    // failure; the current file then stays as it is.
    virtual bool RollOver() = 0;
    // The line that starts the lines of a run in a file, saying where the file is (and why, when
    // it is not where users look first); empty for nothing to say.
    virtual std::string PlaceNote() const { return {}; }
    // True when the file is not where users look first, so the window's log says where it is.
    virtual bool Elsewhere() const { return false; }
};

// The file at path and, as the old one, path + ".1". When that file cannot be opened or rolled
// over and `elsewhere` gives a folder (asked only then), the file is the one of the same name in
// that folder for the rest of the run.
std::unique_ptr<LogStorage> DiskLogStorage(
    std::string path, std::function<std::optional<std::string>()> elsewhere = nullptr);

// RhVTLDriver.log beside RhVTLDriver.ini, which is looked for in the working folder, or else in
// %LOCALAPPDATA%\RhVTLDriver.
std::unique_ptr<LogStorage> DriverLogStorage();

// "2026-12-12 20:45:01.123": the local time, to the millisecond.
std::string LogTimestamp(std::chrono::system_clock::time_point when);

class LogFileWriter {
public:
    struct Limits {
        // A file would pass this size with the next line: it is rolled over first.
        uint64_t rollOverBytes = 1024 * 1024;
        // Lines waiting for the disk; more are not written to the file.
        size_t queuedLines = 4000;
        // After the file could not be opened or written, lines are not tried for this long.
        std::chrono::milliseconds retryAfterFailure{5000};
    };

    // tell carries the writer's own news (the file cannot be written, or is not where users look
    // first) to the window's log; it is called on the writer's thread with no lock held.
    LogFileWriter(std::unique_ptr<LogStorage> storage,
                  std::function<void(const std::string&)> tell);
    LogFileWriter(std::unique_ptr<LogStorage> storage, std::function<void(const std::string&)> tell,
                  Limits limits);
    // Ends the thread once the line being written is done; lines still queued are not written
    // (Flush first, with a bound).
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Queues the line with the time now; never waits for the disk.
    void Append(const std::string& line);
    // Waits at most within until every line appended before the call is written or given up;
    // true when that happened in time.
    bool Flush(std::chrono::milliseconds within);

private:
    struct Queued {
        std::chrono::system_clock::time_point when;
        std::string line;
    };

    void Run();
    // The writer's thread, without the lock: writes the lines, or counts them as missing.
    void Write(std::deque<Queued>& lines, uint64_t missingBefore);
    // These return true on failure, when the line is not written.
    bool WriteLine(const std::string& text);
    // Rolls the file over first when bytes more would pass the limit.
    bool MakeRoomFor(size_t bytes);
    bool AppendText(const std::string& text);
    // Before the first line of this run in a file at a place: where the file is.
    bool NotePlace();
    void Fail(const std::string& why);

    const std::unique_ptr<LogStorage> storage_;
    const std::function<void(const std::string&)> tell_;
    const Limits limits_;

    // Guards the queue and the counts; held only to move lines in or out.
    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Queued> queue_;
    uint64_t appended_ = 0;
    uint64_t finished_ = 0;
    uint64_t missing_ = 0;
    bool stop_ = false;

    // The writer's thread only.
    bool open_ = false;
    uint64_t size_ = 0;
    // The file whose place the lines of this run already note.
    std::string notedFile_;
    // Lines not in the file since the last one that is.
    uint64_t unwritten_ = 0;
    uint64_t rollOverRetryAt_ = 0;
    bool failing_ = false;
    std::chrono::steady_clock::time_point retryAt_;

    std::thread thread_;
};

}  // namespace rhvtl
