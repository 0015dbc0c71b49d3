// The program file that describes the simulated target: one entry per line (see README.md).

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {
namespace {

// Symbols larger than this get no memory block of their own.
constexpr uint32_t kMaxSymbolMemory = 16 * 1024 * 1024;
// Upper bound on the size of the block that one memory line declares.
constexpr uint32_t kMaxMemoryBlock = 64 * 1024 * 1024;

// "-" marks a value the debugger's symbol table does not have.
bool ParseOptional(const std::string& text, uint32_t* value) {
    // "-" stores kMissing, which LoadProgramText later treats as no address or no size.
    if (text == "-") {
        *value = kMissing;
        return true;
    }
    return ParseNumber(text, value);
}

// Escapes \n, \t, \\ and \xHH in data lines of the program file; nothing for a \x without
// two hexadecimal digits.
std::optional<Bytes> Unescape(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        char next = text[++i];
        if (next == 'n') {
            out.push_back('\n');
        } else if (next == 't') {
            out.push_back('\t');
        } else if (next == '0') {
            out.push_back(0);
        } else if (next == 'x') {
            // i is at the 'x', so both hex digits must lie at i+1 and i+2 inside the text. "\x0A"
            // gives byte 10 and leaves i on the last digit.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return std::nullopt;
            }
            out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            // Any other escaped character stands for itself, so a doubled backslash gives one
            // backslash.
            out.push_back(static_cast<uint8_t>(next));
        }
    }
    return out;
}

}  // namespace

std::string Target::LoadProgram(const std::string& path) {
    // Reads the whole file and parses it as text, so a file and a string follow the same rules.
    std::ifstream file(path);
    if (!file)
        return "cannot read program file " + path;
    std::stringstream text;
    text << file.rdbuf();
    return LoadProgramText(text.str());
}

std::string Target::LoadProgramText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Lines are numbered from 1 for the error message. The first bad line ends loading, and the
    // state built up to that point stays in place.
    while (std::getline(lines, line)) {
        ++number;
        // Drops the carriage return of CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string error = ParseLine(line);
        if (!error.empty())
            return "line " + std::to_string(number) + ": " + error;
    }
    // Every symbol with an address and a size is memory the host may write.
    for (const auto& symbol : symbols_) {
        if (symbol.address != kMissing && symbol.size != kMissing && symbol.size > 0 &&
            symbol.size <= kMaxSymbolMemory && MemoryAt(symbol.address, symbol.size) == nullptr) {
            memory_.push_back({symbol.address, Bytes(symbol.size, 0)});
        }
    }
    // Two writers on one channel would mix their records into one another's packets.
    if (animation_ && testRuntime_.mode() == TestRuntime::Mode::Fdx &&
        testRuntime_.channel() == animation_->script().toHost) {
        return "the animation framework and the test runtime write on the same channel " +
               testRuntime_.channel();
    }
    // Once the rest of the file is accepted, the test runtime's own checks decide the result.
    return CheckTestRuntime();
}

std::string Target::ParseLine(const std::string& line) {
    // Everything from the first '#' is cut before quotes are read, so a '#' inside quotes also
    // starts a comment.
    std::string content = line.substr(0, line.find('#'));
    std::optional<std::vector<Word>> words = SplitWords(content);
    if (!words)
        return "a quote is not closed";
    // Only the texts are kept; program lines ignore whether a word was quoted.
    std::vector<std::string> w;
    for (const Word& word : *words)
        w.push_back(word.text);
    // Blank and comment-only lines are accepted and change nothing.
    if (w.empty())
        return {};
    const std::string what = Lower(w[0]);
    uint32_t a = 0, b = 0;
    if (what == "symbol") {
        if (w.size() != 5)
            return "symbol NAME ADDRESS SIZE THIRD";
        // THIRD is read like ADDRESS and SIZE and may also be "-".
        Symbol symbol{w[1]};
        if (!ParseOptional(w[2], &symbol.address) || !ParseOptional(w[3], &symbol.size) ||
            !ParseOptional(w[4], &symbol.third)) {
            return "bad number in symbol " + w[1];
        }
        // Symbols with the same name are all kept; which one a lookup finds depends on FindSymbol.
        symbols_.push_back(symbol);
    } else if (what == "memory") {
        if (w.size() != 3 || !ParseNumber(w[1], &a) || !ParseNumber(w[2], &b) ||
            b > kMaxMemoryBlock) {
            return "memory ADDRESS SIZE";
        }
        // Blocks start zeroed, and overlapping blocks are not checked here.
        memory_.push_back({a, Bytes(b, 0)});
    } else if (what == "path") {
        // Replaces the whole path with the line's remaining words, so a bare "path" line empties
        // it.
        path_.assign(w.begin() + 1, w.end());
    } else if (what == "step") {
        if (w.size() != 2 || !ParseNumber(w[1], &a))
            return "step MILLISECONDS";
        stepMs_ = a;
    } else if (what == "script") {
        if (w.size() < 3 || !ParseNumber(w[2], &a))
            return "script NAME MILLISECONDS [fails]";
        // A later line for the same script replaces the earlier one.
        Script script{Lower(w[1]), a, w.size() > 3 && Lower(w[3]) == "fails"};
        auto known = std::find_if(scripts_.begin(), scripts_.end(),
                                  [&](const Script& s) { return s.name == script.name; });
        if (known != scripts_.end()) {
            *known = script;
        } else {
            scripts_.push_back(script);
        }
    } else if (what == "channel") {
        if (w.size() < 3 || (w[2] != "r" && w[2] != "w"))
            return "channel NAME r|w [busy N] [echo CHANNEL]";
        Channel channel;
        channel.name = w[1];
        channel.mode = w[2];
        // Options come in NAME VALUE pairs from the fourth word on. A "busy" whose value is not a
        // number is reported as an unknown option.
        for (size_t i = 3; i + 1 < w.size(); i += 2) {
            if (Lower(w[i]) == "busy" && ParseNumber(w[i + 1], &a)) {
                channel.busyAnswers = static_cast<int>(a);
            } else if (Lower(w[i]) == "echo") {
                channel.echoTo = w[i + 1];
            } else {
                return "unknown channel option " + w[i];
            }
        }
        // A channel must be declared before any deliver or animation line that names it.
        channels_.push_back(channel);
    } else if (what == "deliver") {
        if (w.size() != 3)
            return "deliver CHANNEL TEXT";
        // The first channel with that name takes the data, whatever its mode.
        auto it = std::find_if(channels_.begin(), channels_.end(),
                               [&](const Channel& c) { return c.name == w[1]; });
        if (it == channels_.end())
            return "deliver to an undeclared channel " + w[1];
        std::optional<Bytes> data = Unescape(w[2]);
        if (!data)
            return "bad \\x escape in deliver text";
        // One deliver line makes one pending entry, which OnFdxReceive hands out in pieces of at
        // most kFdxMaxTransfer bytes.
        it->pending.push_back(std::move(*data));
    } else if (what == "testruntime") {
        return testRuntime_.Configure(w);
    } else if (what == "assertion") {
        return testRuntime_.AddAssertion(w);
    } else if (what == "animation") {
        if (w.size() < 3)
            return "animation TO_HOST FROM_HOST [stamp] [end-after N]";
        // The channel the host reads must be declared "r" and the one it writes "w", each on an
        // earlier line.
        auto declared = [&](const std::string& name, const char* mode) {
            return std::any_of(channels_.begin(), channels_.end(),
                               [&](const Channel& c) { return c.name == name && c.mode == mode; });
        };
        if (!declared(w[1], "r") || !declared(w[2], "w"))
            return "animation needs a channel " + w[1] + " r and a channel " + w[2] + " w";
        AnimationScript script;
        script.toHost = w[1];
        script.fromHost = w[2];
        // An option word that is neither "stamp" nor a complete "end-after N" fails the line.
        for (size_t i = 3; i < w.size(); ++i) {
            if (Lower(w[i]) == "stamp") {
                script.stamp = true;
            } else if (Lower(w[i]) == "end-after" && i + 1 < w.size() &&
                       ParseNumber(w[i + 1], &a)) {
                script.endAfter = a;
                ++i;
            } else {
                return "unknown animation option " + w[i];
            }
        }
        // A later animation line replaces the earlier animation.
        animation_.emplace(std::move(script));
    } else if (what == "animation-send") {
        // The header holds at most six characters.
        if (!animation_ || (w.size() != 2 && w.size() != 4) || !ParseNumber(w[1], &a) || a == 0 ||
            a > 999999) {
            return "animation-send SIZE [after MILLISECONDS] (after an animation line)";
        }
        uint32_t after = 0;
        if (w.size() == 4 && (Lower(w[2]) != "after" || !ParseNumber(w[3], &after)))
            return "animation-send SIZE [after MILLISECONDS]";
        animation_->AddMessage({a, after});
    } else if (what == "message") {
        if (w.size() != 3 || !ParseNumber(w[1], &a))
            return "message MODE TEXT";
        // The mode is truncated to 16 bits.
        messageMode_ = static_cast<uint16_t>(a);
        messageLine_ = w[2];
    } else if (what == "eval") {
        // Sets the value that OnEvalResult returns until an eval command changes it.
        if (w.size() != 2 || !ParseNumber(w[1], &evalResult_))
            return "eval VALUE";
    } else if (what == "pc") {
        if (w.size() != 2 || !ParseNumber(w[1], &pc_))
            return "pc ADDRESS";
    } else if (what == "state") {
        if (w.size() != 2 || (w[1] != "running" && w[1] != "stopped"))
            return "state running|stopped";
        // Only these exact lowercase words are accepted.
        running_ = w[1] == "running";
    } else {
        return "unknown line " + w[0];
    }
    return {};
}

}  // namespace vantrel_sim
