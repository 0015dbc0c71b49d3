#pragma once
// Lines and pane texts go to the main window synchronously, on the window's thread. A worker
// that holds the debugger session lock or the breakpoint list lock must not wait for that
// thread: the window may itself be waiting for the lock (the breakpoint rows read the list
// under it). HeldReport keeps back what its thread reports while it lives and passes it on,
// in order, when it ends.

#include <string>
#include <vector>

#include "driver/report/report.h"

namespace rhvtl {

// Declare it before the lock's guard, so that it ends after the lock is released. Nested
// holds pass their lines to the hold around them.
class HeldReport final : public DriverReport {
public:
    HeldReport();
    ~HeldReport() override;
    HeldReport(const HeldReport&) = delete;
    HeldReport& operator=(const HeldReport&) = delete;

    void Log(const std::string& line) override;
    void SetRhapsodyPane(const std::string& text) override;
    void SetDebuggerPane(const std::string& text) override;

private:
    enum class Kind { Line, RhapsodyPane, DebuggerPane };
    struct Held {
        Kind kind;
        std::string text;
    };
    std::vector<Held> held_;
    HeldReport* outer_;
};

}  // namespace rhvtl
