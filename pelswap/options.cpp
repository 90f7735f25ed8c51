/*
 * Describes the command line as constant tables and turns what was given into settings.
 * pelswap_command_line gathers the options, the help texts and the exit statuses; main passes it
 * to read_command_line and gives the resulting line to run_settings. The time limit's text is
 * judged by time_limit_refusal and converted by run_settings, both through seconds_of, so the two
 * keep the same range.
 */
#include "pelswap/options.h"

#include "common/runtime.h"

#include <array>

namespace pelrin {

namespace {

// A day: a nightly run whose one command takes longer has stopped working anyway.
constexpr unsigned longest_time_limit = 86400;

// Whole seconds from 1 to longest_time_limit, digits only; 0 otherwise.
unsigned seconds_of(std::string_view text) {
    // Five digits are enough for 86400 and keep the sum at 99999 or less, so it cannot overflow.
    // Leading zeros count towards the five: 00300 gives 300, but 000300 gives 0.
    if (text.empty() || text.size() > 5) return 0;
    unsigned seconds = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return 0;
        seconds = seconds * 10 + static_cast<unsigned>(digit - '0');
    }
    // 86400 itself passes; 86401 gives 0, the same answer as a sign, a blank or a decimal point.
    return seconds <= longest_time_limit ? seconds : 0;
}

std::string time_limit_refusal(std::string_view option, std::string_view value) {
    // An empty answer accepts the value. 0 can stand for every bad text because a limit of 0
    // seconds is itself refused.
    if (seconds_of(value) != 0) return {};
    return std::string(option) + " takes whole seconds from 1 to " +
           std::to_string(longest_time_limit) + ", not '" + escaped_line(value) + "'";
}

// run_settings looks up --time-limit and --check by these spellings, so a renamed option must
// change in both places. The 300 in the two help texts is written by hand and has to follow the
// default of command_time_limit in RunSettings.
constexpr std::array options{
    directory_option,
    Option{.name = "--time-limit",
           .short_form = 'T',
           .value_name = "SECONDS",
           .help = "the longest one command may run (default 300); past it the\n"
                   "interpreter is killed with its process group and the run stops\n"
                   "there (24 Device timeout)",
           .windows_help = "the longest one command may run (default 300); past it the\n"
                           "interpreter and what it started are ended and the run stops\n"
                           "there (24 Device timeout)",
           .needs = "a number of seconds",
           .refusal = time_limit_refusal},
    Option{.name = "--check",
           .help = "say whether a run can work here, changing nothing: 0 when every\n"
                   "draw would work, 1 otherwise"},
    help_option,
    version_option,
};

// The second form leaves out -T because main hands a check the directory alone, so a limit given
// with it has no effect.
constexpr std::array<std::string_view, 2> forms{"[-C DIR] [-T SECONDS]", "[-C DIR] --check"};

// Adjacent literals join into one paragraph and a comma begins the next, so the number in the type
// must follow the commas: too many entries do not compile, too few leave an empty one at the end.
constexpr std::array<std::string_view, 6> prose{
    "Run in the host program's directory: installs a random lordtxt.N as lordtxt.dat and a "
    "random lenemy.N as lenemy.dat, keeping the old ones as lordtxt.tmp and lenemy.tmp.",
    "The variant counts come from pelrin.dat (written by pelcfg).",
    "Run as root in a directory that another user owns, it runs as that user; a directory that "
    "root owns and others may write is refused (\"Permission denied\"), as is a second run "
    "while one is running. No file is opened through a symbolic link. COMSPEC, when set, must "
    "be an absolute path. Each variant is installed whole (a flushed temporary file renamed "
    "onto the live name); a run that fails puts the old live files back from their back-ups, "
    "and the next run mends what a killed one left.",
    exit_status_mark,
    "A word that is no option is ignored, with a line on standard error.",
    "Each failure is also one line on standard error, and each run one line in the system "
    "journal (journalctl -t pelswap).",
};

// The same on Windows, in its words: accounts, the task scheduler, Ctrl+Break, the event log.
constexpr std::array<std::string_view, 5> windows_prose{
    "Run in the host program's folder: installs a random lordtxt.N as lordtxt.dat and a "
    "random lenemy.N as lenemy.dat, keeping the old ones as lordtxt.tmp and lenemy.tmp.",
    "The variant counts come from pelrin.dat (written by pelcfg).",
    "It works with the rights of the account that starts it: give the task scheduler's task an "
    "account that may write the door's folder. A second run in the same folder, under any "
    "account, is refused while one is running (\"Permission denied\"). No file is opened "
    "through a symbolic link or junction. COMSPEC names the interpreter (pelcmd.exe beside "
    "pelswap.exe when it is not set) and must be an absolute path, in double quotes or not. "
    "Each variant is installed whole (a flushed temporary file moved onto the live name); a "
    "run that fails puts the old live files back from their back-ups, and the next run mends "
    "what a killed one left.",
    exit_status_mark,
    "Each failure is also one line on standard error, and each run one event in the "
    "Application event log (source pelswap: ID 1 a rotation, ID 2 a run that stopped).",
};

constexpr std::array failures{Failure::illegal_function_call,  Failure::overflow,
                              Failure::type_mismatch,          Failure::device_timeout,
                              Failure::file_not_found,         Failure::disk_full,
                              Failure::input_past_end,         Failure::permission_denied,
                              Failure::path_file_access_error, Failure::path_not_found};
// Each of these is also in failures. A run meets them through, for example, a variant number out
// of range, a command past its limit, a full disk or a directory already in use.
constexpr std::array named{Failure::file_not_found, Failure::device_timeout, Failure::disk_full,
                           Failure::permission_denied};

// --check's 1 is said at its option.
constexpr ProgramStatuses statuses{.success = "after a rotation",
                                   .other_status = exit_status::check_would_fail,
                                   .failures = failures,
                                   .named = named};

} // namespace

// A BBS event may pass a word of its own (`pelswap 1`): the run goes on in the current
// directory, and the line says how a directory is named.
const ProgramOptions pelswap_command_line{
    .program_name = "pelswap",
    .forms = forms,
    .prose = prose,
    .windows_prose = windows_prose,
    .width = 87,
    .options = options,
    .statuses = &statuses,
    .ignored_hint = "-C DIR names the directory",
};

RunSettings run_settings(const CommandLine& line) {
    RunSettings settings;
    settings.directory = line.directory;
    settings.check = line.given("--check") != nullptr;
    // Without the option the default in RunSettings stands. Nothing is tested here: a text that
    // seconds_of cannot take would become a limit of 0 seconds, so the value must have passed
    // time_limit_refusal before.
    if (const GivenOption* limit = line.given("--time-limit"))
        settings.command_time_limit = std::chrono::seconds(seconds_of(limit->value));
    return settings;
}

} // namespace pelrin
