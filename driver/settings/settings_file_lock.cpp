/*
 * Gives the process-wide mutex that serializes writers of RhVTLDriver.ini.
 */
#include "driver/settings/settings_file_lock.h"

namespace rhvtl {

std::mutex& SettingsFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace rhvtl
