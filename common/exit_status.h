// The statuses the programs end with, each with its meaning, said once: the code ends with
// these, --help's "Exit status" sentence is made from them (common/arguments.h), and the
// manual pages' EXIT STATUS lists are checked against them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace pelrin {

namespace exit_status {
inline constexpr int success = 0;
// pelswap --check: some draw, or the directory, would stop the run.
inline constexpr int check_would_fail = 1;
// peltitle: a file could not be read or written, is no title image or no usable font, or
// there is nothing to show it on; a line on standard error says which file and why.
inline constexpr int title_failed = 1;
// pelcmd: its command could not be carried out; its output says why (pelswap reads that, never
// the status).
inline constexpr int command_failed = 1;
// An unknown option, an option without its value, a wrong command.
inline constexpr int wrong_command_line = 2;
// A fatal error report ends with its failure's code (common/failure.h), from 1 to this.
inline constexpr int last_failure_code = 255;
// An interruption ends as a shell gives it, 128 + the signal (Windows' console events are
// noted as these signals too): SIGHUP, SIGINT or Ctrl+C, SIGTERM.
inline constexpr int hangup = 128 + 1;
inline constexpr int interrupted = 128 + 2;
inline constexpr int terminated = 128 + 15;
} // namespace exit_status

// How a program's interruptions end.
enum class Interruptions {
    by_signal, // each signal its own status (runtime's end): 129, 130, 143 (no SIGTERM on Windows)
    as_one,    // every interruption as `interrupted` (peltitle's show)
};

// The statuses one program ends with, and the words its help says them in.
struct ProgramStatuses {
    std::string_view success; // "after a rotation": what status 0 follows
    int other_status = -1;    // one more of its own (exit_status::...); -1: none
    // The help's words for it; empty where the help says it elsewhere (at its option).
    std::string_view other_meaning = {};
    std::span<const Failure> failures = {}; // the failure codes its reports end with
    std::span<const Failure> named = {};    // those the help names as examples
    Interruptions interruptions = Interruptions::by_signal;
    // With Interruptions::as_one: "when show is interrupted", on Linux and on Windows.
    std::string_view interrupted = {};
    std::string_view windows_interrupted = {};
    // "a wrong command line"; empty: "a wrong option" (Windows: "a wrong argument").
    std::string_view wrong = {};
};

// Every status `statuses` names, ascending, as the program ends with them on that system.
std::vector<int> statuses_of(const ProgramStatuses& statuses, bool windows);

// "Exit status: 0 after a rotation, ...; 2 for a wrong option." as the help says it.
std::string exit_status_sentence(const ProgramStatuses& statuses, bool windows);

} // namespace pelrin
