#include "common/arguments.h"

#include "common/runtime.h"
#include "platform/arguments.h"
#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>

namespace pelrin {

namespace {

void print_to(std::FILE* stream, std::string_view text) { platform::write_text(stream, text); }

// Help and version win over every other argument.
void answer_help_and_version(const CommandLineRules& rules, int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "-h" || argument == "--help" || platform::system_help_word(argument)) {
            print_to(stdout, rules.usage);
            std::exit(0);
        }
        if (argument == "-V" || argument == "--version") {
            print_to(stdout, std::string(rules.program_name) + " " PELRIN_VERSION "\n");
            std::exit(0);
        }
    }
}

// The synopsis: the help's lines up to the first that is neither "usage: ..." nor indented.
std::string_view synopsis_of(std::string_view usage) {
    std::size_t end = 0;
    while (end < usage.size()) {
        const std::string_view rest = usage.substr(end);
        if (!rest.starts_with("usage:") && !rest.starts_with(' ')) break;
        const std::size_t line_end = rest.find('\n');
        end = line_end == std::string_view::npos ? usage.size() : end + line_end + 1;
    }
    return usage.substr(0, end);
}

void note_ignored(const CommandLineRules& rules, std::string_view argument) {
    print_to(stderr, std::string(rules.program_name) + ": argument '" + escaped_line(argument) +
                         "' ignored; " + std::string(rules.ignored_hint) + "\n");
}

// The line that says what is wrong (none when `why` is empty), the synopsis, status 2.
[[noreturn]] void refuse_command_line(const CommandLineRules& rules, const std::string& why) {
    if (!why.empty()) print_to(stderr, std::string(rules.program_name) + ": " + why + "\n");
    print_to(stderr, std::string(synopsis_of(rules.usage)) + "--help for more\n");
    std::exit(2);
}

// -C at the end of the line or before an empty word: the option is known, its directory is not
// there, and "unexpected argument '-C'" would send the sysop looking for a wrong option.
[[noreturn]] void refuse_without_directory(const CommandLineRules& rules, std::string_view option) {
    refuse_command_line(rules, "option " + std::string(option) + " needs a directory");
}

// Whole seconds from 1 to longest_time_limit, digits only; nothing otherwise.
unsigned seconds_of(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned seconds = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return 0;
        seconds = seconds * 10 + static_cast<unsigned>(digit - '0');
    }
    return seconds <= longest_time_limit ? seconds : 0;
}

unsigned time_limit_of(const CommandLineRules& rules, std::string_view option,
                       std::string_view value) {
    const unsigned seconds = seconds_of(value);
    if (seconds != 0) return seconds;
    refuse_command_line(rules, std::string(option) + " takes whole seconds from 1 to " +
                                   std::to_string(longest_time_limit) + ", not '" +
                                   escaped_line(value) + "'");
}

} // namespace

void usage_error(const CommandLineRules& rules, std::string_view unexpected) {
    refuse_command_line(rules, unexpected.empty()
                                   ? std::string()
                                   : "unexpected argument '" + escaped_line(unexpected) + "'");
}

CommandLine read_command_line(const CommandLineRules& rules, int argc, char** argv) {
    platform::program_arguments(argc, argv);
    answer_help_and_version(rules, argc, argv);
    CommandLine line;
    std::vector<std::string_view> ignored; // told only once the whole line is taken
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // No file name these programs take starts with '-': such an argument is an option.
        const bool option = !argument.empty() && argument.front() == '-';
        if (!option) {
            if (rules.operands)
                line.operands.emplace_back(argument);
            else if (!rules.ignored_hint.empty())
                ignored.push_back(argument);
            else
                usage_error(rules, argument);
            continue;
        }
        if (rules.check_option && argument == "--check") {
            line.check = true;
        } else if (rules.directory_option && (argument == "-C" || argument == "--directory")) {
            if (index + 1 >= argc || std::string_view(argv[index + 1]).empty())
                refuse_without_directory(rules, argument);
            line.directory = argv[++index];
        } else if (rules.directory_option && argument.starts_with("--directory=")) {
            if (argument.size() == 12) refuse_without_directory(rules, "--directory");
            line.directory = argument.substr(12);
        } else if (rules.directory_option && argument.starts_with("-C") &&
                   !argument.starts_with("-C-")) {
            line.directory = argument.substr(2);
        } else if (rules.time_limit_option && (argument == "-T" || argument == "--time-limit")) {
            if (index + 1 >= argc)
                refuse_command_line(rules, "option " + std::string(argument) +
                                               " needs a number of seconds");
            line.time_limit = time_limit_of(rules, argument, argv[++index]);
        } else if (rules.time_limit_option && argument.starts_with("--time-limit=")) {
            line.time_limit = time_limit_of(rules, "--time-limit", argument.substr(13));
        } else if (rules.time_limit_option && argument.starts_with("-T")) {
            line.time_limit = time_limit_of(rules, "-T", argument.substr(2));
        } else {
            usage_error(rules, argument);
        }
    }
    for (const std::string_view argument : ignored) note_ignored(rules, argument);
    return line;
}

} // namespace pelrin
