/*
 * Picks the converter class from the path's last four characters and returns it opened, deleting
 * it when Open fails.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "SCWQToStdAvi.h"
#include "StreamConver.h"
#include "WQMediaFile.h"

CStreamConver* CreateStreamConver(const char* path, const StreamConverParam* param) {
    if (path == nullptr) return nullptr;
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    CStreamConver* converter;
    // The path must be longer than four characters, so a path that is just ".avi" gets the base
    // converter.
    std::string extension = upper.size() > 4 ? upper.substr(upper.size() - 4) : "";
    if (extension == ".AVI") {
        converter = new CSCWQToStdAvi();
    } else if (extension == ".DAV") {
        converter = new CWQMediaFile();
    } else {
        converter = new CStreamConver();
    }
    if (converter->Open(path, param) != 0) {
        delete converter;
        return nullptr;
    }
    return converter;
}
