// pelcfg: the SysOp's set-up of the nightly rotation. Shows the title screen, asks for the
// SysOp's name, the BBS name and how many variants of each host file exist, and writes the
// answers to pelrin.dat in the current directory, which pelswap reads on every run.
#include "common/arguments.h"
#include "common/runtime.h"
#include "pelcfg/interview.h"
#include "pelcfg/title.h"
#include "platform/system.h"

namespace {

constexpr std::string_view usage =
    "usage: pelcfg\n"
    "       pelcfg -h | -V\n"
    "Run in the host program's directory: asks for the SysOp's name, the BBS name and the\n"
    "number of lordtxt.N and lenemy.N variants, and saves them in pelrin.dat for pelswap.\n"
    "The title screen is pelrin.bsv in the same directory (the installed example is\n"
    "/usr/share/pelrin/pelrin.bsv; peltitle makes others). Each failure is also one line on\n"
    "standard error. Exit status: 0 after the save, the failure code after a fatal error\n"
    "report, 130 when interrupted, 2 for a wrong option; a word that is no option is\n"
    "ignored, with a line on standard error.\n";

// The same on Windows, in its words.
constexpr std::string_view windows_usage =
    "usage: pelcfg\n"
    "       pelcfg -h | /? | -V\n"
    "Run in the host program's folder: asks for the SysOp's name, the BBS name and the\n"
    "number of lordtxt.N and lenemy.N variants, and saves them in pelrin.dat for pelswap.\n"
    "The title screen is pelrin.bsv in the same folder (the zip's example folder holds one;\n"
    "peltitle makes others). Each failure is also one line on standard error. Exit status: 0\n"
    "after the save, the failure code after a fatal error report, 130 when interrupted by\n"
    "Ctrl+C or Ctrl+Break, 129 when its console window is closed, 2 for a wrong argument.\n";

// A word passed by a caller is no reason to refuse the interview; pelcfg has no operands.
constexpr pelrin::CommandLineRules command_line_rules{
    .program_name = "pelcfg",
    .usage = platform::windows_system ? windows_usage : usage,
    .ignored_hint = "pelcfg works in the current directory",
};

} // namespace

int main(int argc, char** argv) {
    pelrin::start_up(
        {.module_name = "PELCFG  ", .program_name = "pelcfg", .run_as_directory_owner = true},
        pelrin::read_command_line(command_line_rules, argc, argv));
    pelrin::show_title_screen();
    pelrin::run_interview();
}
