// pelswap: installs one randomly chosen variant of each of the host program's two data files,
// keeping the previous live files as lordtxt.tmp and lenemy.tmp. Run it in the host
// program's directory, by hand, from cron or from a BBS event.
#include "common/arguments.h"
#include "common/runtime.h"
#include "pelswap/check.h"
#include "pelswap/switcher.h"
#include "platform/system.h"

namespace {

constexpr std::string_view usage =
    "usage: pelswap [-C DIR] [-T SECONDS]\n"
    "       pelswap [-C DIR] --check\n"
    "       pelswap -h | -V\n"
    "Run in the host program's directory: installs a random lordtxt.N as lordtxt.dat and a\n"
    "random lenemy.N as lenemy.dat, keeping the old ones as lordtxt.tmp and lenemy.tmp.\n"
    "The variant counts come from pelrin.dat (written by pelcfg).\n"
    "Run as root in a directory that another user owns, it runs as that user; a directory\n"
    "that root owns and others may write is refused (\"Permission denied\"), as is a second\n"
    "run while one is running. No file is opened through a symbolic link. COMSPEC, when set,\n"
    "must be an absolute path. Each variant is installed whole (a flushed temporary file\n"
    "renamed onto the live name); a run that fails puts the old live files back from their\n"
    "back-ups, and the next run mends what a killed one left.\n"
    "Exit status: 0 after a rotation, the failure code after a fatal error report (53 File\n"
    "not found, 24 Device timeout, 61 Disk full, 70 Permission denied, ...), 130 when\n"
    "interrupted by SIGINT or Ctrl+C, 143 by SIGTERM, 129 by SIGHUP; 2 for a wrong option.\n"
    "A word that is no option is ignored, with a line on standard error.\n"
    "Each failure is also one line on standard error, and each run one line in the system\n"
    "journal (journalctl -t pelswap).\n"
    "  -C, --directory DIR  work in DIR (the trust rule applies to DIR)\n"
    "  -T, --time-limit SECONDS\n"
    "                       the longest one command may run (default 300); past it the\n"
    "                       interpreter is killed with its process group and the run stops\n"
    "                       there (24 Device timeout)\n"
    "  --check              say whether a run can work here, changing nothing: 0 when every\n"
    "                       draw would work, 1 otherwise\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n";

// The same on Windows, in its words: accounts, the task scheduler, Ctrl+Break, the event log.
constexpr std::string_view windows_usage =
    "usage: pelswap [-C DIR] [-T SECONDS]\n"
    "       pelswap [-C DIR] --check\n"
    "       pelswap -h | /? | -V\n"
    "Run in the host program's folder: installs a random lordtxt.N as lordtxt.dat and a\n"
    "random lenemy.N as lenemy.dat, keeping the old ones as lordtxt.tmp and lenemy.tmp.\n"
    "The variant counts come from pelrin.dat (written by pelcfg).\n"
    "It works with the rights of the account that starts it: give the task scheduler's task\n"
    "an account that may write the door's folder. A second run in the same folder, under any\n"
    "account, is refused while one is running (\"Permission denied\"). No file is opened\n"
    "through a symbolic link or junction. COMSPEC names the interpreter (pelcmd.exe beside\n"
    "pelswap.exe when it is not set) and must be an absolute path, in double quotes or not.\n"
    "Each variant is installed whole (a flushed temporary file moved onto the live name); a\n"
    "run that fails puts the old live files back from their back-ups, and the next run mends\n"
    "what a killed one left.\n"
    "Exit status: 0 after a rotation, the failure code after a fatal error report (53 File\n"
    "not found, 24 Device timeout, 61 Disk full, 70 Permission denied, ...), 130 when\n"
    "interrupted by Ctrl+C or Ctrl+Break, 129 when its console window is closed or Windows\n"
    "shuts down (a user who logs off does not stop it); 2 for a wrong argument.\n"
    "Each failure is also one line on standard error, and each run one event in the\n"
    "Application event log (source pelswap: ID 1 a rotation, ID 2 a run that stopped).\n"
    "  -C, --directory DIR  work in DIR\n"
    "  -T, --time-limit SECONDS\n"
    "                       the longest one command may run (default 300); past it the\n"
    "                       interpreter and what it started are ended and the run stops\n"
    "                       there (24 Device timeout)\n"
    "  --check              say whether a run can work here, changing nothing: 0 when every\n"
    "                       draw would work, 1 otherwise\n"
    "  -h, --help, /?, -?   this text\n"
    "  -V, --version        the version\n";

// A BBS event may pass a word of its own (`pelswap 1`): the run goes on in the current
// directory, and the line says how a directory is named.
constexpr pelrin::CommandLineRules command_line_rules{
    .program_name = "pelswap",
    .usage = platform::windows_system ? windows_usage : usage,
    .directory_option = true,
    .check_option = true,
    .time_limit_option = true,
    .ignored_hint = "-C DIR names the directory",
};

} // namespace

int main(int argc, char** argv) {
    const pelrin::CommandLine line = pelrin::read_command_line(command_line_rules, argc, argv);
    if (line.check) return pelrin::check_host_directory(line.directory);
    pelrin::start_up({.module_name = "PELSWAP ",
                      .program_name = "pelswap",
                      .run_as_directory_owner = true,
                      .journal = true,
                      .runs_commands = true},
                     line);
    pelrin::run_switcher(line.time_limit != 0 ? std::chrono::seconds(line.time_limit)
                                              : pelrin::default_command_time_limit);
}
