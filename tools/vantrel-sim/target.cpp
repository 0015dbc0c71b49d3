#include "tools/vantrel-sim/target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace vantrel_sim {
namespace {

constexpr uint8_t kCodePing = 0x00;
constexpr uint8_t kCodeAttach = 0x01;
constexpr uint8_t kCodeExecute = 0x02;
constexpr uint8_t kCodeScriptState = 0x03;
constexpr uint8_t kCodeTargetState = 0x10;
constexpr uint8_t kCodeRegisterNotification = 0x12;
constexpr uint8_t kCodeEvalResult = 0x14;
constexpr uint8_t kCodeProgramCounter = 0x22;
constexpr uint8_t kCodeWriteMemory = 0x31;
constexpr uint8_t kCodeWriteMemoryBlock = 0x32;
constexpr uint8_t kCodeBreakpointFlags = 0x40;
constexpr uint8_t kCodeSetBreakpoint = 0x41;
constexpr uint8_t kCodeClearBreakpoint = 0x42;
constexpr uint8_t kCodeGo = 0x51;
constexpr uint8_t kCodeBreak = 0x52;
constexpr uint8_t kCodePostDownload = 0x53;
constexpr uint8_t kCodeLookupSymbol = 0x62;
constexpr uint8_t kCodeFdxOpen = 0xA1;
constexpr uint8_t kCodeFdxReceive = 0xA2;
constexpr uint8_t kCodeFdxSend = 0xA5;
constexpr uint8_t kCodeFdxClose = 0xA6;

constexpr uint8_t kStateStopped = 2;
constexpr uint8_t kStateRunning = 3;
constexpr uint32_t kStopAtBreakpoint = 1;
constexpr uint32_t kStopByBreak = 2;
constexpr uint32_t kStopAfterReturn = 3;
constexpr size_t kMaxBreakpointFlags = 1024;
constexpr size_t kMaxWrite = 2048;
constexpr int kNotificationMessageKind = 1;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits a line into words; double quotes group blanks and are removed.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || parsed > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseOptional(const std::string& text, uint32_t* value) {
    if (text == "-") {
        *value = kMissing;
        return true;
    }
    return ParseNumber(text, value);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// Escapes \n, \t, \\ and \xHH in data lines of the program file; nothing for a \x without
// two hexadecimal digits.
std::optional<Bytes> Unescape(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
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
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return std::nullopt;
            }
            out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(static_cast<uint8_t>(next));
        }
    }
    return out;
}

// A text parameter ends at its zero, which must lie inside the message.
bool TextAt(const Bytes& request, size_t at, std::string* text, size_t* end) {
    if (at > request.size())
        return false;
    const void* zero = std::memchr(request.data() + at, 0, request.size() - at);
    if (zero == nullptr)
        return false;
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (request.data() + at));
    text->assign(reinterpret_cast<const char*>(request.data() + at), length);
    *end = at + length + 1;
    return true;
}

Reply Status(uint8_t status) {
    return Reply{status, {}};
}

}  // namespace

std::string Target::LoadProgram(const std::string& path) {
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
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string error = ParseLine(line);
        if (!error.empty())
            return "line " + std::to_string(number) + ": " + error;
    }
    // Every symbol with an address and a size is memory the host may write.
    for (const auto& symbol : symbols_) {
        if (symbol.address != kMissing && symbol.size != kMissing && symbol.size > 0 &&
            symbol.size <= 16 * 1024 * 1024 && MemoryAt(symbol.address, symbol.size) == nullptr) {
            memory_.push_back({symbol.address, Bytes(symbol.size, 0)});
        }
    }
    return {};
}

std::string Target::ParseLine(const std::string& line) {
    std::string content = line.substr(0, line.find('#'));
    std::vector<std::string> w = Words(content);
    if (w.empty())
        return {};
    const std::string what = Lower(w[0]);
    uint32_t a = 0, b = 0;
    if (what == "symbol") {
        if (w.size() != 5)
            return "symbol NAME ADDRESS SIZE THIRD";
        Symbol symbol{w[1]};
        if (!ParseOptional(w[2], &symbol.address) || !ParseOptional(w[3], &symbol.size) ||
            !ParseOptional(w[4], &symbol.third)) {
            return "bad number in symbol " + w[1];
        }
        symbols_.push_back(symbol);
    } else if (what == "memory") {
        if (w.size() != 3 || !ParseNumber(w[1], &a) || !ParseNumber(w[2], &b) ||
            b > 64 * 1024 * 1024) {
            return "memory ADDRESS SIZE";
        }
        memory_.push_back({a, Bytes(b, 0)});
    } else if (what == "path") {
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
        for (size_t i = 3; i + 1 < w.size(); i += 2) {
            if (Lower(w[i]) == "busy" && ParseNumber(w[i + 1], &a)) {
                channel.busyAnswers = static_cast<int>(a);
            } else if (Lower(w[i]) == "echo") {
                channel.echoTo = w[i + 1];
            } else {
                return "unknown channel option " + w[i];
            }
        }
        channels_.push_back(channel);
    } else if (what == "deliver") {
        if (w.size() != 3)
            return "deliver CHANNEL TEXT";
        auto it = std::find_if(channels_.begin(), channels_.end(),
                               [&](const Channel& c) { return c.name == w[1]; });
        if (it == channels_.end())
            return "deliver to an undeclared channel " + w[1];
        std::optional<Bytes> data = Unescape(w[2]);
        if (!data)
            return "bad \\x escape in deliver text";
        it->pending.push_back(std::move(*data));
    } else if (what == "message") {
        if (w.size() != 3 || !ParseNumber(w[1], &a))
            return "message MODE TEXT";
        messageMode_ = static_cast<uint16_t>(a);
        messageLine_ = w[2];
    } else if (what == "eval") {
        if (w.size() != 2 || !ParseNumber(w[1], &evalResult_))
            return "eval VALUE";
    } else if (what == "pc") {
        if (w.size() != 2 || !ParseNumber(w[1], &pc_))
            return "pc ADDRESS";
    } else if (what == "state") {
        if (w.size() != 2 || (w[1] != "running" && w[1] != "stopped"))
            return "state running|stopped";
        running_ = w[1] == "running";
    } else {
        return "unknown line " + w[0];
    }
    return {};
}

const Symbol* Target::FindSymbol(const std::string& name) const {
    for (const auto& symbol : symbols_) {
        bool same = symbolCase_ ? symbol.name == name : Lower(symbol.name) == Lower(name);
        if (same)
            return &symbol;
    }
    return nullptr;
}

uint8_t* Target::MemoryAt(uint32_t address, size_t length) {
    for (auto& region : memory_) {
        uint64_t start = region.address, end = start + region.bytes.size();
        if (address >= start && uint64_t{address} + length <= end) {
            return region.bytes.data() + (address - start);
        }
    }
    return nullptr;
}

uint8_t Target::ReadByte(uint32_t address) const {
    for (const auto& region : memory_) {
        if (address >= region.address && address - region.address < region.bytes.size()) {
            return region.bytes[address - region.address];
        }
    }
    return 0;
}

bool Target::IsCode(uint32_t address) const {
    for (const auto& symbol : symbols_) {
        if (symbol.address == kMissing)
            continue;
        uint32_t size = symbol.size == kMissing || symbol.size == 0 ? 1 : symbol.size;
        if (address >= symbol.address && address - symbol.address < size)
            return true;
    }
    return false;
}

Channel* Target::ChannelByHandle(uint32_t handle) {
    for (auto& channel : channels_) {
        if (handle != 0 && channel.handle == handle)
            return &channel;
    }
    return nullptr;
}

const Channel* Target::FindChannel(const std::string& name) const {
    for (const auto& channel : channels_) {
        if (channel.name == name)
            return &channel;
    }
    return nullptr;
}

void Target::ResetClient() {
    mask_ = 0;
    messageNotifications_ = false;
}

void Target::Log(const std::string& line) {
    log_.push_back(line);
}

std::vector<std::string> Target::TakeLog() {
    return std::exchange(log_, {});
}

std::vector<Notice> Target::TakeNotices() {
    return std::exchange(notices_, {});
}

bool Target::Wants(uint8_t kind) const {
    if (kind == kNotificationMessageKind)
        return messageNotifications_ || (mask_ & 2) != 0;
    return kind < 8 && (mask_ & (1u << kind)) != 0;
}

void Target::Notify(uint8_t kind, Bytes arguments) {
    if (Wants(kind))
        notices_.push_back({kind, std::move(arguments)});
}

void Target::Stop(uint32_t pc, uint32_t reason) {
    running_ = false;
    stopAtMs_ = 0;
    pc_ = pc;
    Log("Stopped " + Hex(pc));
    Bytes arguments;
    Put32(arguments, reason);
    Put32(arguments, pc);
    Put32(arguments, 0);
    Put32(arguments, 0);
    Notify(0, arguments);
}

void Target::StartRunning(uint64_t nowMs) {
    running_ = true;
    stopAtMs_ = 0;
    // The program passes the code of its path in order; it stops at the first breakpoint.
    for (size_t step = 0; step < path_.size(); ++step) {
        size_t position = (pathPosition_ + step) % path_.size();
        const Symbol* symbol = FindSymbol(path_[position]);
        if (symbol == nullptr || symbol->address == kMissing)
            continue;
        if (breakpoints_.count(symbol->address) != 0) {
            stopAtMs_ = nowMs + stepMs_ * (step + 1);
            stopAtPc_ = symbol->address;
            stopReason_ = kStopAtBreakpoint;
            pathPosition_ = position + 1;
            return;
        }
    }
}

void Target::Advance(uint64_t nowMs) {
    if (scriptRunning_ && nowMs >= scriptEndsMs_) {
        scriptRunning_ = false;
        Log("ScriptEnded");
    }
    if (running_ && stopAtMs_ != 0 && nowMs >= stopAtMs_)
        Stop(stopAtPc_, stopReason_);
}

std::optional<uint64_t> Target::NextEventMs() const {
    std::optional<uint64_t> next;
    if (scriptRunning_)
        next = scriptEndsMs_;
    if (running_ && stopAtMs_ != 0)
        next = next ? std::min(*next, stopAtMs_) : stopAtMs_;
    return next;
}

Reply Target::SetBreakpoint(uint32_t address, bool set) {
    if (!IsCode(address))
        return Status(kStatusNoCodeAtAddress);
    if (set) {
        breakpoints_[address] = 1;
    } else {
        breakpoints_.erase(address);
    }
    return Status(kStatusOk);
}

Reply Target::Execute(const std::string& command, uint64_t nowMs) {
    Log("Execute " + command);
    std::vector<std::string> w = Words(command);
    if (w.empty())
        return Status(kStatusCommandFailed);
    const std::string verb = Lower(w[0]);
    auto symbolAddress = [&](const std::string& name, uint32_t* address) {
        const Symbol* symbol = FindSymbol(name);
        if (symbol != nullptr && symbol->address != kMissing) {
            *address = symbol->address;
            return true;
        }
        return ParseNumber(name, address);
    };
    uint32_t address = 0;

    if (verb == "do" && w.size() >= 2) {
        std::string script = Lower(w[1]);
        size_t slash = script.find_last_of("/\\");
        if (slash != std::string::npos)
            script = script.substr(slash + 1);
        for (const auto& known : scripts_) {
            if (known.name != script)
                continue;
            if (known.fails)
                return Status(kStatusCommandFailed);
            scriptRunning_ = known.durationMs > 0;
            scriptEndsMs_ = nowMs + known.durationMs;
            running_ = false;
            downloaded_ = true;
            return Status(kStatusOk);
        }
        return Status(kStatusCommandFailed);
    }
    if (verb == "symbol.case" && w.size() == 2) {
        symbolCase_ = Lower(w[1]) == "on";
        return Status(kStatusOk);
    }
    if (verb == "d.list" && w.size() == 2) {
        return Status(FindSymbol(w[1]) != nullptr ? kStatusOk : kStatusUnknownSymbol);
    }
    if (verb == "y.foreach" && w.size() == 3) {
        std::string action = Lower(w[1]);
        if (action != "break.set" && action != "break.delete")
            return Status(kStatusCommandFailed);
        if (!symbolAddress(w[2], &address))
            return Status(kStatusUnknownSymbol);
        return SetBreakpoint(address, action == "break.set");
    }
    if ((verb == "break.set" || verb == "break.delete") && w.size() == 2) {
        if (!symbolAddress(w[1], &address))
            return Status(kStatusUnknownSymbol);
        return SetBreakpoint(address, verb == "break.set");
    }
    if (verb == "go" && w.size() == 1) {
        StartRunning(nowMs);
        return Status(kStatusOk);
    }
    if (verb == "break" && w.size() == 1) {
        if (running_)
            Stop(pc_, kStopByBreak);
        return Status(kStatusOk);
    }
    if (verb == "go.return" && w.size() == 1) {
        running_ = true;
        stopAtMs_ = nowMs + stepMs_;
        stopAtPc_ = pc_ + 4;
        stopReason_ = kStopAfterReturn;
        return Status(kStatusOk);
    }
    if (verb == "print") {
        std::string text = command.size() > 5 ? command.substr(6) : std::string();
        messageLine_ = text;
        messageMode_ = 0;
        Bytes arguments;
        Put32(arguments, 0);
        arguments.insert(arguments.end(), text.begin(), text.end());
        arguments.push_back(0);
        Notify(kNotificationMessageKind, arguments);
        return Status(kStatusOk);
    }
    if (verb == "eval" && w.size() == 2) {
        const std::string& expression = w[1];
        uint32_t value = 0, length = 0;
        char name[256] = {};
        if (std::sscanf(expression.c_str(), "sizeof(%255[^)])", name) == 1) {
            const Symbol* symbol = FindSymbol(name);
            if (symbol == nullptr)
                return Status(kStatusUnknownSymbol);
            evalResult_ = symbol->size;
            return Status(kStatusOk);
        }
        size_t comma = expression.find(',');
        if (expression.rfind("sum(", 0) == 0 && comma != std::string::npos &&
            expression.back() == ')' && ParseNumber(expression.substr(4, comma - 4), &address) &&
            ParseNumber(expression.substr(comma + 1, expression.size() - comma - 2), &length)) {
            // The length is the client's: only memory the target has is summed.
            const uint8_t* memory = MemoryAt(address, length);
            if (memory == nullptr)
                return Status(kStatusNoMemory);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < length; ++i)
                sum += memory[i];
            evalResult_ = sum;
            return Status(kStatusOk);
        }
        if (!symbolAddress(expression, &value))
            return Status(kStatusCommandFailed);
        evalResult_ = value;
        return Status(kStatusOk);
    }
    return Status(kStatusCommandFailed);
}

Reply Target::Handle(const Bytes& request, uint64_t nowMs) {
    Advance(nowMs);
    if (request.size() < kParametersAt)
        return Status(kStatusBadRequest);
    const uint8_t count = request[kCountAt];
    const uint8_t group = request[kGroupAt];
    const uint8_t code = request[kCodeAt];
    const uint8_t* p = request.data() + kParametersAt;
    const size_t parameters = request.size() - kParametersAt;
    // The count covers the bytes from the code on; the fixed parameters must be there.
    auto fixed = [&](uint8_t expectedCount, size_t bytes) {
        return count == expectedCount && parameters >= bytes;
    };
    Reply reply;

    if (group == kGroupSystem && code == kCodePing && fixed(2, 0)) {
        Log("Ping");
        return reply;
    }
    if (group == kGroupClient && code == kCodeAttach && fixed(2, 0)) {
        Log("AttachClient");
        return reply;
    }
    if (group == kGroupCommand && code == kCodeExecute) {
        std::string text;
        size_t end = 0;
        if (count != 0) {
            if (!TextAt(request, kParametersAt, &text, &end) || count != text.size() + 3) {
                return Status(kStatusBadRequest);
            }
        } else {
            if (parameters < 2 || !TextAt(request, kParametersAt + 2, &text, &end) ||
                Le16(p) != text.size() + 5) {
                return Status(kStatusBadRequest);
            }
        }
        return Execute(text, nowMs);
    }
    if (group == kGroupCommand && code == kCodeScriptState && fixed(2, 0)) {
        reply.data.push_back(scriptRunning_ ? 1 : 0);
        return reply;
    }
    if (group == kGroupMessageLine && code == 0x00 && fixed(2, 0)) {
        Put16(reply.data, messageMode_);
        Put16(reply.data, 0);
        reply.data.insert(reply.data.end(), messageLine_.begin(), messageLine_.end());
        reply.data.push_back(0);
        return reply;
    }
    if (group == kGroupMessageNotification && code == 0x00 && fixed(4, 2)) {
        messageNotifications_ = true;
        Log("RegisterMessageNotification " + std::to_string(Le16(p)));
        return reply;
    }
    if (group != kGroupTarget)
        return Status(kStatusUnknownRequest);

    switch (code) {
        case kCodeTargetState:
            if (!fixed(2, 0))
                break;
            reply.data.push_back(running_ ? kStateRunning : kStateStopped);
            return reply;
        case kCodeGo:
            if (!fixed(2, 0))
                break;
            Log("Go");
            StartRunning(nowMs);
            return reply;
        case kCodeBreak:
            if (!fixed(2, 0))
                break;
            Log("Break");
            if (running_)
                Stop(pc_, kStopByBreak);
            return reply;
        case kCodePostDownload:
            if (!fixed(4, 2))
                break;
            Log("PostDownload " + std::to_string(Le16(p)));
            return reply;
        case kCodeEvalResult:
            if (!fixed(2, 0))
                break;
            Put32(reply.data, evalResult_);
            return reply;
        case kCodeProgramCounter:
            if (!fixed(2, 0))
                break;
            Put32(reply.data, pc_);
            return reply;
        case kCodeRegisterNotification:
            if (!fixed(4, 2))
                break;
            mask_ = p[0];
            Log("RegisterNotification mask " + std::to_string(p[0]));
            return reply;
        case kCodeLookupSymbol: {
            std::string name;
            size_t end = 0;
            if (!TextAt(request, kParametersAt, &name, &end) || count != name.size() + 3)
                break;
            Log("LookupSymbol " + name);
            const Symbol* symbol = FindSymbol(name);
            if (symbol == nullptr)
                return Status(kStatusUnknownSymbol);
            Put32(reply.data, symbol->address);
            Put32(reply.data, symbol->size);
            Put32(reply.data, symbol->third);
            return reply;
        }
        case kCodeBreakpointFlags: {
            if (!fixed(10, 8))
                break;
            uint32_t address = Le32(p);
            uint16_t addresses = Le16(p + 6);
            if (addresses == 0 || addresses > kMaxBreakpointFlags)
                break;
            Log("BreakpointFlags " + Hex(address) + " " + std::to_string(addresses));
            for (uint32_t i = 0; i < addresses; ++i) {
                auto it = breakpoints_.find(address + i);
                Put16(reply.data, it != breakpoints_.end() ? 1 : 0);
            }
            return reply;
        }
        case kCodeSetBreakpoint:
        case kCodeClearBreakpoint: {
            if (!fixed(10, 8))
                break;
            uint32_t address = Le32(p);
            bool set = code == kCodeSetBreakpoint;
            Log(std::string(set ? "SetBreakpoint " : "ClearBreakpoint ") + Hex(address) +
                " flags " + std::to_string(p[5]));
            return SetBreakpoint(address, set);
        }
        case kCodeWriteMemory:
        case kCodeWriteMemoryBlock: {
            const char* name = code == kCodeWriteMemory ? "WriteMemory " : "WriteMemoryBlock ";
            if (code == kCodeWriteMemoryBlock && count == 2 && parameters <= 1) {
                Log("WriteMemoryBlock end");
                return reply;
            }
            if (!fixed(10, 8))
                break;
            uint32_t address = Le32(p);
            size_t length = Le16(p + 6);
            if (length > kMaxWrite || parameters < 8 + length)
                break;
            Log(name + Hex(address) + " " + std::to_string(length));
            uint8_t* memory = MemoryAt(address, length);
            if (memory == nullptr)
                return Status(kStatusNoMemory);
            std::memcpy(memory, p + 8, length);
            return reply;
        }
        case kCodeFdxOpen: {
            std::string name, mode;
            size_t end = 0;
            if (!TextAt(request, kParametersAt, &name, &end) ||
                !TextAt(request, end, &mode, &end) || count != name.size() + mode.size() + 4) {
                break;
            }
            Log("FdxOpen " + name + " " + mode);
            for (auto& channel : channels_) {
                if (channel.name == name && channel.mode == mode) {
                    channel.handle = nextHandle_++;
                    Put32(reply.data, channel.handle);
                    return reply;
                }
            }
            return Status(kStatusNoChannel);
        }
        case kCodeFdxClose: {
            if (!fixed(6, 4))
                break;
            Channel* channel = ChannelByHandle(Le32(p));
            if (channel == nullptr)
                return Status(kStatusNoChannel);
            Log("FdxClose " + channel->name);
            channel->handle = 0;
            return reply;
        }
        case kCodeFdxReceive: {
            if (!fixed(6, 6) || p[4] < 1 || p[4] > 16)
                break;
            Channel* channel = ChannelByHandle(Le32(p));
            if (channel == nullptr || channel->mode != "r")
                return Status(kStatusNoChannel);
            if (channel->pending.empty())
                return reply;
            Bytes& next = channel->pending.front();
            size_t take = std::min(next.size(), kFdxMaxTransfer);
            reply.data.assign(next.begin(), next.begin() + static_cast<long>(take));
            next.erase(next.begin(), next.begin() + static_cast<long>(take));
            if (next.empty())
                channel->pending.pop_front();
            Log("FdxReceive " + channel->name + " " + std::to_string(take));
            return reply;
        }
        case kCodeFdxSend: {
            // The long form: the count byte is 0 and a 16-bit count follows the width.
            if (count != 0 || parameters < 8)
                break;
            uint8_t width = p[4];
            size_t length = static_cast<size_t>(Le16(p + 6));
            if (width < 1 || width > 16 || length < 11 || length - 10 > kFdxMaxTransfer ||
                parameters < 8 + (length - 10)) {
                break;
            }
            size_t bytes = length - 10;
            Channel* channel = ChannelByHandle(Le32(p));
            if (channel == nullptr || channel->mode != "w")
                return Status(kStatusNoChannel);
            if (channel->busyAnswers > 0) {
                --channel->busyAnswers;
                Log("FdxSend " + channel->name + " busy");
                return Status(kStatusFdxBusy);
            }
            Bytes data(p + 8, p + 8 + bytes);
            channel->bytesWritten += bytes;
            Log("FdxSend " + channel->name + " " + std::to_string(bytes));
            if (!channel->echoTo.empty()) {
                for (auto& other : channels_) {
                    if (other.name == channel->echoTo)
                        other.pending.push_back(data);
                }
            }
            return reply;
        }
        default:
            return Status(kStatusUnknownRequest);
    }
    return Status(kStatusBadRequest);
}

}  // namespace vantrel_sim
