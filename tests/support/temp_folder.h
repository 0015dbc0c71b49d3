#pragma once
#include <filesystem>
#include <string>

namespace rhvtl::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the folder, as the program's narrow path text.
    std::string File(const std::string& name) const;
    // How many files and folders the folder holds, such as files left behind.
    size_t EntryCount() const;

private:
    std::filesystem::path path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace rhvtl::test
