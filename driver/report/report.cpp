#include "driver/report/report.h"

#include <atomic>

#include "driver/report/held_report.h"

namespace rhvtl {

namespace {

class DroppingReport final : public DriverReport {
public:
    void Log(const std::string&) override {}
    void SetRhapsodyPane(const std::string&) override {}
    void SetDebuggerPane(const std::string&) override {}
};

DroppingReport& Dropping() {
    static DroppingReport report;
    return report;
}

// Set by the user-interface thread, read by every worker.
std::atomic<DriverReport*>& Current() {
    static std::atomic<DriverReport*> report{&Dropping()};
    return report;
}

// The innermost hold of the calling thread, if any.
HeldReport*& HeldHere() {
    thread_local HeldReport* held = nullptr;
    return held;
}

}  // namespace

DriverReport& GetDriverReport() {
    if (HeldReport* held = HeldHere())
        return *held;
    return *Current().load();
}

void SetDriverReport(DriverReport* report) {
    Current().store(report != nullptr ? report : &Dropping());
}

ScopedDriverReport::ScopedDriverReport(DriverReport& report) : previous_(&GetDriverReport()) {
    SetDriverReport(&report);
}

ScopedDriverReport::~ScopedDriverReport() {
    SetDriverReport(previous_);
}

HeldReport::HeldReport() : outer_(HeldHere()) {
    HeldHere() = this;
}

HeldReport::~HeldReport() {
    HeldHere() = outer_;
    DriverReport& report = GetDriverReport();
    for (const Held& held : held_) {
        switch (held.kind) {
            case Kind::Line:
                report.Log(held.text);
                break;
            case Kind::RhapsodyPane:
                report.SetRhapsodyPane(held.text);
                break;
            case Kind::DebuggerPane:
                report.SetDebuggerPane(held.text);
                break;
        }
    }
}

void HeldReport::Log(const std::string& line) {
    held_.push_back({Kind::Line, line});
}

void HeldReport::SetRhapsodyPane(const std::string& text) {
    held_.push_back({Kind::RhapsodyPane, text});
}

void HeldReport::SetDebuggerPane(const std::string& text) {
    held_.push_back({Kind::DebuggerPane, text});
}

}  // namespace rhvtl
