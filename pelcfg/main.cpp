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
    "usage: pelcfg [-C DIR]\n"
    "       pelcfg -h | -V\n"
    "Run in the host program's directory (or -C, --directory DIR: work in DIR): asks for\n"
    "the SysOp's name, the BBS name and the number of lordtxt.N and lenemy.N variants,\n"
    "and saves them in pelrin.dat for pelswap. The title screen is pelrin.bsv in the same\n"
    "directory (the installed example is /usr/share/pelrin/pelrin.bsv; peltitle makes\n"
    "others). Each failure is also one line on standard error. Exit status: 0 after the\n"
    "save, the failure code after a fatal error report, 130 when interrupted, 2 for a\n"
    "wrong option; a word that is no option is ignored, with a line on standard error.\n";

// The same on Windows, in its words.
constexpr std::string_view windows_usage =
    "usage: pelcfg [-C DIR]\n"
    "       pelcfg -h | /? | -V\n"
    "Run in the host program's folder (or -C, --directory DIR: work in DIR): asks for the\n"
    "SysOp's name, the BBS name and the number of lordtxt.N and lenemy.N variants, and\n"
    "saves them in pelrin.dat for pelswap. The title screen is pelrin.bsv in the same\n"
    "folder (the zip's example folder holds one; peltitle makes others). Each failure is\n"
    "also one line on standard error. Exit status: 0 after the save, the failure code\n"
    "after a fatal error report, 130 when interrupted by Ctrl+C or Ctrl+Break, 129 when\n"
    "its console window is closed, 2 for a wrong argument.\n";

// A word passed by a caller is no reason to refuse the interview; pelcfg has no operands. -C
// is pelswap's: walked as its path is, the trust rule applied to where it leads.
constexpr pelrin::CommandLineRules command_line_rules{
    .program_name = "pelcfg",
    .usage = platform::windows_system ? windows_usage : usage,
    .directory_option = true,
    .ignored_hint = "-C DIR names the directory",
};

} // namespace

int main(int argc, char** argv) {
    pelrin::start_up(
        {.module_name = "PELCFG  ", .program_name = "pelcfg", .run_as_directory_owner = true},
        pelrin::read_command_line(command_line_rules, argc, argv));
    pelrin::show_title_screen();
    pelrin::run_interview();
}
