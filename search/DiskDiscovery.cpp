#include "DiskDiscovery.h"

#include "ZARU.h"

bool SearchDisks(CZRList& descriptions) {
    if (descriptions.GetCount() > 0) descriptions.RemoveAll();
    ZARUDiskSearch(descriptions, 16);
    return descriptions.GetCount() > 0;
}

std::vector<std::string> DescriptionsOf(const CZRList& descriptions) {
    std::vector<std::string> texts;
    for (ZRPOSITION p = descriptions.GetHead(); p != nullptr; p = descriptions.GetNext(p)) {
        // An empty entry names no disk: it is not listed (rows keep the order of the others).
        const char* text = static_cast<const char*>(descriptions.GetAt(p));
        if (text != nullptr && *text != '\0') texts.emplace_back(text);
    }
    return texts;
}
