#pragma once
// The Parameters dialog: the driver's settings as the user edits them.

#include <windows.h>

namespace rhvtl {

// Opens the dialog modally, owned by `parent`, unless it is open already; returns when it
// closes. After a save it tells the user, in a box owned by `parent`, when the values apply.
void ShowParametersDialog(HWND parent);

}  // namespace rhvtl
