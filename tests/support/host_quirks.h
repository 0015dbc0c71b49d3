#pragma once
// Facts about the host that the tests must know to judge a result fairly.

namespace rhvtl::test {

// Wine rewrites a whole profile file in a normalised form on every change (blank lines
// dropped, blanks around names removed), where Windows leaves untouched lines alone.
bool HostNormalisesProfileFiles();

// Windows expands "%UNDEFINED%NAME%" by keeping "%UNDEFINED" and letting the closing sign
// open the next reference; Wine keeps "%UNDEFINED%" whole and goes on after it.
bool HostKeepsUndefinedEnvironmentNamesWhole();

}  // namespace rhvtl::test
