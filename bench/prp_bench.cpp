// Reading and writing a large properties file, against reading and writing its bytes once.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/figures.h"
#include "driver/properties/prp_lexer.h"
#include "tests/support/prp_generator.h"

namespace rhvtl::bench {
namespace {

// A factory-shaped file of about 10 MB with two included files, MultiLine values and the
// code-generation environments in the middle; made once per run in a folder named after the
// process.
struct LargeProperties {
    std::filesystem::path folder;
    test::GeneratedProperties files;
    size_t bytes = 0;

    LargeProperties() {
        folder = std::filesystem::temp_directory_path() /
                 ("rhvtl-bench-prp-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        test::PrpShape shape;
        shape.seed = 7;
        shape.subjects = 6;
        shape.metaclassesPerSubject = 3400;
        shape.environments = 40;
        shape.includes = 2;
        shape.lineEnd = "\r\n";
        files = test::WriteGeneratedProperties(folder.string(), "factoryC++.prp", shape);
        bytes = std::filesystem::file_size(files.mainPath);
        for (const std::string& path : files.includedPaths)
            bytes += std::filesystem::file_size(path);
    }
    ~LargeProperties() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

LargeProperties& Large() {
    static LargeProperties large;
    return large;
}

void PrpParseAndWriteUnchanged(benchmark::State& state) {
    LargeProperties& large = Large();
    for (auto _ : state) {
        PrpLexer lexer(PrpLanguage::Cpp);
        lexer.Parse(large.files.mainPath);
        lexer.Write();
        benchmark::DoNotOptimize(lexer.Environments().size());
    }
    state.counters["bytes"] = static_cast<double>(large.bytes);
}
BENCHMARK(PrpParseAndWriteUnchanged)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One environment switched each time, so that every iteration writes a changed file.
void PrpParseAndWriteOneChange(benchmark::State& state) {
    LargeProperties& large = Large();
    for (auto _ : state) {
        PrpLexer lexer(PrpLanguage::Cpp);
        lexer.Parse(large.files.mainPath);
        PrpEnvironment& environment = lexer.Environments().at(0);
        environment.hasIdeInterface = !environment.hasIdeInterface;
        environment.hasIdeInterfaceChanged = true;
        lexer.Write();
    }
}
BENCHMARK(PrpParseAndWriteOneChange)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The baseline: every file's bytes read, and written back once.
void PrpFilesReadAndWriteOnce(benchmark::State& state) {
    LargeProperties& large = Large();
    std::vector<std::string> paths = large.files.includedPaths;
    paths.push_back(large.files.mainPath);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            std::ostringstream bytes;
            bytes << std::ifstream(path, std::ios::binary).rdbuf();
            const std::string copy = path + ".copy";
            std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes.str();
        }
    }
    for (const std::string& path : paths)
        std::filesystem::remove(path + ".copy");
}
BENCHMARK(PrpFilesReadAndWriteOnce)->Repetitions(3)->Unit(benchmark::kMillisecond);

const std::vector<std::string> kPrpBenchmarks = {
    "PrpParseAndWriteUnchanged", "PrpParseAndWriteOneChange", "PrpFilesReadAndWriteOnce"};

// Both workloads, the unchanged and the changed file, against the baseline twice.
[[maybe_unused]] const int kParseWriteRatio =
    RegisterFigure("prp_parse_write_ratio", kPrpBenchmarks, [](const Results& r) {
        return (r.nanoseconds.at("PrpParseAndWriteUnchanged") +
                r.nanoseconds.at("PrpParseAndWriteOneChange")) /
               (2 * r.nanoseconds.at("PrpFilesReadAndWriteOnce"));
    });

[[maybe_unused]] const int kMegabytesPerSecond =
    RegisterFigure("prp_mb_per_s", kPrpBenchmarks, [](const Results& r) {
        const double bytes = r.counters.at("PrpParseAndWriteUnchanged").at("bytes");
        const double seconds = (r.nanoseconds.at("PrpParseAndWriteUnchanged") +
                                r.nanoseconds.at("PrpParseAndWriteOneChange")) /
                               1e9;
        return 2 * bytes / 1e6 / seconds;
    });

}  // namespace
}  // namespace rhvtl::bench
