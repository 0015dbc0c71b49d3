// vantrel-sim: plays the VANTREL debugger and its target for RhVTLDriver's tests and for a
// session without hardware. See README.md beside this file for the command line.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/platform/sockets.h"
#include "tools/vantrel-sim/server.h"
#include "tools/vantrel-sim/target.h"

namespace {

// Printed by --help and after any bad option. The fault, delay and silence options fill
// options.faults, and the rest set ServerOptions fields directly.
const char kUsage[] =
    "usage: vantrel-sim [options]\n"
    "  --port N             UDP port to serve (default 20000, 0 = any free port)\n"
    "  --bind ADDRESS       local IPv4 address to bind (default all)\n"
    "  --program FILE       the simulated target: symbols, memory, scripts, channels\n"
    "  --packlen N          longest datagram (default 1024); the connect answer has this length\n"
    "  --ack-interval N     every N-th reply fragment waits for an acknowledgement (0 = never)\n"
    "  --refuse             refuse every connection (0x53)\n"
    "  --refuse-reason N    refuse with a reason code (0x23)\n"
    "  --drop P --duplicate P --reorder P --repeat P --stale P --start-over P --hold P\n"
    "  --keepalive P --notify P\n"
    "                       fault probabilities between 0 and 1 (see README.md)\n"
    "  --delay MS           hold every reply datagram MS milliseconds\n"
    "  --silent-after N     answer nothing after N requests\n"
    "  --silent-for MS      with --silent-after: the silence ends after MS milliseconds\n"
    "  --seed N             seed of the fault dice (default 1)\n"
    "  --trace FILE         write one line per request and link event\n"
    "  --trace-datagrams    and one line per datagram received and sent\n"
    "  --exit-on-stdin-eof  end when standard input closes (for test harnesses)\n"
    "  --echo               no debugger: send every datagram back as it came (a baseline\n"
    "                       for benchmarks)\n";

bool ParseIpv4(const char* text, uint32_t* address) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255) {
        return false;
    }
    *address = a << 24 | b << 16 | c << 8 | d;
    return true;
}

// Accepts only a whole base-10 number within [minimum, maximum]. An empty text, trailing
// characters or a value out of range return false and leave *value untouched.
bool ParseLong(const char* text, long minimum, long maximum, long* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// The negated range test also rejects NaN, because every comparison with NaN is false. Trailing
// text after the number is refused, as in ParseLong.
bool ParseProbability(const char* text, double* value) {
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= 0 && parsed <= 1))
        return false;
    *value = parsed;
    return true;
}

// Tests read the port from this line, so it goes out at once.
void ReportPort(uint16_t port) {
    std::printf("vantrel-sim listening on udp port %u\n", port);
    // Standard output is usually fully buffered when piped to a test, so without the flush the
    // line could wait until exit.
    std::fflush(stdout);
}

int RunDebugger(const vantrel_sim::ServerOptions& options, vantrel_sim::Target& target,
                const std::atomic<bool>& stop) {
    // Start reports failure as a non-empty message. Once it succeeds, Port gives the port actually
    // bound, which differs from --port when that was 0.
    vantrel_sim::Server server(options, target);
    std::string error = server.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "vantrel-sim: %s\n", error.c_str());
        return 1;
    }
    ReportPort(server.Port());
    // Run serves requests until stop becomes true.
    server.Run(stop);
    return 0;
}

// The plainest UDP peer there is: the yardstick the protocol's round trips are held against.
int RunEcho(const vantrel_sim::ServerOptions& options, const std::atomic<bool>& stop) {
    rhvtl::UdpSocket socket;
    uint16_t port = 0;
    // The chain stops at the first failing call. LocalPort is needed to report the port the system
    // picked for --port 0.
    if (socket.Open() != rhvtl::SocketError::None ||
        socket.Bind(options.port, options.bindAddress) != rhvtl::SocketError::None ||
        socket.LocalPort(&port) != rhvtl::SocketError::None) {
        std::fprintf(stderr, "vantrel-sim: cannot bind UDP port %u\n", options.port);
        return 1;
    }
    ReportPort(port);
    // 65536 bytes hold any UDP datagram, so nothing is cut off.
    std::vector<uint8_t> buffer(65536);
    while (!stop) {
        // The 20 ms receive timeout bounds how long the loop takes to notice stop. A negative
        // length means nothing arrived.
        rhvtl::ReceiveResult got =
            socket.ReceiveFrom(buffer.data(), buffer.size(), std::chrono::milliseconds(20));
        if (got.length >= 0)
            socket.SendTo(buffer.data(), static_cast<size_t>(got.length), got.from);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vantrel_sim::ServerOptions options;
    std::string program;
    bool exitOnEof = false;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Holds the word after the option, or null when the option is last. Each option that uses
        // it steps i past it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        bool ok = true;
        // Parses a fault probability into the given field and consumes the value word.
        auto probability = [&](double* field) {
            ok = value != nullptr && ParseProbability(value, field);
            ++i;
        };
        vantrel_sim::Faults& f = options.faults;
        // Flags without a value are tested first, so every later branch can rely on value being
        // present.
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--refuse") {
            options.refuse = true;
        } else if (option == "--trace-datagrams") {
            options.traceDatagrams = true;
        } else if (option == "--echo") {
            echo = true;
        } else if (option == "--exit-on-stdin-eof") {
            exitOnEof = true;
        } else if (value == nullptr) {
            ok = false;
        } else if (option == "--port") {
            ok = ParseLong(value, 0, 65535, &number);
            options.port = static_cast<uint16_t>(number);
            ++i;
        } else if (option == "--bind") {
            ok = ParseIpv4(value, &options.bindAddress);
            ++i;
        } else if (option == "--program") {
            program = value;
            ++i;
        } else if (option == "--packlen") {
            // 65507 is the largest UDP payload over IPv4, and 16 is the smallest length accepted.
            ok = ParseLong(value, 16, 65507, &number);
            options.packetLength = static_cast<int>(number);
            ++i;
        } else if (option == "--ack-interval") {
            ok = ParseLong(value, 0, 1000000, &number);
            options.ackInterval = static_cast<int>(number);
            ++i;
        } else if (option == "--refuse-reason") {
            ok = ParseLong(value, 0, 0x7FFFFFFF, &number);
            // A refusal reason implies --refuse.
            options.refuse = true;
            options.refuseReason = static_cast<int>(number);
            ++i;
        } else if (option == "--drop") {
            probability(&f.drop);
        } else if (option == "--duplicate") {
            probability(&f.duplicate);
        } else if (option == "--reorder") {
            probability(&f.reorder);
        } else if (option == "--repeat") {
            probability(&f.repeat);
        } else if (option == "--stale") {
            probability(&f.stale);
        } else if (option == "--start-over") {
            probability(&f.startOver);
        } else if (option == "--hold") {
            probability(&f.hold);
        } else if (option == "--keepalive") {
            probability(&f.keepAlive);
        } else if (option == "--notify") {
            probability(&f.notify);
        } else if (option == "--delay") {
            ok = ParseLong(value, 0, 60000, &number);
            f.delayMs = static_cast<int>(number);
            ++i;
        } else if (option == "--silent-after") {
            ok = ParseLong(value, 0, 0x7FFFFFFF, &number);
            f.silentAfter = number;
            ++i;
        } else if (option == "--silent-for") {
            ok = ParseLong(value, 0, 0x7FFFFFFF, &number);
            f.silentForMs = number;
            ++i;
        } else if (option == "--seed") {
            ok = ParseLong(value, 0, 0x7FFFFFFF, &number);
            options.seed = static_cast<uint32_t>(number);
            ++i;
        } else if (option == "--trace") {
            options.tracePath = value;
            ++i;
        } else {
            ok = false;
        }
        // Exit code 2 marks a command-line or program-file error, 1 a socket failure, and 0 help
        // or a normal end.
        if (!ok) {
            std::fprintf(stderr, "vantrel-sim: bad option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }

    // Without --program the target keeps Target's defaults. A program file that fails to load ends
    // the run before any socket is opened.
    vantrel_sim::Target target;
    if (!program.empty()) {
        std::string error = target.LoadProgram(program);
        if (!error.empty()) {
            std::fprintf(stderr, "vantrel-sim: %s: %s\n", program.c_str(), error.c_str());
            return 2;
        }
    }
    // The socket layer starts before either server opens a socket and stays alive until main
    // returns.
    rhvtl::SocketLayer socketLayer;
    if (socketLayer.Start() != rhvtl::SocketError::None) {
        std::fprintf(stderr, "vantrel-sim: the socket layer does not start\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    // For harnesses that end the simulator by closing the pipe. The thread reads and discards
    // standard input until end of file or an error, then sets stop, which both serving loops
    // check.
    if (exitOnEof) {
        std::thread([&stop] {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
            }
            stop = true;
        }).detach();
    }
    // With --echo the loaded program is not used.
    return echo ? RunEcho(options, stop) : RunDebugger(options, target, stop);
}
