#pragma once
// The project folder TestConductor opened: the test run takes its download script from it and
// the TestConductor build copies the target support files into it. The proxy thread writes it
// and the helper executor reads it, so it is kept under a lock.

#include <mutex>
#include <string>

namespace rhvtl {

class TestProjectFolder {
public:
    // The folder of the process.
    static TestProjectFolder& Instance();

    void Set(std::string folder) {
        std::lock_guard<std::mutex> hold(lock_);
        folder_ = std::move(folder);
    }
    // Empty while no project was opened in this run.
    std::string Get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return folder_;
    }

private:
    mutable std::mutex lock_;
    std::string folder_;
};

}  // namespace rhvtl
