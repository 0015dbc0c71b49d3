/*
 * Native builds run under neither Windows nor Wine, so both quirks answer false.
 */
#include "tests/support/host_quirks.h"

namespace rhvtl::test {

bool HostNormalisesProfileFiles() {
    return false;
}

bool HostKeepsUndefinedEnvironmentNamesWhole() {
    return false;
}

}  // namespace rhvtl::test
