// A rotation killed at random instants: whatever instant SIGKILL comes at, no variant changes
// and what each live file held before the run is still there whole, as the live file or as
// its back-up. Then a plain run rotates as usual.
//
// pelswap runs with COMSPEC unset (so pelcmd does the del and copy commands) in a process group
// of its own, which gets the SIGKILL; this test is a child subreaper, so a pelcmd orphaned by
// the kill is reaped here too before anything is looked at.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pelrin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::ScratchDir;

constexpr int most_trials = 200;
constexpr int fewest_trials = 50;
constexpr std::chrono::seconds budget{60};
constexpr int variants_of_each = 3;

// A file's content, told apart by length and hash.
struct Fingerprint {
    std::size_t size = 0;
    std::size_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
};

std::string describe(const std::optional<Fingerprint>& print) {
    if (!print) return "(none)";
    std::ostringstream text;
    text << print->size << "/" << std::hex << (print->hash & 0xFFFFFF);
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const std::optional<Fingerprint>& print) {
    return out << describe(print);
}

using Snapshot = std::map<std::string, Fingerprint>;

std::optional<Fingerprint> find(const Snapshot& files, const std::string& name) {
    auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

class KilledRotation : public ::testing::Test {
protected:
    ScratchDir host;
    std::string output_path = (host.path().parent_path() /
                               (host.path().filename().string() + ".out")).string();

    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::mt19937_64 bytes(12345);
        const std::size_t MiB = 1024 * 1024;
        // Several MiB each, lengths that are not multiples of the chunk size.
        const std::size_t text_sizes[] = {4 * MiB + 1, 6 * MiB + 4095, 5 * MiB + 2048};
        const std::size_t enemy_sizes[] = {5 * MiB + 17, 8 * MiB, 4 * MiB + 4097};
        for (int n = 1; n <= variants_of_each; ++n) {
            host.write("lordtxt." + std::to_string(n), random_bytes(bytes, text_sizes[n - 1]));
            host.write("lenemy." + std::to_string(n), random_bytes(bytes, enemy_sizes[n - 1]));
        }
        host.write("lordtxt.dat", random_bytes(bytes, 7 * MiB + 3));
        host.write("lenemy.dat", random_bytes(bytes, 3 * MiB + 5));
        host.write("pelrin.dat", "\"Op\",\"BBS\"," + std::to_string(variants_of_each) + "," +
                                     std::to_string(variants_of_each) + "\r\n");
    }
    void TearDown() override { std::filesystem::remove(output_path); }

    static std::string random_bytes(std::mt19937_64& generator, std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; i += 8) {
            const std::uint64_t word = generator();
            for (std::size_t j = 0; j < 8 && i + j < size; ++j)
                bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
        return bytes;
    }

    // Reads in one go: the files are large and read after every trial.
    static bool read_whole(const std::filesystem::path& path, std::string& bytes) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        struct stat status {};
        fstat(fd, &status);
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        close(fd);
        return true;
    }

    Snapshot snapshot() const {
        Snapshot files;
        std::string bytes;
        for (const std::string& name : host.names())
            if (read_whole(host / name, bytes)) files[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
        return files;
    }

    // Starts pelswap in a new process group; its pid is the group's id.
    pid_t start_rotation() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string_view(*entry).substr(0, 8) != "COMSPEC=") environment.push_back(*entry);
        std::vector<char*> env;
        for (auto& e : environment) env.push_back(e.data());
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(PELSWAP_PATH), nullptr};

        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            const int input = open("/dev/null", O_RDONLY);
            const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (input < 0 || output < 0 || chdir(host.path().c_str()) != 0) _exit(126);
            dup2(input, 0);
            dup2(output, 1);
            dup2(output, 2);
            execve(argv[0], argv, env.data());
            _exit(127);
        }
        setpgid(child, child); // both sides, so the group exists before any kill
        return child;
    }

    // Waits for every process of the group (pelswap and any pelcmd it left behind); the exit
    // status of pelswap itself, or 128 + signal.
    static int reap_group(pid_t group) {
        int pelswap_status = -1;
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(-group, &status, 0);
            if (ended < 0) {
                if (errno == EINTR) continue;
                break; // ECHILD: nothing of the group is left
            }
            if (ended == group)
                pelswap_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return pelswap_status;
    }

    Clock::duration timed_rotation() const {
        const auto start = Clock::now();
        const pid_t group = start_rotation();
        const int status = reap_group(group);
        const auto taken = Clock::now() - start;
        EXPECT_EQ(status, 0) << output();
        return taken;
    }

    static void sleep_until(Clock::time_point when) {
        while (Clock::now() < when) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now());
            if (left.count() <= 0) break;
            timespec pause{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
            nanosleep(&pause, nullptr);
        }
    }

    std::string output() const {
        std::ifstream in(output_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // What may be in the host directory at any time.
    std::set<std::string> known_names() const {
        std::set<std::string> names = {"pelrin.dat", "lordtxt.dat", "lordtxt.tmp", "lenemy.dat",
                                       "lenemy.tmp"};
        for (int n = 1; n <= variants_of_each; ++n) {
            names.insert("lordtxt." + std::to_string(n));
            names.insert("lenemy." + std::to_string(n));
        }
        return names;
    }
};

// The checks after one trial; an empty text when they all hold.
std::string broken_invariants(const Snapshot& before, const Snapshot& after,
                              const Snapshot& variants, const std::set<std::string>& known) {
    std::ostringstream broken;
    for (const auto& [name, print] : variants)
        if (find(after, name) != print)
            broken << " variant " << name << " changed to " << find(after, name)
                   << ";";
    for (const char* stem : {"lordtxt", "lenemy"}) {
        const std::string live = std::string(stem) + ".dat";
        const std::string backup = std::string(stem) + ".tmp";
        const std::optional<Fingerprint> was = find(before, live);
        if (!was) continue;
        if (find(after, live) != was && find(after, backup) != was)
            broken << " the old " << live << " " << was << " is neither " << live << " "
                   << find(after, live) << " nor " << backup << " "
                   << find(after, backup) << ";";
    }
    for (const auto& [name, print] : after)
        if (!known.count(name)) broken << " a stray file " << name << ";";
    return broken.str();
}

TEST_F(KilledRotation, NoInstantLosesALiveFileOrChangesAVariant) {
    Snapshot variants;
    {
        const Snapshot first = snapshot();
        for (const auto& [name, print] : first)
            if (name.find(".dat") == std::string::npos) variants[name] = print;
    }
    // The run's length, measured on a few whole runs (which also rotate once) and again on
    // every tenth trial, so that the kills follow the machine's load: the median of the last five.
    std::deque<Clock::duration> lengths;
    for (int i = 0; i < 3; ++i) lengths.push_back(timed_rotation());
    auto run_length = [&lengths] {
        std::vector<Clock::duration> sorted(lengths.begin(), lengths.end());
        std::sort(sorted.begin(), sorted.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(sorted[sorted.size() / 2]);
    };
    ASSERT_GT(run_length(), std::chrono::milliseconds(1));

    const char* seed_text = std::getenv("PELRIN_KILL_SEED");
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                    : std::random_device{}();
    std::mt19937 generator(seed);

    const std::set<std::string> known = known_names();
    std::vector<std::string> sequence; // one line per trial, shown if a check fails
    Snapshot before = snapshot();
    auto check = [&](const std::string& what) {
        const Snapshot after = snapshot();
        sequence.push_back(what + "; lordtxt.dat " + describe(find(after, "lordtxt.dat")) +
                           " .tmp " + describe(find(after, "lordtxt.tmp")) + ", lenemy.dat " +
                           describe(find(after, "lenemy.dat")) + " .tmp " +
                           describe(find(after, "lenemy.tmp")));
        const std::string broken = broken_invariants(before, after, variants, known);
        before = after;
        if (broken.empty()) return true;
        std::ostringstream all;
        for (const std::string& step : sequence) all << step << "\n";
        ADD_FAILURE() << "seed " << seed << ":" << broken << "\nlast output: " << output() << "\n"
                      << all.str();
        return false;
    };

    int trials = 0, killed = 0;
    const auto test_start = Clock::now();
    while (trials < most_trials && (trials < fewest_trials || Clock::now() - test_start < budget)) {
        if (trials > 0 && trials % 10 == 0) {
            lengths.push_back(timed_rotation());
            if (lengths.size() > 5) lengths.pop_front();
            if (!check("whole run of " + std::to_string(lengths.back() / 1us) + " us")) return;
        }
        const auto longest = run_length();
        const std::chrono::microseconds instant{
            std::uniform_int_distribution<long>(0, longest.count())(generator)};
        const auto start = Clock::now();
        const pid_t group = start_rotation();
        sleep_until(start + instant);
        kill(-group, SIGKILL);
        const int status = reap_group(group);
        ++trials;
        if (status == 128 + SIGKILL) ++killed;
        std::string what = "trial " + std::to_string(trials) + ": kill at " +
                           std::to_string(instant.count()) + " of " + std::to_string(longest.count()) +
                           " us, pelswap " +
                           (status == 128 + SIGKILL ? "killed" : "ended " + std::to_string(status));
        if (status != 0 && status != 128 + SIGKILL) what += " (" + output() + ")";
        if (!check(what)) return;
    }
    std::cout << trials << " trials (" << killed << " killed mid-run) in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - test_start).count()
              << " ms; run length " << run_length().count() << " us; seed " << seed << "\n";
    RecordProperty("trials", trials);
    RecordProperty("killed", killed);
    EXPECT_GE(trials, fewest_trials);
    // Kills spread over the run: a good part must land while it runs (a busy machine can make
    // the measured length longer than later runs, so not nearly all).
    EXPECT_GE(killed, trials / 4) << "the kills came too late to test anything";

    // A plain run afterwards rotates as usual.
    const pid_t group = start_rotation();
    ASSERT_EQ(reap_group(group), 0) << output();
    const Snapshot after = snapshot();
    EXPECT_EQ(broken_invariants(before, after, variants, known), "");
    for (const char* stem : {"lordtxt", "lenemy"}) {
        const std::string live = std::string(stem) + ".dat";
        const std::optional<Fingerprint> installed = find(after, live);
        bool is_variant = false;
        for (int n = 1; n <= variants_of_each; ++n)
            is_variant |= installed == find(variants, std::string(stem) + "." + std::to_string(n));
        EXPECT_TRUE(is_variant) << live << " " << installed;
        // The back-up is the live file the run found, or gone when there was none.
        EXPECT_EQ(find(after, std::string(stem) + ".tmp"), find(before, live)) << stem;
    }
}

} // namespace
} // namespace pelrin
