#pragma once
// What the end-to-end tests check at the end of a program on a terminal.

#include "tests/pty/pty_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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

// The terminal's mode is as it was before the program started.
inline void expect_mode_restored(const Terminal& term) {
    const termios now = term.tty_mode();
    const termios& before = term.initial_mode();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
}

} // namespace pelrin::pty
