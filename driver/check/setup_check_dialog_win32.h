#pragma once
// The Check setup window: the setup check's lines, each with a green (OK), yellow (WARN) or red
// (FAIL) mark, and Copy, which puts the lines as text on the clipboard for a support request.

#include <windows.h>

#include <vector>

#include "driver/check/setup_check.h"

namespace rhvtl {

// Modal, owned by owner; returns when the user closes it.
void ShowSetupCheckDialog(HWND owner, HINSTANCE instance, const std::vector<CheckLine>& lines);

}  // namespace rhvtl
