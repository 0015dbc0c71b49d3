// The running driver as a whole: how long a "Set Breakpoint In VANTREL" helper command takes
// from the helper client's exit to the breakpoint in the debugger, how long an IDE status
// request takes from frame to reply, and how much of a core the driver's threads take while
// nothing happens.
//
// The driver runs as in the product: the driver loop on its own thread with the shipped
// pause, the helper server and the IDE server on 127.0.0.1, the helper action executor, the
// controller, the debugger session connected to vantrel-sim in a process of its own and an
// application downloaded through the IDE requests. Rhapsody is the in-memory model with one
// state of a C++ statechart selected.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "driver/animation/animation_message.h"
#include "driver/animation/animation_peers.h"
#include "driver/animation/animation_relay.h"
#include "driver/breakpoints/breakpoint_list.h"
#include "driver/channels/helper_actions.h"
#include "driver/channels/helper_channel.h"
#include "driver/channels/helper_client.h"
#include "driver/channels/ide_server.h"
#include "driver/core/driver_loop.h"
#include "driver/debugger/debugger_session.h"
#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"
#include "driver/install/helper_commands.h"
#include "driver/platform/ini.h"
#include "driver/report/report.h"
#include "driver/rhapsody/memory_model.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/settings/settings.h"
#include "tests/support/settings_file.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::bench {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// "Set Breakpoint In VANTREL", as Rhapsody's menu starts the helper client with it.
constexpr std::string_view kSetBreakpointSwitch = FindHelperCommand(4)->switchText;
// The entry function of state Idle of class Motor in a flat C++ statechart.
constexpr const char* kStateSymbol = "Motor::Idle::enter";
// The simulator writes one trace line per breakpoint request that reached the target, after
// the target took it.
constexpr std::string_view kSetTraceLine = "SetBreakpoint ";
constexpr std::string_view kClearTraceLine = "ClearBreakpoint ";
constexpr std::string_view kRequestTraceLine = "Request ";

constexpr int kCommands = 100;
constexpr auto kIdleWindow = 10s;
constexpr auto kBound = 10s;
// How often the trace is looked at: the resolution of the latency.
constexpr auto kTracePoll = 1ms;
// After a command the helper server waits for the driver thread in 50 ms steps before it
// accepts again; the next command is sent only once it surely does, so that each command
// is measured alone, as a user's click is.
constexpr auto kServerFreeAgain = 80ms;
// A random extra wait over one whole executor period, so that commands fall at every point
// of the driver's and the executor's polling cycles rather than in step with them.
constexpr int kJitterMs = 100;

// IDE frames as the IDE interface DLL sends them: connect to VANTREL, download, status.
const std::string kIdeConnect = "7\0\0"s;
const std::string kIdeDownloadCode = "9\0\0"s;
const std::string kIdeAcknowledge = "16\0"s;
const std::string kIdeStatus = "14\0"s;
constexpr int kStatusRequests = 500;

// The animation: after "-11" the target's framework waits a while, during which the loop's
// passes are counted with nothing to relay, then writes a backlog of messages at once, and
// later one message every 5 ms (200 per second), each stamped with the time it became
// readable; it ends once Rhapsody sent it its backlog.
constexpr int kBacklogMessages = 500;
constexpr uint32_t kBacklogSize = 64;
constexpr int kBacklogStartMs = 1000;
// The stretch before the backlog over which the passes are counted.
constexpr auto kQuietPassesFrom = 200ms;
constexpr auto kQuietPassesFor = 600ms;
constexpr int kPacedMessages = 200;
constexpr uint32_t kPacedSize = 100;
// Long enough for the backlog to be relayed at one message per pass before the first paced
// message.
constexpr int kPacedStartMs = 7000;
constexpr int kPacedEveryMs = 5;
// The messages each way over which both directions are busy and measured.
constexpr int kMeasuredBacklog = 400;
constexpr int kRttSamples = 200;

std::string AnimationProgram() {
    std::string program =
        "channel fdxToTarget w\n"
        "channel fdxToRhapsody r\n"
        "animation fdxToRhapsody fdxToTarget stamp end-after " +
        std::to_string(kBacklogMessages) + "\n";
    for (int i = 0; i < kBacklogMessages; ++i) {
        program += "animation-send " + std::to_string(kBacklogSize) +
                   (i == 0 ? " after " + std::to_string(kBacklogStartMs) : std::string()) + "\n";
    }
    for (int i = 0; i < kPacedMessages; ++i) {
        program += "animation-send " + std::to_string(kPacedSize) + " after " +
                   std::to_string(i == 0 ? kPacedStartMs : kPacedEveryMs) + "\n";
    }
    return program;
}

const std::string kProgram = std::string("symbol ") + kStateSymbol +
                             " 0x1000 0x40 0\n"
                             "script download.cmm 100\n"
                             "state stopped\n" +
                             AnimationProgram();

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The nearest-rank percentile of the samples.
double Percentile(std::vector<double> samples, double percent) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * samples.size()));
    return samples[std::max<size_t>(rank, 1) - 1];
}

// Reads the lines the simulator appends to its trace file.
class TraceFollower {
public:
    void Open(const std::string& path) { in_.open(path); }

    // Waits until a line starting with prefix appears; the lines before it are passed over.
    bool WaitFor(std::string_view prefix, Clock::time_point deadline) {
        for (;;) {
            std::string line;
            while (NextLine(line)) {
                if (line.rfind(prefix, 0) == 0)
                    return true;
            }
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(kTracePoll);
        }
    }

    // The lines that start with prefix among those appended since the last look.
    int Count(std::string_view prefix) {
        int count = 0;
        std::string line;
        while (NextLine(line))
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

private:
    // A complete line, if one is there; a line still being written waits for its end.
    bool NextLine(std::string& line) {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            char buffer[4096];
            in_.clear();
            in_.read(buffer, sizeof(buffer));
            if (in_.gcount() <= 0)
                return false;
            pending_.append(buffer, static_cast<size_t>(in_.gcount()));
        }
    }

    std::ifstream in_;
    std::string pending_;
};

// The helper server and the IDE server as the driver creates them, on ports the system
// chooses.
class BenchChannels final : public DriverChannels {
public:
    explicit BenchChannels(IdeServer& ide) : ide_(ide) {}

    bool Create(bool testConductorIntegration) override {
        DriverReport& report = GetDriverReport();
        if (StartServerSocketLayer(socketLayer_, report))
            return true;
        ide_.SignalRequestsTo(&requests_);
        helper_.SignalCommandsTo(&requests_);
        if (!testConductorIntegration && ide_.Create(0))
            return true;
        return helper_.Start(0, report);
    }
    // The driver benchmarks run without TestConductor integration: no proxy to start.
    bool StartTestConductorProxy() override { return true; }
    bool IdeRequestPending() override { return ide_.IdeRequestPending(); }
    void ServeIdeRequest() override { ide_.ServeIdeRequest(); }
    std::optional<uint32_t> PendingHelperCommand() override { return helper_.PendingCommand(); }
    void HelperCommandTaken() override { helper_.CommandTaken(); }
    bool WaitForRequest(std::chrono::milliseconds longest) override {
        return requests_.Wait(longest);
    }
    std::vector<uint16_t> StopServers() override {
        std::vector<uint16_t> freed{ide_.port(), helper_.port()};
        ide_.Stop();
        ide_.SignalRequestsTo(nullptr);
        helper_.Stop();
        return freed;
    }

    void NowRunning() {
        running_ = true;
        ide_.SetDriverRunning(true);
    }
    bool running() const { return running_; }
    uint16_t helperPort() const { return helper_.port(); }
    void Stop() { helper_.Stop(); }

private:
    IdeServer& ide_;
    SocketLayer socketLayer_;
    std::atomic<bool> running_{false};
    HandOverSignal requests_;
    HelperServer helper_{[this] { return running_.load(); }};
};

// One running driver for the whole benchmark run, stopped when the process ends.
class RunningDriver {
public:
    static RunningDriver& Get() {
        static RunningDriver driver;
        return driver;
    }
    const std::string& error() const { return error_; }
    const RecordingReport& report() const { return report_; }
    TraceFollower& trace() { return trace_; }
    BreakpointList& breakpoints() { return breakpoints_; }

    // Runs the helper client as Rhapsody's menu item does; true when it sent the command.
    bool SendSetBreakpoint() {
        return RunHelperClient(kSetBreakpointSwitch, settingsPath_) == kHelperClientSent;
    }

    ~RunningDriver() {
        stop_ = true;
        if (driverThread_.joinable())
            driverThread_.join();
        executor_.Stop();
        if (executorThread_.joinable())
            executorThread_.join();
        channels_.Stop();
        ide_.reset();
        DebuggerSession::Instance().Shutdown();
        RhapsodyController::Instance().SetAdapter(nullptr);
        SetDriverReport(nullptr);
        sim_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    RunningDriver() {
        SetDriverReport(&report_);
        // The remote API benchmarks leave their own link current.
        SetCurrentLink(nullptr);
        std::filesystem::create_directories(folder_);
        error_ = Start();
    }

    std::string Start() {
        const std::string program = (folder_ / "target.prog").string();
        const std::string tracePath = (folder_ / "sim.trace").string();
        std::ofstream(program) << kProgram;
        if (std::string failed = sim_.Start({"--program", program, "--trace", tracePath});
            !failed.empty()) {
            return "vantrel-sim: " + failed;
        }
        trace_.Open(tracePath);

        test::WriteShippedSettings(settingsPath_);
        WriteIniString("Vantrel", "APIPort", std::to_string(sim_.port()), settingsPath_);
        if (LoadDriverSettings(GetDriverSettings(), settingsPath_, nullptr) != 0)
            return "the settings do not load";
        // Rhapsody's animation port, as rhapsody.ini would name it.
        uint16_t animationPort = 0;
        if (rhapsodyListener_.Listen(kLoopbackAddress, 0) != SocketError::None ||
            rhapsodyListener_.LocalPort(&animationPort) != SocketError::None) {
            return "no animation port";
        }
        GetDriverSettings().AnimationPortNumber = animationPort;

        model_.statechartImplementation = "flat";
        const int motor = Add("Class", "Motor", kNoElement);
        const int chart = Add("Statechart", "statechart_0", motor);
        model_.At(chart).owningClass = motor;
        model_.selected = Add("State", "Idle", chart);
        model_.At(model_.selected).statechart = chart;
        automation_.Register("Rhapsody.Application");
        automation_.runningClassId = automation_.Register("Rhapsody2.Application");
        automation_.runningFamily = InterfaceFamily::Rhapsody831;

        driverThread_ = std::thread([this] { RunDriverThread(); });
        executorThread_ = std::thread([this] {
            AutomationThreadScope scope(automation_);
            executor_.Run();
        });
        const auto deadline = Clock::now() + kBound;
        while (!channels_.running()) {
            if (Clock::now() > deadline || driverEnded_)
                return "the driver did not start";
            std::this_thread::sleep_for(10ms);
        }
        // The helper client finds the driver through the settings file.
        WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(channels_.helperPort()),
                       settingsPath_);
        return ConnectAndDownload();
    }

    int Add(const std::string& metaclass, const std::string& name, int owner) {
        MemoryElement element;
        element.metaclass = metaclass;
        element.name = name;
        element.owner = owner;
        element.fullPath =
            (model_.Exists(owner) ? model_.At(owner).fullPath : std::string("Pkg")) + "::" + name;
        element.guid = "GUID-" + element.fullPath;
        return model_.Add(std::move(element));
    }

    // The driver thread's body: the product's start-up, passes and waits between them, and a
    // way to end that the product does not need.
    void RunDriverThread() {
        AutomationThreadScope scope(automation_);
        const DriverSettings& settings = GetDriverSettings();
        RelayBuffers buffers(settings.FDXBufferLength);
        SessionAnimationTarget target(DebuggerSession::Instance());
        SocketAnimationPort port;
        AnimationRelay relay(
            {target, port, buffers, RhapsodyController::Instance().animationConnected,
             static_cast<uint16_t>(settings.AnimationPortNumber),
             [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }});
        DriverParts parts{
            RhapsodyController::Instance(),
            DebuggerSession::Instance(),
            breakpoints_,
            channels_,
            settings,
            automation_,
            kVersionId,
            [] {},
            [this] { channels_.NowRunning(); },
            [](int) {},
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
        parts.relayStep = [this, &relay] {
            ++relaySteps_;
            return relay.RelayStep();
        };
        parts.disconnectAnimationPort = [&relay] { relay.DisconnectAnimationPort(); };
        DriverLoop loop(std::move(parts));
        if (scope.entered() && loop.StartUp()) {
            while (!stop_ && loop.Pass())
                loop.WaitForNextPass();
        }
        driverEnded_ = true;
    }

    // The IDE interface DLL's connect and download requests, served by the driver loop.
    std::string ConnectAndDownload() {
        if (ideClient_.Connect({kLoopbackAddress, ide_->port()}, kBound) != SocketError::None)
            return "the IDE server does not accept";
        const std::string application = (folder_ / "app.elf").string();
        if (!IdeRequest(kIdeConnect) || !IdeRequest(kIdeDownloadCode + application + '\0'))
            return "the IDE request was not acknowledged";
        if (!DebuggerSession::Instance().downloaded())
            return "the application is not downloaded";
        return "";
    }

public:
    // One request of the IDE interface DLL; true when it was acknowledged.
    bool IdeRequest(const std::string& frame) {
        return IdeExchange(frame, kIdeAcknowledge.size()) == kIdeAcknowledge;
    }
    // One request and its whole reply of the given length; less when none came in time.
    std::string IdeExchange(const std::string& frame, size_t replyLength) {
        if (ideClient_.SendAll(frame.data(), frame.size()) != static_cast<int>(frame.size()))
            return "";
        std::string reply;
        const auto deadline = Clock::now() + kBound;
        char buffer[16];
        while (reply.size() < replyLength && Clock::now() < deadline) {
            ReceiveResult received = ideClient_.Receive(buffer, replyLength - reply.size(), 100ms);
            if (received.length > 0)
                reply.append(buffer, static_cast<size_t>(received.length));
        }
        return reply;
    }
    TcpSocket& rhapsodyListener() { return rhapsodyListener_; }
    uint64_t relaySteps() const { return relaySteps_; }

private:
    static constexpr uint32_t kVersionId = 18;

    const std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                          ("rhvtl-bench-driver-" + std::to_string(::getpid()));
    const std::string settingsPath_ = (folder_ / "RhVTLDriver.ini").string();
    RecordingReport report_;
    vantrel_sim::SimProcess sim_;
    TraceFollower trace_;
    MemoryModel model_;
    MemoryAutomationServer automation_{model_};
    // A list of its own, stored in the temporary settings file, working as the driver's does.
    BreakpointList breakpoints_{BreakpointList::SessionDebugger(), settingsPath_};
    std::unique_ptr<IdeServer> ide_ = std::make_unique<IdeServer>(
        IdeServerParts{DebuggerSession::Instance(), breakpoints_,
                       RhapsodyController::Instance().animationConnected});
    BenchChannels channels_{*ide_};
    HelperActionExecutor executor_{RhapsodyController::Instance(), DebuggerSession::Instance(),
                                   breakpoints_};
    TcpSocket ideClient_;
    TcpSocket rhapsodyListener_;
    std::atomic<uint64_t> relaySteps_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> driverEnded_{false};
    std::thread driverThread_;
    std::thread executorThread_;
    std::string error_;
};

std::string RefusalIn(const RecordingReport& report) {
    for (const std::string& line : report.lines()) {
        if (line.find("cannot be used") != std::string::npos)
            return line;
    }
    return "";
}

// Latency is observed in the simulator's trace: it writes "SetBreakpoint <address>" once
// the target holds the breakpoint, and the bench looks for that line every millisecond.
// Each measured command sets a breakpoint that is not set: between commands the entry is
// removed from the breakpoint list, as the Breakpoints window does, which clears it in the
// simulator.
void HelperCommandLatency(benchmark::State& state) {
    RunningDriver& driver = RunningDriver::Get();
    if (!driver.error().empty())
        return state.SkipWithError(driver.error().c_str());
    std::mt19937 random(20006);
    std::uniform_int_distribution<int> jitter(0, kJitterMs - 1);
    ElementRecord idle;
    idle.symbol = kStateSymbol;
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < kCommands; ++i) {
            if (!driver.SendSetBreakpoint())
                return state.SkipWithError("the helper client could not send");
            const auto sent = Clock::now();
            if (!driver.trace().WaitFor(kSetTraceLine, sent + kBound)) {
                const std::string refusal = RefusalIn(driver.report());
                return state.SkipWithError(refusal.empty() ? "no breakpoint was set"
                                                           : refusal.c_str());
            }
            latencies.push_back(Milliseconds(Clock::now() - sent));
            driver.breakpoints().Remove(idle);
            if (!driver.trace().WaitFor(kClearTraceLine, Clock::now() + kBound))
                return state.SkipWithError("the breakpoint was not cleared");
            std::this_thread::sleep_until(sent + kServerFreeAgain +
                                          std::chrono::milliseconds(jitter(random)));
        }
    }
    state.counters["p50_ms"] = Percentile(latencies, 50);
    state.counters["p95_ms"] = Percentile(latencies, 95);
    state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(HelperCommandLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// The driver's threads with nothing to do: Rhapsody attached, the debugger connected, the
// target stopped and one breakpoint set, which the loop keeps checking. The simulator's CPU
// time is its own process's and not counted.
void DriverIdleCpu(benchmark::State& state) {
    RunningDriver& driver = RunningDriver::Get();
    if (!driver.error().empty())
        return state.SkipWithError(driver.error().c_str());
    if (!driver.SendSetBreakpoint() ||
        !driver.trace().WaitFor(kSetTraceLine, Clock::now() + kBound)) {
        return state.SkipWithError("no breakpoint was set");
    }
    // The helper server goes back to waiting for connections.
    std::this_thread::sleep_for(kServerFreeAgain);
    driver.trace().Count(kRequestTraceLine);
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const auto before = Clock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - before).count();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["requests_per_s"] = driver.trace().Count(kRequestTraceLine) / wall;
    }
}
BENCHMARK(DriverIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// The IDE interface DLL asking for the target state, as Rhapsody does over and over while it
// builds and runs: each status request is sent as soon as the reply to the one before is in,
// and timed from its frame sent to its reply received. The debugger is connected, the
// application downloaded and the target stopped; the driver loop runs at the shipped
// FDXPooling of 10 ms.
void IdeRequestRoundTrip(benchmark::State& state) {
    RunningDriver& driver = RunningDriver::Get();
    if (!driver.error().empty())
        return state.SkipWithError(driver.error().c_str());
    // Connected, downloaded, stopped.
    const std::string expected = kIdeAcknowledge + "\x0b\0\0\0"s;
    std::vector<double> rtts;
    for (auto _ : state) {
        rtts.clear();
        for (int i = 0; i < kStatusRequests; ++i) {
            const auto sent = Clock::now();
            const std::string reply = driver.IdeExchange(kIdeStatus, expected.size());
            rtts.push_back(Milliseconds(Clock::now() - sent));
            if (reply != expected)
                return state.SkipWithError(
                    "the status request was not answered as connected, "
                    "downloaded and stopped");
        }
    }
    state.counters["p50_ms"] = Percentile(rtts, 50);
    state.counters["p95_ms"] = Percentile(rtts, 95);
    state.counters["max_ms"] = *std::max_element(rtts.begin(), rtts.end());
}
BENCHMARK(IdeRequestRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rhapsody's end of the animation: reads whole messages off the socket the relay connected.
class RhapsodyAnimationEnd {
public:
    explicit RhapsodyAnimationEnd(TcpSocket& socket) : socket_(socket) {}

    // The next whole message's payload, read by the deadline; false when none came.
    bool Next(std::string& payload, Clock::time_point deadline) {
        for (;;) {
            if (pending_.size() >= kAnimationHeaderLength) {
                const int32_t length =
                    AnimationHeaderNumber(reinterpret_cast<const uint8_t*>(pending_.data()));
                const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
                if (pending_.size() >= kAnimationHeaderLength + size) {
                    payload = pending_.substr(kAnimationHeaderLength, size);
                    pending_.erase(0, kAnimationHeaderLength + size);
                    return true;
                }
            }
            if (Clock::now() > deadline)
                return false;
            char buffer[8192];
            ReceiveResult got = socket_.Receive(buffer, sizeof(buffer), 100ms);
            if (got.length > 0)
                pending_.append(buffer, static_cast<size_t>(got.length));
            else if (got.error != SocketError::TimedOut)
                return false;
        }
    }

private:
    TcpSocket& socket_;
    std::string pending_;
};

// The relay at work in the running driver at the shipped FDXPooling of 10 ms.
// Throughput: the one-message-per-pass rate is the loop's passes per second while the target
// runs with nothing to relay; then, from the moment Rhapsody sends its backlog while the
// target's is being relayed, the messages per second of the slower direction until one of the
// two has moved kMeasuredBacklog. Latency: under a steady flow of 200 messages per second,
// from the moment a message became readable on the target's channel (the framework stamps it
// with the monotonic clock, which both processes share) to its last byte read on Rhapsody's
// socket, p95, against the median of Remote API round trips (pings through the same session)
// measured right after.
void AnimationRelayAtWork(benchmark::State& state) {
    RunningDriver& driver = RunningDriver::Get();
    if (!driver.error().empty())
        return state.SkipWithError(driver.error().c_str());
    for (auto _ : state) {
        if (!driver.IdeRequest("11\0"s))
            return state.SkipWithError("the run request was not acknowledged");
        TcpSocket rhapsody;
        if (driver.rhapsodyListener().Accept(&rhapsody, kBound) != SocketError::None)
            return state.SkipWithError("the relay did not connect to the animation port");
        const auto connected = Clock::now();
        std::this_thread::sleep_until(connected + kQuietPassesFrom);
        const uint64_t quietStepsBefore = driver.relaySteps();
        const auto quietFrom = Clock::now();
        std::this_thread::sleep_until(connected + kQuietPassesFrom + kQuietPassesFor);
        const double quietPassesPerSecond =
            (driver.relaySteps() - quietStepsBefore) /
            std::chrono::duration<double>(Clock::now() - quietFrom).count();

        // Rhapsody's backlog, all at once, as soon as the target's has begun to arrive.
        RhapsodyAnimationEnd reader(rhapsody);
        std::string payload;
        if (!reader.Next(payload, Clock::now() + kBound) || payload.size() != kBacklogSize)
            return state.SkipWithError("the target's backlog did not arrive");
        std::string backlog;
        for (int i = 0; i < kBacklogMessages; ++i) {
            std::string header(kAnimationHeaderLength, '\0');
            WriteAnimationHeader(static_cast<int32_t>(kBacklogSize),
                                 reinterpret_cast<uint8_t*>(header.data()));
            backlog += header + std::string(kBacklogSize, static_cast<char>('A' + i % 26));
        }
        driver.trace().Count("Animation received");
        const auto start = Clock::now();
        if (rhapsody.SendAll(backlog.data(), backlog.size()) != static_cast<int>(backlog.size()))
            return state.SkipWithError("Rhapsody's backlog was not sent");
        int toModel = 0;
        int toTarget = 0;
        while (toModel < kMeasuredBacklog && toTarget < kMeasuredBacklog) {
            if (!reader.Next(payload, Clock::now() + kBound) || payload.size() != kBacklogSize)
                return state.SkipWithError("the target's backlog stopped arriving");
            ++toModel;
            toTarget += driver.trace().Count("Animation received");
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double toModelPerSecond = toModel / seconds;
        const double toTargetPerSecond = toTarget / seconds;

        // The rest of the target's backlog, then the steady flow.
        for (int left = kBacklogMessages - 1 - toModel; left > 0; --left) {
            if (!reader.Next(payload, Clock::now() + kBound))
                return state.SkipWithError("the target's backlog did not end");
        }
        std::vector<double> latencies;
        double pacedCpu = 0;
        Clock::time_point pacedFrom;
        while (static_cast<int>(latencies.size()) < kPacedMessages) {
            if (!reader.Next(payload, Clock::now() + kBound))
                return state.SkipWithError("the paced messages did not arrive");
            const auto read = Clock::now();
            if (payload.size() != kPacedSize)
                continue;
            if (latencies.empty()) {
                pacedCpu = ProcessCpuSeconds();
                pacedFrom = read;
            }
            const auto stamp = std::chrono::nanoseconds(std::stoll(payload.substr(0, 20)));
            latencies.push_back(Milliseconds(read.time_since_epoch() - stamp));
        }
        pacedCpu = ProcessCpuSeconds() - pacedCpu;
        const double pacedSeconds = std::chrono::duration<double>(Clock::now() - pacedFrom).count();
        std::vector<double> rtts;
        for (int i = 0; i < kRttSamples; ++i) {
            const auto before = Clock::now();
            if (!DebuggerSession::Instance().IsConnected())
                return state.SkipWithError("the debugger does not answer");
            rtts.push_back(Milliseconds(Clock::now() - before));
        }
        state.counters["quiet_passes_per_s"] = quietPassesPerSecond;
        state.counters["to_model_per_s"] = toModelPerSecond;
        state.counters["to_target_per_s"] = toTargetPerSecond;
        state.counters["drain_ratio"] =
            std::min(toModelPerSecond, toTargetPerSecond) / quietPassesPerSecond;
        state.counters["latency_p95_ms"] = Percentile(latencies, 95);
        state.counters["latency_p50_ms"] = Percentile(latencies, 50);
        state.counters["paced_cpu_percent"] = 100.0 * pacedCpu / pacedSeconds;
        state.counters["rtt_p50_ms"] = Percentile(rtts, 50);
        state.counters["latency_rtt_ratio"] = Percentile(latencies, 95) / Percentile(rtts, 50);
    }
}
BENCHMARK(AnimationRelayAtWork)->Iterations(1)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kLatencyP50 =
    RegisterFigure("helper_latency_p50_ms", {"HelperCommandLatency"},
                   [](const Results& r) { return r.Counter("HelperCommandLatency", "p50_ms"); });
[[maybe_unused]] const int kLatencyP95 =
    RegisterFigure("helper_latency_p95_ms", {"HelperCommandLatency"},
                   [](const Results& r) { return r.Counter("HelperCommandLatency", "p95_ms"); });
[[maybe_unused]] const int kRelayDrainRatio = RegisterFigure(
    "relay_drain_ratio", {"AnimationRelayAtWork"},
    [](const Results& r) { return r.Counter("AnimationRelayAtWork", "drain_ratio"); });
[[maybe_unused]] const int kRelayLatency = RegisterFigure(
    "relay_latency_rtt_ratio", {"AnimationRelayAtWork"},
    [](const Results& r) { return r.Counter("AnimationRelayAtWork", "latency_rtt_ratio"); });
[[maybe_unused]] const int kIdeRtt =
    RegisterFigure("ide_request_rtt_ms", {"IdeRequestRoundTrip"},
                   [](const Results& r) { return r.Counter("IdeRequestRoundTrip", "p95_ms"); });
[[maybe_unused]] const int kIdleCpu =
    RegisterFigure("idle_cpu_percent", {"DriverIdleCpu"},
                   [](const Results& r) { return r.Counter("DriverIdleCpu", "cpu_percent"); });

}  // namespace
}  // namespace rhvtl::bench
