// Runs a program for a Windows test and keeps its exit code and its output (standard output and
// standard error together), with UTF-8 command lines going through the wide calls.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace wintest {

inline std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

struct ProgramRun {
    bool started = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// `onOutput` sees the output so far after every read and may act on the running process (its id
// is given); it returns nothing. The run ends when the program has ended and its output is read.
inline ProgramRun RunProgram(const std::string& commandLine, DWORD creationFlags = 0,
                             const std::function<void(const std::string&, DWORD)>& onOutput = nullptr) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = Wide(commandLine);
    run.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                                 &startup, &process) != 0;
    CloseHandle(writeEnd);
    if (run.started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            run.output.append(buffer, got);
            if (onOutput) onOutput(run.output, process.dwProcessId);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// True under Wine, whose ntdll names its version.
inline bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace wintest
