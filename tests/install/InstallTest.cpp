// The programs as the system meets them: the elevated relaunch through pkexec (a stand-in script
// takes its place), the answers to --help and --version, and the Debian package.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Command.h"
#include "Platform.h"
#include "ScopedVariables.h"
#include "TapewellVersion.h"
#include "TestDisk.h"

namespace {

using testdisk::CommandResult;
using testdisk::RunCommand;
using testdisk::ScopedVariables;
using testdisk::TempDir;

// Checks the programs where they meet the system. The elevated relaunch is tested twice:
// ElevatedCommandLine is compared with the argument list each set of environment variables should
// yield, and RelaunchElevatedThrough is run against a FakeLauncher script that records its
// arguments and exits with the status in FAKE_PKEXEC_STATUS. The built programs are then run with
// every display variable removed to check their --version and --help answers, and one GUI run
// checks which display its window opens on. Last, UnpackedPackage builds the Debian package with
// scripts/package.sh and unpacks it, and five check functions inspect its files, libraries,
// validators, polkit policy and control fields. Each case sets the process environment through
// ScopedVariables, which is the state these tests share with the code under test.
std::string SelfPath() {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
}

// Returns the file's lines without their newlines; an unreadable file gives an empty vector
// because the first getline already fails. The fake launcher writes one argument per line, so this
// turns its file back into the argument list.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads the whole file into one string through its stream buffer, newlines kept, for the policy
// text, the metainfo and the program's log.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk
// before the caller changes its mode or runs it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ---------------------------------------------------------------------------------------------
// The elevated relaunch.

const std::nullopt_t kUnset = std::nullopt;

// One environment for ElevatedCommandLine: each optional field becomes one variable in the test
// body. kUnset stands for an absent variable and is kept apart from an empty one, as the fourth
// case shows: ZARU_DISKS set to "" still yields "--disks=".
struct CommandLineCase {
    const char* name;
    std::optional<std::string> display, xauthority, wayland, runtime, disks, dataHome;
    bool homeHasXauthority;
    std::vector<std::string> expectedOptions;  // after "--disable-internal-agent SELF"
};

TEST(RelaunchTest, PassesWhatTheElevatedCopyNeedsAsItsOwnArguments) {
    TempDir home;
    const std::string h = home.Path();
    // How the cases trace: a relative WAYLAND_DISPLAY is joined to XDG_RUNTIME_DIR (wayland-1
    // becomes /run/user/1000/wayland-1) and dropped when that folder is unset, while an absolute
    // one passes as is. Without XAUTHORITY the cookie is taken from HOME/.Xauthority only when
    // that file exists. Without ZARU_DISKS the disks folder is XDG_DATA_HOME/zaru/disks, or
    // HOME/.local/share/zaru/disks when that is unset too.
    const std::vector<CommandLineCase> cases = {
        {"X11 and Wayland, disks listed", ":7", "/run/user/1000/xauth_abc", "wayland-1", "/run/user/1000", "/d/a.img:/d/b",
         kUnset, false,
         {"--x11-display=:7", "--x11-authority=/run/user/1000/xauth_abc", "--wayland-socket=/run/user/1000/wayland-1",
          "--disks=/d/a.img:/d/b"}},
        {"X11 cookie in the home folder", ":0", kUnset, kUnset, "/run/user/1000", kUnset, kUnset, true,
         {"--x11-display=:0", "--x11-authority=" + h + "/.Xauthority", "--disks=" + h + "/.local/share/zaru/disks"}},
        {"X11 without any cookie", ":0", kUnset, kUnset, kUnset, kUnset, "/data", false,
         {"--x11-display=:0", "--disks=/data/zaru/disks"}},
        {"Wayland socket given as a path", kUnset, kUnset, "/tmp/compositor.sock", kUnset, "", kUnset, false,
         {"--wayland-socket=/tmp/compositor.sock", "--disks="}},
        {"Wayland name without its runtime folder", kUnset, kUnset, "wayland-0", kUnset, "/d", kUnset, false,
         {"--disks=/d"}},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME is the same folder for every case, so the cookie file is written or removed each
        // time; a cookie left by the second case would otherwise add --x11-authority to the third.
        if (c.homeHasXauthority) {
            WriteFile(h + "/.Xauthority", "cookie");
        } else {
            ::unlink((h + "/.Xauthority").c_str());
        }
        // Every variable the command line reads is named in each case, so nothing comes from the
        // runner's own environment, and HOME always points at the scratch folder.
        ScopedVariables env({{"DISPLAY", c.display},
                               {"XAUTHORITY", c.xauthority},
                               {"WAYLAND_DISPLAY", c.wayland},
                               {"XDG_RUNTIME_DIR", c.runtime},
                               {"ZARU_DISKS", c.disks},
                               {"XDG_DATA_HOME", c.dataHome},
                               {"HOME", h}});
        // The launcher and the program path are passed in, so the expected list starts with them
        // verbatim and the case's options follow in order.
        std::vector<std::string> expected = {"pkexec", "--disable-internal-agent", "/opt/t/tapewell"};
        expected.insert(expected.end(), c.expectedOptions.begin(), c.expectedOptions.end());
        EXPECT_EQ(platform::ElevatedCommandLine("pkexec", "/opt/t/tapewell"), expected);
    }
}

// A stand-in for pkexec: writes its arguments, one a line, then ends with the status the test asks
// for.
class FakeLauncher {
public:
    // The script prints each of "$@" on its own line into the arguments file; $0 is not among
    // them, so the file starts with the first option rather than the launcher's name. The exit
    // status is read from FAKE_PKEXEC_STATUS each time the script runs, so one launcher serves
    // every status a test sets, and mode 0755 lets it be executed directly.
    FakeLauncher() {
        WriteFile(Path(),
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Arguments() + "\"\n"
                  "exit \"$FAKE_PKEXEC_STATUS\"\n");
        ::chmod(Path().c_str(), 0755);
    }
    // Both paths lie in the launcher's own scratch folder, which exists as long as the object
    // does.
    std::string Path() const { return m_dir.File("pkexec"); }
    std::string Arguments() const { return m_dir.File("arguments"); }

private:
    TempDir m_dir;
};

TEST(RelaunchTest, RunsTheLauncherOnItselfWithoutEnvOrTheUsersFolders) {
    FakeLauncher launcher;
    // HOME and XDG_RUNTIME_DIR are given values that must not reach the elevated copy;
    // WAYLAND_DISPLAY is removed, so no Wayland option is expected.
    ScopedVariables env({{"FAKE_PKEXEC_STATUS", "0"},
                           {"DISPLAY", ":3"},
                           {"XAUTHORITY", "/tmp/cookie"},
                           {"WAYLAND_DISPLAY", kUnset},
                           {"XDG_RUNTIME_DIR", "/run/user/4242"},
                           {"HOME", "/home/someone"},
                           {"ZARU_DISKS", "/srv/disks"}});
    // A launcher exit status of 0 counts as Started.
    EXPECT_EQ(platform::RelaunchElevatedThrough(launcher.Path()), platform::RelaunchResult::Started);
    // The relaunch runs the current executable, here the test binary, so the expected program path
    // is SelfPath, read from /proc/self/exe.
    std::vector<std::string> expected = {"--disable-internal-agent", SelfPath(), "--x11-display=:3",
                                         "--x11-authority=/tmp/cookie", "--disks=/srv/disks"};
    std::vector<std::string> seen = Lines(launcher.Arguments());
    EXPECT_EQ(seen, expected);
    // Beyond the exact list, no argument may be an env wrapper, start with HOME=, or contain the
    // home or runtime folder; rfind from position 0 tests for a prefix.
    for (const std::string& argument : seen) {
        EXPECT_NE(argument, "env");
        EXPECT_NE(argument.rfind("HOME=", 0), 0u) << argument;
        EXPECT_EQ(argument.find("/home/someone"), std::string::npos) << argument;
        EXPECT_EQ(argument.find("/run/user/4242"), std::string::npos) << argument;
    }
}

TEST(RelaunchTest, EachOutcomeOfTheLauncherHasItsMessage) {
    struct Case {
        const char* status;  // the launcher's exit status; nullptr: no launcher at that path
        platform::RelaunchResult result;
        std::vector<std::string> messageHolds;  // empty: nothing is said
    };
    // The statuses 126 and 127 map to the two refusals, and a path with no file at all maps to
    // LauncherMissing.
    const std::vector<Case> cases = {
        {"126", platform::RelaunchResult::Declined, {"User refused to grant admin rights.\n"}},
        {"127", platform::RelaunchResult::NotAuthorized, {"not authorized", "authentication agent"}},
        {nullptr, platform::RelaunchResult::LauncherMissing, {"pkexec", "not installed", "apt install pkexec"}},
        // Once the rights are granted the status is the program's own, whatever it is.
        {"0", platform::RelaunchResult::Started, {}},
        {"1", platform::RelaunchResult::Started, {}},
    };
    FakeLauncher launcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status != nullptr ? c.status : "missing");
        // The missing case still sets a status, though no script runs to read it.
        ScopedVariables env({{"FAKE_PKEXEC_STATUS", c.status != nullptr ? c.status : "0"}});
        // Appending a suffix gives a path in the launcher's folder where no file exists.
        std::string program = c.status != nullptr ? launcher.Path() : launcher.Path() + "-not-there";
        platform::RelaunchResult result = platform::RelaunchElevatedThrough(program);
        EXPECT_EQ(result, c.result);
        std::string message = platform::RelaunchFailureMessage(result);
        // An empty list demands an empty message, not merely one lacking some text; otherwise each
        // listed part must occur somewhere in the message.
        if (c.messageHolds.empty()) {
            EXPECT_EQ(message, "");
        }
        for (const std::string& part : c.messageHolds) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    // The cancelled prompt keeps the program's own words, exactly.
    EXPECT_EQ(platform::RelaunchFailureMessage(platform::RelaunchResult::Declined),
              "User refused to grant admin rights.\n");
}

TEST(RelaunchTest, APkexecNotOnThePathIsMissingNotAFailure) {
    TempDir empty;
    // An empty folder as the whole PATH leaves the bare name unresolvable, which must be reported
    // like an absent file rather than as a launcher failure.
    ScopedVariables env({{"PATH", empty.Path()}});
    EXPECT_EQ(platform::RelaunchElevatedThrough("pkexec"), platform::RelaunchResult::LauncherMissing);
}

// ---------------------------------------------------------------------------------------------
// --help and --version: on standard output, status 0, with no display and before anything else.

// Runs `program arguments` with no display at all; standard output and standard error apart.
struct Answer {
    // exitCode and out come from RunCommand; err is read back from the file that standard error
    // was redirected to.
    int exitCode;
    std::string out, err;
};
Answer RunWithoutDisplay(const std::string& program, const std::string& arguments) {
    TempDir dir;
    // env -u removes the three display variables for this one command, and standard error goes to
    // a file in the scratch folder so that out holds standard output alone.
    CommandResult run = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY " + program + " " + arguments +
                                       " 2>" + dir.File("err"),
                                   false);
    // The file is read only after the command has ended, so it holds all of standard error; the
    // scratch folder goes when the function returns.
    std::ifstream in(dir.File("err"));
    std::stringstream err;
    err << in.rdbuf();
    return {run.exitCode, run.output, err.str()};
}

TEST(VersionTest, EveryProgramAnswersWithTheProjectVersion) {
    const std::vector<std::pair<std::string, std::string>> programs = {
        {TAPEWELL_GUI, "tapewell"}, {TAPEWELL_CLI, "tapewell-cli"}, {ZARU_DISK_TOOL, "zaru-disk"}};
    for (const auto& [path, name] : programs) {
        SCOPED_TRACE(name);
        Answer answer = RunWithoutDisplay(path, "--version");
        EXPECT_EQ(answer.exitCode, 0);
        // Each program must print its name, a space, TAPEWELL_VERSION and a newline, and nothing
        // on standard error.
        EXPECT_EQ(answer.out, name + " " + TAPEWELL_VERSION + "\n");
        EXPECT_EQ(answer.err, "");
    }
}

TEST(VersionTest, TheWindowProgramAnswersHelpWithoutADisplay) {
    // Without a display the toolkit cannot start: an answer proves it came before the toolkit, the
    // single-instance guard and the rights, which all come after it.
    for (const char* arguments : {"--help", "-h", "--disks=/nowhere --help"}) {
        SCOPED_TRACE(arguments);
        // The third argument list puts --help after another option, and help must still be the
        // answer.
        Answer answer = RunWithoutDisplay(TAPEWELL_GUI, arguments);
        EXPECT_EQ(answer.exitCode, 0);
        // The answer must begin with the usage line and must mention --version.
        EXPECT_EQ(answer.out.rfind("usage: tapewell", 0), 0u) << answer.out;
        EXPECT_NE(answer.out.find("--version"), std::string::npos);
        EXPECT_EQ(answer.err, "");
    }
    // And without either it does need one: the check above is not answered by a failure.
    Answer plain = RunWithoutDisplay(TAPEWELL_GUI, "");
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_EQ(plain.out, "");
}

// The elevated copy has no DISPLAY of its own: the display it is given as an argument is the one
// its windows open on.
TEST(VersionTest, TheDisplayArgumentIsTheOneTheWindowsOpenOn) {
    const char* display = std::getenv("DISPLAY");
    // Each missing prerequisite skips the test instead of failing it.
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs a display (scripts/test.sh starts Xvfb)";
    if (RunCommand("xwininfo -display " + std::string(display) + " -root >/dev/null").exitCode != 0) {
        GTEST_SKIP() << "xwininfo (x11-utils) cannot reach " << display;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: as another user the program would first ask for the rights";
    TempDir dir;
    // The program starts in the background with DISPLAY and WAYLAND_DISPLAY removed, so
    // --x11-display is its only way to a display; ZARU_DISKS points at the scratch folder, which
    // holds no disk images, and $! saves the process id for the kill.
    RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY ZARU_DISKS=" + dir.Path() + " " + TAPEWELL_GUI +
               " --x11-display=" + display + " >" + dir.File("log") + " 2>&1 & echo $! >" + dir.File("pid"));
    bool shown = false;
    // Polls every 100 ms, at most 100 times, about ten seconds, and stops at the first window
    // found.
    for (int i = 0; i < 100 && !shown; ++i) {
        ::usleep(100000);
        // Its window (the main window, or the notice that another copy runs) has the program's class.
        shown = RunCommand("xwininfo -display " + std::string(display) + " -root -tree | grep -q '(\"tapewell\" \"Tapewell\")'")
                    .exitCode == 0;
    }
    // The program is killed before the result is checked, so it does not outlive the test whether
    // or not a window appeared.
    RunCommand("kill $(cat " + dir.File("pid") + ")");
    // On failure the log, with both output streams, shows why no window came.
    EXPECT_TRUE(shown) << "no window of the program appeared on " << display << ": " << ReadAll(dir.File("log"));
}

// ---------------------------------------------------------------------------------------------
// The Debian package, made by scripts/package.sh from this build and unpacked into a scratch root.

bool HasProgram(const std::string& name) { return RunCommand("command -v " + name + " >/dev/null").exitCode == 0; }

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& path) {
    // A PNG file starts with an 8-byte signature followed by the IHDR chunk's length and type, so
    // in these 24 bytes the width sits at offset 16 and the height at 20, both big-endian; bytes 1
    // to 3 of the signature read PNG.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // A short or non-PNG file gives {0, 0}, which fails the size comparison with a visible value.
    if (!in || std::string(reinterpret_cast<char*>(header) + 1, 3) != "PNG") return {0, 0};
    auto word = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return {word(16), word(20)};
}

// The package as scripts/package.sh makes it from this build, unpacked into a scratch root.
class UnpackedPackage {
public:
    // The package script is pointed at the build folder through TAPEWELL_BUILD, told not to build
    // again, and writes into the scratch out folder; the macros are string literals joined at
    // compile time.
    UnpackedPackage() {
        m_made = RunCommand("TAPEWELL_BUILD=" TAPEWELL_BUILD_DIR " " TAPEWELL_SOURCE_DIR "/scripts/package.sh --no-build " +
                            m_dir.File("out"));
        // Lists the .deb files for this version whatever the architecture. The package is unpacked
        // only when exactly one matches, so with none or several the root stays empty and the
        // test's own assertion reports the count.
        CommandResult list = RunCommand("ls " + m_dir.File("out") + "/tapewell_" TAPEWELL_VERSION "_*.deb", false);
        std::istringstream names(list.output);
        for (std::string name; std::getline(names, name);) m_packages.push_back(name);
        if (m_packages.size() == 1) RunCommand("dpkg-deb -x " + m_packages[0] + " " + m_dir.File("root"));
    }
    const CommandResult& Made() const { return m_made; }
    const std::vector<std::string>& Packages() const { return m_packages; }
    std::string Root(const std::string& path) const { return m_dir.File("root") + "/" + path; }
    // Needs at least one entry in m_packages. dpkg-deb -f prints the field with a trailing
    // newline, which the loop strips so the value compares with a bare string.
    std::string Field(const std::string& name) const {
        std::string value = RunCommand("dpkg-deb -f " + m_packages[0] + " " + name, false).output;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

private:
    TempDir m_dir;
    CommandResult m_made;
    std::vector<std::string> m_packages;
};

void CheckEveryFileIsInPlace(const UnpackedPackage& p) {
    const std::vector<std::string> files = {
        "usr/bin/tapewell",
        "usr/bin/tapewell-cli",
        "usr/bin/zaru-disk",
        "usr/share/applications/org.tapewell.Tapewell.desktop",
        "usr/share/metainfo/org.tapewell.Tapewell.metainfo.xml",
        "usr/share/polkit-1/actions/org.tapewell.pkexec.policy",
        "usr/share/icons/hicolor/scalable/apps/tapewell.svg",
        "usr/share/man/man1/tapewell.1",
        "usr/share/man/man1/tapewell-cli.1",
        "usr/share/man/man1/zaru-disk.1",
    };
    for (const std::string& file : files) {
        struct stat st {};
        // A file that cannot be stat'ed leaves st zeroed, so it fails here and, under usr/bin,
        // also in the execute check below.
        EXPECT_TRUE(::stat(p.Root(file).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) << file;
        if (file.rfind("usr/bin/", 0) == 0) {
            // The others-execute bit is the one checked, so the programs must run for users
            // besides their owner.
            EXPECT_TRUE(st.st_mode & S_IXOTH) << file << " is not executable";
        }
    }
    // Each PNG icon's header must declare the square size its folder names, for example 48 by 48
    // in the 48x48 folder.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string icon = "usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tapewell.png";
        EXPECT_EQ(PngSize(p.Root(icon)), std::make_pair(size, size)) << icon;
    }
}

void CheckTheLibrariesCarryTheirSonameAndTheProgramsFindThem(const UnpackedPackage& p) {
    for (const char* library : {"libZARU.so.1", "libVOZaza.so.1"}) {
        SCOPED_TRACE(library);
        // readelf -d lists the dynamic section, whose soname line must name the library's own
        // file.
        CommandResult dynamic = RunCommand("readelf -d " + p.Root(std::string("usr/lib/") + library));
        EXPECT_NE(dynamic.output.find(std::string("Library soname: [") + library + "]"), std::string::npos)
            << dynamic.output;
    }
    // The unpacked programs run on the package's own libraries, wherever the package is put.
    for (const char* program : {"tapewell-cli", "zaru-disk"}) {
        SCOPED_TRACE(program);
        // With LD_LIBRARY_PATH unset the loader finds the package's library only through the
        // program's own search path; the expected path, usr/bin/../lib under the scratch root,
        // shows that path is relative to the program's folder.
        CommandResult linked = RunCommand("env -u LD_LIBRARY_PATH ldd " + p.Root(std::string("usr/bin/") + program));
        EXPECT_NE(linked.output.find("libVOZaza.so.1 => " + p.Root("usr/bin/../lib/libVOZaza.so.1")), std::string::npos)
            << linked.output;
        // Running the unpacked programs proves they load, and their version output must match the
        // build's.
        CommandResult version = RunCommand("env -u LD_LIBRARY_PATH " + p.Root(std::string("usr/bin/") + program) + " --version");
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, std::string(program) + " " TAPEWELL_VERSION "\n");
    }
}

void CheckTheDesktopFilesPassTheirValidators(const UnpackedPackage& p) {
    CommandResult desktop = RunCommand("desktop-file-validate " + p.Root("usr/share/applications/org.tapewell.Tapewell.desktop"));
    // The validator must exit 0 and also print nothing containing the word error.
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output;
    EXPECT_EQ(desktop.output.find("error"), std::string::npos) << desktop.output;
    CommandResult metainfo =
        RunCommand("appstreamcli validate --no-net " + p.Root("usr/share/metainfo/org.tapewell.Tapewell.metainfo.xml"));
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output;
    // The metainfo must carry a release entry for this exact version.
    EXPECT_NE(ReadAll(p.Root("usr/share/metainfo/org.tapewell.Tapewell.metainfo.xml")).find("<release version=\"" TAPEWELL_VERSION "\""), std::string::npos);
    // man is optional: without it the pages go unchecked rather than failing the test.
    if (HasProgram("man")) {
        for (const char* page : {"tapewell.1", "tapewell-cli.1", "zaru-disk.1"}) {
            CommandResult warnings =
                RunCommand("MANWIDTH=80 man --warnings -l " + p.Root(std::string("usr/share/man/man1/") + page) + " 2>&1 >/dev/null");
            EXPECT_EQ(warnings.output, "") << page;
        }
    }
}

void CheckThePolkitActionNamesTheInstalledProgram(const UnpackedPackage& p) {
    const std::string policy = ReadAll(p.Root("usr/share/polkit-1/actions/org.tapewell.pkexec.policy"));
    // The action must run /usr/bin/tapewell, allow a GUI and show the program's icon; the message
    // is checked only for its opening words.
    for (const char* part : {"<action id=\"org.tapewell.pkexec.run\">",
                             "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/bin/tapewell</annotate>",
                             "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>",
                             "<icon_name>tapewell</icon_name>", "<message>Tapewell "}) {
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
}

void CheckItsDependenciesComeFromTheLinkedLibraries(const UnpackedPackage& p) {
    EXPECT_EQ(p.Field("Package"), "tapewell");
    EXPECT_EQ(p.Field("Version"), TAPEWELL_VERSION);
    const std::string depends = p.Field("Depends");
    // Depends must name the libraries the programs link against, and each package name is looked
    // for as a substring of the whole field.
    for (const char* package : {"libwxgtk3.2", "libwxbase3.2", "libstdc++6", "libc6"}) {
        EXPECT_NE(depends.find(package), std::string::npos) << depends;
    }
    // pkexec is recommended, not required.
    EXPECT_NE(p.Field("Recommends").find("pkexec"), std::string::npos);
}

// CTest runs every test in a process of its own and making the package is the slow part, so one
// test makes it once and runs each check on it.
TEST(PackageTest, InstallsEveryFileInPlaceWithValidDesktopFilesAndItsDependencies) {
    std::string missing;
    // All missing tools are gathered into one message before the single assertion.
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli", "readelf"}) {
        if (!HasProgram(tool)) missing += std::string(" ") + tool;
    }
    ASSERT_EQ(missing, "") << "missing tools (scripts/deps.sh installs them)";
    UnpackedPackage package;
    // The assertions on the script's status and on the package count stop the test before any
    // check calls Field, which reads the first package.
    ASSERT_EQ(package.Made().exitCode, 0) << package.Made().output;
    ASSERT_EQ(package.Packages().size(), 1u) << "one package named tapewell_" TAPEWELL_VERSION "_ARCH.deb";
    {
        // Each check runs under its own trace label, so a failure names the group it came from.
        SCOPED_TRACE("files in place");
        CheckEveryFileIsInPlace(package);
    }
    {
        SCOPED_TRACE("libraries");
        CheckTheLibrariesCarryTheirSonameAndTheProgramsFindThem(package);
    }
    {
        SCOPED_TRACE("validators");
        CheckTheDesktopFilesPassTheirValidators(package);
    }
    {
        SCOPED_TRACE("polkit action");
        CheckThePolkitActionNamesTheInstalledProgram(package);
    }
    {
        SCOPED_TRACE("control fields");
        CheckItsDependenciesComeFromTheLinkedLibraries(package);
    }
}

}  // namespace
