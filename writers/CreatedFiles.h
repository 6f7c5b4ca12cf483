// The files the writers make. Each new file goes through AnnounceCreatedFile right after its
// creation, still open and before a byte is written into it: the program sets a hook there (the
// backup engine hands the file to the user the program works for when it runs as root for him).
#pragma once

#include <cstdio>

using CreatedFileHook = void (*)(FILE* file);

// Null removes the hook. The hook may be called from any thread.
void SetCreatedFileHook(CreatedFileHook hook);
void AnnounceCreatedFile(FILE* file);

// Opens a writer's side file for reading ("rb") or appending ("ab", created when missing and then
// announced). The folder may belong to another user than the process: the file is never reached
// through a symbolic link, and a file that also has other names is refused. Null on failure.
FILE* OpenSideFile(const char* path, bool append);
