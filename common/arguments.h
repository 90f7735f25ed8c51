// The command line as the three programs take it: -h/--help and -V/--version, the options a
// program has, and operands where a program takes them. A word that is no option, given to a
// program that takes none, is ignored with a line on standard error (a BBS event may pass one);
// an unknown option is refused before the program touches anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelrin {

struct CommandLineRules {
    std::string_view program_name;
    // printed by --help; its first lines ("usage: ..." and those indented below it) after a
    // refusal on standard error
    std::string_view usage;
    bool directory_option = false; // -C DIR, --directory DIR, --directory=DIR
    bool check_option = false;     // --check
    // -T SECONDS, --time-limit SECONDS, --time-limit=SECONDS: a whole number from 1 to
    // longest_time_limit
    bool time_limit_option = false;
    bool operands = false; // words that are not options (peltitle's command)
    // Without operands: "program: argument 'x' ignored; " and this for each such word (empty:
    // the word is refused).
    std::string_view ignored_hint = {};
};

// A day: a nightly run whose one command takes longer has stopped working anyway.
constexpr unsigned longest_time_limit = 86400;

struct CommandLine {
    std::string directory; // empty: the current directory
    bool check = false;
    unsigned time_limit = 0; // seconds; 0: not given
    std::vector<std::string> operands;
};

// Reads the arguments. -h and -V print the usage or the version on standard output and end
// with status 0, wherever they stand; any other argument that the rules do not
// take ends through usage_error, and -C without a directory (or with an empty one) as
// "option -C needs a directory", status 2.
CommandLine read_command_line(const CommandLineRules& rules, int argc, char** argv);

// "program: unexpected argument 'x'" (left out when `unexpected` is empty), the usage's first
// lines and "--help for more" on standard error, status 2.
[[noreturn]] void usage_error(const CommandLineRules& rules, std::string_view unexpected);

} // namespace pelrin
