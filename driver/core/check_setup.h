#pragma once
// "Check setup" as this program offers it: the main window's button and the -check_setup
// mode, both over the same lines.

#include <optional>
#include <string>
#include <vector>

#include "driver/check/setup_check.h"

namespace rhvtl {

// Looks at the whole setup as this process finds it. The installation whose animation port
// counts is the selected one, or else the one the version selector offers first.
std::vector<CheckLine> RunSetupCheck();

// The lines as text, each ended as this system ends lines.
std::string SetupCheckText(const std::vector<CheckLine>& lines);

// Writes the text to RhVTLDriver-check.txt beside RhVTLDriver.log: in the working folder, or in
// %LOCALAPPDATA%\RhVTLDriver where that folder takes no new files. Returns the file's path, or
// nothing when neither could be written.
std::optional<std::string> WriteSetupCheckFile(const std::string& text);

// The -check_setup mode: the lines to the console and the file; 0 when nothing failed.
int RunCheckSetupMode();

}  // namespace rhvtl
