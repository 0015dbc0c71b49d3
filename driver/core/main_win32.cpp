#include <windows.h>

#include "driver/core/startup.h"
#include "driver/platform/process.h"
#include "driver/platform/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLineTail, int) {
    return rhvtl::RunStartup(rhvtl::CommandLineArguments(), rhvtl::Narrow(commandLineTail),
                             rhvtl::SystemStartupHost());
}
