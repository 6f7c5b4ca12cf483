#include "Discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "Disk.h"

namespace zaru {
namespace fs = std::filesystem;

namespace {
// Paths are UTF-8 text inside the library; the file system is asked with them as such (on
// Windows a narrow path would otherwise be read in the ANSI code page).
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// An environment variable as UTF-8; empty when it is not set.
std::string EnvironmentText(const char* name) {
#if defined(_WIN32)
    std::wstring wideName(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    return value != nullptr ? Utf8Of(fs::path(value)) : std::string();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
#endif
}

bool HasEnvironment(const char* name) {
#if defined(_WIN32)
    std::wstring wideName(name, name + std::strlen(name));
    return _wgetenv(wideName.c_str()) != nullptr;
#else
    return std::getenv(name) != nullptr;
#endif
}

std::string SizeText(uint64_t bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000.0 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// The length of the well-formed UTF-8 sequence at text[at] and its code point; 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t Utf8Sequence(const std::string& text, size_t at, uint32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// A label as a description may carry it. The label comes from the disk, so nothing in it may
// look like the description's own parts: brackets become '?', as do control and line-break
// characters, text-direction overrides, and bytes that are not UTF-8 (the page shows the text
// as UTF-8). Callers rely on this: the first "path=[" of a description begins its path.
std::string SafeLabel(const std::string& label) {
    std::string safe;
    for (size_t at = 0; at < label.size();) {
        uint32_t code = 0;
        size_t length = Utf8Sequence(label, at, code);
        bool shown = length != 0 && code != '[' && code != ']' && code >= 0x20 && !(code >= 0x7F && code <= 0x9F) &&
                     !(code >= 0x2028 && code <= 0x202E) && !(code >= 0x2066 && code <= 0x2069);
        if (shown) {
            safe.append(label, at, length);
            at += length;
        } else {
            safe += '?';
            at += length != 0 ? length : 1;
        }
    }
    return safe;
}

std::vector<std::string> BlockDevices() {
    std::vector<std::string> devices;
#if defined(_WIN32)
    // The physical drives by number; those that do not exist (or cannot be opened without
    // administrator rights) fail their probe and are left out.
    for (int number = 0; number < 32; ++number) devices.push_back("\\\\.\\PhysicalDrive" + std::to_string(number));
#else
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/block", ec)) {
        devices.push_back("/dev/" + entry.path().filename().string());
    }
    std::sort(devices.begin(), devices.end());
#endif
    return devices;
}

std::vector<std::string> ImageFiles() {
    std::vector<std::string> files;
    for (const std::string& location : ImageLocations()) {
        std::error_code ec;
        if (fs::is_directory(PathOf(location), ec)) {
            std::vector<std::string> inFolder;
            for (const auto& entry : fs::directory_iterator(PathOf(location), ec)) {
                std::error_code typeError;
                if (entry.is_regular_file(typeError)) inFolder.push_back(Utf8Of(entry.path()));
            }
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else if (fs::is_regular_file(PathOf(location), ec)) {
            files.push_back(location);
        }
    }
    return files;
}
}  // namespace

std::string DefaultImageFolder() {
#if defined(_WIN32)
    std::string local = EnvironmentText("LOCALAPPDATA");
    if (local.empty()) local = EnvironmentText("USERPROFILE") + "\\AppData\\Local";
    return local + "\\zaru\\disks";
#else
    std::string data = EnvironmentText("XDG_DATA_HOME");
    if (!data.empty()) return data + "/zaru/disks";
    return EnvironmentText("HOME") + "/.local/share/zaru/disks";
#endif
}

char ImageListSeparator() {
#if defined(_WIN32)
    return ';';  // ':' is part of a drive letter there
#else
    return ':';
#endif
}

std::vector<std::string> ImageLocations() {
    std::vector<std::string> locations;
    if (!HasEnvironment("ZARU_DISKS")) {
        locations.push_back(DefaultImageFolder());
        return locations;
    }
    std::string text = EnvironmentText("ZARU_DISKS");
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(ImageListSeparator(), start);
        if (end == std::string::npos) end = text.size();
        if (end > start) locations.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return locations;
}

std::vector<FoundDisk> FindDisks(size_t limit) {
    std::vector<FoundDisk> found;
    std::set<std::string> seen;
    std::vector<std::string> candidates = BlockDevices();
    std::vector<std::string> images = ImageFiles();
    candidates.insert(candidates.end(), images.begin(), images.end());
    for (const std::string& path : candidates) {
        if (found.size() >= limit) break;
        std::error_code ec;
        std::string canonical = Utf8Of(fs::weakly_canonical(PathOf(path), ec));
        if (ec) canonical = path;
        if (!seen.insert(canonical).second) continue;
        Signature signature;
        if (!Disk::Probe(path, signature)) continue;
        std::string label = signature.label.empty() ? "Recorder disk" : SafeLabel(signature.label);
        found.push_back({path, label + " (" + SizeText(signature.diskSize) + ") path=[" + path + "]" +
                                   static_cast<char>('0' + signature.diskNumber)});
    }
    return found;
}

}  // namespace zaru
