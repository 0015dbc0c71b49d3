#pragma once
// Figures that `make bench` prints last, one `name: value` line each. A figure is computed
// from the median times of benchmarks of the same run, so that it compares against a
// baseline measured beside it rather than against a number from another machine.

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rhvtl::bench {

// Median real time per iteration, in nanoseconds, by benchmark name (without "/…" suffixes
// of repetitions), and the user counters of each benchmark's median run.
struct Results {
    std::map<std::string, double> nanoseconds;
    std::map<std::string, std::map<std::string, double>> counters;
    // The figure is left out when a benchmark it needs did not run.
    bool Has(const std::string& name) const { return nanoseconds.count(name) != 0; }
    // A user counter of a benchmark; not a number when the benchmark did not set it (it
    // stopped with an error).
    double Counter(const std::string& benchmark, const std::string& name) const {
        const auto found = counters.find(benchmark);
        if (found == counters.end())
            return std::nan("");
        const auto value = found->second.find(name);
        return value == found->second.end() ? std::nan("") : value->second;
    }
};

using FigureFunction = std::function<double(const Results&)>;

// Registers a figure; returns a value so that it can initialise a static.
int RegisterFigure(const std::string& name, std::vector<std::string> needs, FigureFunction figure);

}  // namespace rhvtl::bench
