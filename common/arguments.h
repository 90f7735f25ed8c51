// The command line as the programs take it. Each program declares its options in one table
// (its own folder's options.cpp): the reading of its arguments here and its --help text are
// both made from that table, and a test holds the manual pages to it. -h/--help and
// -V/--version win over every other argument. A word that is no option, given to a program
// that takes none, is ignored with a line on standard error (a BBS event may pass one); an
// unknown option is refused before the program touches anything.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"

namespace pelrin {

// What an option does beyond being noted among those given.
enum class OptionRole {
    plain,     // noted in CommandLine::options
    directory, // noted, and the directory start-up enters (CommandLine::directory)
    help,      // prints the help, status 0
    version,   // prints the version, status 0
};

// One option of a program: its table row.
struct Option {
    std::string_view name;            // the long form, "--directory"
    char short_form = 0;              // 'C' for -C DIR, -CDIR; 0: none
    std::string_view value_name = {}; // "DIR"; empty: the option stands alone
    // Its words in --help, after the option column; '\n' where a line breaks.
    std::string_view help = {};
    std::string_view windows_help = {}; // the same on Windows, where they differ
    // More forms on Windows only, ", " between ("/?, -?": how a Windows program is asked).
    std::string_view windows_forms = {};
    // The refusal of the option without its value: "option -C needs " + this.
    std::string_view needs = "a value";
    // The words refusing a value it cannot take, empty when it is taken; nullptr: any
    // value but an empty one, which counts as missing.
    std::string (*refusal)(std::string_view option, std::string_view value) = nullptr;
    OptionRole role = OptionRole::plain;
};

// -C DIR: the directory a program works in, walked as pelswap walks it, the trust rule
// applied to where it leads (common/runtime.h).
constexpr Option directory_option{.name = "--directory",
                                  .short_form = 'C',
                                  .value_name = "DIR",
                                  .help = "work in DIR (the trust rule applies to DIR)",
                                  .windows_help = "work in DIR",
                                  .needs = "a directory",
                                  .role = OptionRole::directory};

// The rows every program has; `help` and `version` are their help lines.
constexpr Option help_option{.name = "--help",
                             .short_form = 'h',
                             .help = "this text",
                             .windows_forms = "/?, -?",
                             .role = OptionRole::help};
constexpr Option version_option{
    .name = "--version", .short_form = 'V', .help = "the version", .role = OptionRole::version};

// A program's command line and help, as its table declares them.
struct ProgramOptions {
    std::string_view program_name;
    // The synopsis' forms after "usage: " and the program's name ("[-C DIR] [-T SECONDS]"),
    // one a line; the form with -h and -V is added.
    std::span<const std::string_view> forms = {};
    // The help's paragraphs between the synopsis and the option lines, on Linux and on
    // Windows: each filled to `width` columns (one holding a line break stands as written);
    // exit_status_mark in one stands for the made "Exit status" sentence.
    std::span<const std::string_view> prose = {};
    std::span<const std::string_view> windows_prose = {};
    std::size_t width = 87;
    std::span<const Option> options = {};
    const ProgramStatuses* statuses = nullptr;
    bool operands = false; // words that are not options (peltitle's command)
    // Without operands: "program: argument 'x' ignored; " and this for each such word (empty:
    // the word is refused).
    std::string_view ignored_hint = {};
};

inline constexpr std::string_view exit_status_mark = "@exit-status@";

// One option as given, in the order of the command line.
struct GivenOption {
    const Option* option;
    std::string word;  // the argument that named it: "--font=x.psf", "-T"
    std::string value; // empty for an option that stands alone
};

struct CommandLine {
    // The value of directory_option, which start-up enters (common/runtime.h); empty: the
    // current directory.
    std::string directory;
    std::vector<GivenOption> options;
    std::vector<std::string> operands;

    // The option of this long name as last given; nullptr when it was not.
    const GivenOption* given(std::string_view name) const;
};

// Reads the arguments. -h and -V print the help or the version on standard output and end
// with status 0, wherever they stand; any other argument that the table does not take ends
// through usage_error, and an option without its value (or, without its own refusal, with
// an empty one) as "option -C needs a directory", status 2.
CommandLine read_command_line(const ProgramOptions& program, int argc, char** argv);

// "program: unexpected argument 'x'" (left out when `unexpected` is empty), the usage's first
// lines and "--help for more" on standard error, status 2.
[[noreturn]] void usage_error(const ProgramOptions& program, std::string_view unexpected);

// The help as --help prints it on that system: the synopsis, the prose, the option lines.
std::string help_text(const ProgramOptions& program, bool windows);

// The option's forms as the help's option column shows them: "-C, --directory DIR".
std::string option_forms(const Option& option, bool windows);

// `text` filled to lines of at most `width` columns, words kept whole.
std::string filled(std::string_view text, std::size_t width);

} // namespace pelrin
