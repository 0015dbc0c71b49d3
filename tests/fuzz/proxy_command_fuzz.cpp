// TestConductor proxy requests come from any local program that connects to its port.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/channels/test_conductor_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One receive never holds more than the buffer less one byte.
    if (size > rhvtl::kProxyMaxRequest)
        size = rhvtl::kProxyMaxRequest;
    const rhvtl::ProxyCommand command = rhvtl::ParseProxyCommand(data, size);
    using Kind = rhvtl::ProxyCommandKind;
    if ((command.kind == Kind::TooLong) != (size == rhvtl::kProxyMaxRequest))
        __builtin_trap();
    // Arguments come out of the request's text only: no zero byte, no separator inside a
    // field, nothing longer than what arrived.
    const std::string* fields[] = {&command.projectFolder, &command.testName, &command.resultsPath};
    for (const std::string* field : fields) {
        if (field->size() > size || field->find('\0') != std::string::npos)
            __builtin_trap();
    }
    if (command.kind != Kind::OpenProject && !command.projectFolder.empty())
        __builtin_trap();
    if (command.kind != Kind::Execute &&
        (!command.testName.empty() || !command.resultsPath.empty()))
        __builtin_trap();
    if (command.testName.find('|') != std::string::npos ||
        command.resultsPath.find('|') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
