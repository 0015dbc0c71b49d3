// vantrel-sim's reader of request messages: counts, lengths, texts and parameters of every
// request the simulated debugger serves, on a target with symbols, memory and channels.
//
// Input: request messages as u16 length + bytes, handed to the target one after the other.

#include <cstddef>
#include <cstdint>

#include "tools/vantrel-sim/target.h"

namespace {

const char kProgram[] =
    "symbol main 0x1000 0x40 0\n"
    "symbol var 0x20000000 64 0\n"
    "symbol partial 0x1200 - 0\n"
    "memory 0x30000000 0x1000\n"
    "path main\n"
    "script download.cmm 10\n"
    "channel out w busy 1 echo in\n"
    "channel in r\n"
    "deliver in \"data\"\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantrel_sim::Target target;
    if (!target.LoadProgramText(kProgram).empty())
        __builtin_trap();
    uint64_t now = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at] | data[at + 1] << 8) % 8192;
        at += 2;
        if (length > size - at)
            length = size - at;
        vantrel_sim::Bytes request(data + at, data + at + length);
        at += length;
        vantrel_sim::Reply reply = target.Handle(request, now);
        if (reply.data.size() > vantrel_sim::kMaxReplyPayload)
            __builtin_trap();
        now += 7;
        target.TakeLog();
        target.TakeNotices();
    }
    return 0;
}
