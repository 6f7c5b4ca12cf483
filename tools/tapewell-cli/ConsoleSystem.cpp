#include "ConsoleSystem.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
void (*g_onStop)(int) = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (g_onStop == nullptr) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_onStop(2);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: ask to leave now, with the file finished, and
            // wait here; the main thread's return ends the process first.
            g_onStop(2);
            g_onStop(2);
            Sleep(INFINITE);
            return TRUE;
        default: return FALSE;
    }
}

std::wstring Wide(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

bool g_escapes[3] = {false, false, false};  // per standard stream: virtual-terminal mode is on
}  // namespace

void InstallStopHandlers(void (*onStop)(int)) {
    g_onStop = onStop;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void PrepareConsole() {
    // Text goes out as UTF-8, as the program holds it.
    SetConsoleOutputCP(CP_UTF8);
    const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 1; i < 3; ++i) {
        HANDLE handle = GetStdHandle(handles[i]);
        DWORD mode = 0;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
        g_escapes[i] = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                       SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
}

bool IsEscapeTerminal(std::FILE* out) {
    int fd = _fileno(out);
    return fd >= 1 && fd <= 2 && g_escapes[fd];
}

void SetEnvironment(const char* name, const char* value) {
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
    _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

void EndBySignal(int) {
    // A console program ended by Ctrl-C ends with this status; cmd.exe and scripts know it.
    std::fflush(nullptr);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

void InstallStopHandlers(void (*onStop)(int)) {
    struct sigaction interrupt {};
    interrupt.sa_handler = onStop;
    sigemptyset(&interrupt.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &interrupt, nullptr);
}

void PrepareConsole() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

bool IsEscapeTerminal(std::FILE* out) { return ::isatty(::fileno(out)) != 0; }

void SetEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }

void EndBySignal(int signal) {
    // Now end by the signal, as a program that did not catch it would, so that the caller (a
    // shell loop) sees the interruption.
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
}
#endif
