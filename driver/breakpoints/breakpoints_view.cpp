/*
 * Turns a breakpoint entry into the texts of its six columns and the show-in-model request, sorts
 * entries by a clicked column, and keeps the window's geometry, options and column widths under
 * the BreakpointsDialog section of the settings file. Reading takes each value through ReadNumber,
 * with the defaults of BreakpointsWindowOptions; saving writes them all inside one
 * EditIniFileAsWhole call while SettingsFileLock is held.
 */
#include "driver/breakpoints/breakpoints_view.h"

#include <algorithm>
#include <cstdlib>

#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"
#include "driver/settings/settings_file_lock.h"

namespace rhvtl {

namespace {

constexpr const char* kSection = "BreakpointsDialog";
constexpr size_t kValueCapacity = 14;

// Unsigned byte by byte, as the sort has always compared.
bool TextBefore(const std::string& a, const std::string& b) {
    // Compared as unsigned char, so bytes above 0x7F sort after the ASCII letters; where char is
    // signed they would be negative and come first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

int ReadNumber(const char* key, int defaultValue, const std::string& path) {
    // The default goes in as text, so a missing key reads back as that number.
    const std::string text =
        ReadIniString(kSection, key, std::to_string(defaultValue), kValueCapacity, path);
    // strtol with no end check: "wide" gives 0, "-3" gives -3, and digits followed by other text
    // give just the digits.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

// Indexed by BreakpointColumn, so the rows must stay in the enum's order; the widths match the
// defaults in BreakpointsWindowOptions.
const BreakpointColumnInfo kBreakpointColumns[kBreakpointColumnCount] = {
    {"Name", "ColumnName", 244},     {"Owner class", "ColumnClass", 76},
    {"State", "ColumnState", 62},    {"Address", "ColumnAddress", 79},
    {"Symbol", "ColumnSymbol", 147}, {"Full Path", "ColumnFullPath", 100},
};

std::string BreakpointCellText(const BreakpointEntry& entry, BreakpointColumn column) {
    switch (column) {
        case BreakpointColumn::Name:
            return entry.record.name;
        case BreakpointColumn::OwnerClass:
            return entry.record.ownerName;
        case BreakpointColumn::State:
            return entry.enabled ? "Enabled" : "Disabled";
        case BreakpointColumn::Address:
            return AddressText(entry);
        case BreakpointColumn::Symbol:
            return entry.record.symbol;
        case BreakpointColumn::FullPath:
            return entry.record.fullPath;
    }
    return {};
}

void SortBreakpointEntries(std::vector<BreakpointEntry>& entries, BreakpointColumn column) {
    auto before = [column](const BreakpointEntry& a, const BreakpointEntry& b) {
        switch (column) {
            case BreakpointColumn::State:
                // false before true, so disabled rows come first.
                return !a.enabled && b.enabled;
            case BreakpointColumn::Address:
                return a.address < b.address;
            default:
                return TextBefore(BreakpointCellText(a, column), BreakpointCellText(b, column));
        }
    };
    // Stable, so after a sort by Name a sort by State keeps the names in order within each state.
    std::stable_sort(entries.begin(), entries.end(), before);
}

std::string ShowInModelText(const ElementRecord& record) {
    return "(" + record.metaclass + ")" + record.fullPath + "(" + record.GUID + ")";
}

const char* ToggleItemText(bool enabled) {
    return enabled ? "Disable" : "Enable";
}

BreakpointsWindowOptions ReadBreakpointsWindowOptions(const std::string& settingsPath) {
    BreakpointsWindowOptions options;
    WindowRect& rect = options.rect;
    rect.x = ReadNumber("X", rect.x, settingsPath);
    rect.y = ReadNumber("Y", rect.y, settingsPath);
    rect.width = ReadNumber("Width", rect.width, settingsPath);
    rect.height = ReadNumber("Height", rect.height, settingsPath);
    options.alwaysOnTop = ReadNumber("AlwaysOnTop", 0, settingsPath) != 0;
    options.enableAfterDownload = ReadNumber("Instantiate", 0, settingsPath) != 0;
    for (size_t i = 0; i < kBreakpointColumnCount; ++i) {
        options.columnWidths[i] = ReadNumber(kBreakpointColumns[i].widthKey,
                                             kBreakpointColumns[i].defaultWidth, settingsPath);
    }
    return options;
}

bool SaveBreakpointsWindowOptions(const std::string& settingsPath,
                                  const BreakpointsWindowOptions& options) {
    // Held across the whole edit, so no other writer that takes this lock changes the file in
    // between.
    std::lock_guard<std::mutex> hold(SettingsFileLock());
    return EditIniFileAsWhole(settingsPath, [&options](const std::string& copy) {
        auto write = [&copy](const char* key, int value) {
            return WriteIniString(kSection, key, std::to_string(value), copy);
        };
        // write returns true on failure, and || stops at the first one, so the keys after it are
        // not written.
        bool failed = write("X", options.rect.x) || write("Y", options.rect.y) ||
                      write("Width", options.rect.width) || write("Height", options.rect.height) ||
                      write("AlwaysOnTop", options.alwaysOnTop ? 1 : 0) ||
                      write("Instantiate", options.enableAfterDownload ? 1 : 0);
        for (size_t i = 0; i < kBreakpointColumnCount && !failed; ++i)
            failed = write(kBreakpointColumns[i].widthKey, options.columnWidths[i]);
        return failed;
    });
}

WindowRect FitIntoWorkArea(WindowRect rect, const WindowRect& workArea) {
    // The lower bound is capped by the work area so std::clamp always gets low <= high; a stored 0
    // by -5 on a 1280 by 994 area becomes 400 by 150.
    rect.width = std::clamp(rect.width, std::min(kMinBreakpointsWindowWidth, workArea.width),
                            workArea.width);
    rect.height = std::clamp(rect.height, std::min(kMinBreakpointsWindowHeight, workArea.height),
                             workArea.height);
    // rect.width is now at most workArea.width, so the range is never empty: x 3000 with width 750
    // on a 1280-wide area lands at 530.
    rect.x = std::clamp(rect.x, workArea.x, workArea.x + workArea.width - rect.width);
    rect.y = std::clamp(rect.y, workArea.y, workArea.y + workArea.height - rect.height);
    return rect;
}

}  // namespace rhvtl
