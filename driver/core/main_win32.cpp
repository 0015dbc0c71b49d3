#include <windows.h>

#include <cstdlib>

#include "driver/core/startup.h"
#include "driver/platform/process.h"
#include "driver/platform/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLineTail, int) {
    const int code = rhvtl::RunStartup(rhvtl::CommandLineArguments(),
                                       rhvtl::Narrow(commandLineTail), rhvtl::SystemStartupHost());
    // The driver's threads may still run: end here, without destroying the objects they use.
    std::_Exit(code);
}
