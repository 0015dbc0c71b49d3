// The Remote API client against vantrel-sim in its own process, each figure against a plain
// UDP round trip on the same loopback measured in the same run.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::bench {
namespace {

constexpr uint32_t kBlockAddress = 0x40000000;
constexpr size_t kBlockSize = 1024 * 1024;
constexpr size_t kChunk = 2048;
// The request of a Ping as a datagram: a 4-byte fragment header and a 10-byte message.
constexpr size_t kPingRequestDatagram = 14;

// One simulator and one open link for the whole run.
class SimLink {
public:
    static SimLink& Get() {
        static SimLink link;
        return link;
    }
    bool ok() const { return ok_; }

private:
    SimLink() {
        std::string program = "/tmp/rhvtl-bench-" + std::to_string(::getpid()) + ".prog";
        std::ofstream(program) << "memory 0x40000000 0x100000\n";
        if (!sim_.Start({"--program", program}).empty())
            return;
        SetCurrentLink(&link_);
        LinkConfigure("NODE=", "127.0.0.1");
        LinkConfigure("PORT=", std::to_string(sim_.port()).c_str());
        char message[kLinkMessageCapacity];
        ok_ = LinkOpen(message) == 1 && LinkSyncRetry() == 0 && AttachClient() == 0;
        std::remove(program.c_str());
    }
    vantrel_sim::SimProcess sim_;
    LinkState link_;
    bool ok_ = false;
};

// A plain UDP echo in a process of its own, as the simulator is, so that both round trips
// cross the same process boundary.
class Echo {
public:
    Echo() {
        if (!process_.Start({"--echo"}).empty())
            return;
        client_.Open();
        client_.Bind(0, kLoopbackAddress);
        ok_ = true;
    }
    bool ok() const { return ok_; }
    bool RoundTrip() {
        uint8_t request[kPingRequestDatagram] = {0x11};
        uint8_t reply[2048];
        client_.SendTo(request, sizeof(request), {kLoopbackAddress, process_.port()});
        return client_.ReceiveFrom(reply, sizeof(reply), std::chrono::seconds(5)).length > 0;
    }

private:
    vantrel_sim::SimProcess process_;
    UdpSocket client_;
    bool ok_ = false;
};

void RawUdpEcho(benchmark::State& state) {
    Echo echo;
    if (!echo.ok())
        return state.SkipWithError("no echo process");
    for (auto _ : state) {
        if (!echo.RoundTrip())
            state.SkipWithError("echo lost");
    }
}

void Ping(benchmark::State& state) {
    if (!SimLink::Get().ok())
        return state.SkipWithError("vantrel-sim does not answer");
    for (auto _ : state) {
        if (rhvtl::Ping() != 0)
            state.SkipWithError("ping failed");
    }
}

void WriteMemoryBlock(benchmark::State& state) {
    if (!SimLink::Get().ok())
        return state.SkipWithError("vantrel-sim does not answer");
    std::vector<uint8_t> block(kBlockSize);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state) {
        if (rhvtl::WriteMemoryBlock(kBlockAddress, block.data(), block.size()) != 0) {
            state.SkipWithError("write failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A block write and as many Pings as it has chunks, in turns within each iteration, so that
// both see the same load on a shared machine.
void WriteBlockAgainstPings(benchmark::State& state) {
    if (!SimLink::Get().ok())
        return state.SkipWithError("vantrel-sim does not answer");
    std::vector<uint8_t> block(kBlockSize, 0x5A);
    double writeTime = 0, pingTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (rhvtl::WriteMemoryBlock(kBlockAddress, block.data(), block.size()) != 0) {
            state.SkipWithError("write failed");
        }
        auto middle = Clock::now();
        for (size_t chunk = 0; chunk < kBlockSize / kChunk; ++chunk) {
            if (rhvtl::Ping() != 0)
                state.SkipWithError("ping failed");
        }
        auto end = Clock::now();
        writeTime += Seconds(middle - start);
        pingTime += Seconds(end - middle);
    }
    state.counters["ratio"] = writeTime / pingTime;
}

BENCHMARK(RawUdpEcho)->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(Ping)->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(WriteMemoryBlock)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBlockAgainstPings)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kPingRatio = RegisterFigure(
    "ping_rtt_ratio", {"Ping", "RawUdpEcho"},
    [](const Results& r) { return r.nanoseconds.at("Ping") / r.nanoseconds.at("RawUdpEcho"); });
[[maybe_unused]] const int kWriteRatio = RegisterFigure(
    "write_block_rtt_ratio", {"WriteBlockAgainstPings"},
    [](const Results& r) { return r.counters.at("WriteBlockAgainstPings").at("ratio"); });
[[maybe_unused]] const int kWriteRate =
    RegisterFigure("write_block_bytes_per_second", {"WriteMemoryBlock"}, [](const Results& r) {
        return static_cast<double>(kBlockSize) * 1e9 / r.nanoseconds.at("WriteMemoryBlock");
    });

}  // namespace
}  // namespace rhvtl::bench
