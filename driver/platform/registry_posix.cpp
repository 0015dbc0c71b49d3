/*
 * Emulates machine registry keys and user numbers with a profile text file named by the
 * RHVTL_REGISTRY_FILE environment variable. A key is a section whose name has an HKLM32, HKLM64 or
 * HKCU prefix. Opening a key checks only that its section header exists, and each value read goes
 * back to the file. Without the variable no machine key opens, no value is found, and writes
 * succeed without storing anything.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "driver/platform/ini.h"
#include "driver/platform/registry.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

// A marker no registry value holds, to tell a missing value from an empty one.
constexpr const char* kMissing = "\x01missing\x01";

std::string RegistryFile() {
    const char* file = std::getenv("RHVTL_REGISTRY_FILE");
    return file != nullptr ? file : "";
}

std::optional<std::string> ReadEntry(const std::string& section, const std::string& name) {
    const std::string file = RegistryFile();
    if (file.empty())
        return std::nullopt;
    // The marker comes back only when the entry is absent, so an empty value stays distinct from a
    // missing one.
    std::string value = ReadIniString(section, name, kMissing, std::string::npos, file);
    if (value == kMissing)
        return std::nullopt;
    return value;
}

bool SameText(std::string_view a, std::string_view b) {
    // Folds case byte by byte after comparing lengths, so "[hklm64\software\x]" matches the
    // section "HKLM64\SOFTWARE\X".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A key exists when the file has its section header, even without values.
bool SectionExists(const std::string& section) {
    std::ifstream file(RegistryFile());
    std::string line;
    while (std::getline(file, line)) {
        // Only the first "[" and the first "]" of each line count, and the text between them must
        // equal the whole section name.
        size_t open = line.find('[');
        size_t close = line.find(']');
        if (open != std::string::npos && close != std::string::npos && close > open &&
            SameText(std::string_view(line).substr(open + 1, close - open - 1), section)) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct RegistryKey::Handle {
    std::string section;
};

RegistryKey::RegistryKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::optional<RegistryKey> RegistryKey::OpenMachineKey(std::wstring_view path, RegistryView view) {
    auto handle = std::make_unique<Handle>();
    handle->section = (view == RegistryView::Bits64 ? "HKLM64\\" : "HKLM32\\") + Narrow(path);
    if (!SectionExists(handle->section))
        return std::nullopt;
    return RegistryKey(std::move(handle));
}

std::optional<std::wstring> RegistryKey::ReadString(std::wstring_view name,
                                                    size_t bufferBytes) const {
    std::optional<std::string> value = ReadEntry(handle_->section, Narrow(name));
    if (!value)
        return std::nullopt;
    std::wstring wide = Widen(*value);
    // UTF-16 characters plus the terminator must fit, as with RegQueryValueExW.
    if ((wide.size() + 1) * 2 > bufferBytes)
        return std::nullopt;
    return wide;
}

bool IsOperatingSystem64Bit() {
    const std::string file = RegistryFile();
    // With no file, or with any Is64Bit other than exactly "0", the system counts as 64-bit.
    return file.empty() || ReadIniString("System", "Is64Bit", "1", 8, file) != "0";
}

bool WriteUserNumber(std::wstring_view path, std::wstring_view name, uint32_t value) {
    const std::string file = RegistryFile();
    if (file.empty())
        return false;
    return WriteIniString("HKCU\\" + Narrow(path), Narrow(name), std::to_string(value), file);
}

std::optional<uint32_t> ReadUserNumber(std::wstring_view path, std::wstring_view name) {
    std::optional<std::string> text = ReadEntry("HKCU\\" + Narrow(path), Narrow(name));
    // Ten decimal digits always fit in unsigned long long, so stoull cannot throw. Signs, spaces
    // and an empty value are refused here.
    if (!text || text->empty() || text->size() > 10 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::stoull(*text);
    // Ten digits can still exceed 32 bits: "4294967295" is kept and "4294967296" is refused.
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace rhvtl
