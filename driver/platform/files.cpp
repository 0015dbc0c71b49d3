#include "driver/platform/files.h"

namespace rhvtl {

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = TemporaryPathBeside(path);
    if (WriteNewFile(temporary, bytes))
        return true;
    if (ReplaceFileWith(path, temporary)) {
        RemoveFile(temporary);
        return true;
    }
    return false;
}

}  // namespace rhvtl
