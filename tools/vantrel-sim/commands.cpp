// The debugger's command language as far as the simulated target understands it: the
// command lines that ExecuteCommand carries, one handler per command word.

#include <cstdio>

#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/text.h"

namespace vantrel_sim {
namespace {

// Builds an answer that carries only a status byte and no data.
Reply Status(uint8_t status) {
    return Reply{status, {}};
}

}  // namespace

// Splits the command into words and hands them, with the raw text, to the handler whose verb
// equals the first word in lower case. The match is on the whole word, so "break.setx" finds no
// handler and answers kStatusCommandFailed, as an empty line does.
Reply Target::Execute(const std::string& command) {
    struct Route {
        const char* verb;
        CommandHandler run;
    };
    // The verbs are tried in order. "break" and "break.set" are separate entries because the
    // comparison is equality, not prefix.
    static constexpr Route kCommands[] = {
        {"do", &Target::RunDo},
        {"symbol.case", &Target::RunSymbolCase},
        {"d.list", &Target::RunList},
        {"y.foreach", &Target::RunForEach},
        {"break.set", &Target::RunBreakSet},
        {"break.delete", &Target::RunBreakDelete},
        {"go", &Target::RunGo},
        {"break", &Target::RunBreak},
        {"go.return", &Target::RunGoReturn},
        {"print", &Target::RunPrint},
        {"eval", &Target::RunEval},
    };
    Log("Execute " + command);
    // SplitWords returns nothing only when a quote is left open, which is a syntax error rather
    // than an unknown command.
    std::optional<std::vector<Word>> words = SplitWords(command);
    if (!words) {
        Log("syntax error: a quote is not closed");
        return Status(kStatusSyntaxError);
    }
    if (words->empty())
        return Status(kStatusCommandFailed);
    const std::string verb = Lower(words->front().text);
    for (const Route& route : kCommands) {
        if (verb == route.verb)
            return (this->*route.run)(*words, command);
    }
    return Status(kStatusCommandFailed);
}

// Accepts a word as a symbol name unless it has "::" outside backquotes or came in double quotes.
// Each refusal is logged before the caller answers kStatusSyntaxError.
bool Target::IsSymbolOperand(const Word& word) {
    // The language reads "::" as an operator unless the name stands in backquotes, and a
    // text in double quotes is a string, not a symbol.
    if (word.bareScope) {
        Log("syntax error: " + word.text + " needs backquotes");
        return false;
    }
    if (word.string) {
        Log("syntax error: \"" + word.text + "\" is a string, not a symbol");
        return false;
    }
    return true;
}

// Shared by break.set, break.delete and y.foreach. A bad operand gives kStatusSyntaxError, a name
// the symbol table lacks gives kStatusUnknownSymbol, and only a resolved address reaches
// SetBreakpoint.
Reply Target::BreakAtSymbol(const Word& symbol, bool set) {
    if (!IsSymbolOperand(symbol))
        return Status(kStatusSyntaxError);
    uint32_t address = 0;
    if (!SymbolAddress(symbol.text, &address))
        return Status(kStatusUnknownSymbol);
    return SetBreakpoint(address, set);
}

Reply Target::RunDo(const std::vector<Word>& w, const std::string&) {
    if (w.size() < 2)
        return Status(kStatusCommandFailed);
    std::string script = Lower(w[1].text);
    // Only the file name counts: "Dir/Init.CMM" and "dir\init.cmm" both become "init.cmm", which
    // matches the lowercased names that the program file's script lines store.
    size_t slash = script.find_last_of("/\\");
    if (slash != std::string::npos)
        script = script.substr(slash + 1);
    // The first script with that name decides, and an unknown name fails the command.
    for (const auto& known : scripts_) {
        if (known.name != script)
            continue;
        if (known.fails)
            return Status(kStatusCommandFailed);
        // A script of 0 ms is finished at once, so the script state reads as not running. Any
        // other script runs until nowMs_ reaches scriptEndsMs_.
        scriptRunning_ = known.durationMs > 0;
        scriptEndsMs_ = nowMs_ + known.durationMs;
        // Running a script leaves the target stopped and downloaded, and restarts the test
        // runtime.
        running_ = false;
        downloaded_ = true;
        testRuntime_.Restart();
        return Status(kStatusOk);
    }
    return Status(kStatusCommandFailed);
}

Reply Target::RunSymbolCase(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 2)
        return Status(kStatusCommandFailed);
    // Any operand other than "on", in any case, turns case-sensitive symbols off.
    symbolCase_ = Lower(w[1].text) == "on";
    return Status(kStatusOk);
}

Reply Target::RunList(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 2)
        return Status(kStatusCommandFailed);
    if (!IsSymbolOperand(w[1]))
        return Status(kStatusSyntaxError);
    // d.list only checks that the symbol exists; it lists nothing.
    return Status(FindSymbol(w[1].text) != nullptr ? kStatusOk : kStatusUnknownSymbol);
}

Reply Target::RunForEach(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 3)
        return Status(kStatusCommandFailed);
    // Only "y.foreach break.set NAME" and "y.foreach break.delete NAME" are understood.
    std::string action = Lower(w[1].text);
    if (action != "break.set" && action != "break.delete")
        return Status(kStatusCommandFailed);
    return BreakAtSymbol(w[2], action == "break.set");
}

Reply Target::RunBreakSet(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 2)
        return Status(kStatusCommandFailed);
    return BreakAtSymbol(w[1], true);
}

Reply Target::RunBreakDelete(const std::vector<Word>& w, const std::string&) {
    // Without an operand every program breakpoint goes.
    if (w.size() == 1) {
        // Empties the same set that OnBreakpointFlags reports from.
        breakpoints_.clear();
        return Status(kStatusOk);
    }
    if (w.size() != 2)
        return Status(kStatusCommandFailed);
    return BreakAtSymbol(w[1], false);
}

Reply Target::RunGo(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 1)
        return Status(kStatusCommandFailed);
    StartRunning();
    return Status(kStatusOk);
}

Reply Target::RunBreak(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 1)
        return Status(kStatusCommandFailed);
    // A stopped target is left as it is and still answers kStatusOk.
    if (running_)
        Stop(pc_, kStopByBreak);
    return Status(kStatusOk);
}

Reply Target::RunGoReturn(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 1)
        return Status(kStatusCommandFailed);
    // Arms a stop with reason kStopAfterReturn at stopAtMs_, one step (stepMs_) from now, and at
    // stopAtPc_, four bytes past pc_. TestRuntimeReturns is called only after this stop is set up.
    running_ = true;
    stopAtMs_ = nowMs_ + stepMs_;
    stopAtPc_ = pc_ + 4;
    stopReason_ = kStopAfterReturn;
    TestRuntimeReturns();
    return Status(kStatusOk);
}

Reply Target::RunPrint(const std::vector<Word>&, const std::string& command) {
    // The text is the raw command from offset 6, past "print" and one separator, so quotes and
    // spacing in it are kept as typed. A command of six characters or fewer prints an empty line.
    std::string text = command.size() > 5 ? command.substr(6) : std::string();
    // The line is also kept as the message line with mode 0, which OnMessageLine returns later.
    messageLine_ = text;
    messageMode_ = 0;
    // The notification carries a zero u32, the text and a terminating zero byte.
    Bytes arguments;
    Put32(arguments, 0);
    arguments.insert(arguments.end(), text.begin(), text.end());
    arguments.push_back(0);
    Notify(kNotifyMessage, arguments);
    return Status(kStatusOk);
}

Reply Target::RunEval(const std::vector<Word>& w, const std::string&) {
    if (w.size() != 2)
        return Status(kStatusCommandFailed);
    // The operand is an expression of the program's language, where "::" is the scope
    // operator ("var.value(RTC_VTL_assertions::e)"); only a string cannot be evaluated.
    if (w[1].string) {
        Log("syntax error: \"" + w[1].text + "\" is a string, not an expression");
        return Status(kStatusSyntaxError);
    }
    const std::string& expression = w[1].text;
    uint32_t address = 0, length = 0;
    char name[256] = {};
    // Four forms are tried in order. sizeof(NAME) gives the symbol's size, var.value(NAME) goes to
    // EvalVariable, sum(ADDRESS,LENGTH) adds bytes, and anything else must be a symbol name whose
    // address becomes the result. Each scan reads at most 255 characters up to the first ')'.
    if (std::sscanf(expression.c_str(), "sizeof(%255[^)])", name) == 1) {
        const Symbol* symbol = FindSymbol(name);
        if (symbol == nullptr)
            return Status(kStatusUnknownSymbol);
        evalResult_ = symbol->size;
        return Status(kStatusOk);
    }
    if (std::sscanf(expression.c_str(), "var.value(%255[^)])", name) == 1)
        return EvalVariable(name);
    size_t comma = expression.find(',');
    // For "sum(16,4)" the comma is at index 6. The address text is substr(4, 2) = "16" and the
    // length text is substr(7, 1) = "4", which drops the closing parenthesis.
    if (expression.rfind("sum(", 0) == 0 && comma != std::string::npos &&
        expression.back() == ')' && ParseNumber(expression.substr(4, comma - 4), &address) &&
        ParseNumber(expression.substr(comma + 1, expression.size() - comma - 2), &length)) {
        // The length is the client's: only memory the target has is summed.
        const uint8_t* memory = MemoryAt(address, length);
        if (memory == nullptr)
            return Status(kStatusNoMemory);
        // uint32_t additions wrap, so the sum is taken modulo 2^32. Bytes 1, 2, 3 and 4 give 10.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum += memory[i];
        evalResult_ = sum;
        return Status(kStatusOk);
    }
    // A name that is no symbol fails the command rather than reporting an unknown symbol.
    if (!SymbolAddress(expression, &address))
        return Status(kStatusCommandFailed);
    evalResult_ = address;
    return Status(kStatusOk);
}

}  // namespace vantrel_sim
