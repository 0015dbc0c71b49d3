// rhapsody.ini and RhVTLDriver.ini are the users' files: any bytes must read and write safely,
// and a write must leave the value readable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "driver/platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/rhvtl-ini-fuzz-" + std::to_string(getpid()) + ".ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    rhvtl::ReadIniString("Helpers", "numberOfElements", "-1", 1023, path);
    rhvtl::ReadIniString("General", "AnimationPortNumber", "-1", 256, path);
    if (rhvtl::WriteIniString("Helpers", "name20", "Show In VANTREL", path) ||
        rhvtl::ReadIniString("Helpers", "name20", "-1", 1023, path) != "Show In VANTREL") {
        __builtin_trap();
    }
    rhvtl::DeleteIniKey("Helpers", "name20", path);

    // The breakpoint list's way: a whole section read, replaced and read back.
    std::vector<rhvtl::IniEntry> section = rhvtl::ReadIniSection("BreakpointsDialog", path);
    for (const rhvtl::IniEntry& entry : section) {
        if (rhvtl::ReadIniString("BreakpointsDialog", entry.key, "-1", 1u << 20, path) !=
            entry.value) {
            __builtin_trap();
        }
    }
    const std::vector<rhvtl::IniEntry> written = {{"BreakpointsCount", "1"},
                                                  {"Breakpoint1", "0A1B7C"}};
    if (rhvtl::WriteIniSection("BreakpointsDialog", written, path) ||
        rhvtl::ReadIniSection("BreakpointsDialog", path) != written) {
        __builtin_trap();
    }
    return 0;
}
