#include "Discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "Disk.h"

namespace zaru {
namespace fs = std::filesystem;

namespace {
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

std::vector<std::string> BlockDevices() {
    std::vector<std::string> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/block", ec)) {
        devices.push_back("/dev/" + entry.path().filename().string());
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

std::vector<std::string> ImageFiles() {
    std::vector<std::string> files;
    for (const std::string& location : ImageLocations()) {
        std::error_code ec;
        if (fs::is_directory(location, ec)) {
            std::vector<std::string> inFolder;
            for (const auto& entry : fs::directory_iterator(location, ec)) {
                std::error_code typeError;
                if (entry.is_regular_file(typeError)) inFolder.push_back(entry.path().string());
            }
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else if (fs::is_regular_file(location, ec)) {
            files.push_back(location);
        }
    }
    return files;
}
}  // namespace

std::string DefaultImageFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::string(data) + "/zaru/disks";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/zaru/disks";
}

std::vector<std::string> ImageLocations() {
    std::vector<std::string> locations;
    const char* list = std::getenv("ZARU_DISKS");
    if (list == nullptr) {
        locations.push_back(DefaultImageFolder());
        return locations;
    }
    std::string text = list;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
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
        std::string canonical = fs::weakly_canonical(path, ec).string();
        if (ec) canonical = path;
        if (!seen.insert(canonical).second) continue;
        Signature signature;
        if (!Disk::Probe(path, signature)) continue;
        std::string label = signature.label.empty() ? "Recorder disk" : signature.label;
        found.push_back({path, label + " (" + SizeText(signature.diskSize) + ") path=[" + path + "]" +
                                   static_cast<char>('0' + signature.diskNumber)});
    }
    return found;
}

std::string PathFromCreateArgument(const std::string& argument) {
    std::error_code ec;
    if (argument.size() > 1 && argument.back() == ']' && !fs::exists(argument, ec)) {
        return argument.substr(0, argument.size() - 1);
    }
    return argument;
}

}  // namespace zaru
