#include "driver/platform/file_access.h"

namespace rhvtl {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    }
    return true;
}

// One text per file name: the system's long-path prefixes taken off (a network share keeps
// its two leading separators), separators made one "\", none at the end, ASCII letters in one
// case. The file system folds the case of other letters too, but by its own table; a path
// that differs there is refused rather than guessed.
std::string ComparableFilePath(std::string_view path) {
    constexpr std::string_view kNetworkPrefix = "\\\\?\\UNC\\";
    constexpr std::string_view kLongPrefix = "\\\\?\\";
    std::string text;
    // After the long-path prefix every character counts as written: "/" is no separator.
    bool literal = false;
    if (StartsWithFolded(path, kNetworkPrefix)) {
        text = "\\\\";
        path.remove_prefix(kNetworkPrefix.size());
        literal = true;
    } else if (path.starts_with(kLongPrefix)) {
        path.remove_prefix(kLongPrefix.size());
        literal = true;
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        text = "\\\\";
        path.remove_prefix(2);
    }
    const size_t lead = text.size();
    for (char c : path) {
        const bool separator = c == '\\' || (!literal && c == '/');
        if (separator) {
            if (text.size() > lead && text.back() == '\\')
                continue;
            text += '\\';
        } else {
            text += FoldAscii(c);
        }
    }
    while (text.size() > lead && text.back() == '\\')
        text.pop_back();
    return text;
}

}  // namespace

bool SameFilePath(std::string_view meant, std::string_view opened) {
    const std::string comparableMeant = ComparableFilePath(meant);
    return !comparableMeant.empty() && comparableMeant == ComparableFilePath(opened);
}

}  // namespace rhvtl
