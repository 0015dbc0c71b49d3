/*
 * TempFolder creates a uniquely named folder under the system temporary folder when made and
 * removes it with its contents when destroyed; ReadWholeFile and WriteWholeFile move whole files
 * as raw bytes.
 */
#include "tests/support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace rhvtl::test {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    // The steady-clock count together with a process-wide atomic counter keeps two folders made in
    // the same clock tick apart.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("rhvtl-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload reports a failure to remove instead of throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const {
    return (path_ / name).string();
}

size_t TempFolder::EntryCount() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_))
        ++count;
    return count;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives no characters, so it reads as an empty string.
    content << file.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    // trunc drops any earlier content; binary keeps the bytes, such as CRLF line ends, unchanged
    // on Windows.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

}  // namespace rhvtl::test
