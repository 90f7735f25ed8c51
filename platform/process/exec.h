// Load and Execute Program (DOS 4Bh) for the command interpreter, and where to find it.
#pragma once

#include "platform/files/file.h"

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

// Finds the interpreter and opens it, once, before the identity changes (the start-up of a
// program that runs commands; --check): COMSPEC when the environment holds a string beginning
// with the 8 bytes "COMSPEC=", and only when it is an absolute path; otherwise our stand-in
// interpreter pelcmd, beside the running program (/proc/self/exe: the build tree, or bin/ beside
// libexec/pelrin/), else at the installed libexec path compiled in. Never through the current
// directory. Every command of the run starts the file opened here, whatever becomes of its path
// or of the folders above it. From here on no descriptor this process inherited reaches an
// interpreter. Idempotent; a failure is kept for find_interpreter to tell.
void open_interpreter();

// The interpreter open_interpreter opened (opening it now if it was not), checked for the user
// this process runs as now: a plain file, owned by root or by that user, that neither its group
// nor others may write, in a folder they may not write either unless it is sticky, that this
// user may execute. `path` is empty when it cannot be run, and `reason` then says why, naming
// the path and the user ("/x/pelcmd cannot be run by door (the owner of /srv/door): others may
// write it (mode 0777)").
struct Interpreter {
    std::string path;   // empty when there is none to run
    std::string reason; // why, in words
};
Interpreter find_interpreter();

// Whether `path` names a file this process may execute, as a run would start it (on POSIX
// systems: the interpreter find_interpreter found, still runnable by this process's user).
bool can_execute(const std::string& path);

// What became of one command: `started`, and then run to its end unless `error` is set or it
// ran past its time limit (`timed_out`: it was killed, with its process group on POSIX systems).
struct CommandRun {
    bool started = false;
    DosError error = DosError::none;
    bool timed_out = false;
    std::string system_words{}; // as in Refusal (platform/files/file.h)
};

// The most of one command's output that reaches standard output (POSIX systems, where it is
// relayed): the rest is read and dropped, and one line says how many bytes were left out.
constexpr std::size_t relayed_output_limit = 64 * 1024;

// Start `interpreter` with argv { interpreter, "/C", command_text } and wait until it ends.
// The interpreter found by find_interpreter is started by its descriptor; on POSIX systems no
// other path is started (answered as a start that failed). It holds nothing of
// this process's: a session of its own without a controlling terminal, standard input
// /dev/null, standard output and error on a pipe whose bytes this process writes on its own
// standard output (at most relayed_output_limit bytes of it, then the line
// "[N more bytes of the output of 'COMMAND' left out]"); no descriptor but those this
// process opened for it (the held directory's lock); when this
// process started as root, only PATH, TZ, LANG, LC_*, TERM, COMSPEC and COPYCMD of its
// environment, and the control bytes it writes (but LF, TAB, and CR where LF follows it) shown as
// "\xHH". The signals this process handles or ignores are at their defaults in it,
// with an empty signal mask. While it runs, Ctrl+C and Ctrl+\ are passed on to it (SIGINT and
// SIGQUIT belong to it), Ctrl+Z stops it with this process, and SIGTERM and SIGHUP that reach this
// process are passed on to it (and noted here, so the run ends at its next step); it does not
// outlive this process. Its exit status is not looked at. A start that fails answers
// out_of_memory for ENOMEM and EAGAIN, other for anything else; an end that cannot be seen
// (the interpreter is then killed) answers other with `started`. Once it has run for
// `time_limit` (stopped or not), its process group is killed (on Windows: the job it runs in,
// else the process) and its end waited for: `timed_out`.
CommandRun execute_interpreter(const std::string& interpreter, std::string_view command_text,
                               std::chrono::milliseconds time_limit);

} // namespace platform
