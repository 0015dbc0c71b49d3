/*
 * Implements the narrow and wide profile reads and writes with the Win32 private profile
 * functions, turning each view into a zero-terminated string for the call. A whole section is read
 * into a growing buffer and passed line by line to ini_text::SectionEntries, so it follows the
 * same duplicate and quoting rules as single reads. Each write and delete answers true when the
 * Win32 call reports failure.
 */
#include "driver/platform/ini.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "driver/platform/ini_text.h"
#include "driver/platform/text.h"

namespace rhvtl {

std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t capacity, const std::string& path) {
    // With no room even for the terminator, nothing is read.
    if (capacity == 0) {
        return {};
    }
    std::vector<char> buffer(capacity, '\0');
    // Returns the number of characters copied, without the terminator.
    DWORD copied = GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                            std::string(defaultValue).c_str(), buffer.data(),
                                            static_cast<DWORD>(capacity), path.c_str());
    // Clamps to capacity - 1 characters: with capacity 8, at most 7 come back.
    return std::string(buffer.data(), std::min<size_t>(copied, capacity - 1));
}

bool WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& path) {
    // Nonzero on success.
    return WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                      std::string(value).c_str(), path.c_str()) == 0;
}

bool DeleteIniKey(std::string_view section, std::string_view key, const std::string& path) {
    // A null value removes the key.
    return WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                      nullptr, path.c_str()) == 0;
}

std::vector<IniEntry> ReadIniSection(std::string_view section, const std::string& path) {
    const std::string name(section);
    // The section comes as "key=value" strings, each ended by a zero, and one zero more. A
    // buffer that was too small is filled up to two characters short of its size.
    std::vector<char> buffer(64 * 1024);
    DWORD copied = 0;
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        copied = GetPrivateProfileSectionA(name.c_str(), buffer.data(), size, path.c_str());
        // A count below size - 2 proves the section fit. Otherwise the buffer doubles, from 64 KiB
        // to 128 KiB and so on, and the section is read again.
        if (copied < size - 2)
            break;
        buffer.resize(buffer.size() * 2);
    }
    ini_text::SectionEntries entries;
    // Each string_view runs to its zero, and the next one starts just past it. Stopping at copied
    // leaves out the final extra zero, so an empty section yields no entries.
    for (size_t at = 0; at < copied;) {
        const std::string_view line(buffer.data() + at);
        entries.AddLine(line);
        at += line.size() + 1;
    }
    return entries.Take();
}

bool WriteIniSection(std::string_view section, const std::vector<IniEntry>& entries,
                     const std::string& path) {
    std::string strings;
    for (const IniEntry& entry : entries) {
        // Each entry is written as key=value with the value as stored and ended by a zero; the
        // extra zero below closes the list.
        strings += entry.key + "=" + entry.value;
        strings += '\0';
    }
    strings += '\0';
    return WritePrivateProfileSectionA(std::string(section).c_str(), strings.data(),
                                       path.c_str()) == 0;
}

std::wstring ReadIniStringW(std::wstring_view section, std::wstring_view key,
                            std::wstring_view defaultValue, size_t capacity,
                            const std::string& path) {
    if (capacity == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(capacity, L'\0');
    DWORD copied =
        GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(),
                                 std::wstring(defaultValue).c_str(), buffer.data(),
                                 static_cast<DWORD>(capacity), Widen(path).c_str());
    // The same clamp as the narrow read, counted in UTF-16 characters; the file path is widened
    // for the call.
    return std::wstring(buffer.data(), std::min<size_t>(copied, capacity - 1));
}

bool WriteIniStringW(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                     const std::string& path) {
    return WritePrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(),
                                      std::wstring(value).c_str(), Widen(path).c_str()) == 0;
}

const std::string& DriverSettingsPath() {
    // Without a folder the profile functions would look in the Windows directory.
    static const std::string path = ".\\RhVTLDriver.ini";
    return path;
}

}  // namespace rhvtl
