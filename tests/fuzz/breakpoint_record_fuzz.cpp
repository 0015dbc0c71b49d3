// Stored breakpoint values come from a file users may edit by hand.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/breakpoints/breakpoint_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string hex(reinterpret_cast<const char*>(data), size);
    rhvtl::ElementRecord record;
    if (rhvtl::ParseRecord(hex, record)) {
        // Whatever was read must be written back to a text that reads the same.
        rhvtl::ElementRecord again;
        if (!rhvtl::ParseRecord(rhvtl::SerializeRecord(record), again) || !(again == record)) {
            __builtin_trap();
        }
    }
    return 0;
}
