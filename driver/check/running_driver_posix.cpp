/*
 * Finds no running driver, since this system has none of those windows.
 */
#include "driver/check/running_driver.h"

namespace rhvtl {

RunningDriverFacts FindRunningDriver() {
    return {};
}

}  // namespace rhvtl
