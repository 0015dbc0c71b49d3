#pragma once
// The main window's log list as users work with it: a context menu with Copy (the selected
// lines), Copy all and Clear (the list only; RhVTLDriver.log keeps its lines), and Ctrl+C to
// copy the selected lines.

#include <windows.h>

namespace rhvtl {

// The menu at the point of a WM_CONTEXTMENU for the list (screen coordinates, or -1, -1 from
// the keyboard, which puts it at the list's corner).
void ShowLogListMenu(HWND dialog, LPARAM screenPoint);

// Carries out a command of the menu; false when the id is none of its items.
bool OnLogListCommand(HWND dialog, int id);

// Copies the selected lines when the message is Ctrl+C pressed in the log list; true when it
// was, so that the message goes no further.
bool CopyLogSelectionOnCtrlC(HWND dialog, const MSG& message);

}  // namespace rhvtl
