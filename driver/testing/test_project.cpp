/*
 * Provides the one process-wide TestProjectFolder, created on first use.
 */
#include "driver/testing/test_project.h"

namespace rhvtl {

TestProjectFolder& TestProjectFolder::Instance() {
    static TestProjectFolder folder;
    return folder;
}

}  // namespace rhvtl
