// pelcfg: the SysOp's set-up of the nightly rotation. Shows the title screen, asks for the
// SysOp's name, the BBS name and how many variants of each host file exist, and writes the
// answers to pelrin.dat in the current directory, which pelswap reads on every run.
#include "common/arguments.h"
#include "common/runtime.h"
#include "pelcfg/interview.h"
#include "pelcfg/options.h"
#include "pelcfg/title.h"

int main(int argc, char** argv) {
    pelrin::start_up(
        {.module_name = "PELCFG  ", .program_name = "pelcfg", .run_as_directory_owner = true},
        pelrin::read_command_line(pelrin::pelcfg_command_line, argc, argv));
    pelrin::show_title_screen();
    pelrin::run_interview();
}
