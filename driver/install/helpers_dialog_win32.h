#pragma once
// The Helpers dialog: which of the driver's debugger helpers each Rhapsody installation's
// model element menus show.

#include <windows.h>

namespace rhvtl {

// Opens the dialog modally, owned by `parent`, unless it is open already; returns when it
// closes.
void ShowHelpersDialog(HWND parent);

}  // namespace rhvtl
