#pragma once
// Where the main window hands over to the driver once Select has loaded the settings.

namespace rhvtl {

// Starts the driver for the selected installation: the driver thread and the helper action
// executor. Called once per process, on the user-interface thread.
void StartDriver();

// The main window is closing: keeps what must outlive the process (the breakpoint list, which
// would otherwise be lost when the Breakpoints window was never opened), and logs what could
// not be kept.
void SaveDriverStateAtExit();

// The driver is on its way out: the breakpoint list asks the debugger nothing more, and what
// the Breakpoints window asked and its worker has not begun is dropped, so that the end waits
// for no queue of questions to a debugger that may take seconds over each.
void StopBreakpointWork();

}  // namespace rhvtl
