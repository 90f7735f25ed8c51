// Every system call of a night's run made to fail in turn, with each of a few errors (EIO,
// ENOSPC, EACCES, EINTR): the calls of pelswap itself, those of the interpreter of each of the
// six commands (pelcmd), and those pelswap makes in a started interpreter before its exec; in
// a door after earlier nights and in one before its first night. After each faulted night, and
// after the clean night that follows it:
//
//   each live file is a plain file its owner may read, holding a whole variant or the previous
//   night's live file; the previous night's live file is kept as the live file or its back-up;
//   the variants and pelrin.dat are unchanged; status 0 only for a whole rotation; any other
//   end is an exit (no crash) with one line of pelswap's on standard error; after the clean
//   night nothing of a run is left over and the night rotated from what the faulted one left.
//
// The faults are strace's (-e inject=CALL:error=E:when=N), which counts each call per traced
// process: pelswap is traced alone, and the interpreter of one command at a time through
// traced_interpreter, which pelswap takes for its own pelcmd (a copy of pelswap beside it). A
// started interpreter's calls before its exec are those of every command (strace -f -b
// execve), for the calls pelswap's own process makes nowhere else. The calls and their numbers
// come from a clean traced night of the same door; the loader's and the C runtime's calls
// before the program's own first one are not failed, nor the ends of a process.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr const char* strace_path = "/usr/bin/strace";
constexpr const char* stems[] = {"lordtxt", "lenemy"};
const std::set<std::string> never_failed = {"exit_group", "exit", "rt_sigreturn", "execve"};

// What the door holds before the faulted night: two variants of each file (of one length, so
// that the draw does not change the calls), last night's live files and the night before's
// back-ups.
const std::map<std::string, std::string> door_files = {
    {"pelrin.dat", "\"Op\",\"BBS\",2,2\r\n"}, {"lordtxt.1", "text variant one"},
    {"lordtxt.2", "text variant two"},        {"lenemy.1", "enemy variant one"},
    {"lenemy.2", "enemy variant two"},        {"lordtxt.dat", "last night's text"},
    {"lenemy.dat", "last night's enemy"},     {"lordtxt.tmp", "the text before"},
    {"lenemy.tmp", "the enemy before"},
};

// Where the faults go.
struct Role {
    std::string name;
    std::string command; // the command whose interpreter is traced; empty: pelswap
    bool start = false;  // the interpreters' start, before their exec
};

const Role roles[] = {
    {"pelswap", "", false},
    {"command1", "del lordtxt.tmp", false},
    {"command2", "del lenemy.tmp", false},
    {"command3", "copy lordtxt.dat lordtxt.tmp", false},
    {"command4", "copy lenemy.dat lenemy.tmp", false},
    {"command5", "del lordtxt.dat", false},
    {"command6", "del lenemy.dat", false},
    {"start", "", true},
};

const char* const errors[] = {"EIO", "ENOSPC", "EACCES", "EINTR"};

// Under the sanitizers their runtime maps memory and sets its signal stack for itself all
// through the run, and stops on a refusal it never expects.
bool sanitizer_runtime_call(const std::string& name) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    for (const char* call :
         {"mmap", "munmap", "mprotect", "madvise", "brk", "mremap", "sigaltstack"})
        if (name == call) return true;
#endif
#endif
    static_cast<void>(name);
    return false;
}

// One call to fail: the nth call of that name in the traced process.
struct Call {
    std::string name;
    int nth = 0;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy of pelswap with traced_interpreter beside it as its pelcmd.
class Programs {
  public:
    Programs() {
        fs::copy_file(PELSWAP_PATH, pelswap());
        fs::copy_file(TRACED_INTERPRETER_PATH, folder_ / "pelcmd");
        fs::permissions(folder_.path(), fs::perms(0755));
    }
    fs::path pelswap() const { return folder_ / "pelswap"; }
    fs::path trace() const { return folder_ / "trace"; }
    // The command whose interpreter runs under strace with these arguments; none when empty.
    void trace_command(const std::string& command, const std::vector<std::string>& arguments) {
        std::string settings = command + "\n";
        for (const std::string& argument : arguments) settings += argument + "\n";
        write_file(folder_ / "traced-command", command.empty() ? "" : settings);
    }

  private:
    ScratchDir folder_;
};

// The door before its first night holds no live file and no back-up yet.
bool live_or_backup(const std::string& name) {
    return (name.ends_with(".dat") && name != "pelrin.dat") || name.ends_with(".tmp");
}

void make_door(const fs::path& door, bool first_night) {
    for (const auto& [name, bytes] : door_files)
        if (!first_night || !live_or_backup(name)) write_file(door / name, bytes);
}

// The night in `door`, its fault (strace's arguments, without the program) in `role`.
RunResult run_night(Programs& programs, const fs::path& door, const Role& role,
                    const std::vector<std::string>& strace_arguments) {
    RunOptions options;
    options.directory = door;
    options.separate_error = true;
    options.unset_environment.push_back("COMSPEC");
    options.time_limit = std::chrono::seconds(30);
    std::vector<std::string> argv;
    if (!strace_arguments.empty() && role.command.empty()) {
        argv = {strace_path, "-qq", "-o", programs.trace().string()};
        if (role.start) argv.insert(argv.end(), {"-f", "-b", "execve"});
        argv.insert(argv.end(), strace_arguments.begin(), strace_arguments.end());
    }
    std::vector<std::string> traced = {strace_path, "-qq", "-o", programs.trace().string()};
    traced.insert(traced.end(), strace_arguments.begin(), strace_arguments.end());
    programs.trace_command(role.command.empty() || strace_arguments.empty() ? "" : role.command,
                           traced);
    argv.push_back(programs.pelswap().string());
    return test::run_program(argv, options);
}

// The calls of the role's process in a clean traced night, each as the nth of its name.
std::vector<Call> calls_of(Programs& programs, const Role& role, bool first_night) {
    ScratchDir door;
    make_door(door.path(), first_night);
    fs::remove(programs.trace());
    const RunResult run = run_night(programs, door.path(), role, {"-e", "trace=all"});
    EXPECT_EQ(run.status, 0) << role.name << ": " << run.output << run.error_output;
    std::ifstream trace(programs.trace());
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::set<std::string> of_pelswap; // for the start: the names pelswap's own process calls
    std::string first_process;
    std::string child;
    bool started = role.start; // a start's calls are all pelswap's
    for (std::string line; std::getline(trace, line);) {
        std::string process;
        if (role.start) {
            process = line.substr(0, line.find(' '));
            line = line.substr(line.find_first_not_of(' ', line.find(' ')));
            if (first_process.empty()) first_process = process;
        }
        if (line.starts_with("<...") || line.starts_with("---") || line.starts_with("+++"))
            continue;
        const std::string name = line.substr(0, line.find('('));
        if (role.start && process == first_process) {
            of_pelswap.insert(name);
            continue;
        }
        if (role.start && child.empty()) child = process;
        if (role.start && process != child) continue; // every start makes the same calls
        const int nth = ++seen[name];
        // The program's own calls begin with its look at the standard descriptors; those
        // before are the loader's and the runtime's.
        started = started || line.starts_with("poll([{fd=0, events=0}, {fd=1, events=0}");
        if (started && !never_failed.contains(name) && !sanitizer_runtime_call(name))
            calls.push_back({name, nth});
    }
    // A name pelswap calls too would fail in pelswap as well: those are pelswap's role.
    std::erase_if(calls,
                  [&of_pelswap](const Call& call) { return of_pelswap.contains(call.name); });
    return calls;
}

// ---- the invariants --------------------------------------------------------------------------

bool is_variant(const std::string& stem, const std::optional<std::string>& bytes) {
    for (const char* n : {".1", ".2"})
        if (bytes && bytes == door_files.at(stem + n)) return true;
    return false;
}

// What was live for the host program when a night began: the live file, or its back-up where
// the live file is missing (the run puts it back first).
std::optional<std::string> previous_live(const fs::path& door, const std::string& stem) {
    const auto live = read_file(door / (stem + ".dat"));
    return live ? live : read_file(door / (stem + ".tmp"));
}

using Live = std::map<std::string, std::optional<std::string>>;

std::string shown(const std::optional<std::string>& bytes) {
    return bytes ? "'" + *bytes + "'" : "(none)";
}

// The breaches of the invariants in `door` after a night that began with `previous` live and
// ended with `run`; `failed_call` is the trace line of the call that failed, if one did, in
// pelswap's own process when `in_pelswap`.
std::string breaches(const fs::path& door, const Live& previous, const RunResult& run,
                     const std::string& failed_call, bool in_pelswap, bool clean) {
    std::ostringstream broken;
    for (const auto& [name, bytes] : door_files)
        if (!live_or_backup(name) && read_file(door / name) != bytes)
            broken << " " << name << " changed;";
    bool rotated = true;
    for (const std::string stem : stems) {
        const fs::path live_path = door / (stem + ".dat");
        const auto live = read_file(live_path);
        const auto backup = read_file(door / (stem + ".tmp"));
        const std::optional<std::string>& was = previous.at(stem);
        struct stat status {};
        if (lstat(live_path.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode))
                broken << " " << stem << ".dat is no plain file;";
            else if (status.st_uid != geteuid() || (status.st_mode & S_IRUSR) == 0)
                broken << " " << stem << ".dat is not its owner's to read (mode " << std::oct
                       << (status.st_mode & 07777) << std::dec << ");";
        }
        if (live && !is_variant(stem, live) && live != was)
            broken << " " << stem << ".dat holds " << shown(live) << ": no variant, nor "
                   << shown(was) << ";";
        if (was && live != was && backup != was)
            broken << " the previous " << stem << ".dat " << shown(was) << " is lost;";
        rotated = rotated && is_variant(stem, live) && backup == was;
    }
    if (run.status == 0 && !rotated) broken << " status 0 without a rotation;";
    // A flush of pelswap's that failed leaves what the disk holds unknown: never a night that
    // went well (an interpreter's copy is flushed once more by pelswap).
    if (run.status == 0 && in_pelswap &&
        (failed_call.starts_with("fsync(") || failed_call.starts_with("fdatasync(")))
        broken << " status 0 after a failed flush;";
    if (clean && run.status != 0) broken << " the clean night ended " << run.status << ";";
    if (run.status >= 128) broken << " pelswap ended by signal " << run.status - 128 << ";";
    // The line itself may be the call that failed.
    const bool line_failed =
        failed_call.starts_with("write(2,") || failed_call.starts_with("writev(2,");
    const std::string& error = run.error_output;
    const bool one_line = error.starts_with("pelswap: ") && error.find('\n') == error.size() - 1;
    if (run.status != 0 && !line_failed && !one_line)
        broken << " not one line of pelswap's on standard error;";
    if (clean)
        for (const fs::directory_entry& entry : fs::directory_iterator(door)) {
            const std::string name = entry.path().filename().string();
            if (!door_files.contains(name) && name != ".pelswap.lock")
                broken << " " << name << " is left over;";
        }
    return broken.str();
}

Live live_now(const fs::path& door) {
    Live live;
    for (const std::string stem : stems) live[stem] = previous_live(door, stem);
    return live;
}

// The trace line of the call strace failed, empty when the run made no such call.
std::string injected_call(const fs::path& trace) {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.find("(INJECTED)") != std::string::npos) return line;
    return {};
}

// ---- the sweep -------------------------------------------------------------------------------

// pelswap's calls are many: they are swept in parts, each a test of its own, so that the
// parts run side by side.
constexpr int pelswap_parts = 3;

struct Sweep {
    Role role;
    const char* error;
    bool first_night;
    int part = 0; // of pelswap_parts when the role is pelswap; else the one part
};

std::string sweep_words(const Sweep& sweep) {
    const std::string part =
        sweep.role.name == "pelswap" ? std::to_string(sweep.part + 1) : std::string();
    return sweep.role.name + part + "_" + sweep.error + (sweep.first_night ? "_FirstNight" : "");
}
void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep_words(sweep); }

std::string sweep_name(const ::testing::TestParamInfo<Sweep>& info) {
    return sweep_words(info.param);
}

class FailedCall : public ::testing::TestWithParam<Sweep> {};

TEST_P(FailedCall, EachCallOfANightFailedInTurnKeepsTheSysopsFiles) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    const auto began = std::chrono::steady_clock::now();
    const Role& role = GetParam().role;
    const std::string error = GetParam().error;
    Programs programs;
    const bool first_night = GetParam().first_night;
    std::vector<Call> calls = calls_of(programs, role, first_night);
    if (role.name == "pelswap") {
        // The part's share: one run of calls after the other, in the order they were made.
        const std::size_t share = (calls.size() + pelswap_parts - 1) / pelswap_parts;
        const std::size_t from =
            std::min(calls.size(), share * static_cast<std::size_t>(GetParam().part));
        calls = {calls.begin() + static_cast<std::ptrdiff_t>(from),
                 calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls.size(), from + share))};
    }
    ASSERT_FALSE(calls.empty()) << role.name << " makes no call to fail";

    int reached = 0;
    int breached = 0;
    std::vector<std::string> unreached;
    std::map<int, int> statuses;
    for (const Call& call : calls) {
        ScratchDir door;
        make_door(door.path(), first_night);
        fs::remove(programs.trace());
        const std::string what =
            role.name + ": " + call.name + " #" + std::to_string(call.nth) + " fails with " + error;
        const std::string nth = std::to_string(call.nth);
        const Live before = live_now(door.path());
        const RunResult night =
            run_night(programs, door.path(), role,
                      {"-e", "trace=" + call.name, "-e",
                       "inject=" + call.name + ":error=" + error + ":when=" + nth});
        const std::string failed = injected_call(programs.trace());
        if (failed.empty()) {
            unreached.push_back(call.name + " #" + nth);
        } else {
            ++reached;
            ++statuses[night.status];
        }
        const std::string after_fault =
            breaches(door.path(), before, night, failed, role.command.empty(), false);
        EXPECT_EQ(after_fault, "") << what << " (" << failed << "), status " << night.status << ": "
                                   << night.error_output << night.output;
        const Live left = live_now(door.path());
        const RunResult clean = run_night(programs, door.path(), role, {});
        EXPECT_EQ(breaches(door.path(), left, clean, "", false, true), "")
            << "the clean night after " << what << " (" << failed << "): " << clean.error_output
            << clean.output;
        // A few calls' failures say enough; the rest of the sweep would repeat them.
        if (!after_fault.empty() && ++breached == 3) return;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    std::ostringstream ends;
    for (const auto& [status, count] : statuses) ends << " " << count << "x" << status;
    std::cout << sweep_words(GetParam()) << ": " << calls.size() << " calls, " << reached
              << " failed as asked, ends" << ends.str() << "; " << took.count() << " ms\n";
    for (const std::string& call : unreached) std::cout << "  not reached: " << call << "\n";
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("reached", reached);
    // A call is missed only when a night makes fewer of its kind than the clean one did.
    EXPECT_GE(reached * 10, static_cast<int>(calls.size()) * 9) << role.name;
}

std::vector<Sweep> every_sweep() {
    std::vector<Sweep> sweeps;
    for (const Role& role : roles)
        for (const char* error : errors)
            for (const bool first_night : {false, true})
                for (int part = 0; part < (role.name == "pelswap" ? pelswap_parts : 1); ++part)
                    sweeps.push_back({role, error, first_night, part});
    return sweeps;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FailedCall, ::testing::ValuesIn(every_sweep()), sweep_name);

} // namespace
} // namespace pelrin
