/*
 * Keeps the process's report behind one atomic pointer that starts at a report which drops
 * everything. Since SetDriverReport turns null into that report, GetDriverReport always has an
 * object to return. ScopedDriverReport installs a report and puts the earlier one back when it is
 * destroyed.
 */
#include "driver/report/report.h"

#include <atomic>

namespace rhvtl {

namespace {

class DroppingReport final : public DriverReport {
public:
    void Log(const std::string&) override {}
    void SetRhapsodyPane(const std::string&) override {}
    void SetDebuggerPane(const std::string&) override {}
};

// A function-local static, so the dropping report exists whenever Current's initialiser first asks
// for it, whatever the order of static construction.
DroppingReport& Dropping() {
    static DroppingReport report;
    return report;
}

// Set by the user-interface thread, read by every worker.
std::atomic<DriverReport*>& Current() {
    static std::atomic<DriverReport*> report{&Dropping()};
    return report;
}

}  // namespace

DriverReport& GetDriverReport() {
    return *Current().load();
}

void SetDriverReport(DriverReport* report) {
    // Swapping null for the dropping report keeps the load in GetDriverReport dereferenceable.
    Current().store(report != nullptr ? report : &Dropping());
}

ScopedDriverReport::ScopedDriverReport(DriverReport& report) : previous_(&GetDriverReport()) {
    SetDriverReport(&report);
}

ScopedDriverReport::~ScopedDriverReport() {
    SetDriverReport(previous_);
}

}  // namespace rhvtl
