/*
 * Keeps a folder's checksum manifest in the form sha256sum reads. It formats and parses lines with
 * sha256sum's backslash escaping, reads a whole manifest into entries and unparsed lines, picks
 * which of the two names the folder's manifest uses, and appends entries. Append consults a
 * per-process cache of listed names under one mutex and reads the file again only when its size or
 * time of change differs from what this process last recorded. A name that is already listed makes
 * Append rewrite the manifest through a ".new" file; any failed write drops the cache entry, so
 * the next call reads the file afresh.
 */
#include "Sha256Sums.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_set>
#include <system_error>

#include "CreatedFiles.h"
#include "FileOpen.h"
#include "SystemFile.h"

namespace sha256sums {
namespace {

// Exactly 64 characters, with either letter case accepted; ParseLine lowers the digits afterwards.
bool IsHex(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// An empty folder gives the bare name, and a trailing slash or backslash is not doubled:
// "backups/" and "SHA256SUMS" give "backups/SHA256SUMS".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
#if defined(_WIN32)
    const char* separator = "\\";  // paths in the system's own form, as they are shown
#else
    const char* separator = "/";
#endif
    return last == '/' || last == '\\' ? folder + name : folder + separator + name;
}

// Reads a line without its newline; false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    // The '\r' of a CRLF line is kept here and stripped by the callers that need it.
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // True for a last line that has no newline ("abc" at the end of the file), but false for the
    // empty text after a final newline, so "x\n" yields exactly one line.
    return c != EOF || !line.empty();
}

// A file that cannot be opened counts as not ours, so ManifestPathFor then turns to the fallback
// name.
bool IsOurs(const std::string& path) {
    FILE* file = OpenFileUtf8(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::string first;
    bool ours = ReadLine(file, first) && first.rfind(kMarker, 0) == 0;
    std::fclose(file);
    return ours;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status is used, so a link counts as existing even when its target is missing; on an
    // error the status has no known type and exists gives false.
    return std::filesystem::exists(std::filesystem::symlink_status(sysfile::PathOf(path), ec));
}

// The names a manifest lists, as this process last read or wrote it, so that a manifest of
// 100,000 lines is not read again for every line appended. Trusted only while the file's size
// and time of change are the ones this process saw last: another writer makes it read again.
struct ListedNames {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed{};
    std::unordered_set<std::string> names;
};
std::mutex g_listedLock;
std::map<std::string, ListedNames> g_listed;  // by manifest path

// Any error reading the size or time counts as a change, which makes Append rebuild the cache from
// the file.
bool SameFileState(const std::string& path, const ListedNames& listed) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(sysfile::PathOf(path), ec);
    if (ec || size != listed.size) return false;
    const auto changed = std::filesystem::last_write_time(sysfile::PathOf(path), ec);
    return !ec && changed == listed.changed;
}

// On an error the whole cache entry is erased, so the reference passed in must not be used
// afterwards, and the next Append reads the manifest again.
void RememberFileState(const std::string& path, ListedNames& listed) {
    std::error_code ec;
    listed.size = std::filesystem::file_size(sysfile::PathOf(path), ec);
    if (!ec) listed.changed = std::filesystem::last_write_time(sysfile::PathOf(path), ec);
    if (ec) g_listed.erase(path);
}

std::string MarkerLine(const std::string& manifestName) {
    // The hint names the manifest's own file name, which is either kFileName or kFallbackName.
    return std::string(kMarker) + " (check them with: sha256sum -c " + manifestName + ")";
}

}  // namespace

// Escaping is done only when needed: a name "a\nb" gives "\<hex>  a\\nb", and a plain name gives
// "<hex>  name". The hex text is copied as it stands.
std::string FormatLine(const Entry& entry) {
    std::string name;
    bool escaped = false;
    for (char c : entry.name) {
        if (c == '\\') {
            name += "\\\\";
            escaped = true;
        } else if (c == '\n') {
            name += "\\n";
            escaped = true;
        } else if (c == '\r') {
            name += "\\r";
            escaped = true;
        } else {
            name += c;
        }
    }
    return (escaped ? "\\" : "") + entry.hex + "  " + name;
}

bool ParseLine(const std::string& line, Entry& entry) {
    // A leading backslash marks the line as escaped; escapes in the name are undone only in that
    // case.
    bool escaped = !line.empty() && line[0] == '\\';
    std::string rest = escaped ? line.substr(1) : line;
    // 67 is 64 hex digits, a space, the mode character (' ' for text or '*' for binary) and at
    // least one character of the name. The mode is not kept, so FormatLine always writes two
    // spaces.
    if (rest.size() < 67 || !IsHex(rest.substr(0, 64)) || rest[64] != ' ' || (rest[65] != ' ' && rest[65] != '*')) {
        return false;
    }
    std::string name = rest.substr(66);
    if (escaped) {
        std::string plain;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] != '\\') {
                plain += name[i];
                continue;
            }
            // A trailing lone backslash, or any escape other than \\, \n or \r, rejects the whole
            // line.
            if (++i >= name.size()) return false;
            if (name[i] == '\\') {
                plain += '\\';
            } else if (name[i] == 'n') {
                plain += '\n';
            } else if (name[i] == 'r') {
                plain += '\r';
            } else {
                return false;
            }
        }
        name = plain;
    }
    if (name.empty()) return false;
    entry.hex = rest.substr(0, 64);
    for (char& c : entry.hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entry.name = name;
    return true;
}

// The manifest is reset only once the file has opened. After a read error it keeps the lines read
// up to that point.
bool Read(const std::string& path, Manifest& manifest, std::string& error) {
    FILE* in = OpenFileUtf8(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    manifest = Manifest();
    std::string line;
    bool first = true;
    while (ReadLine(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Ownership is decided by the first line even when it is blank. The marker line itself is
        // then skipped below as a comment.
        if (first) manifest.ours = line.rfind(kMarker, 0) == 0;
        first = false;
        if (line.empty() || line[0] == '#') continue;
        Entry entry;
        if (ParseLine(line, entry)) {
            manifest.entries.push_back(entry);
        } else {
            manifest.malformed.push_back(line);
        }
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

std::string ManifestPathFor(const std::string& folder) {
    const std::string main = JoinPath(folder, kFileName);
    // The fallback is chosen without checking who wrote it; Append refuses it when it is not ours
    // either.
    if (!Exists(main) || IsOurs(main)) return main;
    return JoinPath(folder, kFallbackName);
}

bool Append(const std::string& folder, const Entry& entry, std::string& manifestPath, std::string& error) {
    manifestPath = ManifestPathFor(folder);
    const std::string manifestName = sysfile::Utf8Of(sysfile::PathOf(manifestPath).filename());
    const std::string line = FormatLine(entry) + "\n";
    // The path is checked again here because ManifestPathFor may have returned the fallback name.
    const bool exists = Exists(manifestPath);
    if (exists && !IsOurs(manifestPath)) {
        // Both names are taken by files we did not write: change neither.
        error = "\"" + manifestPath + "\" was written by another program";
        return false;
    }
    // One lock covers both the cache and the writing of the file, so two threads of this process
    // never interleave their lines or rewrites.
    std::lock_guard<std::mutex> guard(g_listedLock);
    Manifest current;
    bool stale = false;
    auto known = g_listed.find(manifestPath);
    // Fast path: while the cached state matches the file, the manifest is read only when the name
    // is already listed, since only then is a rewrite needed.
    if (exists && known != g_listed.end() && SameFileState(manifestPath, known->second)) {
        stale = known->second.names.count(entry.name) != 0;
        if (stale && !Read(manifestPath, current, error)) return false;
    } else {
        // Without a file, `current` stays empty, so the cache starts with no names.
        if (exists && !Read(manifestPath, current, error)) return false;
        ListedNames& listed = g_listed[manifestPath];
        listed.names.clear();
        for (const Entry& e : current.entries) listed.names.insert(e.name);
        stale = listed.names.count(entry.name) != 0;
        // Looked up again because `known` may have been end() before g_listed[] inserted the
        // entry.
        known = g_listed.find(manifestPath);
    }

    if (!stale) {
        // A new manifest only where none is; otherwise appended to ours, never through a link (the
        // folder may be the user's while the program runs as root). Each new file is announced.
        FILE* file = exists ? OpenSideFile(manifestPath.c_str(), true) : OpenNewFile(manifestPath.c_str());
        if (file != nullptr && !exists) AnnounceCreatedFile(file);
        if (file == nullptr) {
            error = "cannot open \"" + manifestPath + "\": " + std::strerror(errno);
            return false;
        }
        std::string text = exists ? line : MarkerLine(manifestName) + "\n" + line;
        bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && sysfile::SyncStream(file);
        // fclose runs even after a failed write, so the stream is always released.
        ok = std::fclose(file) == 0 && ok;
        if (!ok) {
            error = "cannot write \"" + manifestPath + "\": " + std::strerror(errno);
            g_listed.erase(manifestPath);
            return false;
        }
        // `known` is still valid: the entry exists and the lock has been held since the lookup.
        known->second.names.insert(entry.name);
        RememberFileState(manifestPath, known->second);
        return true;
    }

    // Rewritten without the line of the removed file, then renamed over the old manifest: at any
    // moment one complete manifest is on the disk.
    std::string text = MarkerLine(manifestName) + "\n";
    for (const Entry& listed : current.entries) {
        if (listed.name != entry.name) text += FormatLine(listed) + "\n";
    }
    // Unparsed lines are kept, placed after the parsed entries, and the new line always goes last,
    // so the file's line order can change.
    for (const std::string& other : current.malformed) text += other + "\n";
    text += line;
    const std::string temporary = manifestPath + ".new";
    // Clears a leftover from an earlier failed rewrite, since OpenNewFile does not overwrite an
    // existing file.
    sysfile::Remove(temporary);
    FILE* file = OpenNewFile(temporary.c_str());
    if (file == nullptr) {
        error = "cannot create \"" + temporary + "\": " + std::strerror(errno);
        return false;
    }
    AnnounceCreatedFile(file);
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && sysfile::SyncStream(file);
    ok = std::fclose(file) == 0 && ok;
    ok = ok && sysfile::Replace(temporary, manifestPath);
    if (!ok) {
        error = "cannot rewrite \"" + manifestPath + "\"";
        sysfile::Remove(temporary);
        g_listed.erase(manifestPath);
        return false;
    }
    // The set of names needs no change, because this name was already in it; only size and time
    // are refreshed.
    RememberFileState(manifestPath, known->second);
    return true;
}

// Also true for the ".new" temporaries of both names and for report files with the fixed prefix.
bool IsBookkeepingName(const std::string& name) {
    if (name == kFileName || name == kFallbackName) return true;
    if (name == std::string(kFileName) + ".new" || name == std::string(kFallbackName) + ".new") return true;
    return name.rfind("tapewell-report-", 0) == 0;
}

}  // namespace sha256sums
