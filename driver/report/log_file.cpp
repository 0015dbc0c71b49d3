#include "driver/report/log_file.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "driver/platform/files.h"
#include "driver/platform/user_data_folder.h"

namespace rhvtl {

namespace {

// How long the writer's thread waits for a line before it looks whether it should end; Append
// and the end wake it sooner.
constexpr std::chrono::milliseconds kLongestIdleWait{1000};
// A file that could not be rolled over (another program holds it) is tried again only after
// it grew by this much more, not before every line.
constexpr uint64_t kRollOverRetryBytes = 64 * 1024;

class DiskStorage final : public LogStorage {
public:
    DiskStorage(std::string path, std::function<std::optional<std::string>()> elsewhere)
        : wanted_(std::move(path)), elsewhere_(std::move(elsewhere)), path_(wanted_) {}

    std::string Name() const override { return path_; }

    std::optional<uint64_t> Open() override {
        if (std::optional<uint64_t> size = OpenAt(path_))
            return size;
        if (!MoveElsewhere(" cannot be written"))
            return std::nullopt;
        return OpenAt(path_);
    }

    bool Append(std::string_view bytes) override { return !file_ || file_->Write(bytes); }

    void Close() override {
        if (file_)
            file_->Close();
        file_.reset();
    }

    bool RollOver() override {
        if (!ReplaceFileWith(path_ + ".1", path_))
            return false;
        // A folder that lets the user write the file but not make new ones (a granted file under
        // Program Files) can never roll it over: the next file is started where it can be.
        return !MoveElsewhere(" cannot be rolled over to " + wanted_ + ".1");
    }

    std::string PlaceNote() const override {
        if (path_ == wanted_)
            return "The log file is " + path_ + ".";
        return "The log file is " + path_ + ", since " + wanted_ + why_ + ".";
    }

    bool Elsewhere() const override { return path_ != wanted_; }

private:
    std::optional<uint64_t> OpenAt(const std::string& path) {
        // Read once per opening, at the start and after a roll-over or a failure; the file is
        // at most about the roll-over size. Before the opening: Windows lets no one read a file
        // open for writing through the read this uses.
        const std::optional<std::string> bytes = ReadFileBytes(path);
        file_ = OpenAppendFile(path);
        if (!file_)
            return std::nullopt;
        return bytes ? bytes->size() : 0;
    }

    // True when there is another place, and the file is there from now on.
    bool MoveElsewhere(const std::string& why) {
        if (path_ != wanted_ || !elsewhere_)
            return false;
        const std::optional<std::string> folder = elsewhere_();
        if (!folder)
            return false;
        const size_t nameAt = wanted_.find_last_of("\\/");
        path_ = JoinPath(*folder, nameAt == std::string::npos ? wanted_ : wanted_.substr(nameAt + 1));
        why_ = why;
        return true;
    }

    const std::string wanted_;
    const std::function<std::optional<std::string>()> elsewhere_;
    std::string path_;
    std::string why_;
    std::unique_ptr<AppendFile> file_;
};

}  // namespace

std::unique_ptr<LogStorage> DiskLogStorage(std::string path,
                                           std::function<std::optional<std::string>()> elsewhere) {
    return std::make_unique<DiskStorage>(std::move(path), std::move(elsewhere));
}

std::unique_ptr<LogStorage> DriverLogStorage() {
    // RhVTLDriver.ini is looked for in the working folder. The profile's folder is made only
    // when the log needs it.
    return DiskLogStorage(JoinPath(".", "RhVTLDriver.log"), [] { return UserDataFolder(); });
}

std::string LogTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  when - std::chrono::system_clock::from_time_t(seconds))
                                  .count();
    std::tm local{};
    {
        // std::localtime shares one result between threads on some C libraries.
        static std::mutex localTimeLock;
        std::lock_guard<std::mutex> hold(localTimeLock);
        if (const std::tm* converted = std::localtime(&seconds))
            local = *converted;
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(milliseconds < 0 ? 0 : milliseconds));
    return text;
}

LogFileWriter::LogFileWriter(std::unique_ptr<LogStorage> storage,
                             std::function<void(const std::string&)> tell)
    : LogFileWriter(std::move(storage), std::move(tell), Limits{}) {}

LogFileWriter::LogFileWriter(std::unique_ptr<LogStorage> storage,
                             std::function<void(const std::string&)> tell, Limits limits)
    : storage_(std::move(storage)), tell_(std::move(tell)), limits_(limits) {
    thread_ = std::thread([this] { Run(); });
}

LogFileWriter::~LogFileWriter() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    queued_.notify_all();
    thread_.join();
    if (open_)
        storage_->Close();
}

void LogFileWriter::Append(const std::string& line) {
    const auto now = std::chrono::system_clock::now();
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++appended_;
        if (queue_.size() >= limits_.queuedLines) {
            // The disk is behind: this line stays in the window only, and the file says later
            // how many it misses.
            ++missing_;
            ++finished_;
            return;
        }
        queue_.push_back({now, line});
    }
    queued_.notify_one();
}

bool LogFileWriter::Flush(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t target = appended_;
    return done_.wait_for(hold, within, [&] { return finished_ >= target; });
}

void LogFileWriter::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        queued_.wait_for(hold, kLongestIdleWait, [&] { return !queue_.empty() || stop_; });
        // A disk that hangs must not hold up the end of the process with lines still queued.
        if (stop_)
            return;
        if (queue_.empty())
            continue;
        std::deque<Queued> lines;
        lines.swap(queue_);
        const uint64_t missing = std::exchange(missing_, 0);
        hold.unlock();
        Write(lines, missing);
        hold.lock();
        finished_ += lines.size();
        done_.notify_all();
    }
}

void LogFileWriter::Write(std::deque<Queued>& lines, uint64_t missingBefore) {
    unwritten_ += missingBefore;
    if (failing_ && std::chrono::steady_clock::now() < retryAt_) {
        unwritten_ += lines.size();
        return;
    }
    if (!open_) {
        const std::optional<uint64_t> size = storage_->Open();
        if (!size) {
            Fail("cannot be opened");
            unwritten_ += lines.size();
            return;
        }
        open_ = true;
        size_ = *size;
    }
    if (unwritten_ > 0) {
        const std::string note = LogTimestamp(std::chrono::system_clock::now()) + "  (" +
                                 std::to_string(unwritten_) +
                                 " lines of the window's log are missing here: the disk did not "
                                 "take them in time.)" +
                                 kLineEnd;
        if (WriteLine(note)) {
            unwritten_ += lines.size();
            return;
        }
        unwritten_ = 0;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (WriteLine(LogTimestamp(lines[i].when) + "  " + lines[i].line + kLineEnd)) {
            unwritten_ += lines.size() - i;
            return;
        }
    }
    failing_ = false;
}

bool LogFileWriter::WriteLine(const std::string& text) {
    // The note again after a roll-over that moved the file.
    if (NotePlace() || MakeRoomFor(text.size()) || NotePlace())
        return true;
    return AppendText(text);
}

bool LogFileWriter::MakeRoomFor(size_t bytes) {
    if (size_ == 0 || size_ + bytes <= limits_.rollOverBytes || size_ < rollOverRetryAt_)
        return false;
    storage_->Close();
    open_ = false;
    const bool rolled = !storage_->RollOver();
    const std::optional<uint64_t> size = storage_->Open();
    if (!size) {
        Fail("cannot be opened");
        return true;
    }
    open_ = true;
    size_ = *size;
    rollOverRetryAt_ = rolled ? 0 : size_ + kRollOverRetryBytes;
    return false;
}

bool LogFileWriter::AppendText(const std::string& text) {
    if (storage_->Append(text)) {
        Fail("cannot be written");
        storage_->Close();
        open_ = false;
        return true;
    }
    size_ += text.size();
    return false;
}

bool LogFileWriter::NotePlace() {
    for (;;) {
        const std::string file = storage_->Name();
        if (file == notedFile_)
            return false;
        const std::string note = storage_->PlaceNote();
        if (!note.empty()) {
            const std::string text =
                LogTimestamp(std::chrono::system_clock::now()) + "  " + note + kLineEnd;
            if (MakeRoomFor(text.size()))
                return true;
            // The roll-over moved the file: the note is the new place's.
            if (storage_->Name() != file)
                continue;
            if (AppendText(text))
                return true;
        }
        notedFile_ = file;
        if (storage_->Elsewhere() && tell_)
            tell_(note);
        return false;
    }
}

void LogFileWriter::Fail(const std::string& why) {
    const bool news = !failing_;
    failing_ = true;
    retryAt_ = std::chrono::steady_clock::now() + limits_.retryAfterFailure;
    if (news && tell_) {
        tell_("The log file " + storage_->Name() + " " + why +
              ": its lines are kept in this window only until it can be written again.");
    }
}

}  // namespace rhvtl
