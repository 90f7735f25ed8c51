#include "common/arguments.h"

#include "common/runtime.h"
#include "platform/console/terminal.h"
#include "platform/process/arguments.h"
#include "platform/system/system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelrin {

namespace {

void print_to(std::FILE* stream, std::string_view text) { platform::write_text(stream, text); }

std::string short_word(const Option& option) { return std::string{'-', option.short_form}; }

// One of the forms Windows adds to the row ("/?, -?"): how a Windows program is asked for help.
// Never on POSIX, where "/?" may be a file's name.
bool windows_form(const Option& option, std::string_view argument) {
    if (!platform::windows_system) return false;
    std::string_view forms = option.windows_forms;
    while (!forms.empty()) {
        const std::size_t end = std::min(forms.find(", "), forms.size());
        if (forms.substr(0, end) == argument) return true;
        forms.remove_prefix(std::min(end + 2, forms.size()));
    }
    return false;
}

bool names_role(std::string_view argument, const Option& option, OptionRole role) {
    if (option.role != role) return false;
    return argument == option.name || (option.short_form != 0 && argument == short_word(option)) ||
           windows_form(option, argument);
}

bool asks_for(const ProgramOptions& program, std::string_view argument, OptionRole role) {
    for (const Option& option : program.options)
        if (names_role(argument, option, role)) return true;
    return false;
}

// Help and version win over every other argument.
void answer_help_and_version(const ProgramOptions& program, int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (asks_for(program, argument, OptionRole::help)) {
            print_to(stdout, help_text(program, platform::windows_system));
            std::exit(exit_status::success);
        }
        if (asks_for(program, argument, OptionRole::version)) {
            print_to(stdout, std::string(program.program_name) + " " PELRIN_VERSION "\n");
            std::exit(exit_status::success);
        }
    }
}

// "-h | -V", with Windows' first form of help between ("-h | /? | -V").
std::string help_and_version_form(const ProgramOptions& program, bool windows) {
    std::string form;
    for (const Option& option : program.options) {
        if (option.role != OptionRole::help && option.role != OptionRole::version) continue;
        form += (form.empty() ? "" : " | ") + short_word(option);
        const std::string_view more =
            option.windows_forms.substr(0, option.windows_forms.find(','));
        if (windows && !more.empty()) form += " | " + std::string(more);
    }
    return form;
}

// The usage's first lines: "usage: " and each form, the last with -h and -V.
std::string synopsis(const ProgramOptions& program, bool windows) {
    const std::string name(program.program_name);
    std::string text;
    const auto line = [&](std::string_view form) {
        text += (text.empty() ? "usage: " : "       ") + name + " " + std::string(form) + "\n";
    };
    for (const std::string_view form : program.forms) line(form);
    line(help_and_version_form(program, windows));
    return text;
}

void note_ignored(const ProgramOptions& program, std::string_view argument) {
    print_to(stderr, std::string(program.program_name) + ": argument '" + escaped_line(argument) +
                         "' ignored; " + std::string(program.ignored_hint) + "\n");
}

// The line that says what is wrong (none when `why` is empty), the synopsis, status 2.
[[noreturn]] void refuse_command_line(const ProgramOptions& program, const std::string& why) {
    if (!why.empty()) print_to(stderr, std::string(program.program_name) + ": " + why + "\n");
    print_to(stderr, synopsis(program, platform::windows_system) + "--help for more\n");
    std::exit(exit_status::wrong_command_line);
}

// An option's value as the command line gives it: the next word, or what follows "--name="
// or "-C" in the same word.
struct Match {
    const Option* option = nullptr;
    std::string_view shown;  // the option as its refusal names it: "-C", "--directory"
    bool value_next = false; // the value is the next word
    std::string_view value;  // the value in the same word
};

Match match_long(const Option& option, std::string_view argument) {
    if (argument == option.name) return {&option, option.name, !option.value_name.empty(), {}};
    if (!option.value_name.empty() && argument.starts_with(option.name) &&
        argument.substr(option.name.size()).starts_with('='))
        return {&option, option.name, false, argument.substr(option.name.size() + 1)};
    return {};
}

// "-CDIR" is -C with DIR; "-C-x" is no directory but an option nobody has.
Match match_short(const Option& option, std::string_view argument) {
    if (option.short_form == 0 || argument.size() < 2 || argument[0] != '-' ||
        argument[1] != option.short_form)
        return {};
    const std::string_view shown = argument.substr(0, 2);
    if (argument.size() == 2) return {&option, shown, !option.value_name.empty(), {}};
    if (option.value_name.empty() || argument[2] == '-') return {};
    return {&option, shown, false, argument.substr(2)};
}

Match match(const ProgramOptions& program, std::string_view argument) {
    for (const Option& option : program.options) {
        if (option.role == OptionRole::help || option.role == OptionRole::version) continue;
        if (const Match found = match_long(option, argument); found.option) return found;
        if (const Match found = match_short(option, argument); found.option) return found;
    }
    return {};
}

[[noreturn]] void refuse_missing(const ProgramOptions& program, const Match& found) {
    refuse_command_line(program, "option " + std::string(found.shown) + " needs " +
                                     std::string(found.option->needs));
}

// The value checked as the option's row has it.
std::string checked_value(const ProgramOptions& program, const Match& found,
                          std::string_view value) {
    if (found.option->refusal == nullptr) {
        if (value.empty()) refuse_missing(program, found);
        return std::string(value);
    }
    const std::string refused = found.option->refusal(found.shown, value);
    if (!refused.empty()) refuse_command_line(program, refused);
    return std::string(value);
}

// The help's option column: the forms, then the words from column 23 (on the next line when
// the forms reach into it).
std::string option_line(const Option& option, bool windows) {
    constexpr std::size_t column = 23;
    const std::string_view words =
        windows && !option.windows_help.empty() ? option.windows_help : option.help;
    std::string text = "  " + option_forms(option, windows);
    text += text.size() + 2 > column ? "\n" + std::string(column, ' ')
                                     : std::string(column - text.size(), ' ');
    for (const char c : words) text += c == '\n' ? "\n" + std::string(column, ' ') : std::string{c};
    return text + "\n";
}

// A paragraph with the exit status sentence in place of its mark.
std::string with_statuses(const ProgramOptions& program, std::string_view paragraph, bool windows) {
    std::string text(paragraph);
    const std::size_t at = text.find(exit_status_mark);
    if (at != std::string::npos && program.statuses != nullptr)
        text.replace(at, exit_status_mark.size(), exit_status_sentence(*program.statuses, windows));
    return text;
}

} // namespace

const GivenOption* CommandLine::given(std::string_view name) const {
    for (auto at = options.rbegin(); at != options.rend(); ++at)
        if (at->option->name == name) return &*at;
    return nullptr;
}

std::string option_forms(const Option& option, bool windows) {
    std::string forms;
    if (option.short_form != 0) forms = short_word(option) + ", ";
    forms += option.name;
    if (windows && !option.windows_forms.empty()) forms += ", " + std::string(option.windows_forms);
    if (!option.value_name.empty()) forms += " " + std::string(option.value_name);
    return forms;
}

std::string filled(std::string_view text, std::size_t width) {
    std::string result;
    std::size_t line_start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        if (result.size() == line_start) {
            result += word;
        } else if (result.size() - line_start + 1 + word.size() > width) {
            result += '\n';
            line_start = result.size();
            result += word;
        } else {
            result += " " + std::string(word);
        }
        at = end + 1;
    }
    return result;
}

std::string help_text(const ProgramOptions& program, bool windows) {
    std::string text = synopsis(program, windows);
    for (const std::string_view paragraph : windows ? program.windows_prose : program.prose) {
        const std::string words = with_statuses(program, paragraph, windows);
        text +=
            (words.find('\n') == std::string::npos ? filled(words, program.width) : words) + "\n";
    }
    for (const Option& option : program.options) text += option_line(option, windows);
    return text;
}

void usage_error(const ProgramOptions& program, std::string_view unexpected) {
    refuse_command_line(program, unexpected.empty()
                                     ? std::string()
                                     : "unexpected argument '" + escaped_line(unexpected) + "'");
}

CommandLine read_command_line(const ProgramOptions& program, int argc, char** argv) {
    platform::program_arguments(argc, argv);
    answer_help_and_version(program, argc, argv);
    CommandLine line;
    std::vector<std::string_view> ignored; // told only once the whole line is taken
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // No file name these programs take starts with '-': such an argument is an option.
        if (argument.empty() || argument.front() != '-') {
            if (program.operands)
                line.operands.emplace_back(argument);
            else if (!program.ignored_hint.empty())
                ignored.push_back(argument);
            else
                usage_error(program, argument);
            continue;
        }
        const Match found = match(program, argument);
        if (found.option == nullptr) usage_error(program, argument);
        std::string value;
        if (found.value_next) {
            if (index + 1 >= argc) refuse_missing(program, found);
            value = checked_value(program, found, argv[++index]);
        } else if (!found.option->value_name.empty()) {
            value = checked_value(program, found, found.value);
        }
        if (found.option->role == OptionRole::directory) line.directory = value;
        line.options.push_back({found.option, std::string(argument), std::move(value)});
    }
    for (const std::string_view argument : ignored) note_ignored(program, argument);
    return line;
}

} // namespace pelrin
