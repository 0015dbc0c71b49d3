#include "tests/support/host_quirks.h"

namespace rhvtl::test {

bool HostNormalisesProfileFiles() {
    return false;
}

}  // namespace rhvtl::test
