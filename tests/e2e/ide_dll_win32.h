#pragma once
// ZiRUZOVA.dll as Rhapsody's build environments load it: the scenarios call its exports rather
// than write IDE frames themselves, so that the library that ships is the one tested.

#include <windows.h>

#include <cstdint>
#include <string>

namespace rhvtl::e2e {

class IdeDll {
public:
    // Loads the library beside the driver executable; loaded() tells whether that worked.
    IdeDll();
    ~IdeDll();
    IdeDll(const IdeDll&) = delete;
    IdeDll& operator=(const IdeDll&) = delete;

    bool loaded() const { return connect_ != nullptr; }

    int SetDriverPort(uint16_t port) const { return setDriverPort_(port); }
    int Connect() const { return connect_(); }
    int Disconnect() const { return disconnect_(); }
    int Download(const std::string& applicationPath) const {
        return download_(applicationPath.c_str());
    }
    int Close() const { return close_(); }
    int Run() const { return run_(); }
    int Break() const { return break_(); }
    int Exit() const { return exit_(); }
    // The answer, and on 16 the status word.
    int Status(unsigned int* status) const { return status_(status); }
    int Go() const { return go_(); }
    void HangUp() const { hangUp_(); }

private:
    HMODULE module_ = nullptr;
    int (*setDriverPort_)(unsigned int) = nullptr;
    int (*connect_)() = nullptr;
    int (*disconnect_)() = nullptr;
    int (*download_)(const char*) = nullptr;
    int (*close_)() = nullptr;
    int (*run_)() = nullptr;
    int (*break_)() = nullptr;
    int (*exit_)() = nullptr;
    int (*status_)(unsigned int*) = nullptr;
    int (*go_)() = nullptr;
    void (*hangUp_)() = nullptr;
};

// The driver's answers.
inline constexpr int kIdeAcknowledge = 16;
inline constexpr int kIdeError = 17;

}  // namespace rhvtl::e2e
