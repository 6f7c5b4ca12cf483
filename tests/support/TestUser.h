// A user account of its own for a test that runs the programs as root on somebody's behalf: made
// with useradd (root only), with its home and its runtime folder under a temporary folder, and
// removed again with the object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "TestDisk.h"

namespace testdisk {

class TestUser {
public:
    // Why a test that needs the account cannot run here; empty when it can.
    static std::string WhyNot() {
        if (::geteuid() != 0) return "needs root: it makes a test user with useradd and runs the programs as root for him";
        if (::access("/usr/sbin/useradd", X_OK) != 0) return "needs useradd (package passwd)";
        return "";
    }

    TestUser() : m_name("twtest" + std::to_string(::getpid() % 1000000)) {
        m_home = m_dir.File("home");
        RunCommand("userdel " + m_name + " >/dev/null 2>&1");
        m_made = RunCommand("useradd -m -d " + m_home + " -s /usr/sbin/nologin " + m_name).exitCode == 0;
        if (!m_made) return;
        m_uid = std::stoul(RunCommand("id -u " + m_name).output);
        m_gid = std::stoul(RunCommand("id -g " + m_name).output);
        // As the session's /run/user/UID would be.
        m_runtime = m_dir.File("run-user");
        ::mkdir(m_runtime.c_str(), 0700);
        if (::chown(m_runtime.c_str(), m_uid, m_gid) != 0) m_made = false;
        // The temporary folder is root's own (0700): let the account reach its home.
        ::chmod(m_dir.Path().c_str(), 0755);
    }
    ~TestUser() {
        if (m_made) RunCommand("userdel " + m_name + " >/dev/null 2>&1");
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool Made() const { return m_made; }
    const std::string& Name() const { return m_name; }
    const std::string& Home() const { return m_home; }
    const std::string& Runtime() const { return m_runtime; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

private:
    TempDir m_dir;
    std::string m_name, m_home, m_runtime;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_made = false;
};

// Everything at and under `folder` (links not followed) that does not belong to uid:gid, one
// "path uid:gid" a line; empty when all of it does.
inline std::string NotOwnedBy(const std::string& folder, uid_t uid, gid_t gid) {
    std::string others;
    auto check = [&](const std::filesystem::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        if (st.st_uid != uid || st.st_gid != gid) {
            others += path.string() + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + "\n";
        }
    };
    check(folder);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        check(it->path());
    }
    return others;
}

}  // namespace testdisk
