/*
 * Turns facts already gathered about the settings file, ports, debugger link and each installation
 * into check lines marked OK, WARN or FAIL, with advice appended after "; " on the last two.
 * CheckSetup drives it: settings lines come first, then a line per port and one for the debugger
 * only when the settings loaded, then each installation's lines. Apart from DllMachineOf, which
 * reads the header bytes it is handed, the functions do no I/O and only read their facts.
 * FormatCheckLine gives each line a padded status word, and CheckSetupExitCode gives 1 when any
 * line failed.
 */
#include "driver/check/setup_check.h"

#include <algorithm>

namespace rhvtl {

namespace {

// Quoted so the advice names the dialog in quotes, e.g. correct it in "Integration Parameters".
constexpr const char* kParameters = "\"Integration Parameters\"";
// Compared with helpersRegistered in CheckInstallation, whose messages spell the count out as 19,
// so the two must change together.
constexpr uint32_t kHelperCount = 19;

CheckLine Ok(std::string text) {
    return {CheckStatus::Ok, std::move(text)};
}
// Joins text and advice with "; ": Warn("x", "y") gives "x; y". Fail builds its text the same way.
CheckLine Warn(std::string text, std::string_view fix) {
    return {CheckStatus::Warn, std::move(text) + "; " + std::string(fix)};
}
CheckLine Fail(std::string text, std::string_view fix) {
    return {CheckStatus::Fail, std::move(text) + "; " + std::string(fix)};
}

// Puts ", " only between items: {"a", "b"} gives "a, b" and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// Rhapsody's runs of the administrator step grant the user these files; a user who never
// accepted its prompt, or an administrator who locked them again, finds them refused.
constexpr const char* kGrantFix =
    "start RhVTLDriver once and accept its administrator prompt (it grants you this file), or "
    "ask an administrator to let you write it";

// The empty string is returned only for a value outside the four listed roles.
const char* PortName(PortRole role) {
    switch (role) {
        case PortRole::Ide:
            return "IDE";
        case PortRole::TestConductor:
            return "TestConductor";
        case PortRole::Helpers:
            return "helper";
        case PortRole::Animation:
            return "animation";
    }
    return "";
}

// E.g. an Ide port of 5000 gives "IDE port 5000".
std::string PortTitle(const PortFacts& port) {
    std::string name = PortName(port.role);
    return name + " port " + std::to_string(port.port);
}

std::string ChooseAnother(const PortFacts& port) {
    return std::string("choose another ") + PortName(port.role) + " port in " + kParameters;
}

// Checks in order and returns at the first that decides: port 0, a port shared with another role,
// then the probe finding, and for a port in use, who holds it.
CheckLine CheckOnePort(const PortFacts& port, const std::vector<PortFacts>& all,
                       const RunningDriverFacts& runningDriver, bool rhapsodyRunning) {
    const std::string title = PortTitle(port);
    if (port.port == 0)
        return Fail(title + ": no fixed port, so no client can find it",
                    std::string("choose a port from 1 to 65535 in ") + kParameters);
    for (const PortFacts& other : all) {
        // Skips itself by address, so port must be an element of all, as CheckPorts passes it; two
        // roles sharing a port both fail, each naming the other.
        if (&other != &port && other.port == port.port)
            return Fail(title + ": the same as the " + PortName(other.role) + " port",
                        ChooseAnother(port));
    }
    // Free and NotChecked decide here; only InUse goes on to ask who holds the port.
    switch (port.finding) {
        case PortFinding::Free:
            return Ok(title + ": free on 127.0.0.1");
        case PortFinding::NotChecked:
            return Warn(title + ": could not be tried (error code " +
                            std::to_string(port.errorCode) + ")",
                        "check it again when Windows sockets work");
        case PortFinding::InUse:
            break;
    }
    // The animation port is expected to be held while rhapsodyRunning is true, so in use counts as
    // OK only then.
    if (port.role == PortRole::Animation) {
        if (rhapsodyRunning)
            return Ok(title + ": held by Rhapsody, which is running");
        return Fail(title + ": in use by another program, so Rhapsody cannot animate through it",
                    ChooseAnother(port));
    }
    // Other roles in use are OK only when a running driver shows its status panes, since that
    // driver holds them.
    if (runningDriver.serving)
        return Ok(title + ": held by the RhVTLDriver that is running");
    return Fail(title + ": port " + std::to_string(port.port) + " is in use by another program",
                ChooseAnother(port));
}

// Anything but X64 reads as 32-bit; CheckInstallation calls it only once NotADll and Other are
// ruled out.
std::string DllBits(DllMachine machine) {
    return machine == DllMachine::X64 ? "64-bit" : "32-bit";
}

}  // namespace

// Status words are padded to six characters so the texts line up in a column.
std::string FormatCheckLine(const CheckLine& line) {
    switch (line.status) {
        case CheckStatus::Ok:
            return "OK    " + line.text;
        case CheckStatus::Warn:
            return "WARN  " + line.text;
        case CheckStatus::Fail:
            return "FAIL  " + line.text;
    }
    // Reached only for a status outside the three listed.
    return line.text;
}

// Warnings do not change the exit code; a single failure makes it 1.
int CheckSetupExitCode(const std::vector<CheckLine>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const CheckLine& line) { return line.status == CheckStatus::Fail; })
               ? 1
               : 0;
}

// A missing or unreadable file gives a single line and stops, since nothing in it can be judged.
std::vector<CheckLine> CheckSettingsFile(const SettingsFileFacts& facts) {
    if (!facts.present) {
        return {Fail("RhVTLDriver.ini: not found in " + facts.folder,
                     "start RhVTLDriver in its own folder, where the release put RhVTLDriver.ini, "
                     "or copy that file here")};
    }
    if (!facts.readable)
        return {Fail("RhVTLDriver.ini: " + facts.path + " cannot be read", kGrantFix)};

    std::vector<CheckLine> lines;
    // A load failure replaces the every-value-is-valid line with its description.
    if (facts.loadFailure) {
        lines.push_back(Fail("Settings: " + facts.loadFailure->Describe(),
                             std::string("correct it in ") + kParameters));
    } else {
        std::string where = facts.path;
        // The animation port's file is named only when a path for it was given.
        if (!facts.rhapsodyIni.empty())
            where += " and the animation port in " + facts.rhapsodyIni;
        lines.push_back(Ok("Settings: every value in " + where + " is valid"));
    }

    // Missing is reported the same as Denied.
    switch (facts.file) {
        case WriteAccess::Allowed:
            lines.push_back(Ok("RhVTLDriver.ini: you can write it"));
            break;
        case WriteAccess::Denied:
        case WriteAccess::Missing:
            lines.push_back(Fail("RhVTLDriver.ini: " + facts.path + " cannot be written by you",
                                 kGrantFix));
            break;
        case WriteAccess::Unknown:
            lines.push_back(Warn("RhVTLDriver.ini: whether you can write it could not be found out",
                                 "make sure you may write " + facts.path));
            break;
    }
    // Under Program Files a standard user may change a granted file but not create one beside
    // it; the driver then writes in place and keeps its own files in the user's profile.
    if (facts.folderNewFiles == WriteAccess::Allowed) {
        lines.push_back(Ok("Folder " + facts.folder + ": you can create files there"));
    } else if (facts.folderNewFiles != WriteAccess::Denied) {
        // Unknown and Missing both land here, as a warning rather than a failure.
        lines.push_back(Warn("Folder " + facts.folder +
                                 ": whether you can create files there could not be found out",
                             "make sure the folder exists and is reachable"));
    } else {
        lines.push_back(Ok("Folder " + facts.folder +
                           ": you cannot create files there, so RhVTLDriver.ini is written in "
                           "place and backups and the log go to %LOCALAPPDATA%\\RhVTLDriver"));
    }
    return lines;
}

// One line per port, in the order given, each checked against the whole list for duplicates.
std::vector<CheckLine> CheckPorts(const std::vector<PortFacts>& ports,
                                  const RunningDriverFacts& runningDriver, bool rhapsodyRunning) {
    std::vector<CheckLine> lines;
    for (const PortFacts& port : ports)
        lines.push_back(CheckOnePort(port, ports, runningDriver, rhapsodyRunning));
    return lines;
}

// A running driver that holds the link decides first, before the probe answer is looked at.
CheckLine CheckDebugger(const DebuggerFacts& facts, const RunningDriverFacts& runningDriver) {
    const std::string where = facts.host + ":" + std::to_string(facts.port) + " (UDP)";
    const std::string length = std::to_string(facts.packetLength);
    // VANTREL serves one client: a second link would take it from the driver that has it.
    if (runningDriver.debuggerConnected) {
        return Ok("VANTREL: connected to the RhVTLDriver that is running, so not asked again "
                  "(it serves one client)");
    }
    // Shared by NoAnswer and NotAsked, which both advise starting the debugger with these values.
    const std::string start = "start VANTREL with its Remote API on port " +
                              std::to_string(facts.port) + " and packet length " + length +
                              " (APIPort and PacketLength in " + kParameters + ")";
    switch (facts.answer) {
        case DebuggerAnswer::Accepted:
            // Fewer accepted bytes than configured warns; equal or more is OK. E.g. PacketLength
            // 1024 with 512 accepted suggests setting PacketLength to 512.
            if (facts.acceptedLength < static_cast<int>(facts.packetLength)) {
                return Warn("VANTREL answers at " + where + " but takes packets of " +
                                std::to_string(facts.acceptedLength) + " bytes, not " + length,
                            "set PacketLength to " + std::to_string(facts.acceptedLength) +
                                " in " + kParameters +
                                ", or VANTREL's packet length to " + length);
            }
            return Ok("VANTREL answers at " + where + " with packets of " + length + " bytes");
        case DebuggerAnswer::Refused:
            return Fail("VANTREL at " + where + " refused the connection",
                        "VANTREL serves one client: close the program connected to it, then "
                        "check again");
        case DebuggerAnswer::NoAnswer:
            // The local port being in use is added to the message, but the advice stays the same.
            if (facts.localPort == PortFinding::InUse) {
                return Fail("VANTREL does not answer at " + where +
                                " within 1 s, though a program holds that port",
                            start);
            }
            return Fail("VANTREL does not answer at " + where + " within 1 s", start);
        case DebuggerAnswer::ProbeFailed:
            return Fail("VANTREL at " + where + " could not be asked: " + facts.probeMessage,
                        "check that Windows sockets work and that " + facts.host +
                            " is this computer's name for itself");
        case DebuggerAnswer::NotAsked:
            break;
    }
    // NotAsked falls through to a warning rather than a failure.
    return Warn("VANTREL at " + where + ": not asked", start);
}

// Reads the Windows PE header: the two bytes "MZ", a 4-byte offset at 0x3C to the "PE\0\0"
// signature, and the 2-byte machine field right after it. A read outside bytes or a missing mark
// gives NotADll.
DllMachine DllMachineOf(std::string_view bytes) {
    // Little-endian read of size bytes starting at at, returning nullopt when fewer than size
    // bytes remain. E.g. bytes 4C 01 give 0x014C: i=1 gives 0x01, then i=0 gives 0x0100 | 0x4C.
    auto load = [&](size_t at, size_t size) -> std::optional<uint32_t> {
        if (at > bytes.size() || bytes.size() - at < size)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = size; i-- > 0;)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    constexpr size_t kHeaderOffsetAt = 0x3C;
    // substr stops at the end of the data, so input under two bytes fails this comparison too.
    if (bytes.substr(0, 2) != "MZ")
        return DllMachine::NotADll;
    const std::optional<uint32_t> header = load(kHeaderOffsetAt, 4);
    // A failed signature read yields nullopt, which compares unequal, so it too gives NotADll.
    if (!header || load(*header, 4) != 0x00004550u)  // "PE\0\0"
        return DllMachine::NotADll;
    const std::optional<uint32_t> machine = load(*header + 4, 2);
    if (!machine)
        return DllMachine::NotADll;
    // Only these two machine values map to X86 and X64; every other value gives Other.
    switch (*machine) {
        case 0x014C:
            return DllMachine::X86;
        case 0x8664:
            return DllMachine::X64;
        default:
            return DllMachine::Other;
    }
}

// Builds one line for the automation server, one for the helpers and one for the IDE DLL. Then,
// for each of C++ and C, it adds any problem warnings plus one environments line, and finally up
// to three file-access lines.
std::vector<CheckLine> CheckInstallation(const InstallationFacts& facts,
                                         const std::string& driverFolder) {
    const std::string name = facts.displayName + ": ";
    const std::string install = "close Rhapsody and run RhVTLDriver.exe -install \"" +
                                driverFolder + "\" as administrator";
    std::vector<CheckLine> lines;

    // An empty progId means no adapter exists for this release, so registration is not looked at.
    if (facts.progId.empty()) {
        lines.push_back(Fail(name + "this driver has no adapter for the release",
                             "use a Rhapsody release from 7.0 to 8.4"));
    } else if (facts.progIdRegistered) {
        lines.push_back(Ok(name + "automation server \"" + facts.progId + "\" is registered"));
    } else {
        lines.push_back(Fail(name + "automation server \"" + facts.progId +
                                 "\" is not registered for this user",
                             "repair or reinstall this Rhapsody release for this user"));
    }

    // Only the first failing condition is reported, from a missing file to helpers that start
    // another executable. E.g. 12 registered gives "only 12 of the driver's 19 helpers are
    // registered".
    if (!facts.rhapsodyIniPresent) {
        lines.push_back(Fail(name + facts.rhapsodyIni + " not found",
                             "start this Rhapsody once, then " + install));
    } else if (!facts.helpersSectionUsable) {
        lines.push_back(Fail(name + facts.rhapsodyIni +
                                 " has no [Helpers] section with a usable numberOfElements",
                             "repair this Rhapsody's rhapsody.ini, then " + install));
    } else if (facts.helpersRegistered == 0) {
        lines.push_back(Fail(
            name + "none of the driver's 19 helpers is registered in " + facts.rhapsodyIni,
            install));
    } else if (facts.helpersRegistered < kHelperCount) {
        lines.push_back(Fail(name + "only " + std::to_string(facts.helpersRegistered) +
                                 " of the driver's 19 helpers are registered in " +
                                 facts.rhapsodyIni,
                             "close Rhapsody, run RhVTLDriver.exe -uninstall, then -install \"" +
                                 driverFolder + "\", as administrator"));
    } else if (!facts.otherHelperCommands.empty()) {
        lines.push_back(Warn(name + "the driver's helpers in " + facts.rhapsodyIni + " start " +
                                 Join(facts.otherHelperCommands) + ", not this RhVTLDriver.exe",
                             "close Rhapsody, run RhVTLDriver.exe -uninstall, then -install \"" +
                                 driverFolder + "\", as administrator"));
    } else {
        lines.push_back(Ok(name + "19 of 19 helpers registered in " + facts.rhapsodyIni));
    }

    // The DLL must match the installation's bitness: a 64-bit installation wants X64.
    const DllMachine wanted = facts.is64Bit ? DllMachine::X64 : DllMachine::X86;
    const std::string rhapsodyBits = facts.is64Bit ? "64-bit" : "32-bit";
    if (!facts.ideDllPresent) {
        lines.push_back(Fail(name + facts.ideDllPath + " not found", install));
    } else if (facts.ideDllMachine == DllMachine::NotADll ||
               facts.ideDllMachine == DllMachine::Other) {
        // Both a file without the PE marks and a PE file for another machine land here.
        lines.push_back(Fail(name + facts.ideDllPath + " is not a Windows DLL Rhapsody can load",
                             install));
    } else if (facts.ideDllMachine != wanted) {
        lines.push_back(Fail(name + facts.ideDllPath + " is a " + DllBits(facts.ideDllMachine) +
                                 " DLL, but this Rhapsody is a " + rhapsodyBits +
                                 " program and loads only " + rhapsodyBits + " DLLs",
                             install + " (it copies the DLL of each Rhapsody's bitness)"));
    } else {
        lines.push_back(Ok(name + facts.ideDllPath + " is " + DllBits(facts.ideDllMachine) +
                           ", as this Rhapsody"));
    }

    // A small table lets C++ and C share one loop; the pointers refer into facts, which outlives
    // the loop.
    const struct {
        const char* word;
        const EnvironmentsFacts* environments;
    } languages[] = {{"C++", &facts.cppEnvironments}, {"C", &facts.cEnvironments}};
    for (const auto& language : languages) {
        const std::string word = language.word;
        for (std::string problem : language.environments->problems) {
            // Problems may span lines; newlines become spaces so each stays one check line.
            std::replace(problem.begin(), problem.end(), '\n', ' ');
            lines.push_back(Warn(name + problem, "repair or reinstall this Rhapsody release"));
        }
        if (!language.environments->naming.empty()) {
            lines.push_back(Ok(name + word + " environments naming ZiRUZOVA.dll: " +
                               Join(language.environments->naming)));
        } else {
            lines.push_back(Warn(name + "no " + word +
                                     " environment names $OMROOT/DLLs/ZiRUZOVA.dll",
                                 "tick the environments you build with in \"Add/Remove IDE DLL "
                                 "from " + word + " environments\" if you build " + word +
                                     " for VANTREL"));
        }
    }

    // Files split three ways: refused files the driver grants fail, other refused files only warn,
    // and Missing files are left out; Unknown counts as refused.
    std::vector<std::string> refused;
    std::vector<std::string> refusedFactory;
    std::vector<std::string> writable;
    for (const FileWriteFacts& file : facts.files) {
        if (file.finding == WriteAccess::Allowed)
            writable.push_back(file.name);
        else if (file.finding != WriteAccess::Missing)
            (file.grantedByDriver ? refused : refusedFactory).push_back(file.name);
    }
    if (!refused.empty())
        lines.push_back(Fail(name + "you cannot write " + Join(refused),
                             "start RhVTLDriver once and accept its administrator prompt (it "
                             "grants you rhapsody.ini and the site properties files), or ask an "
                             "administrator to let you write them"));
    if (!refusedFactory.empty())
        lines.push_back(Warn(name + "you cannot write " + Join(refusedFactory) +
                                 ", so the IDE DLL dialog can change only the site files' "
                                 "environments",
                             "ask an administrator to let you write them if you need that"));
    if (!writable.empty())
        lines.push_back(Ok(name + "you can write " + Join(writable)));
    return lines;
}

// Ports and the debugger need loaded settings: an empty port list or absent debugger facts gives a
// single warning in their place.
std::vector<CheckLine> CheckSetup(const SetupFacts& facts) {
    std::vector<CheckLine> lines = CheckSettingsFile(facts.settings);
    if (facts.ports.empty() || !facts.debugger) {
        lines.push_back(Warn("Ports and VANTREL: not checked, since the settings did not load",
                             "correct the settings first"));
    } else {
        for (CheckLine& line : CheckPorts(facts.ports, facts.runningDriver, facts.rhapsodyRunning))
            lines.push_back(std::move(line));
        lines.push_back(CheckDebugger(*facts.debugger, facts.runningDriver));
    }
    // No installation is a failure; the loop below then adds nothing.
    if (facts.installations.empty()) {
        lines.push_back(Fail("Rhapsody: no installation found in the registry",
                             "install a Rhapsody release from 7.0 to 8.4"));
    }
    for (const InstallationFacts& installation : facts.installations) {
        for (CheckLine& line : CheckInstallation(installation, facts.driverFolder))
            lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace rhvtl
