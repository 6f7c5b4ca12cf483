// Finding recorder disks: block devices carrying the signature, and disk image files.
#pragma once

#include <string>
#include <vector>

namespace zaru {

struct FoundDisk {
    std::string path;
    std::string description;  // "<label> (<size>) path=[<path>]<disk number>", no '[' or ']' in the label
};

// Image files and folders to look at: ZARU_DISKS (separated by ImageListSeparator) or the
// default folder (%LOCALAPPDATA%\zaru\disks on Windows, the XDG data folder's zaru/disks here).
std::vector<std::string> ImageLocations();
std::string DefaultImageFolder();
char ImageListSeparator();  // ';' on Windows, ':' elsewhere

std::vector<FoundDisk> FindDisks(size_t limit);

}  // namespace zaru
