// The run of a program: its start-up, the check at every step (Ctrl+Break, the pause, the
// printer echo), and its four ends — normal end, fatal error report, interruption, failed
// start — with the end sequence: files closed, the key prompt, the terminal given back, the
// line on standard error and in the journal, the exit status.
#pragma once

#include <string>
#include <string_view>

#include "common/arguments.h"
#include "common/failure.h"
#include "platform/console/monitor.h"
#include "platform/files/file.h"

namespace pelrin {

// Start-up of a program, after its command line was read (common/arguments.h).
// `module_name` is the 8-character field of the report ("PELSWAP ", "PELCFG  "). With a
// directory on the command line, that directory becomes the current one first. With
// `run_as_directory_owner`, a program run as root takes on the identity of the current
// directory's owner before it opens anything, or refuses a directory that root owns and others
// may write (platform/trust/trust.h): "Permission denied". With `journal`, the end of the run is
// logged as one line to the system journal (platform/process/journal.h). With `runs_commands`, the
// command interpreter is found and opened before the identity changes (platform/process/exec.h).
struct ProgramInfo {
    std::string_view module_name;
    std::string_view program_name;
    bool run_as_directory_owner = false;
    bool journal = false;
    bool runs_commands = false;
};
void start_up(const ProgramInfo& program, const CommandLine& line);

// A line for a log or a table: a byte below 20h or 7Fh, which a name may hold, as \xHH, so that
// a name can neither split one record into two nor send a terminal its commands.
std::string escaped_line(std::string_view line);

// Report a failure with the address of the call site, run the end sequence, exit with the
// failure code.
[[noreturn]] void fatal_error(Failure code);
// The same with the line that follows the report (failure_detail) in one call.
[[noreturn]] void fatal_error(Failure code, std::string_view detail);
// A step's failure carried back to the run.
[[noreturn]] void fatal_error(const StepFailure& failure);
[[noreturn]] void fatal_error_at(Failure code, const void* return_address);

// The line that follows the report of the failure about to be reported, on standard error as
// "program: line": the file and the reason in words. When none is given, the failure's own
// words.
void failure_detail(std::string_view line);
// More words for that line ("; " between): what a mend left where.
void add_failure_detail(std::string_view more);

// The detail of a refused call of the file layer on `name`: the words the refusal carries
// when it has some, else for access_denied its permission facts, else "name: the answer in
// words"; then `context` (" (variant drawn for lordtxt.dat)", "; run pelcfg here to make it")
// when given. Returned, for a failure carried back (StepFailure).
std::string file_failure_words(std::string_view name, const platform::Refusal& refused,
                               std::string_view context = {});
// The same for an answer that carries no words (a read, a seek, a close, a replacement):
// "name: the answer in words", then `context`.
std::string file_failure_words(std::string_view name, platform::DosError answer,
                               std::string_view context = {});
// That line as the failure's detail (failure_detail).
void file_failure_detail(std::string_view name, platform::DosError answer,
                         std::string_view context = {});
// A refusal by the permission bits: who the program works as and whose file it met, "running
// as sysop1, the owner of /srv/door: pelrin.bsv is root:root 0600, not readable"; empty when
// the facts are not known.
std::string permission_failure_words(const platform::PermissionRefusal& refused);
// The same facts for a line that names the file itself: "root:root 0600, running as sysop1,
// the owner of /srv/door"; empty when they are not known.
std::string permission_facts_words(const platform::PermissionRefusal& refused);

// The journal line of a run that ends normally (with `journal`).
void journal_success(std::string_view line);

// A mend that runs once before the report of a failure or an interruption (and not at a normal
// end): it puts things right and says what it left where (add_failure_detail), never ends
// the program. nullptr: none.
void at_failure(void (*mend)());

// End after the last step, exit status 0.
[[noreturn]] void normal_end();

// At the start of every step: act on a noted Ctrl+Break or pause.
void step_check();

// Carries out what `noted` holds of a pause (Ctrl+Z: the terminal handed back, the program
// stopped until continued, the terminal taken again) or of a continuation from outside (the
// screen redrawn). Returns `noted` with what came while stopped added (an echo switched twice
// is not switched). step_check's own pause, for a wait that acts on breaks in its own way.
platform::Noted carry_out_pause(platform::Noted noted);

// Ctrl+C typed into an answer, or Ctrl+Break while an answer waits: "*Break*" and the end.
[[noreturn]] void interrupt_program();

// The critical-error handler: a critical error that a file call answered with (write-protected
// disk, I/O error) ends the program at once with its own report; any other answer returns.
void check_critical(platform::DosError error);

} // namespace pelrin
