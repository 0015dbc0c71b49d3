#include "driver/platform/ini_edit.h"

#include <optional>

#include "driver/platform/files.h"
#include "driver/platform/user_data_folder.h"
#include "driver/platform/user_files.h"

namespace rhvtl {

namespace {

// The copy the profile functions edit: beside the file where its folder takes new files, else
// a work file in the driver's folder in the user's profile. "" when neither can be written.
std::string WriteWorkCopy(const std::string& path, std::string_view bytes) {
    const std::string beside = TemporaryPathBeside(path);
    const NewFileOutcome outcome =
        WriteNewFileOutcome(beside, std::span<const std::string_view>(&bytes, 1), false);
    if (outcome == NewFileOutcome::Written)
        return beside;
    if (outcome == NewFileOutcome::Failed)
        return {};
    const std::optional<std::string> work = UserDataFolder("work");
    if (!work)
        return {};
    const size_t separator = beside.find_last_of("\\/");
    const std::string copy =
        JoinPath(*work, separator == std::string::npos ? beside : beside.substr(separator + 1));
    return WriteNewFile(copy, bytes) ? std::string() : copy;
}

}  // namespace

bool EditIniFileAsWhole(const std::string& path,
                        const std::function<bool(const std::string& copyPath)>& edit,
                        std::string* message) {
    UserFileWriteScope counted;
    const std::optional<std::string> original = ReadFileBytes(path);
    if (!original && FileExists(path))
        return true;
    const std::string copy = WriteWorkCopy(path, original.value_or(std::string()));
    if (copy.empty())
        return true;
    bool failed = edit(copy);
    if (!failed) {
        const std::optional<std::string> edited = ReadFileBytes(copy);
        // Unchanged bytes leave the file untouched.
        failed = !edited || (*edited != original.value_or(std::string()) &&
                             WriteUserFile(path, *edited, message));
    }
    RemoveFile(copy);
    return failed;
}

}  // namespace rhvtl
