#pragma once
// The driver's helpers handed to Rhapsody as a profile: "profile.sbs", a small model archive
// whose HelpersFile property names "profile.hep", which lists the same 19 helpers as the
// install writes into rhapsody.ini, each running this executable.

#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

inline constexpr std::string_view kProfileArchiveName = "profile.sbs";
inline constexpr std::string_view kProfileHelpersName = "profile.hep";

enum ProfileResult : int {
    kProfileWritten = 0,
    kProfileNotWritten = 5,          // a file could not be written; the old one is unchanged
    kProfileNoExecutablePath = 404,  // this executable's own path could not be learnt
};

// A path as the profile files write it: every backslash doubled.
std::string DoubledBackslashes(std::string_view path);

// profile.sbs, whose HelpersFile property names `helpersFile` (a path as it stands).
std::string ProfileArchiveText(std::string_view helpersFile);

// profile.hep for helpers that run the executable at `executablePath`.
std::string ProfileHelpersText(std::string_view executablePath);

// Writes both files into `folder`, profile.sbs naming the profile.hep of the executable's own
// folder, where users run the generation. Each file is replaced whole, or left as it was when
// its content would not change. Without the executable's path neither file is touched.
ProfileResult WriteProfile(const std::string& folder,
                           const std::optional<std::string>& executablePath);

// WriteProfile into the working folder, for this executable.
ProfileResult GenerateProfile();

}  // namespace rhvtl
