/*
 * Parses the test runtime's configuration and assertion commands into state that drives the
 * simulated target's reports. Configure picks FDX or hooks mode from key=value words and fills the
 * fields that mode needs. AddAssertion appends to the assertion list that both modes share.
 * FdxMessages turns the whole list into channel messages at once, while NextAssertion hands out
 * one assertion per stop, cycling until Restart rewinds it.
 */
#include "tools/vantrel-sim/test_runtime.h"

#include <charconv>
#include <map>

namespace vantrel_sim {

namespace {

// Succeeds only when from_chars consumes the whole text, so "4x" or a leading blank fails instead
// of being partly read.
template <typename Number>
bool ParseDecimal(const std::string& text, Number* value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// key=value words after the first two.
bool KeyValues(const std::vector<std::string>& words, std::map<std::string, std::string>* values) {
    // Words 0 and 1 are the command and its subcommand. A word without '=' or with an empty key
    // fails the whole line, a repeated key keeps its last value, and an empty value is kept.
    for (size_t i = 2; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        (*values)[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    return true;
}

// Writes the low width bytes of value, most significant first: 258 at width 2 gives 0x01 0x02, and
// -1 at width 2 gives 0xFF 0xFF.
void PutBigEndian(Bytes& bytes, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

}  // namespace

std::string TestRuntime::Configure(const std::vector<std::string>& words) {
    std::map<std::string, std::string> values;
    if (words.size() < 2 || !KeyValues(words, &values))
        return "testruntime fdx|hooks KEY=VALUE...";
    if (words[1] == "fdx") {
        if (!values.count("channel") || !values.count("after") ||
            !ParseDecimal(values["width"], &width_) || width_ < 1 || width_ > 8) {
            return "testruntime fdx channel=NAME width=1..8 after=SYMBOL [pieces=N]";
        }
        if (values.count("pieces") && (!ParseDecimal(values["pieces"], &pieces_) || pieces_ < 1))
            return "testruntime fdx: pieces must be a number of at least 1";
        mode_ = Mode::Fdx;
        channel_ = values["channel"];
        after_ = values["after"];
        return "";
    }
    if (words[1] == "hooks") {
        const std::string counters = values["counters"];
        // The counters value splits at its first two commas, and everything after the second,
        // commas included, becomes the third name, so "a,b,c" gives {a, b, c}. Without a second
        // comma the usage text is returned.
        const size_t first = counters.find(',');
        const size_t second = first == std::string::npos ? first : counters.find(',', first + 1);
        if (!values.count("dump") || second == std::string::npos)
            return "testruntime hooks dump=SYMBOL counters=E,LN,NR [returnsteps=N]";
        if (values.count("returnsteps") &&
            (!ParseDecimal(values["returnsteps"], &returnSteps_) || returnSteps_ < 1)) {
            return "testruntime hooks: returnsteps must be a number of at least 1";
        }
        mode_ = Mode::Hooks;
        dump_ = values["dump"];
        counters_ = {counters.substr(0, first), counters.substr(first + 1, second - first - 1),
                     counters.substr(second + 1)};
        return "";
    }
    return "testruntime fdx|hooks KEY=VALUE...";
}

std::string TestRuntime::AddAssertion(const std::vector<std::string>& words) {
    Assertion assertion;
    if (words.size() != 4 || !ParseDecimal(words[1], &assertion.number) ||
        !ParseDecimal(words[2], &assertion.line) ||
        !ParseDecimal(words[3], &assertion.expression)) {
        return "assertion NR LN E";
    }
    assertions_.push_back(assertion);
    return "";
}

std::vector<Bytes> TestRuntime::FdxMessages() const {
    std::vector<Bytes> messages;
    messages.push_back({static_cast<uint8_t>(width_)});
    auto record = [&](int64_t v1, int64_t v2, int64_t v3) {
        Bytes bytes;
        PutBigEndian(bytes, v1, width_);
        PutBigEndian(bytes, v2, width_);
        PutBigEndian(bytes, v3, width_);
        // A runtime that writes a record in several calls leaves it in several messages.
        const size_t piece = (bytes.size() + static_cast<size_t>(pieces_) - 1) / pieces_;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t end = std::min(bytes.size(), at + piece);
            messages.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                                  bytes.begin() + static_cast<ptrdiff_t>(end));
        }
    };
    // The values in the order of the record: the expression's value, the line, the number.
    for (const Assertion& assertion : assertions_)
        record(assertion.expression, assertion.line, assertion.number);
    // The end record of three -1 values is written even when no assertion was added.
    record(-1, -1, -1);
    return messages;
}

// Returns null for an empty list. The pointer aims into the vector and stays valid only until
// AddAssertion grows it.
const Assertion* TestRuntime::NextAssertion() {
    if (assertions_.empty())
        return nullptr;
    const Assertion* next = &assertions_[nextAssertion_];
    nextAssertion_ = (nextAssertion_ + 1) % assertions_.size();
    return next;
}

}  // namespace vantrel_sim
