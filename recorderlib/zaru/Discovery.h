// Finding recorder disks: block devices carrying the signature, and disk image files.
#pragma once

#include <string>
#include <vector>

namespace zaru {

struct FoundDisk {
    std::string path;
    std::string description;  // "<label> (<size>) path=[<path>]<disk number>", no '[' or ']' in the label
};

// Image files and folders to look at: ZARU_DISKS (':'-separated) or the default folder.
std::vector<std::string> ImageLocations();
std::string DefaultImageFolder();

std::vector<FoundDisk> FindDisks(size_t limit);

}  // namespace zaru
