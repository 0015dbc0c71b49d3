#pragma once
// The Breakpoints window: the breakpoint list as a live report list, with its options.

#include <windows.h>

#include "driver/breakpoints/breakpoints_window.h"

namespace rhvtl {

// Opens the window modally, owned by `parent`, unless it is open already; returns when it
// closes. Called on the main window's thread.
void ShowBreakpointsWindow(HWND parent);

}  // namespace rhvtl
