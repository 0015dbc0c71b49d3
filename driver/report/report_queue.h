#pragma once
// What the driver's threads report to the main window, kept until the window's thread takes
// it. A reporting thread never waits for the window: it leaves its text here, owned by the
// queue, and the window is told once that there is something to take. The queue is bounded,
// since the window's thread may be held up (a modal loop, a slow paint) while the workers go
// on: beyond kMostLines the oldest lines give way, and one line in their place says how many
// the window did not show. Only the latest text of each pane matters. (RhVTLDriver.log gets
// every line; it is written before the line comes here.)

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rhvtl {

class ReportQueue {
public:
    static constexpr size_t kMostLines = 2000;

    // Each returns true when the window has to be told that there is something to take: it
    // has been told nothing since it last took.
    bool AddLine(std::string line);
    bool SetRhapsodyPane(std::string text);
    bool SetDebuggerPane(std::string text);

    // Telling the window failed (it is gone, or its message queue is full): the next report
    // tries again.
    void TellingFailed();

    struct Taken {
        std::vector<std::string> lines;
        std::optional<std::string> rhapsodyPane;
        std::optional<std::string> debuggerPane;
    };
    // Everything reported since the last take, on the window's thread.
    Taken Take();

    // The line that stands where lines were dropped.
    static std::string DroppedLinesText(size_t dropped);

private:
    bool Told();

    std::mutex lock_;
    std::deque<std::string> lines_;
    size_t dropped_ = 0;
    std::optional<std::string> rhapsodyPane_;
    std::optional<std::string> debuggerPane_;
    bool told_ = false;
};

}  // namespace rhvtl
