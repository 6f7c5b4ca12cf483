/*
 * Checks a backup folder against its manifest. It picks the manifest, rereads the SHA-256 of each
 * listed entry, then names the top-level files the manifest leaves out, and finally the manifest's
 * malformed lines. Per-file lines and the summary go to out. A missing folder or unreadable
 * manifest goes to err with status 2.
 */
#include "VerifyCommand.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "CliOptions.h"
#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"
#include "writers/SystemFile.h"

namespace fs = std::filesystem;

const char kVerifyUsage[] =
    "usage: tapewell-cli verify FOLDER\n\n"
    "Checks every file of a backup folder against the folder's SHA256SUMS (SHA256SUMS.tapewell where\n"
    "another program's SHA256SUMS was there first): each listed file is read and its SHA-256 compared.\n"
    "A file listed but missing, a file whose SHA-256 changed, a file of the folder that is not listed\n"
    "and a line that is not a checksum line are each named. The manifest and the batch reports\n"
    "(tapewell-report-*) are not listed themselves. The exit status is 0 only when everything matches.\n";

int VerifyFolder(const std::vector<std::string>& args, FILE* out, FILE* err) {
    // A lone argument beginning with -- is refused as an option rather than taken as a folder
    // name.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) throw CliUsageError("verify takes one folder");
    const fs::path folder = sysfile::PathOf(args[0]);
    const std::string folderText = args[0];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(err, "tapewell-cli: %s is not a folder\n", folderText.c_str());
        return 2;
    }
    // The fallback name is tried first; the plain name is used only when no fallback file exists.
    fs::path manifestPath = folder / sha256sums::kFallbackName;  // (names in ASCII)
    if (!fs::exists(manifestPath, ec)) manifestPath = folder / sha256sums::kFileName;
    sha256sums::Manifest manifest;
    std::string error;
    // error stays empty when the manifest simply does not exist, so the message then ends without
    // a colon.
    if (!fs::exists(manifestPath, ec) || !sha256sums::Read(sysfile::Utf8Of(manifestPath), manifest, error)) {
        std::fprintf(err, "tapewell-cli: no readable %s in %s%s%s\n", sha256sums::kFileName, folderText.c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        return 2;
    }

    int ok = 0, changed = 0, missing = 0, unlisted = 0;
    std::set<std::string> listed;
    for (const sha256sums::Entry& entry : manifest.entries) {
        listed.insert(entry.name);
        const fs::path path = folder / sysfile::PathOf(entry.name);
        std::string hex;
        // symlink_status makes a dangling symlink count as present, so it goes on to be read
        // instead of being reported MISSING.
        if (!fs::exists(fs::symlink_status(path, ec))) {
            std::fprintf(out, "%s: MISSING\n", entry.name.c_str());
            ++missing;
        } else if (!Sha256OfFile(sysfile::Utf8Of(path), hex, error)) {
            std::fprintf(out, "%s: FAILED (cannot be read: %s)\n", entry.name.c_str(), error.c_str());
            ++changed;
        } else if (hex != entry.hex) {
            std::fprintf(out, "%s: FAILED (changed)\n", entry.name.c_str());
            ++changed;
        } else {
            std::fprintf(out, "%s: OK\n", entry.name.c_str());
            ++ok;
        }
    }
    std::set<std::string> present;
    // Only the folder's top level is scanned and subfolders are skipped; the std::set keeps the
    // NOT LISTED lines in name order.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = sysfile::Utf8Of(item.path().filename());
        if (sha256sums::IsBookkeepingName(name) || item.is_directory(ec)) continue;
        present.insert(name);
    }
    for (const std::string& name : present) {
        if (listed.count(name) != 0) continue;
        std::fprintf(out, "%s: NOT LISTED\n", name.c_str());
        ++unlisted;
    }
    for (const std::string& line : manifest.malformed) {
        std::fprintf(out, "%s: a line that is not a checksum line: %s\n", sysfile::Utf8Of(manifestPath.filename()).c_str(),
                     line.c_str());
    }
    const int malformed = static_cast<int>(manifest.malformed.size());
    std::fprintf(out, "%d OK, %d changed, %d missing, %d not listed%s\n", ok, changed, missing, unlisted,
                 malformed ? (", " + std::to_string(malformed) + " malformed lines").c_str() : "");
    // Malformed lines fail the check even when every file matches: 5 OK with 1 malformed line
    // gives 1.
    return changed + missing + unlisted + malformed == 0 ? 0 : 1;
}
