// pelswap: installs one randomly chosen variant of each of the host program's two data files,
// keeping the previous live files as lordtxt.tmp and lenemy.tmp. Run it in the host
// program's directory, by hand, from cron or from a BBS event.
#include "common/arguments.h"
#include "common/runtime.h"
#include "pelswap/check.h"
#include "pelswap/options.h"
#include "pelswap/switcher.h"

int main(int argc, char** argv) {
    const pelrin::CommandLine line =
        pelrin::read_command_line(pelrin::pelswap_command_line, argc, argv);
    const pelrin::RunSettings settings = pelrin::run_settings(line);
    if (settings.check) return pelrin::check_host_directory(settings.directory);
    pelrin::start_up({.module_name = "PELSWAP ",
                      .program_name = "pelswap",
                      .run_as_directory_owner = true,
                      .journal = true,
                      .runs_commands = true},
                     line);
    pelrin::run_switcher(settings);
}
