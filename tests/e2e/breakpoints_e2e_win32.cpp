// The Breakpoints window as an engineer works with it while the driver runs beside
// rhapsody-sim and vantrel-sim: the stored list after a restart, the debugger's addresses, the
// column sort, the context menu, rows added by a helper menu item, the Delete key, what
// closing keeps, and the debugger going away while the window paints.

#include <gtest/gtest.h>
#include <windows.h>
// The list view messages, after windows.h.
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/platform/ini.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "tests/e2e/debugging_scene_win32.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/ide_peer_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/rhapsody-sim/sim_process_win32.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const wchar_t* kWindowTitle = L"VANTREL Breakpoints";
constexpr int kBreakpointsButton = 1041;
constexpr int kList = 1040;
constexpr int kDeleteAll = 1044;
constexpr int kEnableAll = 1043;
constexpr int kDisableAll = 1046;
constexpr int kAlwaysOnTop = 1045;
constexpr int kEnableAfterDownload = 1047;
constexpr int kColumnCount = 6;
enum Column { kName, kOwner, kState, kAddress, kSymbol, kFullPath };

const std::string kAcknowledge = "16\0"s;
constexpr int kManyEntries = 50;
constexpr const wchar_t* kEnablingStopped = L"VANTREL does not answer: enabling the breakpoints";

const std::string kModel =
    "language C++\n"
    "version 8.4\n"
    "statechartImplementation flat\n"
    "select Idle\n"
    "element Pkg Package Default\n"
    "element Motor Class Motor owner=Pkg\n"
    "element chart Statechart statechart_0 owner=Motor class=Motor\n"
    "element Idle State Idle owner=chart statechart=chart\n"
    "element Run State Run owner=chart statechart=chart guid=GUID-Run\n";

// The download script loads these symbols; "Motor::Gone::enter" is not among them.
const std::string kProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol Motor::Idle::enter 0x1200 0x20 0\n"
    "symbol Motor::Run::enter 0x1400 0x20 0\n"
    "path main\n"
    "script download.cmm 200\n";

// A block of memory in the driver's process: list view messages that carry pointers are not
// carried across processes by the system.
class RemoteMemory {
public:
    explicit RemoteMemory(HWND window) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        process_.Reset(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                   processId));
        if (process_) {
            memory_ = static_cast<char*>(
                VirtualAllocEx(process_.get(), nullptr, kSize, MEM_COMMIT, PAGE_READWRITE));
        }
    }
    ~RemoteMemory() {
        if (memory_ != nullptr)
            VirtualFreeEx(process_.get(), memory_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    static constexpr size_t kSize = 4096;
    char* at(size_t offset) const { return memory_ + offset; }
    void Write(size_t offset, const void* bytes, size_t length) {
        WriteProcessMemory(process_.get(), memory_ + offset, bytes, length, nullptr);
    }
    void Read(size_t offset, void* bytes, size_t length) const {
        ReadProcessMemory(process_.get(), memory_ + offset, bytes, length, nullptr);
    }

private:
    KernelHandle process_;
    char* memory_ = nullptr;
};

constexpr size_t kTextOffset = 1024;
constexpr int kTextCapacity = 512;

std::wstring CellText(HWND list, RemoteMemory& memory, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(memory.at(kTextOffset));
    item.cchTextMax = kTextCapacity;
    memory.Write(0, &item, sizeof(item));
    const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                        reinterpret_cast<LPARAM>(memory.at(0)));
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)), L'\0');
    memory.Read(kTextOffset, text.data(), text.size() * sizeof(wchar_t));
    return text;
}

using Rows = std::vector<std::vector<std::wstring>>;

Rows ReadRows(HWND list) {
    RemoteMemory memory(list);
    Rows rows;
    const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int row = 0; row < count; ++row) {
        rows.emplace_back();
        for (int column = 0; column < kColumnCount; ++column)
            rows.back().push_back(CellText(list, memory, row, column));
    }
    return rows;
}

std::vector<std::wstring> ColumnOf(const Rows& rows, Column column) {
    std::vector<std::wstring> texts;
    for (const auto& row : rows)
        texts.push_back(row[column]);
    return texts;
}

RECT RemoteRect(HWND window, UINT message, WPARAM index, LONG left) {
    RemoteMemory memory(window);
    RECT rect{left, 0, 0, 0};
    memory.Write(0, &rect, sizeof(rect));
    SendMessageW(window, message, index, reinterpret_cast<LPARAM>(memory.at(0)));
    memory.Read(0, &rect, sizeof(rect));
    return rect;
}

LPARAM Middle(const RECT& rect) {
    return MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// A click as the mouse gives it, at the middle of a row's label. The pointer is put there too,
// so that the view's wait for the button to come up sees no drag.
void ClickRow(HWND list, int row, UINT down, UINT up, WPARAM buttons) {
    const RECT rect = RemoteRect(list, LVM_GETITEMRECT, row, LVIR_LABEL);
    POINT screen{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(list, down, buttons, Middle(rect));
    PostMessageW(list, up, 0, Middle(rect));
}

void ClickColumnHeader(HWND list, int column) {
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const LPARAM point = Middle(RemoteRect(header, HDM_GETITEMRECT, column, 0));
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(header, WM_LBUTTONUP, 0, point);
}

// The process's popup menu, once it shows.
HWND WaitForPopupMenu(DWORD processId) {
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    test::Eventually(
        [&] {
            EnumWindows(
                [](HWND window, LPARAM parameter) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(parameter);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (owner == s->processId && IsWindowVisible(window) &&
                        std::wstring(name) == L"#32768") {
                        s->found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        10s);
    return search.found;
}

// Picks the fourth menu entry (after two items and the separator), the Enable/Disable toggle,
// with the keyboard.
void ChooseToggleItem(HWND menu) {
    for (int i = 0; i < 3; ++i) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYUP, VK_DOWN, 0);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(menu, WM_KEYUP, VK_RETURN, 0);
}

ElementRecord Stored(const std::string& name, const std::string& symbol) {
    ElementRecord record;
    record.kind = ElementKind::State;
    record.symbol = symbol;
    record.name = name;
    record.ownerName = "Motor";
    record.fullPath = "Pkg::Motor::" + name;
    record.GUID = "GUID-" + name;
    record.metaclass = "State";
    return record;
}

class BreakpointsWindow : public ::testing::Test, protected DebuggingScene {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrepareScene(kProgram, kModel, 6423));

        // What an earlier run of the driver saved.
        const ElementRecord stored[] = {Stored("Run", "Motor::Run::enter"),
                                        Stored("Gone", "Motor::Gone::enter"),
                                        Stored("Start", "main")};
        WriteIniString("BreakpointsDialog", "BreakpointsCount", "3", settings);
        for (int i = 0; i < 3; ++i) {
            WriteIniString("BreakpointsDialog", "Breakpoint" + std::to_string(i + 1),
                           StoredBreakpointValue(stored[i]), settings);
        }
    }
    // Stored states S0, S1, ... of Motor in place of the three of SetUp.
    void WriteEntries(int count) {
        WriteIniString("BreakpointsDialog", "BreakpointsCount", std::to_string(count), settings);
        for (int i = 0; i < count; ++i) {
            const std::string name = "S" + std::to_string(i);
            WriteIniString("BreakpointsDialog", "Breakpoint" + std::to_string(i + 1),
                           StoredBreakpointValue(Stored(name, "Motor::" + name + "::enter")),
                           settings);
        }
    }
    // The driver attached to Rhapsody; the IDE interface DLL's connection is open.
    void StartDriver() {
        // Rhapsody's installer registers its automation classes; a first run of the simulator
        // does the same in this prefix.
        { rhapsody_sim::SimProcess installer(modelPath); }
        driver.emplace(L"-second_run", folder());
        ASSERT_TRUE(driver->started());
        std::optional<HWND> window = WaitForMainWindow(driver->id(), 20s);
        ASSERT_TRUE(window) << "the main window did not appear";
        mainWindow = *window;
        ClickButton(mainWindow, kSelectButton);
        rhapsody.emplace(modelPath);
        ASSERT_TRUE(rhapsody->ready());
        ASSERT_TRUE(
            WaitForControlText(mainWindow, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));
        ASSERT_EQ(ide.Connect({kLoopbackAddress, ideport}, 10s), SocketError::None);
    }

    HWND OpenWindow() {
        ClickButton(mainWindow, kBreakpointsButton);
        std::optional<HWND> window = WaitForTitledWindow(driver->id(), kWindowTitle, 10s);
        return window.value_or(nullptr);
    }

    // One request of the IDE interface DLL and its three-byte answer.
    std::string Exchange(const std::string& frame) { return IdeExchange(ide, frame); }

    bool WaitForRows(HWND list, const std::function<bool(const Rows&)>& wanted) {
        return test::Eventually([&] { return wanted(ReadRows(list)); }, 20s);
    }

    void EndDriver(HWND window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(test::Eventually([&] { return !IsWindow(window); }, 10s));
        EXPECT_TRUE(rhapsody->Quit());
        EXPECT_EQ(driver->WaitForExit(60s), 0u);
    }

    TcpSocket ide;
    std::optional<DriverProcess> driver;
    std::optional<rhapsody_sim::SimProcess> rhapsody;
    HWND mainWindow = nullptr;
};

TEST_F(BreakpointsWindow, ShowsTheListLiveAndKeepsWhatTheUserChose) {
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    HWND window = OpenWindow();
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not appear";
    HWND list = GetDlgItem(window, kList);

    // After a restart every stored entry is disabled, its address unknown.
    Rows rows = ReadRows(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::wstring>{L"Run", L"Motor", L"Disabled", L"--------",
                                                  L"Motor::Run::enter", L"Pkg::Motor::Run"}));
    EXPECT_EQ(ColumnOf(rows, kState), std::vector<std::wstring>(3, L"Disabled"));
    EXPECT_EQ(ColumnOf(rows, kAddress), std::vector<std::wstring>(3, L"--------"));

    // The download enables them again because the box says so.
    SendDlgItemMessageW(window, kEnableAfterDownload, BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    ASSERT_EQ(Exchange("9\0\0C:\\proj\\app.elf\0"s), kAcknowledge);
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return ColumnOf(r, kAddress) ==
               std::vector<std::wstring>{L"0x00001400", L"--------", L"0x00001000"};
    })) << "the download did not enable the stored breakpoints";
    EXPECT_EQ(ColumnOf(ReadRows(list), kState), std::vector<std::wstring>(3, L"Enabled"));

    // Sorted by address, the unknown one last.
    ClickColumnHeader(list, kAddress);
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return ColumnOf(r, kName) == std::vector<std::wstring>{L"Start", L"Run", L"Gone"};
    }));

    // The context menu of an enabled row disables it, and then enables it again.
    ClickRow(list, 0, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON);
    HWND menu = WaitForPopupMenu(driver->id());
    ASSERT_NE(menu, nullptr) << "no context menu";
    std::this_thread::sleep_for(500ms);
    SaveWindowPicture(window, L"breakpoints_window_menu.bmp");
    SaveWindowPicture(menu, L"breakpoints_context_menu.bmp");
    ChooseToggleItem(menu);
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return r[0][kState] == L"Disabled" && r[0][kAddress] == L"--------";
    }));
    ClickRow(list, 0, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON);
    menu = WaitForPopupMenu(driver->id());
    ASSERT_NE(menu, nullptr) << "no context menu";
    ChooseToggleItem(menu);
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return r[0][kState] == L"Enabled" && r[0][kAddress] == L"0x00001000";
    }));

    // A helper menu item on the driver's other threads adds a row while the window is open.
    {
        DriverProcess client(L"-helper_set_breakpoint_in_vantrel", folder());
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.WaitForExit(20s), 0u);
    }
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return r.size() == 4 && r[3][kName] == L"Idle" && r[3][kAddress] == L"0x00001200";
    })) << "the row set from Rhapsody did not appear";

    // A double click shows the element in Rhapsody.
    rhapsody->ClearCalls();
    ClickRow(list, 1, WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON);
    EXPECT_TRUE(test::Eventually(
        [&] {
            return rhapsody->Calls().find("findElementByGUID GUID-Run\n"
                                          "locateInBrowser Default::Motor::statechart_0::Run\n") !=
                   std::string::npos;
        },
        10s))
        << rhapsody->Calls();

    // The Delete key removes the selected row's breakpoint.
    ClickRow(list, 2, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON);
    EXPECT_TRUE(test::Eventually(
        [&] {
            return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 2;
        },
        10s));
    PostMessageW(list, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_TRUE(WaitForRows(list, [](const Rows& r) {
        return ColumnOf(r, kName) == std::vector<std::wstring>{L"Start", L"Run", L"Idle"};
    }));
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(500ms);
    SaveWindowPicture(window, L"breakpoints_window.bmp");

    // Closing keeps the list, the widths and the options.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, kName, 180);
    SendDlgItemMessageW(window, kAlwaysOnTop, BM_SETCHECK, BST_CHECKED, 0);
    ClickButton(window, kAlwaysOnTop);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(window); }, 10s));
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "", 14, settings), "3");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "ColumnName", "", 14, settings), "180");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "AlwaysOnTop", "", 14, settings), "1");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "Instantiate", "", 14, settings), "1");
    ElementRecord first;
    const std::string value = ReadIniString("BreakpointsDialog", "Breakpoint1", "", 4000, settings);
    ASSERT_TRUE(ParseRecord(value.substr(std::min<size_t>(value.size(), 4)), first));
    EXPECT_EQ(first.symbol, "main") << "the sorted order was not saved";

    window = OpenWindow();
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not open again";
    list = GetDlgItem(window, kList);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, kName, 0), 180);
    EXPECT_EQ(SendDlgItemMessageW(window, kAlwaysOnTop, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(window, kEnableAfterDownload, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(ColumnOf(ReadRows(list), kName),
              (std::vector<std::wstring>{L"Start", L"Run", L"Idle"}));
    EndDriver(window);
}

// The driver thread's refresh finds the debugger gone and disables every row while the
// window's thread is busy painting them; neither waits for the other.
TEST_F(BreakpointsWindow, DebuggerGoingAwayWhileTheWindowPaintsDisablesEveryRow) {
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    HWND window = OpenWindow();
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not appear";
    const HWND list = GetDlgItem(window, kList);
    ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    ASSERT_EQ(Exchange("9\0\0C:\\proj\\app.elf\0"s), kAcknowledge);
    ClickButton(window, kEnableAll);
    ASSERT_TRUE(WaitForRows(list, [](const Rows& r) {
        return ColumnOf(r, kState) == std::vector<std::wstring>(3, L"Enabled");
    }));

    std::atomic<bool> painting{true};
    std::thread painter([&] {
        while (painting) {
            InvalidateRect(list, nullptr, TRUE);
            std::this_thread::sleep_for(2ms);
        }
    });
    vantrel.Stop();
    // The driver finds the debugger gone once its questions have timed out.
    const auto stopped = std::chrono::steady_clock::now();
    const bool disabled = test::Eventually(
        [&] {
            const Rows r = ReadRows(list);
            return ColumnOf(r, kState) == std::vector<std::wstring>(3, L"Disabled") &&
                   ColumnOf(r, kAddress) == std::vector<std::wstring>(3, L"--------");
        },
        90s);
    std::printf("rows disabled %lld ms after the debugger went away\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - stopped)
                                           .count()));
    DWORD_PTR count = 0;
    const bool answers =
        SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count) != 0;
    painting = false;
    painter.join();
    EXPECT_TRUE(disabled) << "the rows did not follow the debugger";
    EXPECT_TRUE(answers) << "the window stopped answering";
    EXPECT_EQ(count, 3u);
    EndDriver(window);
}

// Whether a line of the main window's log begins with the text.
bool LogHasLineStarting(HWND mainWindow, const std::wstring& start) {
    for (const std::wstring& line : ListBoxLines(mainWindow, kLogList)) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

// Enable All with 50 breakpoints after VANTREL went away: its first question waits out the
// debugger's reply time, or the driver thread's questions find the debugger gone first, and the
// rest of the change asks nothing; the window keeps answering all the while. Prints the longest
// time the window's thread took to answer a row's text, as painting asks it.
TEST_F(BreakpointsWindow, KeepsAnsweringWhileEnableAllWaitsOnADebuggerThatIsGone) {
    WriteEntries(kManyEntries);
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    HWND window = OpenWindow();
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not appear";
    const HWND list = GetDlgItem(window, kList);
    ASSERT_EQ(ReadRows(list).size(), static_cast<size_t>(kManyEntries));
    vantrel.Stop();

    ClickButton(window, kEnableAll);
    // Several of the debugger's 5 s reply times: the driver thread's and the worker's questions
    // wait for one another.
    constexpr auto kLongest = 30s;
    constexpr UINT kGiveUpMs = 3000;
    RemoteMemory memory(list);
    const auto clicked = std::chrono::steady_clock::now();
    std::chrono::nanoseconds longest{0};
    int answers = 0;
    bool stopped = false;
    for (int probe = 0; !stopped && std::chrono::steady_clock::now() - clicked < kLongest;
         ++probe) {
        // What painting a row asks of the window: its State text.
        LVITEMW item{};
        item.iSubItem = kState;
        item.pszText = reinterpret_cast<wchar_t*>(memory.at(kTextOffset));
        item.cchTextMax = kTextCapacity;
        memory.Write(0, &item, sizeof(item));
        DWORD_PTR length = 0;
        const auto asked = std::chrono::steady_clock::now();
        const bool answered =
            SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(probe % kManyEntries),
                                reinterpret_cast<LPARAM>(memory.at(0)), SMTO_NORMAL, kGiveUpMs,
                                &length) != 0;
        longest = std::max(longest, std::chrono::steady_clock::now() - asked);
        if (!answered)
            break;
        ++answers;
        if (probe % 10 == 0)
            stopped = LogHasLineStarting(mainWindow, kEnablingStopped);
        std::this_thread::sleep_for(10ms);
    }
    const long long longestMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    const long long stoppedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - clicked)
                                         .count();
    std::printf(
        "window_longest_answer_ms: %lld (%d answers in the %lld ms until Enable All stopped, "
        "VANTREL gone)\n",
        longestMs, answers, stoppedAfterMs);
    EXPECT_LT(longestMs, 100) << "the window stopped answering";
    EXPECT_TRUE(stopped) << "Enable All did not give up on a debugger that had gone";
    // Nothing was set: every row shows what it showed before.
    EXPECT_EQ(ColumnOf(ReadRows(list), kState),
              std::vector<std::wstring>(kManyEntries, L"Disabled"));
    EndDriver(window);
}

// Rhapsody closes while Enable All of 50 breakpoints waits on a VANTREL that has gone, with
// Disable All and Delete All behind it: the driver ends without working through the symbols or
// waiting out the questions the Breakpoints window asked. Its own ping and the worker's question
// under way may each take a reply time (5 s), then the driver gives itself 3 s before it ends.
TEST_F(BreakpointsWindow, RhapsodyClosingWhileEnableAllWaitsOnADebuggerThatIsGoneEndsTheDriver) {
    WriteEntries(kManyEntries);
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    HWND window = OpenWindow();
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not appear";
    vantrel.Stop();
    ClickButton(window, kEnableAll);
    ClickButton(window, kDisableAll);
    ClickButton(window, kDeleteAll);
    ASSERT_TRUE(test::Eventually(
        [&] { return LogHasLineStarting(mainWindow, L"Setting breakpoint at: "); }, 10s))
        << "Enable All did not begin";

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(test::Eventually([&] { return !IsWindow(window); }, 10s));
    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(rhapsody->Quit());
    const std::optional<DWORD> code = driver->WaitForExit(100s);
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - closing)
                                 .count();
    std::printf("driver ended %lld ms after Rhapsody closed\n", tookMs);
    EXPECT_EQ(code, std::optional<DWORD>(0u));
    EXPECT_LT(tookMs, 25000) << test::ReadWholeFile(tempFolder.File("RhVTLDriver.log"));
}

}  // namespace
}  // namespace rhvtl::e2e
