#include "driver/breakpoints/breakpoint_list.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/debugger/debugger_session.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_text.h"
#include "driver/report/report.h"
#include "driver/settings/settings_file_lock.h"

namespace rhvtl {

namespace {

constexpr const char* kSection = "BreakpointsDialog";
constexpr const char* kCountKey = "BreakpointsCount";
constexpr size_t kCountCapacity = 14;
constexpr size_t kValueCapacity = 4000;
// Four checksum digits come before the hex text.
constexpr size_t kChecksumDigits = 4;
// No one sets this many breakpoints from a model; a damaged count must not make the start
// read the file millions of times.
constexpr long kMaxStoredBreakpoints = 10000;

constexpr std::string_view kEntryKeyPrefix = "Breakpoint";

std::string EntryKey(size_t number) {
    return std::string(kEntryKeyPrefix) + std::to_string(number);
}

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The count and the numbered entries; anything else in the section belongs to someone else.
bool IsListKey(std::string_view key) {
    if (SameIniName(key, kCountKey))
        return true;
    if (key.size() <= kEntryKeyPrefix.size() ||
        !SameIniName(key.substr(0, kEntryKeyPrefix.size()), kEntryKeyPrefix)) {
        return false;
    }
    const std::string_view number = key.substr(kEntryKeyPrefix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The checksum in front of a stored value, read the way a hex scan reads it: the leading
// hex digits of the first four characters. Nothing when the first is not a digit.
std::optional<uint16_t> LeadingHex(std::string_view text) {
    uint16_t value = 0;
    size_t digits = 0;
    for (; digits < kChecksumDigits && digits < text.size(); ++digits) {
        char c = text[digits];
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
        if (digit < 0)
            break;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// The entry a value under "Breakpoint%d" holds: the checksum's four hex digits, then the
// record's hex text. Nothing when it is too short, fails its checksum or does not parse.
std::optional<BreakpointEntry> ReadStoredValue(std::string_view text) {
    if (text.size() <= kChecksumDigits)
        return std::nullopt;
    std::optional<uint16_t> checksum = LeadingHex(text);
    const std::string_view hex = text.substr(kChecksumDigits);
    BreakpointEntry entry;
    if (!checksum || BreakpointChecksum(hex) != *checksum || !ParseRecord(hex, entry.record))
        return std::nullopt;
    return entry;
}

// A value as it must be written so that it reads back exactly as it was read: in quotes when
// reading would otherwise drop its outer blanks or a pair of quotes around it.
std::string KeptAsRead(const std::string& value) {
    if (ini_text::Unquote(ini_text::Trim(value)) != value)
        return '"' + value + '"';
    return value;
}

class SessionBreakpoints final : public BreakpointDebugger {
public:
    int64_t SetBreakpoint(const std::string& symbol) override {
        return DebuggerSession::Instance().SetBreakpoint(symbol, false);
    }
    void ClearBreakpoint(const std::string& symbol) override {
        DebuggerSession::Instance().ClearBreakpoint(symbol);
    }
    void DeleteAllBreakpoints() override { DebuggerSession::Instance().DeleteAllBreakpoints(); }
    std::optional<bool> BreakpointIsSet(uint32_t address) override {
        return DebuggerSession::Instance().BreakpointIsSet(address);
    }
    bool Gone() override { return DebuggerSession::Instance().DebuggerGone(); }
};

uint32_t ToAddress(int64_t result) {
    return result < 0 ? kUnknownAddress : static_cast<uint32_t>(result);
}

}  // namespace

std::string AddressText(const BreakpointEntry& entry) {
    if (entry.address == kUnknownAddress)
        return "--------";
    char text[11];
    std::snprintf(text, sizeof(text), "0x%08X", entry.address);
    return text;
}

BreakpointDebugger& BreakpointList::SessionDebugger() {
    static SessionBreakpoints debugger;
    return debugger;
}

BreakpointList& BreakpointList::Instance() {
    // Loaded while the first caller holds the initialisation; said after it, so that no other
    // thread reaching for the list waits while the line is on its way to the window.
    struct Loaded {
        Loaded() : list(SessionDebugger(), DriverSettingsPath()) { list.Load(); }
        BreakpointList list;
    };
    static Loaded loaded;
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        if (const size_t unloaded = loaded.list.UnloadedCount()) {
            GetDriverReport().Log(
                std::to_string(unloaded) +
                " breakpoint(s) stored in RhVTLDriver.ini could not be read; they are kept in "
                "the file as they are (\"Clear All VANTREL Breakpoints\" lets them go).");
        }
    }
    return loaded.list;
}

BreakpointList::BreakpointList(BreakpointDebugger& debugger, std::string settingsPath)
    : debugger_(debugger), settingsPath_(std::move(settingsPath)) {}

std::optional<size_t> BreakpointList::Find(const std::string& symbol) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].record.symbol == symbol)
            return i;
    }
    return std::nullopt;
}

void BreakpointList::RedrawRow(size_t index) {
    if (rows_ != nullptr)
        rows_->RedrawRow(index);
}

void BreakpointList::RedrawAllRows() {
    if (rows_ != nullptr)
        rows_->RedrawAllRows();
}

void BreakpointList::SetRows(BreakpointRows* rows) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    rows_ = rows;
}

std::vector<BreakpointEntry> BreakpointList::Entries() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return entries_;
}

std::optional<BreakpointEntry> BreakpointList::EntryAt(size_t index) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (index >= entries_.size())
        return std::nullopt;
    return entries_[index];
}

std::optional<BreakpointEntry> BreakpointList::EnabledEntryAtAddress(uint32_t address) const {
    if (address == kUnknownAddress)
        return std::nullopt;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const BreakpointEntry& entry : entries_) {
        if (entry.enabled && entry.address == address)
            return entry;
    }
    return std::nullopt;
}

size_t BreakpointList::Count() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return entries_.size();
}

void BreakpointList::SortBy(BreakpointColumn column) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SortBreakpointEntries(entries_, column);
    RedrawAllRows();
}

bool BreakpointList::Contains(const std::string& symbol) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return Find(symbol).has_value();
}

std::vector<size_t> BreakpointList::IndexesOf(const std::string& symbol) const {
    std::vector<size_t> indexes;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].record.symbol == symbol)
            indexes.push_back(i);
    }
    return indexes;
}

std::vector<std::string> BreakpointList::Symbols() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<std::string> symbols;
    for (const BreakpointEntry& entry : entries_) {
        if (std::find(symbols.begin(), symbols.end(), entry.record.symbol) == symbols.end())
            symbols.push_back(entry.record.symbol);
    }
    return symbols;
}

void BreakpointList::MarkSet(const std::string& symbol, uint32_t address) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (size_t index : IndexesOf(symbol)) {
        entries_[index].enabled = true;
        entries_[index].address = address;
        RedrawRow(index);
    }
}

void BreakpointList::MarkCleared(const std::string& symbol) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (size_t index : IndexesOf(symbol)) {
        entries_[index].enabled = false;
        entries_[index].address = kUnknownAddress;
        RedrawRow(index);
    }
}

// Every change asks the debugger with the list lock free, since the window's thread takes that
// lock to paint its rows and the debugger may take seconds to answer or not answer at all. The
// change lock keeps the changes whole towards each other. Rows are told under the list lock,
// in the order the entries changed; telling them only posts to the window.

void BreakpointList::AddOrEnable(const ElementRecord& record) {
    std::lock_guard<std::mutex> change(changeLock_);
    if (stopAsking_)
        return;
    const uint32_t address = ToAddress(debugger_.SetBreakpoint(record.symbol));
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (std::optional<size_t> index = Find(record.symbol)) {
        entries_[*index].enabled = true;
        entries_[*index].address = address;
        RedrawRow(*index);
        return;
    }
    entries_.push_back({record, true, address});
    if (rows_ != nullptr)
        rows_->InsertRow(entries_.size() - 1);
}

void BreakpointList::Remove(const ElementRecord& record) {
    std::lock_guard<std::mutex> change(changeLock_);
    if (stopAsking_ || !Contains(record.symbol))
        return;
    debugger_.ClearBreakpoint(record.symbol);
    // Found again: a column sort may have moved the entry meanwhile.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (std::optional<size_t> index = Find(record.symbol)) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));
        if (rows_ != nullptr)
            rows_->DeleteRow(*index);
    }
}

void BreakpointList::Disable(const ElementRecord& record) {
    std::lock_guard<std::mutex> change(changeLock_);
    if (stopAsking_ || !Contains(record.symbol))
        return;
    debugger_.ClearBreakpoint(record.symbol);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (std::optional<size_t> index = Find(record.symbol)) {
        entries_[*index].enabled = false;
        entries_[*index].address = kUnknownAddress;
        RedrawRow(*index);
    }
}

void BreakpointList::RemoveAll() {
    std::lock_guard<std::mutex> change(changeLock_);
    if (stopAsking_)
        return;
    debugger_.DeleteAllBreakpoints();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (rows_ != nullptr)
        rows_->DeleteAllRows();
    entries_.clear();
    // Clearing all is the user's way to let go of stored values that cannot be read.
    unloaded_.clear();
}

void BreakpointList::StopAsking() {
    stopAsking_ = true;
}

bool BreakpointList::MayAsk() {
    return !stopAsking_ && !debugger_.Gone();
}

void BreakpointList::StoppedAt(const char* change, const std::vector<std::string>& symbols,
                               size_t first) {
    if (stopAsking_)
        return;
    std::string left;
    for (size_t i = first; i < symbols.size(); ++i)
        left += (i == first ? "" : ", ") + symbols[i] + "()";
    GetDriverReport().Log("VANTREL does not answer: " + std::string(change) +
                          " the breakpoints stopped, and these were left as they were: " + left +
                          ".");
}

// One request per symbol: entries read from the file may repeat one, and the debugger gives
// them the same address. Each row shows its result as soon as it is known. A symbol whose
// question went unanswered is not shown as changed: nobody knows that it is.
void BreakpointList::AskForEachSymbol(const char* change,
                                      const std::function<uint32_t(const std::string&)>& ask,
                                      const std::function<void(const std::string&, uint32_t)>& show) {
    const std::vector<std::string> symbols = Symbols();
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (!MayAsk()) {
            StoppedAt(change, symbols, i);
            return;
        }
        const uint32_t address = ask(symbols[i]);
        if (debugger_.Gone()) {
            StoppedAt(change, symbols, i);
            return;
        }
        show(symbols[i], address);
    }
}

void BreakpointList::EnableAll() {
    std::lock_guard<std::mutex> change(changeLock_);
    AskForEachSymbol(
        "enabling",
        [this](const std::string& symbol) { return ToAddress(debugger_.SetBreakpoint(symbol)); },
        [this](const std::string& symbol, uint32_t address) { MarkSet(symbol, address); });
}

void BreakpointList::DisableAll() {
    std::lock_guard<std::mutex> change(changeLock_);
    AskForEachSymbol(
        "disabling",
        [this](const std::string& symbol) {
            debugger_.ClearBreakpoint(symbol);
            return kUnknownAddress;
        },
        [this](const std::string& symbol, uint32_t) { MarkCleared(symbol); });
}

// The driver thread refreshes every few passes; while another change is under way (which may
// wait on a debugger that does not answer) it leaves this refresh to the next one.
void BreakpointList::RefreshStates(bool connected) {
    std::unique_lock<std::mutex> change(changeLock_, std::try_to_lock);
    if (!change.owns_lock() || stopAsking_)
        return;
    std::vector<std::pair<std::string, uint32_t>> vanished;
    if (!connected) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (const BreakpointEntry& entry : entries_) {
            if (entry.enabled || entry.address != kUnknownAddress)
                vanished.emplace_back(entry.record.symbol, entry.address);
        }
    } else {
        for (const BreakpointEntry& entry : Entries()) {
            if (!entry.enabled || entry.address == kUnknownAddress)
                continue;
            // An unanswered question says nothing about the breakpoint: keep the entry as
            // it is and ask again on the next refresh. With the debugger gone, every further
            // question would hold the driver thread for a whole reply time.
            if (!MayAsk())
                break;
            std::optional<bool> set = debugger_.BreakpointIsSet(entry.address);
            if (set.has_value() && !*set)
                vanished.emplace_back(entry.record.symbol, entry.address);
        }
    }
    if (vanished.empty())
        return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& [symbol, address] : vanished) {
        for (size_t index : IndexesOf(symbol)) {
            if (entries_[index].address == address) {
                entries_[index].enabled = false;
                entries_[index].address = kUnknownAddress;
            }
        }
    }
    RedrawAllRows();
}

std::vector<std::string> BreakpointList::StoredValues() const {
    std::vector<std::string> values;
    values.reserve(entries_.size() + unloaded_.size());
    for (const BreakpointEntry& entry : entries_)
        values.push_back(StoredBreakpointValue(entry.record));
    values.insert(values.end(), unloaded_.begin(), unloaded_.end());
    return values;
}

bool BreakpointList::SaveAll() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const std::vector<std::string> values = StoredValues();
    // The section's other keys (the window's options) are read and written back with the
    // list, so no other writer of the file may come in between.
    std::lock_guard<std::mutex> holdFile(SettingsFileLock());
    // The whole list goes out in one write of the section. Keys of an older, longer list are
    // left out, so that its tail does not stay in the file forever; other keys stay. Values
    // that did not load are the user's too: they go back after the list, as they were.
    std::vector<IniEntry> section;
    for (IniEntry& entry : ReadIniSection(kSection, settingsPath_)) {
        if (!IsListKey(entry.key))
            section.push_back(std::move(entry));
    }
    section.push_back({kCountKey, std::to_string(values.size())});
    for (size_t i = 0; i < values.size(); ++i)
        section.push_back({EntryKey(i + 1), values[i]});
    if (WriteIniSection(kSection, section, settingsPath_))
        return true;
    savedValues_ = values;
    return false;
}

bool BreakpointList::SaveIfChanged() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return StoredValues() != savedValues_ && SaveAll();
}

size_t BreakpointList::UnloadedCount() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return unloaded_.size();
}

void BreakpointList::Load() {
    std::lock_guard<std::mutex> change(changeLock_);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    entries_.clear();
    unloaded_.clear();
    // Read in one pass, each value as a single read of its key would give it.
    std::unordered_map<std::string, std::string> stored;
    for (IniEntry& entry : ReadIniSection(kSection, settingsPath_))
        stored.emplace(LowerCase(entry.key), std::move(entry.value));
    auto cut = [](std::string text, size_t capacity) {
        if (text.size() > capacity - 1)
            text.resize(capacity - 1);
        return text;
    };
    auto count = stored.find(LowerCase(kCountKey));
    const long storedCount = std::strtol(
        cut(count != stored.end() ? count->second : "0", kCountCapacity).c_str(), nullptr, 10);
    for (long number = 1; number <= std::min(storedCount, kMaxStoredBreakpoints); ++number) {
        auto found = stored.find(LowerCase(EntryKey(static_cast<size_t>(number))));
        if (found == stored.end())
            continue;
        // One damaged value costs only its own breakpoint; it is kept for the user as it is.
        const std::string text = cut(found->second, kValueCapacity);
        if (std::optional<BreakpointEntry> entry = ReadStoredValue(text))
            entries_.push_back(std::move(*entry));
        else
            unloaded_.push_back(KeptAsRead(found->second));
    }
    savedValues_ = StoredValues();
}

}  // namespace rhvtl
