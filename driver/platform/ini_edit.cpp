#include "driver/platform/ini_edit.h"

#include <optional>

#include "driver/platform/files.h"

namespace rhvtl {

bool EditIniFileAsWhole(const std::string& path,
                        const std::function<bool(const std::string& copyPath)>& edit) {
    const std::optional<std::string> original = ReadFileBytes(path);
    if (!original && FileExists(path))
        return true;
    const std::string copy = TemporaryPathBeside(path);
    if (WriteNewFile(copy, original.value_or(std::string())))
        return true;
    bool failed = edit(copy);
    if (!failed) {
        const std::optional<std::string> edited = ReadFileBytes(copy);
        if (!edited) {
            failed = true;
        } else if (*edited == original.value_or(std::string())) {
            RemoveFile(copy);
            return false;
        } else {
            failed = ReplaceFileWith(path, copy);
        }
    }
    if (failed)
        RemoveFile(copy);
    return failed;
}

}  // namespace rhvtl
