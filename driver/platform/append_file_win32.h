#pragma once
// An AppendFile over a handle some other Windows code opened, for callers that must check what
// they opened (where it leads, whether it is a link) before anything is written to it.

#include <memory>

#include "driver/platform/files.h"
#include "driver/platform/scoped_handle_win32.h"

namespace rhvtl {

// The handle must be open for appending; the file owns it from now on.
std::unique_ptr<AppendFile> AppendFileOnHandle(KernelHandle file);

}  // namespace rhvtl
