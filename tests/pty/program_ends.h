#pragma once
// What the end-to-end tests check at the end of a program on a terminal.

#include "tests/pty/pty_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace pelrin::pty {

// After a report or "*Break*" the program waits for one key, but keys typed before its
// keyboard buffer was emptied do not count: press until it ends.
inline std::optional<ExitStatus> answer_key_prompt(Terminal& term) {
    using namespace std::chrono_literals;
    for (int turn = 0; turn < 100; ++turn) {
        if (term.hung_up()) break;
        term.send("x");
        if (auto status = term.wait_exit(100ms)) return status;
    }
    return term.wait_exit();
}

// The program's process state letter ('T' while stopped, '?' when it cannot be read).
inline char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Polls the process state until the program is stopped (or running again), at most 5 s: a stop
// or a continue makes no output to wait for.
inline bool wait_for_stop_state(Terminal& term, bool stopped) {
    using namespace std::chrono_literals;
    for (int turn = 0; turn < 500; ++turn) {
        if ((process_state(term.pid()) == 'T') == stopped) return true;
        term.wait_for([](const Terminal&) { return false; }, 10ms);
    }
    return false;
}

// The terminal's mode is as it was before the program started.
inline void expect_mode_restored(const Terminal& term) {
    const termios now = term.tty_mode();
    const termios& before = term.initial_mode();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
}

} // namespace pelrin::pty
