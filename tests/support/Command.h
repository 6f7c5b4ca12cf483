// Runs a shell command for a test and keeps its exit code and its output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace testdisk {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output, and standard error unless the command redirects it
};

inline CommandResult RunCommand(const std::string& command, bool withStderr = true) {
    CommandResult result;
    FILE* pipe = ::popen((command + (withStderr ? " 2>&1" : "")).c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testdisk
