// The keyboard monitor of a DOS program, realised with signals: its handlers only note what
// happened and wake any wait through a self-pipe; step_check acts on what was noted.
//
//   SIGINT, SIGTERM, SIGHUP   Ctrl+Break (SIGHUP: the terminal went away)
//   SIGTSTP                   Ctrl+NumLock (pause)
//   SIGUSR1                   Ctrl+PrtSc (printer echo on or off)
//   SIGCONT                   the program was continued: the terminal must be taken again
#pragma once

#include <string_view>

namespace platform {

struct Noted {
    bool break_key = false;
    bool pause = false;
    bool printer_echo = false;
    bool continued = false;
    bool hangup = false;  // SIGHUP: also noted as break_key, except while breaks are swallowed
    int break_signal = 0; // the signal noted as break_key: SIGINT, SIGTERM or SIGHUP
    // What noted break_key, in the system's own words for the interruption's line: a signal's
    // name on POSIX; Ctrl+C, Ctrl+Break, a closed console window or a shut-down on Windows.
    std::string_view break_words;
};

// Ctrl+C typed as a key at a question, in the same words.
std::string_view typed_break_words();

// Put the handlers in force (idempotent).
void monitor_start();

// Hand over and clear what was noted since the last call.
Noted monitor_take();

// Empty the self-pipe after a wake-up (monitor_take does it too).
void monitor_drain();

// While a key prompt waits: SIGINT and SIGTERM are swallowed (noted nowhere).
void monitor_swallow_breaks(bool swallow);

// While a command runs: SIGTERM and SIGHUP are also sent on to this process id (0: to none).
void monitor_forward_to(int process_id);

// Stop this process (SIGSTOP) after the caller has handed the terminal back; returns once
// continued.
void stop_self();

} // namespace platform
