// Failure codes, the message table, and the four ends of a program: normal end, fatal error
// report, interruption, failed start.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/arguments.h"
#include "platform/file.h"

namespace pelrin {

// Failure codes; an ordinary failure's text is message 1000h + code.
enum class Failure : std::uint16_t {
    none = 0,
    illegal_function_call = 5,
    overflow = 6,
    out_of_memory = 7,
    division_by_zero = 11,
    type_mismatch = 13,
    device_timeout = 24,
    device_fault = 25,
    out_of_paper = 27,
    file_not_found = 53,
    bad_file_mode = 54,
    device_io_error = 57,
    disk_full = 61,
    input_past_end = 62,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
    unprintable_error = 255,
    interruption = 0x800D,
    requires_dos_210 = 0x9800,
    start_out_of_memory = 0x9802,
};

// The message table: the text of a message number, "Unprintable error" for an ordinary
// failure code without an entry.
std::string_view message_text(std::uint16_t message_number);
// The text a failure code is reported with.
std::string_view failure_text(std::uint16_t code);

// Start-up of a program, after its command line was read (common/arguments.h).
// `module_name` is the 8-character field of the report ("PELSWAP ", "PELCFG  "). With a
// directory on the command line, that directory becomes the current one first. With
// `run_as_directory_owner`, a program run as root takes on the identity of the current
// directory's owner before it opens anything, or refuses a directory that root owns and others
// may write (platform/trust.h): "Permission denied". With `journal`, the end of the run is
// logged as one line to the system journal (platform/journal.h).
struct ProgramInfo {
    std::string_view module_name;
    std::string_view program_name;
    bool run_as_directory_owner = false;
    bool journal = false;
};
void start_up(const ProgramInfo& program, const CommandLine& line);

// Report a failure with the address of the call site, run the end sequence, exit with the
// failure code.
[[noreturn]] void fatal_error(Failure code);
[[noreturn]] void fatal_error_at(Failure code, const void* return_address);

// The line that follows the report of the failure about to be reported, on standard error as
// "program: line": the file and the reason in words. When none is given, the file layer's
// refusal_note() of the failing call is used, if any.
void failure_detail(std::string_view line);

// The detail of a failed call of the file layer on `name`: the file layer's own words when it
// gave some, else "name: the answer in words"; then `context` (" (variant drawn for
// lordtxt.dat)", "; run pelcfg here to make it") when given.
void file_failure_detail(std::string_view name, platform::DosError answer,
                         std::string_view context = {});

// A file layer answer in words: "no such file", "permission denied", "disk full", ...
std::string_view answer_words(platform::DosError answer);

// What a failure code means in words, for a failure whose call site had nothing more to say.
std::string_view failure_words(std::uint16_t code);

// The journal line of a run that ends normally (with `journal`).
void journal_success(std::string_view line);

// A mend that runs once before the report of a failure or an interruption (and not at a normal
// end): it must only put things right, never report. nullptr: none.
void at_failure(void (*mend)());

// End after the last step, exit status 0.
[[noreturn]] void normal_end();

// At the start of every step: act on a noted Ctrl+Break or pause.
void step_check();

// Ctrl+C typed into an answer, or Ctrl+Break while an answer waits: "*Break*" and the end.
[[noreturn]] void interruption();

// The critical-error handler: a critical error that a file call answered with (write-protected
// disk, I/O error) ends the program at once with its own report; any other answer returns.
void check_critical(platform::DosError error);
// Opening a file: a missing path is "Path not found", denied access "Path/File access error",
// and any other refusal `otherwise`, which each caller names.
Failure opening_failure(platform::DosError error, Failure otherwise);
// The failure a critical error is reported with; Failure::none for any other answer.
Failure critical_failure(platform::DosError error);

} // namespace pelrin
