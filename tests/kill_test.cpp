// A rotation killed at random instants, then run again: at every instant of both runs each
// live name is absent or whole (a complete variant or the live file from before the run, never
// a part), the content that was live before a run is never lost before an install has
// replaced it, and no variant changes. The run after a kill mends what the kill left (a live
// file put back from its back-up, its temporary files removed) and rotates as usual.
//
// pelswap runs with COMSPEC unset (so pelcmd does the del and copy commands) in a process group
// of its own, which gets the SIGKILL; this test is a child subreaper, so a pelcmd orphaned by
// the kill is reaped here too before anything is looked at. While each run goes on, a watcher
// thread reads the live names over and over and holds them to the same invariant.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
constexpr const char* stems[] = {"lordtxt", "lenemy"};
constexpr std::string_view temporary_prefix = ".pelswap-";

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

// ---- the invariant ---------------------------------------------------------------------------

// What is live for the host program when a run starts: the live file, or, where a killed run
// left it missing, its back-up (which the run puts back first).
std::optional<Fingerprint> previous_live(const Snapshot& start, const std::string& stem) {
    const auto live = find(start, stem + ".dat");
    return live ? live : find(start, stem + ".tmp");
}

bool is_variant(const Snapshot& variants, const std::string& stem,
                const std::optional<Fingerprint>& print) {
    for (int n = 1; n <= variants_of_each; ++n)
        if (print && print == find(variants, stem + "." + std::to_string(n))) return true;
    return false;
}

// A live name at one instant of a run that started from `start`: absent, a whole variant or
// the whole previous live file. An empty text when that holds.
std::string broken_live_name(const Snapshot& start, const Snapshot& variants,
                             const std::string& stem, const std::optional<Fingerprint>& live) {
    if (!live || is_variant(variants, stem, live) || live == previous_live(start, stem)) return {};
    return " " + stem + ".dat is " + describe(live) + ": neither a variant nor the previous " +
           describe(previous_live(start, stem)) + ";";
}

// The checks on the directory at one instant of a run that started from `start`; `ended` when
// the run has ended normally. An empty text when they all hold.
std::string broken_invariants(const Snapshot& start, const Snapshot& now, const Snapshot& variants,
                              const std::set<std::string>& known, bool ended) {
    std::ostringstream broken;
    for (const auto& [name, print] : variants)
        if (find(now, name) != print)
            broken << " variant " << name << " changed to " << find(now, name) << ";";
    for (const std::string stem : stems) {
        const auto was = previous_live(start, stem);
        const auto live = find(now, stem + ".dat");
        const auto backup = find(now, stem + ".tmp");
        broken << broken_live_name(start, variants, stem, live);
        // Until an install has replaced it, the previous content is live or in the back-up.
        if (was && !is_variant(variants, stem, live) && live != was && backup != was)
            broken << " the previous " << stem << ".dat " << was << " is neither " << stem
                   << ".dat " << live << " nor " << stem << ".tmp " << backup << ";";
        if (ended && !is_variant(variants, stem, live))
            broken << " after the run " << stem << ".dat is " << live << ", not a variant;";
        if (ended && backup != was)
            broken << " after the run " << stem << ".tmp is " << backup << ", not " << was << ";";
    }
    for (const auto& [name, print] : now) {
        const bool temporary = std::string_view(name).starts_with(temporary_prefix);
        if (!known.count(name) && (ended || !temporary)) broken << " a stray file " << name << ";";
    }
    return broken.str();
}

class KilledRotation : public ::testing::Test {
  public:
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

  protected:
    ScratchDir host;
    std::string output_path =
        (host.path().parent_path() / (host.path().filename().string() + ".out")).string();

    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::mt19937_64 bytes(12345);
        const std::size_t MiB = 1024 * 1024;
        // A few MiB each (so that kills land inside the copies), lengths that are not
        // multiples of the chunk size.
        const std::size_t text_sizes[] = {2 * MiB + 1, 3 * MiB + 4095, MiB + 2048};
        const std::size_t enemy_sizes[] = {MiB + 17, 2 * MiB, 3 * MiB + 4097};
        for (int n = 1; n <= variants_of_each; ++n) {
            host.write("lordtxt." + std::to_string(n), random_bytes(bytes, text_sizes[n - 1]));
            host.write("lenemy." + std::to_string(n), random_bytes(bytes, enemy_sizes[n - 1]));
        }
        host.write("lordtxt.dat", random_bytes(bytes, 3 * MiB + 3));
        host.write("lenemy.dat", random_bytes(bytes, 2 * MiB + 5));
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

    Snapshot snapshot() const {
        Snapshot files;
        std::string bytes;
        for (const std::string& name : host.names())
            if (read_whole(host / name, bytes))
                files[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
        return files;
    }

    // Starts pelswap in a new process group; its pid is the group's id.
    pid_t start_rotation() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string_view(*entry).substr(0, 8) != "COMSPEC=") environment.push_back(*entry);
        // Under the sanitizers: an interpreter that the kill ends while LeakSanitizer has it
        // stopped at its exit leaves half a report, which says nothing of the files.
        for (std::string& entry : environment)
            if (entry.starts_with("ASAN_OPTIONS=")) entry += ":detect_leaks=0";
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

    // Waits until the killed run's last process has let the run's lock go: the interpreter
    // runs in a session of its own and holds the lock until it ends, which it does when
    // pelswap is gone. A next run started before then is rightly refused. A run killed before
    // it made the lock file holds none.
    void wait_for_the_lock() const {
        const int lock = open((host / ".pelswap.lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) return;
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        close(lock);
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

    static void sleep_until(Clock::time_point when) {
        while (Clock::now() < when) {
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now());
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
        // With the run's lock file, which every run leaves.
        std::set<std::string> names = {"pelrin.dat", "lordtxt.dat", "lordtxt.tmp",
                                       "lenemy.dat", "lenemy.tmp",  ".pelswap.lock"};
        for (int n = 1; n <= variants_of_each; ++n) {
            names.insert("lordtxt." + std::to_string(n));
            names.insert("lenemy." + std::to_string(n));
        }
        return names;
    }
};

// Reads the live names over and over while a run goes on, and keeps the first instant at which
// one of them was neither absent nor whole.
class LiveNameWatcher {
  public:
    LiveNameWatcher(const std::filesystem::path& host, const Snapshot& start,
                    const Snapshot& variants)
        : thread_([this, host, start, variants] {
              std::string bytes;
              while (!stop_) {
                  for (const std::string stem : stems) {
                      if (!KilledRotation::read_whole(host / (stem + ".dat"), bytes)) continue;
                      const Fingerprint print{bytes.size(), std::hash<std::string>{}(bytes)};
                      const std::string broken = broken_live_name(start, variants, stem, print);
                      if (!broken.empty() && first_broken_.empty()) first_broken_ = broken;
                  }
              }
          }) {}
    ~LiveNameWatcher() { stop(); }
    LiveNameWatcher(const LiveNameWatcher&) = delete;
    LiveNameWatcher& operator=(const LiveNameWatcher&) = delete;

    // Stops the thread; what it found, empty when every read was whole.
    std::string stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return first_broken_.empty() ? "" : " while it ran:" + first_broken_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::string first_broken_; // written by the thread only, read after the join
    std::thread thread_;
};

TEST_F(KilledRotation, EveryInstantOfAKilledRunAndTheNextKeepsTheLiveFilesWhole) {
    Snapshot variants;
    for (const auto& [name, print] : snapshot())
        if (name.find(".dat") == std::string::npos) variants[name] = print;
    const std::set<std::string> known = known_names();

    // The run's length, the median of the last five whole runs, so that the kills follow the
    // machine's load.
    std::deque<Clock::duration> lengths;
    auto run_length = [&lengths] {
        std::vector<Clock::duration> sorted(lengths.begin(), lengths.end());
        std::sort(sorted.begin(), sorted.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(sorted[sorted.size() / 2]);
    };

    const char* seed_text = std::getenv("PELRIN_KILL_SEED");
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                    : std::random_device{}();
    std::mt19937 generator(seed);

    std::vector<std::string> sequence; // one line per run, shown when a check fails
    auto check = [&](const Snapshot& start, const Snapshot& now, const std::string& what,
                     const std::string& watched, bool ended) {
        sequence.push_back(what + "; lordtxt.dat " + describe(find(now, "lordtxt.dat")) + " .tmp " +
                           describe(find(now, "lordtxt.tmp")) + ", lenemy.dat " +
                           describe(find(now, "lenemy.dat")) + " .tmp " +
                           describe(find(now, "lenemy.tmp")));
        const std::string broken = broken_invariants(start, now, variants, known, ended) + watched;
        if (broken.empty()) return true;
        std::ostringstream all;
        for (const std::string& step : sequence) all << step << "\n";
        ADD_FAILURE() << "seed " << seed << ":" << broken << "\nlast output: " << output() << "\n"
                      << all.str();
        return false;
    };
    // A whole run from `start`, watched and checked; false when a check failed.
    auto whole_run = [&](const Snapshot& start, const std::string& what) {
        LiveNameWatcher watcher(host.path(), start, variants);
        const auto began = Clock::now();
        const int status = reap_group(start_rotation());
        lengths.push_back(Clock::now() - began);
        if (lengths.size() > 5) lengths.pop_front();
        const std::string watched = watcher.stop();
        EXPECT_EQ(status, 0) << output();
        return check(start, snapshot(),
                     what + ", whole run of " + std::to_string(lengths.back() / 1us) + " us",
                     watched, true);
    };

    Snapshot start = snapshot();
    for (int i = 0; i < 3; ++i) {
        if (!whole_run(start, "first runs")) return;
        start = snapshot();
    }
    ASSERT_GT(run_length(), std::chrono::milliseconds(1));

    int trials = 0, killed = 0;
    const auto test_start = Clock::now();
    while (trials < most_trials && (trials < fewest_trials || Clock::now() - test_start < budget)) {
        const auto longest = run_length();
        const std::chrono::microseconds instant{
            std::uniform_int_distribution<long>(0, longest.count())(generator)};
        int status = -1;
        std::string watched;
        {
            LiveNameWatcher watcher(host.path(), start, variants);
            const auto began = Clock::now();
            const pid_t group = start_rotation();
            sleep_until(began + instant);
            kill(-group, SIGKILL);
            status = reap_group(group);
            wait_for_the_lock();
            watched = watcher.stop();
        }
        ++trials;
        if (status == 128 + SIGKILL) ++killed;
        std::string what = "trial " + std::to_string(trials) + ": kill at " +
                           std::to_string(instant.count()) + " of " +
                           std::to_string(longest.count()) + " us, pelswap " +
                           (status == 128 + SIGKILL ? "killed" : "ended " + std::to_string(status));
        if (status != 0 && status != 128 + SIGKILL) what += " (" + output() + ")";
        const Snapshot after_kill = snapshot();
        if (!check(start, after_kill, what, watched, status == 0)) return;
        // The next run mends what the kill left and rotates.
        if (!whole_run(after_kill, "  then")) return;
        start = snapshot();
    }
    std::cout
        << trials << " trials (" << killed << " killed mid-run) in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - test_start).count()
        << " ms; run length " << run_length().count() << " us; seed " << seed << "\n";
    RecordProperty("trials", trials);
    RecordProperty("killed", killed);
    EXPECT_GE(trials, fewest_trials);
    // Kills spread over the run: a good part must land while it runs (a busy machine can make
    // the measured length longer than later runs, so not nearly all).
    EXPECT_GE(killed, trials / 4) << "the kills came too late to test anything";
}

} // namespace
} // namespace pelrin
