// rhapsody-sim: plays a running Rhapsody for the driver under Wine.
//
//   rhapsody-sim.exe <model file> [--progid Rhapsody2.Application] [--family 8.3.1|classic]
//                    [--lifetime <seconds>] [--animation-port <port>]
//
// It registers both Rhapsody ProgIDs and a type library describing the interfaces of both
// families, puts its application object in the running object table under the class of the
// chosen ProgID (answering only the chosen family's interfaces), and serves the model until
// a test calls quit on the control object or the lifetime (default 600 s) ends. With an
// animation port it also listens there on 127.0.0.1 as Rhapsody does for animated
// applications.

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"
#include "driver/rhapsody/automation_members.h"
#include "tools/rhapsody-sim/animation_port.h"
#include "tools/rhapsody-sim/model_file.h"
#include "tools/rhapsody-sim/sim_ids.h"
#include "tools/rhapsody-sim/sim_objects_win32.h"

namespace rhapsody_sim {
namespace {

using rhvtl::AutomationRole;
using rhvtl::ComPtr;
using rhvtl::InterfaceFamily;

// Creates the key, or opens it if present, with write access only. If that fails the handle stays
// empty and SetDefault returns false, so the failure surfaces through RegisterProgId's result.
class RegistryKey {
public:
    RegistryKey(HKEY parent, const std::wstring& path) {
        if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key_.Receive(),
                            nullptr) != ERROR_SUCCESS) {
            key_.Release();
        }
    }

    // Writes the key's unnamed default value as REG_SZ. The byte count includes the terminating
    // null: for "Rhapsody.Application", 20 characters, it is 21 × 2 = 42 bytes.
    bool SetDefault(const std::wstring& value) {
        return key_ && RegSetValueExW(key_.get(), nullptr, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(value.c_str()),
                                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
                           ERROR_SUCCESS;
    }

private:
    rhvtl::ScopedRegistryKey key_;
};

// ProgIDs must sit under HKCR: Wine does not merge per-user classes.
bool RegisterProgId(const std::wstring& progId, const std::wstring& classId) {
    return RegistryKey(HKEY_CLASSES_ROOT, progId + L"\\CLSID").SetDefault(classId) &&
           RegistryKey(HKEY_CLASSES_ROOT, L"CLSID\\" + classId + L"\\ProgID").SetDefault(progId);
}

// Used for every identifier text here, for classes, the library and interfaces alike; text that
// IIDFromString cannot parse gives false.
bool ParseGuid(const wchar_t* text, GUID& guid) {
    return SUCCEEDED(IIDFromString(const_cast<LPOLESTR>(text), &guid));
}

// A dual interface per Rhapsody interface identifier, each deriving from IDispatch with no
// members of its own: the driver calls everything through IDispatch, and the universal
// marshaller needs the registered description to carry QueryInterface results across.
bool RegisterTypeLibrary(const std::wstring& path) {
    ComPtr<ICreateTypeLib2> library;
    GUID libraryId{};
    if (!ParseGuid(kTypeLibraryId, libraryId) ||
        FAILED(CreateTypeLib2(SYS_WIN64, path.c_str(), library.Receive())) ||
        FAILED(library->SetGuid(libraryId)) || FAILED(library->SetVersion(1, 0)) ||
        FAILED(library->SetName(const_cast<LPOLESTR>(L"RhapsodySimInterfaces")))) {
        return false;
    }
    // IDispatch's description comes from the standard OLE library, version 2.0, so each interface
    // can name it as its base.
    ComPtr<ITypeLib> standard;
    ComPtr<ITypeInfo> dispatchInfo;
    if (FAILED(LoadRegTypeLib(IID_StdOle, 2, 0, LOCALE_NEUTRAL, standard.Receive())) ||
        FAILED(standard->GetTypeInfoOfGuid(IID_IDispatch, dispatchInfo.Receive()))) {
        return false;
    }
    const std::pair<InterfaceFamily, const wchar_t*> families[] = {
        {InterfaceFamily::Classic, L"Classic"}, {InterfaceFamily::Rhapsody831, L"Family831"}};
    const std::pair<AutomationRole, const wchar_t*> roles[] = {
        {AutomationRole::Application, L"Application"},
        {AutomationRole::Element, L"ModelElement"},
        {AutomationRole::Class, L"Class"},
        {AutomationRole::Operation, L"Operation"},
        {AutomationRole::Event, L"Event"},
        {AutomationRole::EventReception, L"EventReception"},
        {AutomationRole::Transition, L"Transition"},
        {AutomationRole::State, L"State"},
    };
    for (const auto& [family, familyName] : families) {
        for (const auto& [role, roleName] : roles) {
            GUID iid{};
            std::wstring name = std::wstring(L"IRP") + roleName + familyName;
            ComPtr<ICreateTypeInfo> info;
            HREFTYPE dispatchRef = 0;
            // AddRefTypeInfo gives a handle to IDispatch's description within this library, and
            // AddImplType makes it the sole base. LayOut must complete before the library is
            // saved.
            if (!ParseGuid(rhvtl::InterfaceIdText(family, role), iid) ||
                FAILED(library->CreateTypeInfo(name.data(), TKIND_INTERFACE, info.Receive())) ||
                FAILED(info->SetGuid(iid)) ||
                FAILED(info->SetTypeFlags(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) ||
                FAILED(info->AddRefTypeInfo(dispatchInfo.get(), &dispatchRef)) ||
                FAILED(info->AddImplType(0, dispatchRef)) || FAILED(info->LayOut())) {
                return false;
            }
        }
    }
    if (FAILED(library->SaveAllChanges())) {
        return false;
    }
    // The saved file is loaded back without registering it, then registered explicitly so the
    // marshaller finds the interfaces by identifier. RegisterTypeLib takes a non-const path, hence
    // the copy.
    ComPtr<ITypeLib> saved;
    std::wstring fullPath = path;
    return SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, saved.Receive())) &&
           SUCCEEDED(RegisterTypeLib(saved.get(), fullPath.data(), nullptr));
}

class ActiveObject {
public:
    // ACTIVEOBJECT_STRONG keeps a reference to the object while it is in the running object table.
    // A failed registration is remembered rather than thrown, and Run checks registered().
    ActiveObject(IUnknown* object, const wchar_t* classIdText) {
        CLSID classId{};
        registered_ =
            ParseGuid(classIdText, classId) &&
            SUCCEEDED(RegisterActiveObject(object, classId, ACTIVEOBJECT_STRONG, &cookie_));
    }
    // Only a registration that succeeded is revoked, using the cookie it returned. Copying is
    // deleted, so no two objects revoke the same cookie.
    ~ActiveObject() {
        if (registered_) {
            RevokeActiveObject(cookie_, nullptr);
        }
    }
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;
    bool registered() const { return registered_; }

private:
    DWORD cookie_ = 0;
    bool registered_ = false;
};

class ComApartment {
public:
    // CoInitializeEx also succeeds, with S_FALSE, when the thread is already initialized. Each
    // success needs one CoUninitialize, which the destructor supplies.
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (ok_) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// GetModuleFileNameW with a null module gives this executable's path, and the part up to and
// including the last slash or backslash is kept. Without a separator, find_last_of gives npos,
// npos + 1 wraps to 0, and the result is empty, so the library path becomes relative to the
// working folder.
std::wstring ExecutableFolder() {
    std::vector<wchar_t> buffer(MAX_PATH * 4);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Prints to stderr and returns exit code 1, which Run passes on for every malformed command line.
int Usage() {
    std::fputs(
        "usage: rhapsody-sim <model file> [--progid Rhapsody.Application|Rhapsody2.Application]"
        " [--family classic|8.3.1] [--lifetime seconds] [--animation-port port]\n",
        stderr);
    return 1;
}

// Exit codes: 0 once the message loop ends, 1 for usage, 2 when the model cannot be loaded, 3 when
// registration, listening or the running object table fails.
int Run(int argc, wchar_t** argv) {
    if (argc < 2) {
        return Usage();
    }
    std::wstring modelPath = argv[1];
    std::wstring progId = L"Rhapsody2.Application";
    InterfaceFamily family = InterfaceFamily::Rhapsody831;
    UINT lifetimeSeconds = 600;
    unsigned long animationPort = 0;
    // Options are read in pairs from argv[2]. An unknown option or an unlisted value, such as
    // --family 9.0, ends parsing with usage.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::wstring option = argv[i];
        std::wstring value = argv[i + 1];
        if (option == L"--progid" &&
            (value == L"Rhapsody.Application" || value == L"Rhapsody2.Application")) {
            progId = value;
        } else if (option == L"--family" && (value == L"classic" || value == L"8.3.1")) {
            family = value == L"classic" ? InterfaceFamily::Classic : InterfaceFamily::Rhapsody831;
        } else if (option == L"--lifetime") {
            // Text that is not a number converts to 0 and is refused like 0.
            lifetimeSeconds = static_cast<UINT>(std::wcstoul(value.c_str(), nullptr, 10));
            if (lifetimeSeconds == 0) {
                return Usage();
            }
        } else if (option == L"--animation-port") {
            animationPort = std::wcstoul(value.c_str(), nullptr, 10);
            if (animationPort == 0 || animationPort > 65535) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    // argv holds the program, the model and then pairs, so a valid argc is even. With a dangling
    // option, as in "rhapsody-sim m.model --lifetime", argc is 3 and the loop never read it, so
    // this check rejects it.
    if (argc % 2 != 0) {
        return Usage();
    }

    // The file is read as binary, so its text reaches LoadModelText unchanged. If it cannot be
    // opened, !file holds, error gets its message and LoadModelText is not called.
    std::ifstream file(std::filesystem::path(modelPath), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    rhvtl::MemoryModel model;
    std::string error;
    if (!file) {
        error = "the file cannot be read";
    }
    if (!file || !LoadModelText(text.str(), model, error)) {
        std::fprintf(stderr, "rhapsody-sim: cannot load %s: %s\n", rhvtl::Narrow(modelPath).c_str(),
                     error.c_str());
        return 2;
    }

    // The apartment is declared before every COM object in Run, so it is destroyed after all of
    // them.
    ComApartment apartment;
    if (!apartment.ok() || !RegisterProgId(L"Rhapsody.Application", kRhapsodyClassId) ||
        !RegisterProgId(L"Rhapsody2.Application", kRhapsody2ClassId) ||
        !RegisterTypeLibrary(ExecutableFolder() + L"rhapsody-sim.tlb")) {
        std::fputs("rhapsody-sim: cannot register the automation server\n", stderr);
        return 3;
    }
    // The application object serves model, answering only the interfaces of family.
    ComPtr<IDispatch> application = MakeApplication(model, family);
    // animation is declared before control, which keeps a pointer to it, so the port outlives the
    // control object. control gets null when no port was asked for.
    AnimationPort animation;
    if (animationPort != 0 && !animation.Start(static_cast<uint16_t>(animationPort))) {
        std::fprintf(stderr, "rhapsody-sim: cannot listen on animation port %lu\n", animationPort);
        return 3;
    }
    ComPtr<IDispatch> control = MakeControl(model, animationPort != 0 ? &animation : nullptr);
    // Only the chosen ProgID's class gets the application in the running object table, although
    // both ProgIDs are registered.
    const wchar_t* classId =
        progId == L"Rhapsody.Application" ? kRhapsodyClassId : kRhapsody2ClassId;
    // Declared after application and control, these are destroyed first, so both objects leave the
    // running object table before Run drops its references.
    ActiveObject runningApplication(application.get(), classId);
    ActiveObject runningControl(control.get(), kControlClassId);
    if (!runningApplication.registered() || !runningControl.registered()) {
        std::fputs("rhapsody-sim: cannot enter the running object table\n", stderr);
        return 3;
    }

    // Calls from other processes arrive as messages of this single-threaded apartment.
    SetTimer(nullptr, 0, lifetimeSeconds * 1000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace
}  // namespace rhapsody_sim

// The wide entry point gives argv as UTF-16, so model paths and options are taken as wchar_t text.
int wmain(int argc, wchar_t** argv) {
    return rhapsody_sim::Run(argc, argv);
}
