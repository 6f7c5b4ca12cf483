// sha256sum's judgement of files, for the tests, on each system the suites run on. On Linux the
// tests ask sha256sum itself. Under Wine a test cannot wait for a Linux program, so the Windows
// build checks with the system's own SHA-256 (CNG), which the reference-file test holds against
// sha256sum's digests made on the build machine; and scripts/test-windows.sh runs sha256sum -c
// on the manifests the Windows programs write.
#pragma once

#include <string>

#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"

#if !defined(_WIN32)
#include "Command.h"
#endif

namespace testdisk {

struct ManifestCheck {
    bool passed = false;
    std::string output;  // a "NAME: OK" or "NAME: FAILED" line per listed file, as sha256sum -c says
};

// The file's SHA-256 as 64 lower-case hex digits.
inline std::string Sha256sumOf(const std::string& path) {
#if defined(_WIN32)
    std::string hex, error;
    return Sha256OfFile(path, hex, error) ? hex : "cannot be read: " + error;
#else
    CommandResult result = RunCommand("sha256sum '" + path + "'", false);
    return result.exitCode == 0 ? result.output.substr(0, 64) : "sha256sum failed: " + result.output;
#endif
}

// sha256sum -c MANIFEST in `folder`; `strict` fails on a line that is not a checksum line too.
inline ManifestCheck CheckManifest(const std::string& folder, const std::string& manifest = "SHA256SUMS",
                                   bool strict = false) {
    ManifestCheck check;
#if defined(_WIN32)
    sha256sums::Manifest listed;
    std::string error;
    const std::string separator = folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\";
    if (!sha256sums::Read(folder + separator + manifest, listed, error)) {
        check.output = manifest + ": " + error;
        return check;
    }
    check.passed = !listed.entries.empty() && !(strict && !listed.malformed.empty());
    for (const sha256sums::Entry& entry : listed.entries) {
        const bool same = Sha256sumOf(folder + separator + entry.name) == entry.hex;
        check.output += entry.name + (same ? ": OK\n" : ": FAILED\n");
        check.passed = check.passed && same;
    }
#else
    CommandResult result =
        RunCommand("cd '" + folder + "' && sha256sum " + (strict ? "--strict " : "") + "-c '" + manifest + "'");
    check.passed = result.exitCode == 0;
    check.output = result.output;
#endif
    return check;
}

}  // namespace testdisk
