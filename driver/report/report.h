#pragma once
// How the driver's workers tell the user what happens: lines in the main window's log and
// the texts of its two status panes. The main window implements it; until it exists, and in
// tests, other implementations stand in. Every call may come from any thread, holding any lock:
// none waits for the window.

#include <mutex>
#include <string>
#include <vector>

namespace rhvtl {

// Pane texts as users know them; the blanks are part of the texts.
inline constexpr const char* kRhapsodyPaneNotConnected = "            NOT CONNECTED";
inline constexpr const char* kRhapsodyPaneConnectedCpp = "CONNECTED (Rhapsody in C++) ";
inline constexpr const char* kRhapsodyPaneConnectedC = " CONNECTED (Rhapsody in C)";
inline constexpr const char* kDebuggerPaneNotConnected = "NOT CONNECTED";
inline constexpr const char* kDebuggerPaneConnected = "     CONNECTED  ";

class DriverReport {
public:
    virtual ~DriverReport() = default;
    // Returns at once; the window shows the line when its thread comes to it.
    virtual void Log(const std::string& line) = 0;
    virtual void SetRhapsodyPane(const std::string& text) = 0;
    virtual void SetDebuggerPane(const std::string& text) = 0;
};

// The report of the process: the main window once it exists; before that, lines are dropped.
DriverReport& GetDriverReport();
// Installs the process's report; null restores the one that drops everything.
void SetDriverReport(DriverReport* report);

// Keeps everything reported, for tests and for checks of what a worker said.
class RecordingReport final : public DriverReport {
public:
    void Log(const std::string& line) override {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
    }
    void SetRhapsodyPane(const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        rhapsodyPane_ = text;
    }
    void SetDebuggerPane(const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        debuggerPane_ = text;
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    std::string rhapsodyPane() const {
        std::lock_guard<std::mutex> hold(lock_);
        return rhapsodyPane_;
    }
    std::string debuggerPane() const {
        std::lock_guard<std::mutex> hold(lock_);
        return debuggerPane_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::string rhapsodyPane_;
    std::string debuggerPane_;
};

// Installs a report for the lifetime of a scope, then restores the one before.
class ScopedDriverReport {
public:
    explicit ScopedDriverReport(DriverReport& report);
    ~ScopedDriverReport();
    ScopedDriverReport(const ScopedDriverReport&) = delete;
    ScopedDriverReport& operator=(const ScopedDriverReport&) = delete;

private:
    DriverReport* previous_;
};

}  // namespace rhvtl
