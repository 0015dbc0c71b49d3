#pragma once
// RhVTLDriver.ini has several writers inside the driver: the Parameters dialog (which also
// writes the animation port into rhapsody.ini), the Breakpoints window's options, the main
// window's place and chosen Rhapsody release, and the breakpoint list, which the window's
// thread saves on closing and the driver thread when Rhapsody goes away. Each reads what it
// keeps of the file and writes the file back; two at once would have the later one put back
// what the earlier one replaced. So they write one at a time, each reading the file afresh
// once it is its turn.

#include <mutex>

namespace rhvtl {

// Held by a writer of RhVTLDriver.ini from reading the file until its write is done, and for
// nothing else: it is the last lock taken (after the breakpoint list's, when the list saves
// itself), and its holder neither takes another lock, nor waits on the debugger, nor sends
// to a window.
std::mutex& SettingsFileLock();

}  // namespace rhvtl
