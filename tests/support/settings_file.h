/*
 * WriteShippedSettings makes one WriteIniString call per row of a section, key and value table, in
 * table order, into the file at path.
 */
#pragma once
// A settings file with every key the driver loads, at the values it ships with.

#include <string>

#include "driver/platform/ini.h"

namespace rhvtl::test {

inline void WriteShippedSettings(const std::string& path) {
    // Each row holds section, key and value as text, the numbers as their decimal digits; the same
    // key name appears under different sections, so a row is only told apart by its section.
    const char* keys[][3] = {
        {"IDE", "IDEToDriverPort", "20005"},
        {"Helpers", "HelpersToDriverPort", "20006"},
        {"Vantrel", "APIPort", "20000"},
        {"Vantrel", "PacketLength", "1024"},
        {"Animation", "FDXBufferLength", "10240"},
        {"Animation", "FDXPooling", "10"},
        {"Animation", "RhapsodyToTargetChannelName", "fdxToTarget"},
        {"Animation", "TargetToRhapsodyChannelName", "fdxToRhapsody"},
        {"General", "DisableVersionCheck", "0"},
        {"General", "FollowTargetInModel", "1"},
        {"TestConductor", "EnableTestConductor", "0"},
        {"TestConductor", "EnableFDX", "1"},
        {"TestConductor", "TestConductorPort", "6789"},
        {"TestConductor", "TestConductorFdxChannelName", "fdxToTestConductor"},
        {"TestConductor", "TestConductorFdxBufferLength", "10240"},
    };
    // Whatever else the file already holds is left to WriteIniString; only these fifteen keys are
    // written.
    for (const auto& key : keys)
        WriteIniString(key[0], key[1], key[2], path);
}

}  // namespace rhvtl::test
