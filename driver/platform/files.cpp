#include "driver/platform/files.h"

namespace rhvtl {

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    return WriteNewFile(path, std::span<const std::string_view>(&bytes, 1));
}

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

std::string NativeSeparators(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '/' || c == '\\')
            c = kPathSeparator;
    }
    return native;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += kPathSeparator;
    path += name;
    return path;
}

}  // namespace rhvtl
