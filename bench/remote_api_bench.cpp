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
// The request and reply of a Ping as datagrams: a 4-byte fragment header around a 10-byte
// request and a 5-byte reply.
constexpr size_t kPingRequestDatagram = 14;
constexpr size_t kPingReplyDatagram = 9;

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

// A plain echo: one socket answers every datagram from a thread of its own.
class Echo {
public:
    Echo() {
        server_.Open();
        server_.Bind(0, kLoopbackAddress);
        server_.LocalPort(&port_);
        client_.Open();
        client_.Bind(0, kLoopbackAddress);
        thread_ = std::thread([this] {
            uint8_t buffer[2048];
            while (!stop_) {
                ReceiveResult got =
                    server_.ReceiveFrom(buffer, sizeof(buffer), std::chrono::milliseconds(50));
                if (got.length < 0)
                    continue;
                server_.SendTo(buffer, kPingReplyDatagram, got.from);
            }
        });
    }
    ~Echo() {
        stop_ = true;
        thread_.join();
    }
    bool RoundTrip() {
        uint8_t request[kPingRequestDatagram] = {0x11};
        uint8_t reply[2048];
        client_.SendTo(request, sizeof(request), {kLoopbackAddress, port_});
        return client_.ReceiveFrom(reply, sizeof(reply), std::chrono::seconds(5)).length > 0;
    }

private:
    UdpSocket server_, client_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void RawUdpEcho(benchmark::State& state) {
    Echo echo;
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

// The figures time the measured operation and its baseline in turns within each iteration,
// so that both see the same load on a shared machine.
void PingAgainstEcho(benchmark::State& state) {
    if (!SimLink::Get().ok())
        return state.SkipWithError("vantrel-sim does not answer");
    Echo echo;
    double echoTime = 0, pingTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!echo.RoundTrip())
            state.SkipWithError("echo lost");
        auto middle = Clock::now();
        if (rhvtl::Ping() != 0)
            state.SkipWithError("ping failed");
        auto end = Clock::now();
        echoTime += Seconds(middle - start);
        pingTime += Seconds(end - middle);
    }
    state.counters["ratio"] = pingTime / echoTime;
}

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

BENCHMARK(RawUdpEcho)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(Ping)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(WriteMemoryBlock)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PingAgainstEcho)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3);
BENCHMARK(WriteBlockAgainstPings)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kPingRatio =
    RegisterFigure("ping_rtt_ratio", {"PingAgainstEcho"},
                   [](const Results& r) { return r.counters.at("PingAgainstEcho").at("ratio"); });
[[maybe_unused]] const int kWriteRatio = RegisterFigure(
    "write_block_rtt_ratio", {"WriteBlockAgainstPings"},
    [](const Results& r) { return r.counters.at("WriteBlockAgainstPings").at("ratio"); });
[[maybe_unused]] const int kWriteRate =
    RegisterFigure("write_block_bytes_per_second", {"WriteMemoryBlock"}, [](const Results& r) {
        return static_cast<double>(kBlockSize) * 1e9 / r.nanoseconds.at("WriteMemoryBlock");
    });

}  // namespace
}  // namespace rhvtl::bench
