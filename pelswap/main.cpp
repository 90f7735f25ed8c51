// pelswap: installs one randomly chosen variant of each of the host program's two data files,
// keeping the previous live files as lordtxt.tmp and lenemy.tmp. Run it in the host
// program's directory, by hand, from cron or from a BBS event.
#include "common/failure.h"
#include "pelswap/switcher.h"

namespace {

constexpr std::string_view usage =
    "usage: pelswap\n"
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
    "not found, 61 Disk full, 70 Permission denied, 75 Path/File access error, ...), 130 when\n"
    "interrupted by SIGINT or Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

} // namespace

int main(int argc, char** argv) {
    pelrin::start_up({"PELSWAP ", "pelswap", usage, true}, argc, argv);
    pelrin::run_switcher();
}
