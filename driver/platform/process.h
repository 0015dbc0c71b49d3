#pragma once
// What the start-up needs from the operating system's process and shell services.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rhvtl {

// The process's command line split by the platform's rules; element 0 is the program.
std::vector<std::string> CommandLineArguments();

// Whether the process token is an enabled member of the Administrators group (under User
// Account Control an unelevated administrator is not); nothing when that cannot be checked.
std::optional<bool> IsProcessElevated();

// Starts this executable again with administrator rights, hidden, and waits for it to end.
// Returns true when it could not be started (refused by the user, or failed).
bool RunSelfElevatedAndWait(std::string_view parameters);

// Starts this executable through the desktop shell, so that it runs with the desktop user's
// ordinary rights rather than this process's elevation. Returns true on failure.
bool RunSelfDeelevated(std::string_view parameters, std::string_view workingFolder);

// The full path of this executable; nothing when it does not fit 260 characters.
std::optional<std::string> OwnExecutablePath();

// Text for whoever started the program from a command line: the standard output when a script
// redirected it, else the console of the command prompt it was started from, else a console of
// its own, which then stays until a key is pressed (at most 5 minutes) so that it can be read.
void WriteToConsole(std::string_view text);

// A modal message box without owner window.
void ShowErrorBox(std::string_view text, std::string_view caption);

}  // namespace rhvtl
