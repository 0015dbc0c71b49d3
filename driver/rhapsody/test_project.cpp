/*
 * Provides the single process-wide TestProjectFolder, built on the first call to Instance.
 */
#include "driver/rhapsody/test_project.h"

namespace rhvtl {

TestProjectFolder& TestProjectFolder::Instance() {
    static TestProjectFolder folder;
    return folder;
}

}  // namespace rhvtl
