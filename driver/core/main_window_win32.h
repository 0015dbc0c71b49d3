#pragma once
// The main window record: how dialogs and message boxes of other parts find their owner.

#include <windows.h>

#include <atomic>

namespace rhvtl {

struct MainWindowRecord {
    // Null until the dialog exists; read by worker threads that send it log lines.
    std::atomic<HWND> window{nullptr};
    HINSTANCE instance = nullptr;
};

MainWindowRecord& GetMainWindow();

}  // namespace rhvtl
