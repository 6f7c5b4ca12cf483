// The SHA256SUMS manifest of a backup folder: one line per file, in the form `sha256sum -c`
// checks ("<64 hex digits>  <name>"), names relative to the folder. Our manifest begins with a
// comment line of its own (sha256sum skips lines that begin with '#'), so that a SHA256SUMS that
// another program wrote is recognised and never changed: then ours is SHA256SUMS.tapewell.
#pragma once

#include <string>
#include <vector>

namespace sha256sums {

inline constexpr char kFileName[] = "SHA256SUMS";
inline constexpr char kFallbackName[] = "SHA256SUMS.tapewell";  // beside another program's SHA256SUMS
inline constexpr char kMarker[] = "# SHA-256 of the files Tapewell wrote into this folder";

struct Entry {
    std::string hex;   // 64 lower-case hex digits
    std::string name;  // the file's name in the folder
};

// One line without its newline; a name holding '\\', '\n' or '\r' is escaped as sha256sum does
// (the line then begins with a backslash).
std::string FormatLine(const Entry& entry);
// A checksum line ("HEX  NAME" or "HEX *NAME", escapes undone); false for anything else.
bool ParseLine(const std::string& line, Entry& entry);

struct Manifest {
    bool ours = false;               // begins with our comment line
    std::vector<Entry> entries;      // in file order
    std::vector<std::string> malformed;  // lines that are neither entries, comments nor blank
};
// False (and `error`) when the file cannot be read.
bool Read(const std::string& path, Manifest& manifest, std::string& error);

// The manifest the folder's files are listed in: SHA256SUMS unless another program's file has
// that name, then SHA256SUMS.tapewell.
std::string ManifestPathFor(const std::string& folder);

// Lists `entry` in the folder's manifest, made when missing. The line is appended and the file
// flushed to the disk before this returns, so a crash afterwards loses none of it. An earlier
// line for the same name (a file since removed whose name a new backup took again) is dropped:
// the manifest is then rewritten through a temporary file and renamed over itself.
bool Append(const std::string& folder, const Entry& entry, std::string& manifestPath, std::string& error);

// True for the names the manifest and the batch reports use, which the manifest never lists.
bool IsBookkeepingName(const std::string& name);

}  // namespace sha256sums
