// Runs a shell command for a test and keeps its exit code and its output.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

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

// Runs a program with only the given environment, reading its standard output and standard error
// as they come; once `trigger` appears in them, the program gets `signal`. The exit status and the
// output come back. With `wholeGroup` the program runs in a process group of its own and the signal
// goes to the whole group, as a terminal's Ctrl-C does. `afterSignal`, when given, runs right after
// the signal was sent (to look at a stopped program, say, and let it go on).
struct SignalledRun {
    bool signalled = false;
    int status = 0;  // as waitpid gives it
    std::string output;
};

inline SignalledRun RunAndSignalOn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                                   const std::string& trigger, int signal, bool wholeGroup = false,
                                   const std::function<void(pid_t)>& afterSignal = nullptr) {
    SignalledRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (wholeGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            run.output.append(buffer, static_cast<size_t>(n));
            if (!run.signalled && run.output.find(trigger) != std::string::npos) {
                ::kill(wholeGroup ? -pid : pid, signal);
                run.signalled = true;
                if (afterSignal) afterSignal(pid);
            }
        }
        ::waitpid(pid, &run.status, 0);
    }
    ::close(pipeFds[0]);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

}  // namespace testdisk
