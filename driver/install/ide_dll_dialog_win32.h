#pragma once
// The IDE DLL dialog: the environments of one installation's factory and site properties
// files, a box each to point them at the driver's IDE interface DLL, and Save.

#include <windows.h>

#include "driver/install/ide_dll_environments.h"

namespace rhvtl {

// Opens the dialog modally, owned by `owner`, and returns when it closes. A request while the
// dialog is open does nothing.
void ShowIdeDllDialog(IdeDllMode mode, HWND owner, HINSTANCE instance);

}  // namespace rhvtl
