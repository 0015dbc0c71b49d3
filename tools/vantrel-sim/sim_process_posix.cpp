/*
 * Starts the simulator with posix_spawn, its standard input and output wired to two pipes, then
 * waits up to ten seconds for one whole line and reads the UDP port from it. Stop closes the input
 * pipe so the child, started with --exit-on-stdin-eof, can leave; it then polls for up to five
 * seconds, kills the child if it is still there, and closes the output pipe. Start calls Stop
 * first, and each failure path calls Stop, so no descriptor or child is left behind and the object
 * can be started again.
 */
#include "tools/vantrel-sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

// posix_spawn gets this process's environment through environ.
extern char** environ;

namespace vantrel_sim {
namespace {

constexpr int kStartWaitMs = 10000;
constexpr auto kExitWait = std::chrono::seconds(5);

}  // namespace

const char* SimExecutable() {
    return VANTREL_SIM_EXECUTABLE;
}

std::string SimProcess::Start(const std::vector<std::string>& options) {
    Stop();
    // O_CLOEXEC keeps this side's ends out of the child; the dup2 copies onto 0 and 1 are new
    // descriptors without the flag, so only those reach it.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return "no pipe";
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return "no pipe";
    }
    std::vector<std::string> arguments = {SimExecutable(), "--port", "0", "--exit-on-stdin-eof"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // argv points into the strings of arguments, which must stay alive until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must close here; an open write end of its stdout in this process would keep
    // read from ever seeing end of file after the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    // input_ and output_ are already set, so Stop closes them; child_ is still -1, so Stop waits
    // for nothing.
    if (error != 0) {
        Stop();
        return std::string("cannot start ") + SimExecutable();
    }
    child_ = pid;

    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    // A read may deliver part of the line or more than one line; sscanf below only looks at the
    // start.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{static_cast<int>(output_), POLLIN, 0};
        // left is recomputed each round, so all the polls together wait at most kStartWaitMs.
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            Stop();
            return "vantrel-sim did not report its port";
        }
        char buffer[128];
        ssize_t got = read(static_cast<int>(output_), buffer, sizeof(buffer));
        // Zero means end of file: the child exited or closed its stdout before a whole line, and
        // the partial line goes into the error.
        if (got <= 0) {
            Stop();
            return "vantrel-sim ended: " + line;
        }
        line.append(buffer, static_cast<size_t>(got));
    }
    unsigned port = 0;
    // For "vantrel-sim listening on udp port 50123\n" this gives 50123.
    if (std::sscanf(line.c_str(), "vantrel-sim listening on udp port %u", &port) != 1) {
        Stop();
        return "unexpected first line: " + line;
    }
    port_ = static_cast<uint16_t>(port);
    return {};
}

void SimProcess::Stop() {
    if (input_ >= 0)
        close(static_cast<int>(input_));
    input_ = -1;
    if (child_ > 0) {
        auto deadline = std::chrono::steady_clock::now() + kExitWait;
        int status = 0;
        // With WNOHANG, 0 means still running; the child's pid (reaped) or -1 (error) ends the
        // loop. The check repeats every 5 ms.
        while (waitpid(static_cast<pid_t>(child_), &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(static_cast<pid_t>(child_), SIGKILL);
                // The blocking wait after SIGKILL reaps the child so no zombie is left.
                waitpid(static_cast<pid_t>(child_), &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    child_ = -1;
    // The output end is closed only once the child is gone or killed.
    if (output_ >= 0)
        close(static_cast<int>(output_));
    output_ = -1;
    port_ = 0;
}

}  // namespace vantrel_sim
