#include "driver/platform/files.h"

namespace rhvtl {

namespace {

// Set by tests only, before the steps are used.
FileStepsForTesting stepsForTesting;

}  // namespace

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    return WriteNewFile(path, std::span<const std::string_view>(&bytes, 1));
}

bool WriteNewFile(const std::string& path, std::span<const std::string_view> pieces) {
    return WriteNewFileOutcome(path, pieces, false) != NewFileOutcome::Written;
}

void SetFileStepsForTesting(const FileStepsForTesting& steps) {
    stepsForTesting = steps;
}

NewFileOutcome WriteNewFileOutcome(const std::string& path,
                                   std::span<const std::string_view> pieces, bool onlyIfAbsent) {
    return (stepsForTesting.writeNewFile ? stepsForTesting.writeNewFile
                                         : SystemWriteNewFile)(path, pieces, onlyIfAbsent);
}

bool OverwriteFile(const std::string& path, std::span<const std::string_view> pieces) {
    return (stepsForTesting.overwriteFile ? stepsForTesting.overwriteFile
                                          : SystemOverwriteFile)(path, pieces);
}

bool ReplaceFileWith(const std::string& path, const std::string& replacement) {
    switch ((stepsForTesting.replace ? stepsForTesting.replace : SystemReplaceStep)(path,
                                                                                    replacement)) {
        case ReplaceStepOutcome::Replaced:
            return false;
        case ReplaceStepOutcome::Failed:
            return true;
        case ReplaceStepOutcome::FailedWithTargetGone:
            // The old file is gone from its name and the replacement is whole: moved in, it
            // is the file, with the rights of a new file in that folder.
            return RenameFile(replacement, path, true);
    }
    return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = TemporaryPathBeside(path);
    if (WriteNewFile(temporary, bytes))
        return true;
    if (ReplaceFileWith(path, temporary)) {
        // The temporary file may be all that is left of the content: it goes only when the
        // file is at its name.
        if (FileExists(path))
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
