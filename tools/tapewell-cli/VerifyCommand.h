// tapewell-cli verify FOLDER: every file of a backup folder against the folder's SHA256SUMS.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

extern const char kVerifyUsage[];

// Prints one line per file ("NAME: OK", "NAME: FAILED (changed)", "NAME: MISSING",
// "NAME: NOT LISTED") and a summary. Returns the exit status: 0 when every listed file matches and
// every file is listed, 1 otherwise, 2 when there is no manifest to check against.
int VerifyFolder(const std::vector<std::string>& args, FILE* out, FILE* err);
