// IDE frames come from any local program that connects to the IDE port.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/channels/ide_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One receive never holds more than the server's buffer.
    if (size > rhvtl::kIdeFrameCapacity)
        size = rhvtl::kIdeFrameCapacity;
    const rhvtl::IdeFrame frame = rhvtl::ParseIdeFrame(data, size);
    // A code has at most three characters, and only the download request carries a path,
    // which lies inside the frame and holds no zero byte.
    if (frame.kind == rhvtl::IdeFrameKind::Request && (frame.code < -99 || frame.code > 999))
        __builtin_trap();
    if (!frame.applicationPath.empty() &&
        (frame.code != 9 || frame.applicationPath.size() + 3 > size ||
         std::memchr(frame.applicationPath.data(), 0, frame.applicationPath.size()) != nullptr ||
         std::memcmp(frame.applicationPath.data(), data + 3, frame.applicationPath.size()) != 0)) {
        __builtin_trap();
    }
    return 0;
}
