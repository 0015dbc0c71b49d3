#pragma once
// The breakpoints set from model elements: kept in step with the debugger, shown in the
// Breakpoints window and saved in RhVTLDriver.ini between runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/rhapsody/element_record.h"

namespace rhvtl {

inline constexpr uint32_t kUnknownAddress = 0xFFFFFFFF;

struct BreakpointEntry {
    ElementRecord record;
    bool enabled = false;
    uint32_t address = kUnknownAddress;
};

// "0x%08X", or "--------" while the address is unknown.
std::string AddressText(const BreakpointEntry& entry);

enum class BreakpointColumn : size_t;

// What the list asks of the debugger.
class BreakpointDebugger {
public:
    virtual ~BreakpointDebugger() = default;
    // The address the breakpoint was set at, or -1.
    virtual int64_t SetBreakpoint(const std::string& symbol) = 0;
    virtual void ClearBreakpoint(const std::string& symbol) = 0;
    // Removes every breakpoint the debugger has.
    virtual void DeleteAllBreakpoints() = 0;
    // Whether a program breakpoint is still set at the address; nothing when not answered.
    virtual std::optional<bool> BreakpointIsSet(uint32_t address) = 0;
    // Whether the debugger has gone: its last question went unanswered for its whole reply
    // time, or could not be sent. A change that covers many symbols asks nothing more then.
    virtual bool Gone() { return false; }
};

// The rows of the Breakpoints window while it is open. The list tells them its changes under
// its lock, in the order it makes them, so every call must return at once: the window's thread
// takes the list lock to answer row texts, and carries the changes out later from messages
// posted to it.
class BreakpointRows {
public:
    virtual ~BreakpointRows() = default;
    virtual void InsertRow(size_t index) = 0;
    virtual void DeleteRow(size_t index) = 0;
    virtual void DeleteAllRows() = 0;
    virtual void RedrawRow(size_t index) = 0;
    virtual void RedrawAllRows() = 0;
};

class BreakpointList {
public:
    // The list of the process: on first use it is loaded from the driver's settings file and
    // works through the debugger session.
    static BreakpointList& Instance();
    // The debugger session as every list of the process reaches it.
    static BreakpointDebugger& SessionDebugger();

    BreakpointList(BreakpointDebugger& debugger, std::string settingsPath);

    // The operations that ask the debugger wait for one another and for its answers (seconds
    // when it has gone), never holding the list lock meanwhile; run them off the window's
    // thread. RefreshStates does nothing while another of them is under way.
    //
    // EnableAll, DisableAll and RefreshStates ask symbol after symbol. Once the debugger has
    // gone they stop: the entries not yet done are left as they were, and the two "all"
    // operations name them in one log line.
    void AddOrEnable(const ElementRecord& record);
    void Remove(const ElementRecord& record);
    void Disable(const ElementRecord& record);
    void RemoveAll();
    void EnableAll();
    void DisableAll();
    void RefreshStates(bool connected);

    // The driver is on its way out: from now on the operations return at once, asking the
    // debugger nothing and leaving the entries as they are, and one under way stops before its
    // next question.
    void StopAsking();

    // Orders the entries by the window's column (see SortBreakpointEntries).
    void SortBy(BreakpointColumn column);

    // Writes every entry to the settings file, followed by the stored values that did not
    // load, and removes the keys an earlier, longer list left behind. True on failure.
    bool SaveAll();
    // SaveAll, but only when the list differs from what was loaded or last saved: at exit a
    // list the user did not touch leaves RhVTLDriver.ini exactly as it was. True on failure.
    bool SaveIfChanged();
    // Reads the stored entries (all disabled) in place of the current ones.
    void Load();
    // How many stored values the last load could not read. They stay in the file: every save
    // writes them back unchanged after the list, until the user clears all breakpoints.
    size_t UnloadedCount() const;

    // The window attaches its rows while it is open, and detaches them (null) when it closes;
    // once that call returns, no thread reaches the rows it detached.
    void SetRows(BreakpointRows* rows);

    std::vector<BreakpointEntry> Entries() const;
    // The entry shown in a row, if the row still has one.
    std::optional<BreakpointEntry> EntryAt(size_t index) const;
    // The enabled entry whose breakpoint is set at the address, if there is one.
    std::optional<BreakpointEntry> EnabledEntryAtAddress(uint32_t address) const;
    size_t Count() const;
    // Held by the window while it reads an entry's texts, and only ever for moments: no one
    // holding it waits on the debugger.
    std::recursive_mutex& lock() { return lock_; }

private:
    std::optional<size_t> Find(const std::string& symbol) const;
    bool Contains(const std::string& symbol) const;
    std::vector<size_t> IndexesOf(const std::string& symbol) const;
    // Each symbol once, in list order.
    std::vector<std::string> Symbols() const;
    // Every entry of the symbol: set in the debugger at the address, or cleared.
    void MarkSet(const std::string& symbol, uint32_t address);
    void MarkCleared(const std::string& symbol);
    void RedrawRow(size_t index);
    void RedrawAllRows();
    // Whether the next question of a change may go to the debugger.
    bool MayAsk();
    // A change over symbols found the debugger gone before it asked for symbols[first]: that
    // one and those after it stay as they were, and the log names them (not when the change
    // stopped because the driver is on its way out).
    void StoppedAt(const char* change, const std::vector<std::string>& symbols, size_t first);
    // Puts `ask` to the debugger for each symbol of the list in turn and `show`s each answer in
    // the symbol's rows; stops once the debugger has gone (see StoppedAt).
    void AskForEachSymbol(const char* change,
                          const std::function<uint32_t(const std::string&)>& ask,
                          const std::function<void(const std::string&, uint32_t)>& show);
    // The values a save writes, in order: the entries, then the values that did not load.
    std::vector<std::string> StoredValues() const;

    BreakpointDebugger& debugger_;
    std::string settingsPath_;
    BreakpointRows* rows_ = nullptr;
    std::vector<BreakpointEntry> entries_;
    // Stored values the load could not read (damaged, cut, of an unknown kind, or not written
    // by this program), in the form that writes them back as the file held them.
    std::vector<std::string> unloaded_;
    // StoredValues() as last loaded or saved.
    std::vector<std::string> savedValues_;
    // One change of the entries at a time, held across its questions to the debugger and
    // taken before the list lock; the window's thread never takes it.
    std::mutex changeLock_;
    mutable std::recursive_mutex lock_;
    std::atomic<bool> stopAsking_{false};
};

}  // namespace rhvtl
