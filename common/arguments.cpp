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

} // namespace

void usage_error(const CommandLineRules& rules, std::string_view unexpected) {
    if (!unexpected.empty())
        print_to(stderr, std::string(rules.program_name) + ": unexpected argument '" +
                             escaped_line(unexpected) + "'\n");
    print_to(stderr, std::string(synopsis_of(rules.usage)) + "--help for more\n");
    std::exit(2);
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
                usage_error(rules, argument);
            line.directory = argv[++index];
        } else if (rules.directory_option && argument.starts_with("--directory=") &&
                   argument.size() > 12) {
            line.directory = argument.substr(12);
        } else if (rules.directory_option && argument.starts_with("-C") &&
                   !argument.starts_with("-C-")) {
            line.directory = argument.substr(2);
        } else {
            usage_error(rules, argument);
        }
    }
    for (const std::string_view argument : ignored) note_ignored(rules, argument);
    return line;
}

} // namespace pelrin
