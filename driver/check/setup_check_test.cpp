/*
 * Tests the setup check's verdict functions with tables of cases. Each case starts from a fact set
 * that passes everything (GoodSettings, GoodInstallation), changes one or two facts and compares
 * the full formatted lines with exact text, so both the decision and its wording are fixed.
 * PeBytes builds small PE images for DllMachineOf. The last test runs CheckSetup on settings that
 * fail to load and checks how CheckSetupExitCode treats each status.
 */
#include "driver/check/setup_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rhvtl {
namespace {

// Compares as strings so that a failure prints the whole line, including its OK, WARN or FAIL
// prefix.
std::vector<std::string> Formatted(const std::vector<CheckLine>& lines) {
    std::vector<std::string> texts;
    for (const CheckLine& line : lines)
        texts.push_back(FormatCheckLine(line));
    return texts;
}

// These facts give three OK lines; each settings case changes only what it names.
SettingsFileFacts GoodSettings() {
    SettingsFileFacts facts;
    facts.path = "C:\\Driver\\RhVTLDriver.ini";
    facts.folder = "C:\\Driver";
    facts.present = true;
    facts.readable = true;
    facts.file = WriteAccess::Allowed;
    facts.folderNewFiles = WriteAccess::Allowed;
    return facts;
}

TEST(SetupCheckSettings, EachFindingGivesItsLines) {
    struct Case {
        const char* name;
        void (*change)(SettingsFileFacts&);
        std::vector<std::string> lines;
    };
    // Each change is a lambda with no captures, so it converts to the plain function pointer in
    // Case.
    const Case cases[] = {
        {"valid and writable", [](SettingsFileFacts&) {},
         {"OK    Settings: every value in C:\\Driver\\RhVTLDriver.ini is valid",
          "OK    RhVTLDriver.ini: you can write it",
          "OK    Folder C:\\Driver: you can create files there"}},
        {"missing",
         [](SettingsFileFacts& f) { f.present = f.readable = false; },
         {"FAIL  RhVTLDriver.ini: not found in C:\\Driver; start RhVTLDriver in its own folder, "
          "where the release put RhVTLDriver.ini, or copy that file here"}},
        {"unreadable", [](SettingsFileFacts& f) { f.readable = false; },
         {"FAIL  RhVTLDriver.ini: C:\\Driver\\RhVTLDriver.ini cannot be read; start RhVTLDriver "
          "once and accept its administrator prompt (it grants you this file), or ask an "
          "administrator to let you write it"}},
        {"a bad value, named as the load names it",
         [](SettingsFileFacts& f) {
             // The failure names a relative path different from facts.path, and the expected line
             // quotes that path, so the message follows the load's own wording.
             f.loadFailure = SettingsLoadFailure{".\\RhVTLDriver.ini", "Vantrel", "APIPort",
                                                 "is out of range (0 to 65535)"};
         },
         {"FAIL  Settings: [Vantrel] APIPort in .\\RhVTLDriver.ini is out of range (0 to 65535); "
          "correct it in \"Integration Parameters\"",
          "OK    RhVTLDriver.ini: you can write it",
          "OK    Folder C:\\Driver: you can create files there"}},
        {"the animation port's file named too",
         [](SettingsFileFacts& f) { f.rhapsodyIni = "C:\\Rh\\rhapsody.ini"; },
         {"OK    Settings: every value in C:\\Driver\\RhVTLDriver.ini and the animation port in "
          "C:\\Rh\\rhapsody.ini is valid",
          "OK    RhVTLDriver.ini: you can write it",
          "OK    Folder C:\\Driver: you can create files there"}},
        {"a standard user under Program Files",
         [](SettingsFileFacts& f) {
             // A denied file fails, but a denied folder stays OK: writes then go in place and
             // backups and the log go to %LOCALAPPDATA%.
             f.file = WriteAccess::Denied;
             f.folderNewFiles = WriteAccess::Denied;
         },
         {"OK    Settings: every value in C:\\Driver\\RhVTLDriver.ini is valid",
          "FAIL  RhVTLDriver.ini: C:\\Driver\\RhVTLDriver.ini cannot be written by you; start "
          "RhVTLDriver once and accept its administrator prompt (it grants you this file), or "
          "ask an administrator to let you write it",
          "OK    Folder C:\\Driver: you cannot create files there, so RhVTLDriver.ini is written "
          "in place and backups and the log go to %LOCALAPPDATA%\\RhVTLDriver"}},
        {"a folder that could not be tried",
         [](SettingsFileFacts& f) { f.folderNewFiles = WriteAccess::Unknown; },
         {"OK    Settings: every value in C:\\Driver\\RhVTLDriver.ini is valid",
          "OK    RhVTLDriver.ini: you can write it",
          "WARN  Folder C:\\Driver: whether you can create files there could not be found out; "
          "make sure the folder exists and is reachable"}},
    };
    for (const Case& c : cases) {
        // Starts from fresh facts each time, so no change carries over to the next case.
        SettingsFileFacts facts = GoodSettings();
        c.change(facts);
        EXPECT_EQ(Formatted(CheckSettingsFile(facts)), c.lines) << c.name;
    }
}

TEST(SetupCheckPorts, EachPortIsFreeHeldByTheDriverOrRhapsodyOrTaken) {
    struct Case {
        const char* name;
        std::vector<PortFacts> ports;
        RunningDriverFacts driver;
        bool rhapsodyRunning;
        std::vector<std::string> lines;
    };
    const RunningDriverFacts none;
    // The fields are found, serving and debuggerConnected in that order: a driver that has pressed
    // Select but has no debugger link.
    const RunningDriverFacts serving{true, true, false};
    const Case cases[] = {
        {"free",
         {{PortRole::Ide, 20005, PortFinding::Free, 0},
          {PortRole::Helpers, 20006, PortFinding::Free, 0},
          {PortRole::Animation, 6423, PortFinding::Free, 0}},
         none,
         false,
         {"OK    IDE port 20005: free on 127.0.0.1", "OK    helper port 20006: free on 127.0.0.1",
          "OK    animation port 6423: free on 127.0.0.1"}},
        {"taken by another program",
         {{PortRole::Ide, 20005, PortFinding::InUse, 10048},
          {PortRole::TestConductor, 6789, PortFinding::InUse, 10048}},
         none,
         false,
         {"FAIL  IDE port 20005: port 20005 is in use by another program; choose another IDE "
          "port in \"Integration Parameters\"",
          "FAIL  TestConductor port 6789: port 6789 is in use by another program; choose another "
          "TestConductor port in \"Integration Parameters\""}},
        {"held by the driver that runs",
         {{PortRole::Helpers, 20006, PortFinding::InUse, 10048}},
         serving,
         false,
         {"OK    helper port 20006: held by the RhVTLDriver that is running"}},
        {"a driver that has not started its servers holds nothing",
         {{PortRole::Helpers, 20006, PortFinding::InUse, 10048}},
         {true, false, false},
         false,
         {"FAIL  helper port 20006: port 20006 is in use by another program; choose another "
          "helper port in \"Integration Parameters\""}},
        {"the animation port is Rhapsody's while it runs",
         {{PortRole::Animation, 6423, PortFinding::InUse, 10048}},
         serving,
         true,
         {"OK    animation port 6423: held by Rhapsody, which is running"}},
        {"the animation port taken while Rhapsody does not run",
         {{PortRole::Animation, 6423, PortFinding::InUse, 10048}},
         serving,
         false,
         {"FAIL  animation port 6423: in use by another program, so Rhapsody cannot animate "
          "through it; choose another animation port in \"Integration Parameters\""}},
        {"two roles on one port, and no port at all",
         {{PortRole::Ide, 20006, PortFinding::Free, 0},
          {PortRole::Helpers, 20006, PortFinding::Free, 0},
          {PortRole::Animation, 0, PortFinding::NotChecked, 0}},
         none,
         false,
         {"FAIL  IDE port 20006: the same as the helper port; choose another IDE port in "
          "\"Integration Parameters\"",
          "FAIL  helper port 20006: the same as the IDE port; choose another helper port in "
          "\"Integration Parameters\"",
          "FAIL  animation port 0: no fixed port, so no client can find it; choose a port from 1 "
          "to 65535 in \"Integration Parameters\""}},
        {"could not be tried",
         {{PortRole::Ide, 20005, PortFinding::NotChecked, 10093}},
         none,
         false,
         {"WARN  IDE port 20005: could not be tried (error code 10093); check it again when "
          "Windows sockets work"}},
    };
    // Every case goes through the same call, so the order of the lines is part of what is checked.
    for (const Case& c : cases)
        EXPECT_EQ(Formatted(CheckPorts(c.ports, c.driver, c.rhapsodyRunning)), c.lines) << c.name;
}

TEST(SetupCheckDebugger, TheAnswerOrTheRunningDriversLinkDecides) {
    struct Case {
        const char* name;
        DebuggerAnswer answer;
        int acceptedLength;
        PortFinding localPort;
        bool driverConnected;
        std::string line;
    };
    // The fix shared by both "no answer" cases; it quotes the port and packet length from the
    // facts set below.
    const std::string start =
        "; start VANTREL with its Remote API on port 20000 and packet length 1024 (APIPort and "
        "PacketLength in \"Integration Parameters\")";
    const Case cases[] = {
        {"accepted", DebuggerAnswer::Accepted, 1024, PortFinding::NotChecked, false,
         "OK    VANTREL answers at localhost:20000 (UDP) with packets of 1024 bytes"},
        {"accepted smaller packets", DebuggerAnswer::Accepted, 512, PortFinding::NotChecked, false,
         "WARN  VANTREL answers at localhost:20000 (UDP) but takes packets of 512 bytes, not "
         "1024; set PacketLength to 512 in \"Integration Parameters\", or VANTREL's packet "
         "length to 1024"},
        {"refused", DebuggerAnswer::Refused, 0, PortFinding::NotChecked, false,
         "FAIL  VANTREL at localhost:20000 (UDP) refused the connection; VANTREL serves one "
         "client: close the program connected to it, then check again"},
        {"nothing there", DebuggerAnswer::NoAnswer, 0, PortFinding::Free, false,
         "FAIL  VANTREL does not answer at localhost:20000 (UDP) within 1 s" + start},
        {"something else holds the port", DebuggerAnswer::NoAnswer, 0, PortFinding::InUse, false,
         "FAIL  VANTREL does not answer at localhost:20000 (UDP) within 1 s, though a program "
         "holds that port" + start},
        {"the running driver is connected, so nobody asked", DebuggerAnswer::NotAsked, 0,
         PortFinding::NotChecked, true,
         "OK    VANTREL: connected to the RhVTLDriver that is running, so not asked again (it "
         "serves one client)"},
    };
    for (const Case& c : cases) {
        DebuggerFacts facts;
        facts.host = "localhost";
        facts.port = 20000;
        facts.packetLength = 1024;
        facts.answer = c.answer;
        facts.acceptedLength = c.acceptedLength;
        facts.localPort = c.localPort;
        // One flag sets all three fields, so a connected driver is also found and serving, as a
        // real one would be.
        RunningDriverFacts driver{c.driverConnected, c.driverConnected, c.driverConnected};
        EXPECT_EQ(FormatCheckLine(CheckDebugger(facts, driver)), c.line) << c.name;
    }
}

// A PE header as the linker writes it: "MZ", the header's offset at 0x3C, "PE\0\0", machine.
std::string PeBytes(uint16_t machine, uint32_t headerAt = 0x80, size_t size = 0x100) {
    // Fills with zero bytes, so any part of the header that is not written reads as zero.
    std::string bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Writes the header offset little-endian; the default 0x80 gives the bytes 80 00 00 00 at
    // 0x3C.
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = static_cast<char>(headerAt >> (8 * i));
    // The signature and machine are written only if they fit. An offset of 0xFC needs 0x102 bytes,
    // more than the default 0x100, so that image carries no signature at all.
    if (headerAt + 6 <= size) {
        bytes.replace(headerAt, 4, std::string("PE\0\0", 4));
        bytes[headerAt + 4] = static_cast<char>(machine);
        bytes[headerAt + 5] = static_cast<char>(machine >> 8);
    }
    return bytes;
}

TEST(SetupCheckDll, TheMachineComesFromThePeHeader) {
    struct Case {
        const char* name;
        std::string bytes;
        DllMachine machine;
    };
    std::string noSignature = PeBytes(0x8664);
    // The default header begins at 0x80, so this replaces the signature's "E" and leaves a valid
    // offset and machine.
    noSignature[0x81] = 'X';
    const Case cases[] = {
        {"32-bit", PeBytes(0x014C), DllMachine::X86},
        {"64-bit", PeBytes(0x8664), DllMachine::X64},
        {"ARM64", PeBytes(0xAA64), DllMachine::Other},
        {"header offset beyond the file", PeBytes(0x8664, 0xFFFFFFF0u), DllMachine::NotADll},
        {"machine cut off", PeBytes(0x8664, 0xFC), DllMachine::NotADll},
        {"no PE signature", noSignature, DllMachine::NotADll},
        {"a text file", "[Helpers]\r\n", DllMachine::NotADll},
        {"empty", "", DllMachine::NotADll},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DllMachineOf(c.bytes), c.machine) << c.name;
}

// An installation where every prerequisite holds, giving the six OK lines below. The files mix two
// the driver grants with a factory file it cannot grant.
InstallationFacts GoodInstallation() {
    InstallationFacts facts;
    facts.displayName = "Rhapsody 8.0";
    facts.progId = "Rhapsody.Application";
    facts.progIdRegistered = true;
    facts.rhapsodyIni = "C:\\Rh80\\rhapsody.ini";
    facts.rhapsodyIniPresent = true;
    facts.helpersSectionUsable = true;
    facts.helpersRegistered = 19;
    facts.ideDllPath = "C:\\Rh80\\Share\\DLLs\\ZiRUZOVA.dll";
    facts.ideDllPresent = true;
    facts.ideDllMachine = DllMachine::X86;
    facts.cppEnvironments.naming = {"Cygwin", "Host"};
    facts.cEnvironments.naming = {"Host"};
    facts.files = {{"rhapsody.ini", WriteAccess::Allowed, true},
                   {"siteC++.prp", WriteAccess::Allowed, true},
                   {"factoryC++.prp", WriteAccess::Allowed, false}};
    return facts;
}

TEST(SetupCheckInstallation, EachPrerequisiteOfRhapsodyHasItsLine) {
    // The fix that the installation failures name, with the driverFolder passed below.
    const std::string install =
        "close Rhapsody and run RhVTLDriver.exe -install \"C:\\Driver\" as administrator";
    const std::vector<std::string> good = {
        "OK    Rhapsody 8.0: automation server \"Rhapsody.Application\" is registered",
        "OK    Rhapsody 8.0: 19 of 19 helpers registered in C:\\Rh80\\rhapsody.ini",
        "OK    Rhapsody 8.0: C:\\Rh80\\Share\\DLLs\\ZiRUZOVA.dll is 32-bit, as this Rhapsody",
        "OK    Rhapsody 8.0: C++ environments naming ZiRUZOVA.dll: Cygwin, Host",
        "OK    Rhapsody 8.0: C environments naming ZiRUZOVA.dll: Host",
        "OK    Rhapsody 8.0: you can write rhapsody.ini, siteC++.prp, factoryC++.prp"};
    EXPECT_EQ(Formatted(CheckInstallation(GoodInstallation(), "C:\\Driver")), good);

    struct Case {
        const char* name;
        void (*change)(InstallationFacts&);
        size_t line;  // which of the good lines it replaces
        std::vector<std::string> lines;
    };
    // Each case swaps the good line at index line for its own lines, so the lines before and after
    // are checked unchanged as well.
    const Case cases[] = {
        {"ProgID missing", [](InstallationFacts& f) { f.progIdRegistered = false; }, 0,
         {"FAIL  Rhapsody 8.0: automation server \"Rhapsody.Application\" is not registered for "
          "this user; repair or reinstall this Rhapsody release for this user"}},
        {"no helpers", [](InstallationFacts& f) { f.helpersRegistered = 0; }, 1,
         {"FAIL  Rhapsody 8.0: none of the driver's 19 helpers is registered in "
          "C:\\Rh80\\rhapsody.ini; " + install}},
        {"some helpers", [](InstallationFacts& f) { f.helpersRegistered = 12; }, 1,
         {"FAIL  Rhapsody 8.0: only 12 of the driver's 19 helpers are registered in "
          "C:\\Rh80\\rhapsody.ini; close Rhapsody, run RhVTLDriver.exe -uninstall, then "
          "-install \"C:\\Driver\", as administrator"}},
        {"helpers of a moved driver",
         [](InstallationFacts& f) { f.otherHelperCommands = {"C:\\Old\\RhVTLDriver.exe"}; }, 1,
         {"WARN  Rhapsody 8.0: the driver's helpers in C:\\Rh80\\rhapsody.ini start "
          "C:\\Old\\RhVTLDriver.exe, not this RhVTLDriver.exe; close Rhapsody, run "
          "RhVTLDriver.exe -uninstall, then -install \"C:\\Driver\", as administrator"}},
        {"no [Helpers] section", [](InstallationFacts& f) { f.helpersSectionUsable = false; }, 1,
         {"FAIL  Rhapsody 8.0: C:\\Rh80\\rhapsody.ini has no [Helpers] section with a usable "
          "numberOfElements; repair this Rhapsody's rhapsody.ini, then " + install}},
        {"a 64-bit DLL in a 32-bit Rhapsody",
         [](InstallationFacts& f) { f.ideDllMachine = DllMachine::X64; }, 2,
         {"FAIL  Rhapsody 8.0: C:\\Rh80\\Share\\DLLs\\ZiRUZOVA.dll is a 64-bit DLL, but this "
          "Rhapsody is a 32-bit program and loads only 32-bit DLLs; " + install +
          " (it copies the DLL of each Rhapsody's bitness)"}},
        {"no DLL", [](InstallationFacts& f) { f.ideDllPresent = false; }, 2,
         {"FAIL  Rhapsody 8.0: C:\\Rh80\\Share\\DLLs\\ZiRUZOVA.dll not found; " + install}},
        {"no C++ environment ticked", [](InstallationFacts& f) { f.cppEnvironments.naming = {}; },
         3,
         {"WARN  Rhapsody 8.0: no C++ environment names $OMROOT/DLLs/ZiRUZOVA.dll; tick the "
          "environments you build with in \"Add/Remove IDE DLL from C++ environments\" if you "
          "build C++ for VANTREL"}},
        {"a properties file that cannot be read",
         [](InstallationFacts& f) {
             // The problem's line break shows as a space in the WARN, which comes before the
             // environment line; that line itself stays OK.
             f.cEnvironments.problems = {
                 "Cannot open Rhapsody C Properties file for reading.\nC:\\Rh80\\siteC.prp"};
         },
         4,
         {"WARN  Rhapsody 8.0: Cannot open Rhapsody C Properties file for reading. "
          "C:\\Rh80\\siteC.prp; repair or reinstall this Rhapsody release",
          "OK    Rhapsody 8.0: C environments naming ZiRUZOVA.dll: Host"}},
        {"files refused",
         [](InstallationFacts& f) {
             // Two denials on different kinds of file: the file the driver grants fails, the
             // factory file only warns, and the files still writable keep their OK line.
             f.files[1].finding = WriteAccess::Denied;
             f.files[2].finding = WriteAccess::Denied;
         },
         5,
         {"FAIL  Rhapsody 8.0: you cannot write siteC++.prp; start RhVTLDriver once and accept "
          "its administrator prompt (it grants you rhapsody.ini and the site properties files), "
          "or ask an administrator to let you write them",
          "WARN  Rhapsody 8.0: you cannot write factoryC++.prp, so the IDE DLL dialog can change "
          "only the site files' environments; ask an administrator to let you write them if you "
          "need that",
          "OK    Rhapsody 8.0: you can write rhapsody.ini"}},
    };
    for (const Case& c : cases) {
        InstallationFacts facts = GoodInstallation();
        c.change(facts);
        std::vector<std::string> expected = good;
        // Casts to long for the iterator offset, since line is a size_t.
        expected.erase(expected.begin() + static_cast<long>(c.line));
        expected.insert(expected.begin() + static_cast<long>(c.line), c.lines.begin(),
                        c.lines.end());
        EXPECT_EQ(Formatted(CheckInstallation(facts, "C:\\Driver")), expected) << c.name;
    }
}

TEST(SetupCheck, SettingsThatDoNotLoadLeaveThePortsUncheckedAndFailTheExitCode) {
    SetupFacts facts;
    // Only loadFailure is set: the ports stay empty, debugger stays unset and installations stays
    // empty.
    facts.settings = GoodSettings();
    facts.settings.loadFailure =
        SettingsLoadFailure{".\\RhVTLDriver.ini", "Animation", "FDXPooling", "is missing"};
    // The settings lines come first, then one WARN standing in for both ports and VANTREL, and
    // then a FAIL because no installation is listed.
    EXPECT_EQ(Formatted(CheckSetup(facts)),
              (std::vector<std::string>{
                  "FAIL  Settings: [Animation] FDXPooling in .\\RhVTLDriver.ini is missing; "
                  "correct it in \"Integration Parameters\"",
                  "OK    RhVTLDriver.ini: you can write it",
                  "OK    Folder C:\\Driver: you can create files there",
                  "WARN  Ports and VANTREL: not checked, since the settings did not load; "
                  "correct the settings first",
                  "FAIL  Rhapsody: no installation found in the registry; install a Rhapsody "
                  "release from 7.0 to 8.4"}));

    // A warning alone still gives 0, and so does an empty list; only a FAIL gives 1.
    EXPECT_EQ(CheckSetupExitCode({{CheckStatus::Ok, "a"}, {CheckStatus::Warn, "b"}}), 0);
    EXPECT_EQ(CheckSetupExitCode({{CheckStatus::Ok, "a"}, {CheckStatus::Fail, "b"}}), 1);
    EXPECT_EQ(CheckSetupExitCode({}), 0);
}

}  // namespace
}  // namespace rhvtl
