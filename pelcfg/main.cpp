// pelcfg: the SysOp's set-up of the nightly rotation. Shows the title screen, asks for the
// SysOp's name, the BBS name and how many variants of each host file exist, and writes the
// answers to pelrin.dat in the current directory, which pelswap reads on every run.
#include "common/failure.h"
#include "pelcfg/interview.h"
#include "pelcfg/title.h"

namespace {

constexpr std::string_view usage =
    "usage: pelcfg\n"
    "Run in the host program's directory: asks for the SysOp's name, the BBS name and the\n"
    "number of lordtxt.N and lenemy.N variants, and saves them in pelrin.dat for pelswap.\n";

} // namespace

int main(int argc, char** argv) {
    pelrin::start_up({"PELCFG  ", "pelcfg", usage, true}, argc, argv);
    pelrin::show_title_screen();
    pelrin::run_interview();
}
