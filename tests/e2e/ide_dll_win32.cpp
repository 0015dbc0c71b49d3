/*
 * Loads the IDE library from the driver executable's folder and binds its exports to the function
 * pointers that the header's inline wrappers call. The connect pointer is set only once every
 * export has resolved, so loaded() being true means every wrapper has a target. The destructor
 * hangs up before it unloads the library.
 */
#include "tests/e2e/ide_dll_win32.h"

#include <filesystem>

#include "tests/e2e/driver_process_win32.h"

namespace rhvtl::e2e {

namespace {

template <typename Function>
bool Find(HMODULE module, const char* name, Function*& function) {
    // The address passes through void* to reach the function-pointer type; a missing export leaves
    // the pointer null and makes this return false.
    function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

}  // namespace

IdeDll::IdeDll() {
    const std::filesystem::path library =
        std::filesystem::path(DriverExecutable()).parent_path() / L"ZiRUZOVA.dll";
    module_ = LoadLibraryW(library.wstring().c_str());
    if (module_ == nullptr)
        return;
    // Every export must be there; connect_ stays null otherwise, so loaded() says no.
    int (*connect)() = nullptr;
    if (Find(module_, "IdeSetDriverPort", setDriverPort_) &&
        Find(module_, "IdeDisconnect", disconnect_) && Find(module_, "IdeDownload", download_) &&
        Find(module_, "IdeClose", close_) && Find(module_, "IdeRun", run_) &&
        Find(module_, "IdeBreak", break_) && Find(module_, "IdeExit", exit_) &&
        Find(module_, "IdeStatus", status_) && Find(module_, "IdeGo", go_) &&
        Find(module_, "IdeHangUp", hangUp_) && Find(module_, "IdeConnect", connect)) {
        connect_ = connect;
    }
}

IdeDll::~IdeDll() {
    if (module_ != nullptr) {
        if (hangUp_ != nullptr)
            hangUp_();
        FreeLibrary(module_);
    }
}

}  // namespace rhvtl::e2e
