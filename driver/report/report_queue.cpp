/*
 * Worker threads leave lines and pane texts here under one mutex, and the window's thread drains
 * them with Take. The told_ flag makes only the first report after a take, or after TellingFailed,
 * return true.
 */
#include "driver/report/report_queue.h"

#include <utility>

namespace rhvtl {

std::string ReportQueue::DroppedLinesText(size_t dropped) {
    return std::to_string(dropped) +
           " log line(s) are not shown here: they came while this window was busy. "
           "RhVTLDriver.log has them.";
}

bool ReportQueue::Told() {
    // Runs with lock_ held. told_ stays set until Take or TellingFailed clears it, so of ten
    // AddLine calls after a take only the first returns true.
    if (told_)
        return false;
    told_ = true;
    return true;
}

bool ReportQueue::AddLine(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    // With 2000 lines queued, the 2001st pushes out the oldest and counts it, so the deque never
    // holds more than kMostLines.
    if (lines_.size() >= kMostLines) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
    return Told();
}

bool ReportQueue::SetRhapsodyPane(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    rhapsodyPane_ = std::move(text);
    return Told();
}

bool ReportQueue::SetDebuggerPane(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    debuggerPane_ = std::move(text);
    return Told();
}

void ReportQueue::TellingFailed() {
    std::lock_guard<std::mutex> hold(lock_);
    told_ = false;
}

ReportQueue::Taken ReportQueue::Take() {
    std::lock_guard<std::mutex> hold(lock_);
    Taken taken;
    // The note stands where the missing lines were: before the oldest line kept.
    if (dropped_ > 0)
        taken.lines.push_back(DroppedLinesText(dropped_));
    taken.lines.insert(taken.lines.end(), std::make_move_iterator(lines_.begin()),
                       std::make_move_iterator(lines_.end()));
    taken.rhapsodyPane = std::move(rhapsodyPane_);
    taken.debuggerPane = std::move(debuggerPane_);
    lines_.clear();
    dropped_ = 0;
    rhapsodyPane_.reset();
    debuggerPane_.reset();
    // Cleared here, so the first report after this take tells the window again.
    told_ = false;
    return taken;
}

}  // namespace rhvtl
