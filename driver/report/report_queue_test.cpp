/*
 * Checks ReportQueue in three ways. On one thread it checks the telling flag and that the latest
 * pane text wins. It checks the bound at kMostLines with its single note. With four writer threads
 * racing the takes, it checks that every line is either taken in its thread's order or counted in
 * a note.
 */
#include "driver/report/report_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace rhvtl {
namespace {

TEST(ReportQueueTest, TheWindowIsToldOnceForWhatWaitsAndTheLatestPaneTextWins) {
    ReportQueue queue;
    EXPECT_TRUE(queue.AddLine("one"));
    // These return false because "one" already told the window and nothing has been taken since.
    EXPECT_FALSE(queue.AddLine("two"));
    EXPECT_FALSE(queue.SetDebuggerPane("NOT CONNECTED"));
    EXPECT_FALSE(queue.SetDebuggerPane("     CONNECTED  "));
    ReportQueue::Taken taken = queue.Take();
    EXPECT_EQ(taken.lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(taken.debuggerPane, "     CONNECTED  ");
    EXPECT_FALSE(taken.rhapsodyPane.has_value());

    // The take cleared told_, so this pane text has to tell again.
    EXPECT_TRUE(queue.SetRhapsodyPane("CONNECTED (Rhapsody in C++) ")) << "taken: tell again";
    queue.TellingFailed();
    EXPECT_TRUE(queue.AddLine("three")) << "the window never heard: tell again";
    taken = queue.Take();
    EXPECT_EQ(taken.lines, std::vector<std::string>{"three"});
    EXPECT_EQ(taken.rhapsodyPane, "CONNECTED (Rhapsody in C++) ");
    EXPECT_FALSE(taken.debuggerPane.has_value());
    EXPECT_TRUE(queue.Take().lines.empty());
}

TEST(ReportQueueTest, ABusyWindowLosesTheOldestLinesAndIsToldHowManyOnce) {
    ReportQueue queue;
    const size_t added = ReportQueue::kMostLines + 3;
    for (size_t i = 0; i < added; ++i)
        queue.AddLine("line " + std::to_string(i));
    ReportQueue::Taken taken = queue.Take();
    ASSERT_EQ(taken.lines.size(), ReportQueue::kMostLines + 1);
    EXPECT_EQ(taken.lines[0], ReportQueue::DroppedLinesText(3));
    EXPECT_EQ(taken.lines[1], "line 3");
    EXPECT_EQ(taken.lines.back(), "line " + std::to_string(added - 1));
    queue.AddLine("after");
    // The take reset dropped_, so no note comes before "after".
    EXPECT_EQ(queue.Take().lines, std::vector<std::string>{"after"});
}

// Every line is either shown or counted in a note, however the window's takes fall among the
// workers' lines.
TEST(ReportQueueTest, LinesFromManyThreadsAreShownOrCountedButNeverLost) {
    ReportQueue queue;
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 3000;
    std::atomic<int> working{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i)
                queue.AddLine(std::to_string(t) + ":" + std::to_string(i));
            --working;
        });
    }
    // Dropping the leading "0" leaves " log line(s)...", which matches every note whatever digits
    // its count has.
    const std::string notePrefix = ReportQueue::DroppedLinesText(0).substr(1);
    size_t accounted = 0;
    std::vector<int> lastOfThread(kThreads, -1);
    auto account = [&](const ReportQueue::Taken& taken) {
        for (const std::string& line : taken.lines) {
            if (line.find(notePrefix) != std::string::npos) {
                // strtoul reads the note's leading count, for example 1500, and adds it as that
                // many lines accounted for.
                accounted += std::strtoul(line.c_str(), nullptr, 10);
                continue;
            }
            // atoi stops at the colon, so "2:17" gives thread 2 here and 17 from the text after
            // the colon.
            const int thread = std::atoi(line.c_str());
            const int number = std::atoi(line.c_str() + line.find(':') + 1);
            // Numbers must rise within one thread. Gaps are allowed, since dropped lines appear
            // only as a count in a note.
            EXPECT_GT(number, lastOfThread[thread]) << "a thread's lines came out of order";
            lastOfThread[thread] = number;
            ++accounted;
        }
    };
    // Taking while the workers still write makes drops and notes fall at varying places.
    while (working > 0)
        account(queue.Take());
    for (std::thread& worker : workers)
        worker.join();
    // After the join, a last take collects what arrived after the loop's final take.
    account(queue.Take());
    // 4 threads × 3000 lines = 12000, each counted exactly once, whether shown or in a note.
    EXPECT_EQ(accounted, static_cast<size_t>(kThreads * kLinesEach));
}

}  // namespace
}  // namespace rhvtl
