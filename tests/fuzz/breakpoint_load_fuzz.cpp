// The breakpoint list as it loads from RhVTLDriver.ini, a file users edit by hand and other
// programs write into: any section layout, counts, keys and stored values.
//
// Input: the whole settings file. What loaded must be stored again by a save and load the
// same the next time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/breakpoints/breakpoint_list.h"
#include "tests/support/no_debugger.h"

namespace {

using namespace rhvtl;

using test::NoDebugger;

std::vector<ElementRecord> Records(const BreakpointList& list) {
    std::vector<ElementRecord> records;
    for (const BreakpointEntry& entry : list.Entries())
        records.push_back(entry.record);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("breakpoint-load-fuzz-" + std::to_string(getpid()) + ".ini"))
                                        .string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    NoDebugger debugger;
    BreakpointList list(debugger, path);
    list.Load();
    const std::vector<BreakpointEntry> loaded = list.Entries();
    for (const BreakpointEntry& entry : loaded) {
        // Stored breakpoints come back disabled, with their address unknown until set again.
        if (entry.enabled || entry.address != kUnknownAddress)
            __builtin_trap();
    }

    list.SaveAll();
    BreakpointList again(debugger, path);
    again.Load();
    if (Records(again) != Records(list))
        __builtin_trap();
    return 0;
}
