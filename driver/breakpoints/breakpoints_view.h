#pragma once
// What the Breakpoints window shows and remembers, apart from the window itself: the texts of
// its six columns, the order a column click sorts by, the text that asks Rhapsody to show an
// entry's element, and the geometry, column widths and options kept in RhVTLDriver.ini.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/breakpoints/breakpoint_list.h"

namespace rhvtl {

enum class BreakpointColumn : size_t { Name, OwnerClass, State, Address, Symbol, FullPath };
inline constexpr size_t kBreakpointColumnCount = 6;

struct BreakpointColumnInfo {
    const char* header;
    const char* widthKey;
    int defaultWidth;  // pixels
};

// In column order.
extern const BreakpointColumnInfo kBreakpointColumns[kBreakpointColumnCount];

// The text a row shows in a column for its entry.
std::string BreakpointCellText(const BreakpointEntry& entry, BreakpointColumn column);

// Sorts ascending by the column: texts byte by byte, disabled before enabled, addresses as
// unsigned numbers (so unknown addresses come last). Entries that compare equal keep their
// order.
void SortBreakpointEntries(std::vector<BreakpointEntry>& entries, BreakpointColumn column);

// What the show-in-model queue hands to Rhapsody for the entry's element:
// "(" metaclass ")" fullPath "(" GUID ")".
std::string ShowInModelText(const ElementRecord& record);
// The code that goes with it on the queue.
inline constexpr int32_t kShowInModelFromBreakpoints = 0x11111111;

// The context menu's toggle item for a row's entry: "Disable" when it is enabled.
const char* ToggleItemText(bool enabled);

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

struct BreakpointsWindowOptions {
    WindowRect rect{20, 20, 750, 200};
    bool alwaysOnTop = false;
    bool enableAfterDownload = false;  // "Enable breakpoints after download"
    std::array<int, kBreakpointColumnCount> columnWidths{244, 76, 62, 79, 147, 100};
    bool operator==(const BreakpointsWindowOptions&) const = default;
};

// A missing value gives its default, a value that is not a number 0.
BreakpointsWindowOptions ReadBreakpointsWindowOptions(const std::string& settingsPath);
// Writes every option as one change of the file (none when nothing changed). True on failure.
bool SaveBreakpointsWindowOptions(const std::string& settingsPath,
                                  const BreakpointsWindowOptions& options);

// The smallest window that still shows its buttons and a few rows.
inline constexpr int kMinBreakpointsWindowWidth = 400;
inline constexpr int kMinBreakpointsWindowHeight = 150;

// A stored rectangle made to lie within a monitor's work area, at least of the smallest size
// and at most as large as the work area, so that the window, which the main window waits for,
// can always be seen and closed.
WindowRect FitIntoWorkArea(WindowRect rect, const WindowRect& workArea);

}  // namespace rhvtl
