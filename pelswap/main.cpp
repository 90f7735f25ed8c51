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
    "The variant counts come from pelrin.dat (written by pelcfg). Exit status: 0 after a\n"
    "rotation, the failure code after a fatal error report, 130 when interrupted.\n";

} // namespace

int main(int argc, char** argv) {
    pelrin::start_up({"PELSWAP ", "pelswap", usage}, argc, argv);
    pelrin::run_switcher();
}
