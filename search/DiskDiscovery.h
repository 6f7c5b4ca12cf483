// The recorder disks the library finds, as the Disk list shows them.
#pragma once

#include <string>
#include <vector>

#include "VOZaza.h"

// Empties the list, asks the library for at most 16 disks; true when at least one was found.
bool SearchDisks(CZRList& descriptions);

// The descriptions in list order, null and empty entries left out. Each names its disk
// unambiguously: DiskPathFromDescription (OpenDiskTable.h) gives the path to open.
std::vector<std::string> DescriptionsOf(const CZRList& descriptions);
