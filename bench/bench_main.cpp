// Runs the benchmarks, then prints every registered figure as `figure name: value`; the
// run-bench script repeats those lines last, without the prefix.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/figures.h"

namespace rhvtl::bench {
namespace {

// A derived number printed after the run; compute reads the collected Results, and the figure is
// printed only if every benchmark named in needs has a result.
struct Figure {
    std::string name;
    std::vector<std::string> needs;
    FigureFunction compute;
};

// A function-local static is built on first call, so RegisterFigure calls made by other files'
// static initializers find the vector ready, whatever the order in which files are initialized.
std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

// Keeps the median of every benchmark as the console reporter prints it.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: run-bench picks the figure lines out of it.
    explicit MedianReporter(Results& results) : ConsoleReporter(OO_Tabular), results_(results) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, only the "median" aggregate is kept and the individual repetition
            // runs are skipped; without repetitions there are no aggregates, so the single
            // iteration run is kept.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single)
                continue;
            std::string name = run.run_name.function_name;
            // Times are stored in nanoseconds under the function name, e.g. 2.5 reported in
            // kMillisecond becomes 2.5e6; a later run with the same name overwrites the earlier
            // one.
            results_.nanoseconds[name] = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
            for (const auto& [counter, value] : run.counters) {
                results_.counters[name][counter] = value.value;
            }
        }
    }

private:
    static double ToNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            // kNanosecond and any other unit fall here and are taken as nanoseconds already.
            default:
                return 1;
        }
    }
    Results& results_;
};

}  // namespace

// Returns 0 so that a namespace-scope constant can call it, registering the figure during static
// initialization, before main runs.
int RegisterFigure(const std::string& name, std::vector<std::string> needs, FigureFunction figure) {
    Figures().push_back({name, std::move(needs), std::move(figure)});
    return 0;
}

}  // namespace rhvtl::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Stops with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rhvtl::bench::Results results;
    rhvtl::bench::MedianReporter reporter(results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Figures are printed in registration order; a figure with a missing need is left out
    // silently.
    for (const auto& figure : rhvtl::bench::Figures()) {
        bool complete = true;
        for (const auto& need : figure.needs)
            complete = complete && results.Has(need);
        if (complete)
            std::printf("figure %s: %.3f\n", figure.name.c_str(), figure.compute(results));
    }
    return 0;
}
