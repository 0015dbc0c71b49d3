#include "driver/report/log_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/platform/files.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;

// The file's lines without their ends (CR LF on Windows, LF elsewhere); read as an editor
// does, also while the writer holds the file open.
std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    if (!FileExists(path))
        return lines;
    std::istringstream in(test::ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What follows the timestamp and its two blanks; the timestamp must be one.
std::string Text(const std::string& line) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )");
    std::smatch found;
    if (!std::regex_search(line, found, stamp))
        return "<no timestamp> " + line;
    return found.suffix();
}

TEST(LogFile, LinesFromSeveralThreadsReachTheFileInTheOrderEachLoggedThem) {
    test::TempFolder folder;
    const std::string path = folder.File("RhVTLDriver.log");
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        LogFileWriter writer(DiskLogStorage(path), nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i)
                    writer.Append("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(writer.Flush(10s));
    }
    std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines) + 1);
    EXPECT_EQ(Text(lines.front()), "The log file is " + path + ".");
    lines.erase(lines.begin());
    int next[kThreads] = {};
    const std::regex shape(R"(thread (\d) line (\d+))");
    for (const std::string& line : lines) {
        std::smatch parts;
        const std::string text = Text(line);
        ASSERT_TRUE(std::regex_match(text, parts, shape)) << line;
        const int thread = std::stoi(parts[1]);
        EXPECT_EQ(std::stoi(parts[2]), next[thread]++) << line;
    }
}

// A small limit stands in for the megabyte. The file of an earlier run counts with its size.
TEST(LogFile, RollsOverBeforeTheLineThatWouldPassTheLimitKeepingOneOldFile) {
    test::TempFolder folder;
    const std::string path = folder.File("RhVTLDriver.log");
    const std::string earlier(950, 'x');
    test::WriteWholeFile(path, earlier);
    LogFileWriter::Limits limits;
    limits.rollOverBytes = 1000;
    {
        LogFileWriter writer(DiskLogStorage(path), nullptr, limits);
        for (int i = 0; i < 100; ++i) {
            writer.Append("line " + std::to_string(i));
            // Line by line, so that every line meets the file as it is at that moment.
            ASSERT_TRUE(writer.Flush(10s));
        }
    }
    EXPECT_FALSE(FileExists(path + ".2"));
    const uint64_t size = ReadFileBytes(path).value_or("").size();
    const uint64_t oldSize = ReadFileBytes(path + ".1").value_or("").size();
    EXPECT_LE(size, limits.rollOverBytes);
    EXPECT_LE(oldSize, limits.rollOverBytes);
    // The old file was full: one more line would have passed the limit.
    const std::vector<std::string> current = FileLines(path);
    ASSERT_FALSE(current.empty());
    EXPECT_GT(oldSize + current.front().size() + std::string(kLineEnd).size(),
              limits.rollOverBytes);
    EXPECT_EQ(Text(current.back()), "line 99");

    // Together the two files hold the latest lines without a gap; the earlier run's bytes and
    // the first lines went with the files rolled over before.
    std::vector<std::string> both = FileLines(path + ".1");
    both.insert(both.end(), current.begin(), current.end());
    const int first = 100 - static_cast<int>(both.size());
    EXPECT_GT(first, 0);
    for (size_t i = 0; i < both.size(); ++i)
        EXPECT_EQ(Text(both[i]), "line " + std::to_string(first + static_cast<int>(i)));
}

// A disk that holds on to a write: the storage blocks in Append until released.
class HungStorage final : public LogStorage {
public:
    std::string Name() const override { return "hung.log"; }
    std::optional<uint64_t> Open() override {
        return opens ? std::optional<uint64_t>(0) : std::nullopt;
    }
    bool Append(std::string_view bytes) override {
        std::unique_lock<std::mutex> hold(lock_);
        entered_ = true;
        entered.notify_all();
        released.wait(hold, [&] { return !hung_; });
        lines_.emplace_back(bytes);
        return false;
    }
    void Close() override {}
    bool RollOver() override { return false; }

    void Release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            hung_ = false;
        }
        released.notify_all();
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> hold(lock_);
        return entered.wait_for(hold, 10s, [&] { return entered_; });
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

    std::atomic<bool> opens{true};

private:
    std::mutex lock_;
    std::condition_variable entered;
    std::condition_variable released;
    bool entered_ = false;
    bool hung_ = true;
    std::vector<std::string> lines_;
};

TEST(LogFile, HungDiskCostsLinesButNeverHoldsUpTheThreadThatLogs) {
    auto owned = std::make_unique<HungStorage>();
    HungStorage& storage = *owned;
    LogFileWriter::Limits limits;
    limits.queuedLines = 5;
    LogFileWriter writer(std::move(owned), nullptr, limits);
    writer.Append("line 0");
    ASSERT_TRUE(storage.WaitEntered());

    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 100; ++i)
        writer.Append("line " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(writer.Flush(50ms));

    storage.Release();
    ASSERT_TRUE(writer.Flush(10s));
    std::vector<std::string> texts;
    for (const std::string& line : storage.lines())
        texts.push_back(Text(line.substr(0, line.find_first_of("\r\n"))));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "line 0",
                         "(95 lines of the window's log are missing here: the disk did not take "
                         "them in time.)",
                         "line 1", "line 2", "line 3", "line 4", "line 5"}));
}

TEST(LogFile, FileThatCannotBeOpenedIsToldOnceAndTriedAgainLater) {
    test::TempFolder folder;
    // A folder where the file should be: it cannot be opened for appending.
    const std::string path = folder.File("RhVTLDriver.log");
    std::filesystem::create_directories(path);
    std::vector<std::string> told;
    std::mutex toldLock;
    LogFileWriter::Limits limits;
    limits.retryAfterFailure = 0ms;
    LogFileWriter writer(
        DiskLogStorage(path),
        [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(toldLock);
            told.push_back(line);
        },
        limits);
    writer.Append("first");
    writer.Append("second");
    ASSERT_TRUE(writer.Flush(10s));
    writer.Append("third");
    ASSERT_TRUE(writer.Flush(10s));
    {
        std::lock_guard<std::mutex> hold(toldLock);
        EXPECT_EQ(told, std::vector<std::string>{
                            "The log file " + path +
                            " cannot be opened: its lines are kept in this window only until it "
                            "can be written again."});
    }

    // Once the file can be written, it says what it misses.
    std::filesystem::remove(path);
    writer.Append("fourth");
    ASSERT_TRUE(writer.Flush(10s));
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Text(lines[0]), "The log file is " + path + ".");
    EXPECT_EQ(Text(lines[1]),
              "(3 lines of the window's log are missing here: the disk did not take them in "
              "time.)");
    EXPECT_EQ(Text(lines[2]), "fourth");
}

// The driver's folder elsewhere, as the user's profile gives it, and what the writer tells the
// window's log.
struct TwoPlaces {
    test::TempFolder folder;
    std::string elsewhere = folder.File("profile");
    std::string moved = JoinPath(elsewhere, "RhVTLDriver.log");
    int asked = 0;
    std::mutex toldLock;
    std::vector<std::string> told;

    std::unique_ptr<LogStorage> Storage(const std::string& path) {
        return DiskLogStorage(path, [this]() -> std::optional<std::string> {
            ++asked;
            std::filesystem::create_directories(elsewhere);
            return elsewhere;
        });
    }
    std::function<void(const std::string&)> Tell() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(toldLock);
            told.push_back(line);
        };
    }
};

TEST(LogFile, FileThatCannotBeMadeWhereWantedIsMadeElsewhereAndSaysWhy) {
    TwoPlaces places;
    {
        // Where it may be made, the other place is not even asked for.
        const std::string path = places.folder.File("RhVTLDriver.log");
        LogFileWriter writer(places.Storage(path), places.Tell());
        writer.Append("here");
        ASSERT_TRUE(writer.Flush(10s));
        EXPECT_EQ(places.asked, 0);
        ASSERT_EQ(FileLines(path).size(), 2u);
        EXPECT_EQ(Text(FileLines(path)[0]), "The log file is " + path + ".");
    }
    // A folder that refuses new files stands in as a folder that is not there.
    const std::string refused = JoinPath(places.folder.File("locked"), "RhVTLDriver.log");
    {
        LogFileWriter writer(places.Storage(refused), places.Tell());
        writer.Append("first");
        writer.Append("second");
        ASSERT_TRUE(writer.Flush(10s));
    }
    const std::string why =
        "The log file is " + places.moved + ", since " + refused + " cannot be written.";
    std::vector<std::string> texts;
    for (const std::string& line : FileLines(places.moved))
        texts.push_back(Text(line));
    EXPECT_EQ(texts, (std::vector<std::string>{why, "first", "second"}));
    std::lock_guard<std::mutex> hold(places.toldLock);
    EXPECT_EQ(places.told, std::vector<std::string>{why});
}

// A file that may be written but not rolled over (its folder lets nobody replace the old one)
// would grow without end: the next file starts elsewhere, and rolls over there.
TEST(LogFile, FileThatCannotBeRolledOverContinuesElsewhereAndRollsOverThere) {
    TwoPlaces places;
    const std::string path = places.folder.File("RhVTLDriver.log");
    const std::string full(990, 'x');
    test::WriteWholeFile(path, full);
    std::filesystem::create_directories(path + ".1/in-the-way");
    LogFileWriter::Limits limits;
    limits.rollOverBytes = 1000;
    int last = 0;
    {
        LogFileWriter writer(places.Storage(path), places.Tell(), limits);
        // Until the file elsewhere has rolled over once.
        for (last = 0; last < 100 && !FileExists(places.moved + ".1"); ++last) {
            writer.Append("line " + std::to_string(last));
            ASSERT_TRUE(writer.Flush(10s));
        }
    }
    EXPECT_EQ(test::ReadWholeFile(path), full);
    const std::string why = "The log file is " + places.moved + ", since " + path +
                            " cannot be rolled over to " + path + ".1.";
    {
        std::lock_guard<std::mutex> hold(places.toldLock);
        EXPECT_EQ(places.told, std::vector<std::string>{why});
    }
    std::vector<std::string> old = FileLines(places.moved + ".1");
    ASSERT_FALSE(old.empty()) << "the file elsewhere was not rolled over";
    EXPECT_EQ(Text(old.front()), why);
    // The line that did not fit starts the new file.
    const std::vector<std::string> current = FileLines(places.moved);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(Text(current[0]), "line " + std::to_string(last - 1));
    EXPECT_LE(test::ReadWholeFile(places.moved).size(), limits.rollOverBytes);
}

TEST(LogFile, TimestampIsTheLocalTimeToTheMillisecond) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 12;
    local.tm_hour = 20;
    local.tm_min = 45;
    local.tm_sec = 1;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local)) + 123ms;
    EXPECT_EQ(LogTimestamp(when), "2026-12-12 20:45:01.123");
}

}  // namespace
}  // namespace rhvtl
