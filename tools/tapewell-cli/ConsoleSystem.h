// What the command line needs of the system it runs on: stop requests (Ctrl-C, a hang-up, a
// termination; on Windows the console's Ctrl-C, Ctrl-Break and close), a terminal that takes
// the line-erasing escape, and the environment.
#pragma once

#include <cstdio>

// Every stop request calls `onStop`, which may only count it (it runs in a signal handler, or in
// the console's own thread on Windows). A console window being closed gives two requests at once
// (finish the file and leave); the process then has a few seconds before Windows ends it.
void InstallStopHandlers(void (*onStop)(int));

// At start: a target at its size limit fails the task rather than ending the process; output
// nobody reads any more is no failure; on Windows the console is put into virtual-terminal
// mode, so that "\r\033[K" rewrites the progress line.
void PrepareConsole();

// True when `out` is a terminal that takes "\r\033[K".
bool IsEscapeTerminal(std::FILE* out);

// Sets an environment variable for this process and the libraries it loaded.
void SetEnvironment(const char* name, const char* value);

// After a stop request has been handled (the file finished, the results printed): ends the
// process as the request would have ended it uncaught (on POSIX by re-raising the signal, so a
// shell sees 128+N; on Windows with the console's Ctrl-C status).
void EndBySignal(int signal);
