// Saving and loading a long breakpoint list, against writing and reading its bytes once.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/figures.h"
#include "driver/breakpoints/breakpoint_list.h"

namespace rhvtl::bench {
namespace {

// Both benchmarks build this many entries, and the load check compares against it.
constexpr int kBreakpoints = 1000;

// Saving and loading never ask the debugger; adding answers "no address".
class SilentDebugger final : public BreakpointDebugger {
public:
    int64_t SetBreakpoint(const std::string&) override { return -1; }
    void ClearBreakpoint(const std::string&) override {}
    void DeleteAllBreakpoints() override {}
    std::optional<bool> BreakpointIsSet(uint32_t) override { return std::nullopt; }
};

// Named after the process, so that benchmark runs side by side do not share a file.
std::string BenchFile(const char* name) {
    // For example, process 4242 and name "a.ini" give "4242-a.ini" in the system temporary
    // directory.
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name))
        .string();
}

// The index goes into the symbol, name, path and GUID, so no two records share them; the GUID tail
// 100000 + i stays six digits for i below 900000.
void FillList(BreakpointList& list) {
    for (int i = 0; i < kBreakpoints; ++i) {
        ElementRecord record;
        record.kind = ElementKind::State;
        record.symbol = "Controller_Running_" + std::to_string(i) + "_entDef";
        record.name = "Running" + std::to_string(i);
        record.ownerName = "Controller";
        record.fullPath = "Pkg::Controller::ROOT.Running" + std::to_string(i);
        record.GUID = "GUID 4f1e2d3c-0000-0000-0000-" + std::to_string(100000 + i);
        record.metaclass = "State";
        list.AddOrEnable(record);
    }
}

// One timed iteration per repetition, three repetitions; the reporter keeps their median as this
// benchmark's time.
void BreakpointSaveAndLoad(benchmark::State& state) {
    SilentDebugger debugger;
    const std::string path = BenchFile("rhvtl-bench-breakpoints.ini");
    BreakpointList list(debugger, path);
    FillList(list);
    for (auto _ : state) {
        // Removing the file first makes every SaveAll write a fresh file rather than update the
        // one the previous iteration left.
        std::filesystem::remove(path);
        list.SaveAll();
        BreakpointList loaded(debugger, path);
        loaded.Load();
        // SkipWithError does not leave the loop, but with one iteration the loop ends here anyway.
        if (loaded.Entries().size() != static_cast<size_t>(kBreakpoints)) {
            state.SkipWithError("the list did not come back whole");
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BreakpointSaveAndLoad)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The baseline: the bytes of the saved file written and read back once.
void BreakpointFileWriteOnce(benchmark::State& state) {
    SilentDebugger debugger;
    const std::string path = BenchFile("rhvtl-bench-breakpoints-once.ini");
    // Starts from no file, as the measured benchmark's first save does, so the copied bytes are
    // the same.
    std::filesystem::remove(path);
    BreakpointList list(debugger, path);
    FillList(list);
    list.SaveAll();
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string content = bytes.str();
    for (auto _ : state) {
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file closed before it is read back.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        std::ostringstream back;
        back << std::ifstream(path, std::ios::binary).rdbuf();
        benchmark::DoNotOptimize(back.str().size());
    }
    std::filesystem::remove(path);
}
// No fixed iteration count: the library picks how many write-and-read rounds to time.
BENCHMARK(BreakpointFileWriteOnce)->Repetitions(3)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kSaveRatio = RegisterFigure(
    "bp_save_ratio", {"BreakpointSaveAndLoad", "BreakpointFileWriteOnce"}, [](const Results& r) {
        // For example, 12 ms for save and load against 0.3 ms for the bytes gives 40; the needs
        // list ensures both entries exist before at() is reached.
        return r.nanoseconds.at("BreakpointSaveAndLoad") /
               r.nanoseconds.at("BreakpointFileWriteOnce");
    });

}  // namespace
}  // namespace rhvtl::bench
