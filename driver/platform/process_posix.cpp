#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/platform/process.h"

// The driver itself runs on Windows; on POSIX these serve the simulators and tests. Nothing
// here is elevated and nothing can be started elevated or through a desktop shell.
namespace rhvtl {

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(file, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

std::optional<bool> IsProcessElevated() {
    return false;
}

bool RunSelfElevatedAndWait(std::string_view) {
    return true;
}

bool RunSelfDeelevated(std::string_view, std::string_view) {
    return true;
}

std::optional<std::string> OwnExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path))
        return std::nullopt;
    return std::string(path, static_cast<size_t>(length));
}

void WriteToConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void ShowErrorBox(std::string_view text, std::string_view caption) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace rhvtl
