#pragma once
// What the driver's threads ask of the Breakpoints window. The window exists only in the
// Windows build; elsewhere it is never open.

namespace rhvtl {

// Closes the window if it is open, as the driver does when Rhapsody went away; a save that
// fails is then logged rather than shown. Any thread that holds no lock may call it.
void CloseBreakpointsWindow();

// Whether the window is open with its "Enable breakpoints after download" box ticked; read by
// the download step on the driver thread.
bool BreakpointsWindowEnablesAfterDownload();

}  // namespace rhvtl
