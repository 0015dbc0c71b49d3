#pragma once
// The helper client: the short-lived copy of the driver that Rhapsody starts from a helper
// menu item. It hands the item's switch text to the running driver and ends.

#include <string>
#include <string_view>

namespace rhvtl {

inline constexpr int kHelperClientSent = 0;
inline constexpr int kHelperClientFailed = 1;

// Sends the switch text with its terminating zero to the driver's helper port, taken from the
// settings file. Returns the process exit code: kHelperClientSent once the driver has the text,
// kHelperClientFailed when the settings do not load, the driver does not answer in three
// attempts, the text is too long or it could not be sent.
int RunHelperClient(std::string_view switchText, const std::string& settingsPath);

}  // namespace rhvtl
