// Output files by UTF-8 path, the same on every system: on Windows the path goes to the wide
// calls (a narrow one would be read in the ANSI code page), and a new file is made with
// CREATE_NEW, since the C runtime there ignores fopen's "x".
#pragma once

#include <cstdint>
#include <cstdio>

// A new file for writing; null when the path names a file that exists already (which is left as
// it was) or the file cannot be made.
FILE* OpenNewFile(const char* path);
// fopen with a UTF-8 path.
FILE* OpenFileUtf8(const char* path, const char* mode);
