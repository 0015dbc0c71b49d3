// The Breakpoints window: moves the breakpoint list into a report list view whose rows carry
// no texts of their own, and the user's clicks back into list operations.

#include "driver/breakpoints/breakpoints_window_win32.h"

#include <commctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/breakpoints/breakpoint_worker.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/debugger/debugger_session.h"
#include "driver/platform/ini.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"
#include "driver/report/report.h"
#include "driver/resources/resource.h"
#include "driver/rhapsody/rhapsody_controller.h"

namespace rhvtl {

namespace {

// Row changes made by other threads, carried out on the window's thread in the order they
// were made: wParam is the RowChange, lParam the row.
constexpr UINT kRowChangeMessage = WM_APP + 1;
// The driver shuts down: close, and log what cannot be saved instead of asking the user.
constexpr UINT kCloseAtShutdownMessage = WM_APP + 2;

enum RowChange : WPARAM { kInsertRow, kDeleteRow, kDeleteAllRows, kRedrawRow, kRedrawAllRows };

// The kind images, in kind order (State, Event, Transition, default transition, triggered
// operation, constructor, destructor, operation).
constexpr int kKindBitmaps[] = {IDB_KIND_STATE,
                                IDB_KIND_EVENT,
                                IDB_KIND_TRANSITION,
                                IDB_KIND_DEFAULT_TRANSITION,
                                IDB_KIND_TRIGGERED_OPERATION,
                                IDB_KIND_CONSTRUCTOR,
                                IDB_KIND_DESTRUCTOR,
                                IDB_KIND_OPERATION};
constexpr int kImageSize = 16;
// The menu's toggle item, after "Show In Rhapsody", "Show In VANTREL" and the separator.
constexpr UINT kToggleItemPosition = 3;
// How long the driver thread waits for the window's thread before it gives up on an answer.
constexpr UINT kWindowAnswerMs = 2000;

struct ImageListTraits {
    using Handle = HIMAGELIST;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ImageList_Destroy(handle); }
};
using ImageListOwner = ScopedHandle<ImageListTraits>;

// Other threads change the list under its lock; the window's thread takes that lock to answer
// its list view. So no row change waits for the window: each is posted, in the order the list
// made them, and done later.
class PostedRows final : public BreakpointRows {
public:
    explicit PostedRows(HWND window) : window_(window) {}
    void InsertRow(size_t index) override { Post(kInsertRow, index); }
    void DeleteRow(size_t index) override { Post(kDeleteRow, index); }
    void DeleteAllRows() override { Post(kDeleteAllRows, 0); }
    void RedrawRow(size_t index) override { Post(kRedrawRow, index); }
    void RedrawAllRows() override { Post(kRedrawAllRows, 0); }

private:
    void Post(RowChange change, size_t index) {
        PostMessageW(window_, kRowChangeMessage, change, static_cast<LPARAM>(index));
    }
    HWND window_;
};

// The window while it is open. The handle is read by the driver thread.
struct BreakpointsWindow {
    std::atomic<HWND> window{nullptr};
    HWND listView = nullptr;
    WNDPROC originalListProc = nullptr;
    HIMAGELIST images = nullptr;
    ScopedMenu menu;
    HMENU popup = nullptr;
    std::unique_ptr<PostedRows> rows;
    bool atShutdown = false;
};

BreakpointsWindow& TheWindow() {
    static BreakpointsWindow window;
    return window;
}

BreakpointList& List() {
    return BreakpointList::Instance();
}

// What the user asked of the debugger is carried out by the breakpoint worker: the window keeps
// answering while the debugger takes its time, and the rows change as its answers arrive.
void HandToWorker(std::function<void()> request) {
    BreakpointWorker& worker = BreakpointWorker::Instance();
    if (worker.Post(std::move(request)))
        return;
    if (worker.stopped()) {
        GetDriverReport().Log(
            "The Breakpoints window's request was not carried out: the driver is closing.");
        return;
    }
    GetDriverReport().Log("The Breakpoints window's request was not carried out: " +
                          std::to_string(BreakpointWorker::kMostWaiting) +
                          " requests are waiting for VANTREL already.");
}

void RemoveLater(const ElementRecord& record) {
    HandToWorker([record] { List().Remove(record); });
}

std::optional<size_t> SelectedRow() {
    const LRESULT row =
        SendMessageW(TheWindow().listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (row < 0)
        return std::nullopt;
    return static_cast<size_t>(row);
}

std::optional<BreakpointEntry> SelectedEntry() {
    std::optional<size_t> row = SelectedRow();
    return row ? List().EntryAt(*row) : std::nullopt;
}

// The list view's texts and images, asked for whenever it paints a cell.
void OnGetDisplayInfo(NMLVDISPINFOW& info) {
    LVITEMW& item = info.item;
    if (item.iItem < 0)
        return;
    std::optional<BreakpointEntry> entry = List().EntryAt(static_cast<size_t>(item.iItem));
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        std::wstring text;
        if (entry && item.iSubItem >= 0 &&
            static_cast<size_t>(item.iSubItem) < kBreakpointColumnCount) {
            text = Widen(BreakpointCellText(*entry, static_cast<BreakpointColumn>(item.iSubItem)));
        }
        lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
    }
    if ((item.mask & LVIF_IMAGE) != 0)
        item.iImage = entry ? static_cast<int>(entry->record.kind) : -1;
}

void InsertRowNow(size_t index) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(index);
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.iImage = I_IMAGECALLBACK;
    SendMessageW(TheWindow().listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void OnRowChange(RowChange change, size_t index) {
    const HWND view = TheWindow().listView;
    const LRESULT count = SendMessageW(view, LVM_GETITEMCOUNT, 0, 0);
    switch (change) {
        case kInsertRow:
            InsertRowNow(index);
            break;
        case kDeleteRow:
            if (static_cast<LRESULT>(index) < count)
                SendMessageW(view, LVM_DELETEITEM, index, 0);
            break;
        case kDeleteAllRows:
            SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
            break;
        case kRedrawRow:
            SendMessageW(view, LVM_REDRAWITEMS, index, static_cast<LPARAM>(index));
            UpdateWindow(view);
            break;
        case kRedrawAllRows:
            if (count > 0)
                SendMessageW(view, LVM_REDRAWITEMS, 0, count - 1);
            UpdateWindow(view);
            break;
    }
}

// The Delete key removes the selected row's breakpoint; every key still reaches the view.
LRESULT CALLBACK ListViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == VK_DELETE) {
        if (std::optional<BreakpointEntry> entry = SelectedEntry())
            RemoveLater(entry->record);
    }
    return CallWindowProcW(TheWindow().originalListProc, view, message, wParam, lParam);
}

// Topmost windows stay above the main window; the others are tool windows without a taskbar
// button.
void PlaceOnTop(HWND dialog, bool onTop, UINT flags) {
    SetWindowPos(dialog, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 flags | SWP_NOMOVE | SWP_NOSIZE);
}

// The stored rectangle on the monitor nearest to it, within its work area.
WindowRect OnSomeMonitor(const WindowRect& stored) {
    const RECT rect{stored.x, stored.y, stored.x + stored.width, stored.y + stored.height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor))
        return stored;
    const RECT& work = monitor.rcWork;
    return FitIntoWorkArea(stored,
                           {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

void PlaceWindow(HWND dialog, const BreakpointsWindowOptions& options) {
    if (!options.alwaysOnTop) {
        SetWindowLongPtrW(dialog, GWL_EXSTYLE,
                          GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    }
    const WindowRect rect = OnSomeMonitor(options.rect);
    SetWindowPos(dialog, options.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, rect.x, rect.y,
                 rect.width, rect.height, SWP_FRAMECHANGED);
}

void AddColumns(HWND view, const BreakpointsWindowOptions& options) {
    for (size_t i = 0; i < kBreakpointColumnCount; ++i) {
        std::wstring header = Widen(kBreakpointColumns[i].header);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = header.data();
        column.cx = options.columnWidths[i];
        column.iSubItem = static_cast<int>(i);
        SendMessageW(view, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void OnInitDialog(HWND dialog) {
    BreakpointsWindow& window = TheWindow();
    window.window = dialog;
    window.listView = GetDlgItem(dialog, IDC_BP_LIST);
    window.menu.Reset(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_BP_MENU)));
    window.popup = GetSubMenu(window.menu.get(), 0);
    window.originalListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window.listView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListViewProc)));

    const BreakpointsWindowOptions options = ReadBreakpointsWindowOptions(DriverSettingsPath());
    PlaceWindow(dialog, options);
    CheckDlgButton(dialog, IDC_BP_ALWAYS_ON_TOP, options.alwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_BP_ENABLE_AFTER_DOWNLOAD,
                   options.enableAfterDownload ? BST_CHECKED : BST_UNCHECKED);
    SendMessageW(window.listView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    SendMessageW(window.listView, LVM_SETIMAGELIST, LVSIL_SMALL,
                 reinterpret_cast<LPARAM>(window.images));
    AddColumns(window.listView, options);

    // Attached and filled in one hold of the lock: every change after it arrives as a posted
    // row change. This thread may take the lock again while the view asks for texts.
    window.rows = std::make_unique<PostedRows>(dialog);
    std::lock_guard<std::recursive_mutex> hold(List().lock());
    List().SetRows(window.rows.get());
    for (size_t i = 0; i < List().Count(); ++i)
        InsertRowNow(i);
}

void OnSize(int width, int height) {
    MoveWindow(TheWindow().listView, 10, 60, width - 20, height - 70, TRUE);
}

BreakpointsWindowOptions CurrentOptions(HWND dialog) {
    BreakpointsWindowOptions options;
    RECT rect{};
    GetWindowRect(dialog, &rect);
    options.rect = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    options.alwaysOnTop = IsDlgButtonChecked(dialog, IDC_BP_ALWAYS_ON_TOP) == BST_CHECKED;
    options.enableAfterDownload =
        IsDlgButtonChecked(dialog, IDC_BP_ENABLE_AFTER_DOWNLOAD) == BST_CHECKED;
    for (size_t i = 0; i < kBreakpointColumnCount; ++i) {
        options.columnWidths[i] =
            static_cast<int>(SendMessageW(TheWindow().listView, LVM_GETCOLUMNWIDTH, i, 0));
    }
    return options;
}

// Geometry and options, then the list when it changed. A failure is shown to the user who
// closed the window, and logged when the driver closes it on its way out.
void OnClose(HWND dialog) {
    BreakpointsWindow& window = TheWindow();
    const std::string& path = DriverSettingsPath();
    std::string failed;
    if (SaveBreakpointsWindowOptions(path, CurrentOptions(dialog)))
        failed = "The Breakpoints window's size and options could not be saved to " + path + ".";
    {
        std::lock_guard<std::recursive_mutex> hold(List().lock());
        List().SetRows(nullptr);
        if (List().SaveIfChanged())
            failed += (failed.empty() ? "" : " ") +
                      std::string("The breakpoints could not be saved to ") + path + ".";
    }
    if (!failed.empty()) {
        if (window.atShutdown)
            GetDriverReport().Log(failed);
        else
            MessageBoxW(dialog, Widen(failed).c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
    EndDialog(dialog, IDCANCEL);
    window.window = nullptr;
}

void ShowInRhapsody(size_t row) {
    if (std::optional<BreakpointEntry> entry = List().EntryAt(row)) {
        RhapsodyController::Instance().showInModel().Push(ShowInModelText(entry->record),
                                                          kShowInModelFromBreakpoints);
    }
}

void OnToggle() {
    std::optional<BreakpointEntry> entry = SelectedEntry();
    if (!entry)
        return;
    if (entry->enabled)
        HandToWorker([record = entry->record] { List().Disable(record); });
    else
        HandToWorker([record = entry->record] { List().AddOrEnable(record); });
}

void OnCommand(HWND dialog, int id, int notification) {
    if (notification != BN_CLICKED)
        return;
    switch (id) {
        case IDC_BP_DELETE_ALL:
            HandToWorker([] { List().RemoveAll(); });
            break;
        case IDC_BP_ENABLE_ALL:
            HandToWorker([] { List().EnableAll(); });
            break;
        case IDC_BP_DISABLE_ALL:
            HandToWorker([] { List().DisableAll(); });
            break;
        case IDC_BP_ALWAYS_ON_TOP:
            PlaceOnTop(dialog, IsDlgButtonChecked(dialog, IDC_BP_ALWAYS_ON_TOP) == BST_CHECKED, 0);
            break;
        case ID_BP_SHOW_IN_RHAPSODY:
            if (std::optional<size_t> row = SelectedRow())
                ShowInRhapsody(*row);
            break;
        case ID_BP_SHOW_IN_VANTREL:
            if (std::optional<BreakpointEntry> entry = SelectedEntry()) {
                HandToWorker([symbol = entry->record.symbol] {
                    DebuggerSession::Instance().ListSource(symbol);
                });
            }
            break;
        case ID_BP_TOGGLE:
            OnToggle();
            break;
        case ID_BP_DELETE:
            if (std::optional<BreakpointEntry> entry = SelectedEntry())
                RemoveLater(entry->record);
            break;
        case IDCANCEL:
            OnClose(dialog);
            break;
        default:
            break;
    }
}

void OnRightClick(HWND dialog, const NMITEMACTIVATE& click) {
    if (click.iItem < 0)
        return;
    std::optional<BreakpointEntry> entry = List().EntryAt(static_cast<size_t>(click.iItem));
    if (!entry)
        return;
    BreakpointsWindow& window = TheWindow();
    ModifyMenuW(window.popup, kToggleItemPosition, MF_BYPOSITION | MF_STRING, ID_BP_TOGGLE,
                Widen(ToggleItemText(entry->enabled)).c_str());
    POINT point = click.ptAction;
    ClientToScreen(window.listView, &point);
    TrackPopupMenu(window.popup, TPM_RIGHTBUTTON, point.x, point.y, 0, dialog, nullptr);
}

void OnNotify(HWND dialog, const NMHDR& header) {
    if (header.idFrom != IDC_BP_LIST)
        return;
    switch (header.code) {
        case LVN_GETDISPINFOW:
            OnGetDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
            break;
        case LVN_COLUMNCLICK: {
            const auto& click = reinterpret_cast<const NMLISTVIEW&>(header);
            if (click.iSubItem >= 0 &&
                static_cast<size_t>(click.iSubItem) < kBreakpointColumnCount) {
                List().SortBy(static_cast<BreakpointColumn>(click.iSubItem));
            }
            break;
        }
        case NM_DBLCLK: {
            const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
            if (click.iItem >= 0)
                ShowInRhapsody(static_cast<size_t>(click.iItem));
            break;
        }
        case NM_RCLICK:
            OnRightClick(dialog, reinterpret_cast<const NMITEMACTIVATE&>(header));
            break;
        default:
            break;
    }
}

INT_PTR CALLBACK BreakpointsWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return TRUE;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = {kMinBreakpointsWindowWidth, kMinBreakpointsWindowHeight};
            return TRUE;
        }
        case WM_NOTIFY:
            OnNotify(dialog, *reinterpret_cast<const NMHDR*>(lParam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case kRowChangeMessage:
            OnRowChange(static_cast<RowChange>(wParam), static_cast<size_t>(lParam));
            return TRUE;
        case kCloseAtShutdownMessage:
            TheWindow().atShutdown = true;
            OnClose(dialog);
            return TRUE;
        case WM_CLOSE:
            OnClose(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

// The kind images, 16 by 16 in 24-bit colour, indexed by kind. The list copies each bitmap.
ImageListOwner LoadKindImages() {
    ImageListOwner images(ImageList_Create(kImageSize, kImageSize, ILC_COLOR24, 3, 0));
    if (!images)
        return images;
    for (int id : kKindBitmaps) {
        const ScopedGdiObject bitmap(LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)));
        if (bitmap)
            ImageList_Add(images.get(), static_cast<HBITMAP>(bitmap.get()), nullptr);
    }
    return images;
}

}  // namespace

void ShowBreakpointsWindow(HWND parent) {
    BreakpointsWindow& window = TheWindow();
    if (window.window.load() != nullptr)
        return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    const ImageListOwner images = LoadKindImages();
    window.images = images.get();
    window.atShutdown = false;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BREAKPOINTS), parent,
                    BreakpointsWindowProc, 0);
    // Closing detached the rows already; a dialog that ended any other way must not leave the
    // list posting to rows that are gone.
    BreakpointList::Instance().SetRows(nullptr);
    window.window = nullptr;
    window.listView = nullptr;
    window.rows.reset();
    window.menu.Reset();
    window.popup = nullptr;
    window.images = nullptr;
}

void CloseBreakpointsWindow() {
    const HWND window = TheWindow().window.load();
    if (window == nullptr)
        return;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, kCloseAtShutdownMessage, 0, 0, SMTO_ABORTIFHUNG, kWindowAnswerMs,
                        &ignored);
}

bool BreakpointsWindowEnablesAfterDownload() {
    const HWND window = TheWindow().window.load();
    if (window == nullptr)
        return false;
    DWORD_PTR state = BST_UNCHECKED;
    if (!SendMessageTimeoutW(GetDlgItem(window, IDC_BP_ENABLE_AFTER_DOWNLOAD), BM_GETCHECK, 0, 0,
                             SMTO_ABORTIFHUNG, kWindowAnswerMs, &state)) {
        return false;
    }
    return state == BST_CHECKED;
}

}  // namespace rhvtl
