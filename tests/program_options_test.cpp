// Each program's table of options and exit statuses against what the sysop reads: --help is
// made from the table (its option lines, its "Exit status" sentence), and each manual page in
// man/, in its Linux and its Windows passages (.ie \n(PW), shows every option of the table and
// no other in OPTIONS, and every status the program ends with and no other in EXIT STATUS;
// the README's paragraph on pelswap's exit statuses says only statuses it ends with, a
// failure's code with its own words, and every status that is no failure code.
#include "common/arguments.h"
#include "common/exit_status.h"
#include "pelcfg/options.h"
#include "pelswap/options.h"
#include "peltitle/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pelrin {
namespace {

// ---- a page's lines on one system --------------------------------------------------------

bool starts(const std::string& line, std::string_view prefix) { return line.starts_with(prefix); }

// The page's lines as groff gives them with -rPW=1 (Windows) or without (Linux): .ie/.el and
// .if on the PW register, one line or a \{\ ... .\} block.
std::vector<std::string> lines_for(const std::string& page, bool windows) {
    std::vector<std::string> kept;
    std::vector<bool> open{true}; // each block's condition, the page itself first
    bool last_ie = false;
    std::istringstream in(page);
    std::string line;
    const auto take = [&](bool condition, std::string rest) {
        if (rest == "\\{\\") {
            open.push_back(open.back() && condition);
        } else if (open.back() && condition) {
            kept.push_back(rest);
        }
    };
    while (std::getline(in, line)) {
        if (starts(line, ".ie \\n(PW ")) {
            last_ie = windows;
            take(windows, line.substr(10));
        } else if (starts(line, ".el ")) {
            take(!last_ie, line.substr(4));
        } else if (starts(line, ".if !\\n(PW ")) {
            take(!windows, line.substr(11));
        } else if (starts(line, ".if \\n(PW ")) {
            take(windows, line.substr(10));
        } else if (line == ".\\}") {
            open.pop_back();
        } else if (open.back()) {
            kept.push_back(line);
        }
    }
    return kept;
}

// The lines of section `name`, up to the next section.
std::vector<std::string> section(const std::vector<std::string>& lines, std::string_view name) {
    std::vector<std::string> found;
    bool inside = false;
    for (const std::string& line : lines) {
        if (starts(line, ".Sh "))
            inside = line.substr(4) == name;
        else if (inside)
            found.push_back(line);
    }
    return found;
}

// Each .It line of the section's outer list, without ".It ".
std::vector<std::string> items(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    int depth = 0;
    for (const std::string& line : lines) {
        if (starts(line, ".Bl "))
            ++depth;
        else if (line == ".El")
            --depth;
        else if (depth == 1 && starts(line, ".It "))
            found.push_back(line.substr(4));
    }
    return found;
}

// ---- options -------------------------------------------------------------------------------

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low;
}

std::string unescaped(std::string word) {
    for (std::size_t at; (at = word.find("\\-")) != std::string::npos;) word.erase(at, 1);
    return word;
}

// An option as a page's .It line or a table's row shows it: its forms, its value's name.
struct Shown {
    std::set<std::string> forms;
    std::string value; // lower case; empty: none
    bool operator==(const Shown&) const = default;
};

// ".It Fl C Ar dir , Fl \-directory Ar dir" -> {-C, --directory}, dir.
Shown shown_by_page(const std::string& item) {
    std::istringstream words(item);
    std::vector<std::string> tokens;
    for (std::string token; words >> token;) tokens.push_back(token);
    Shown shown;
    for (std::size_t at = 0; at + 1 < tokens.size(); ++at) {
        if (tokens[at] == "Fl")
            shown.forms.insert("-" + unescaped(tokens[++at]));
        else if (tokens[at] == "Li")
            shown.forms.insert(unescaped(tokens[++at]));
        else if (tokens[at] == "Ar")
            shown.value = lowered(tokens[++at]);
    }
    return shown;
}

Shown shown_by_table(const Option& option, bool windows) {
    Shown shown;
    shown.forms.insert(std::string(option.name));
    if (option.short_form != 0) shown.forms.insert(std::string{'-', option.short_form});
    std::string extra(windows ? option.windows_forms : "");
    for (std::size_t at; !extra.empty(); extra.erase(0, at == std::string::npos ? at : at + 2)) {
        at = extra.find(", ");
        shown.forms.insert(extra.substr(0, at));
    }
    shown.value = lowered(option.value_name);
    return shown;
}

std::string named(const Shown& shown) {
    std::string text;
    for (const std::string& form : shown.forms) text += (text.empty() ? "" : ", ") + form;
    return shown.value.empty() ? text : text + " " + shown.value;
}

// What the page's OPTIONS and the table disagree on, one line each; none when they agree.
std::vector<std::string> option_differences(const std::string& page, const ProgramOptions& table,
                                            bool windows) {
    std::vector<Shown> page_options;
    for (const std::string& item : items(section(lines_for(page, windows), "OPTIONS")))
        page_options.push_back(shown_by_page(item));
    std::vector<std::string> differences;
    for (const Option& option : table.options) {
        const Shown row = shown_by_table(option, windows);
        const auto in_page = std::find(page_options.begin(), page_options.end(), row);
        if (in_page == page_options.end())
            differences.push_back("not in the page: " + named(row));
        else
            page_options.erase(in_page);
    }
    for (const Shown& left : page_options)
        differences.push_back("not in the table: " + named(left));
    return differences;
}

std::vector<int> page_statuses(const std::string& page, bool windows) {
    std::vector<int> statuses;
    for (const std::string& item : items(section(lines_for(page, windows), "EXIT STATUS")))
        statuses.push_back(std::stoi(item));
    return statuses;
}

std::string read_page(const std::string& name) {
    std::ifstream in(PELRIN_SOURCE_DIR "/man/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Program {
    std::string page;
    const ProgramOptions* table;
};
const Program programs[] = {{"pelswap.1", &pelswap_command_line},
                            {"pelcfg.1", &pelcfg_command_line},
                            {"peltitle.1", &peltitle_command_line}};

TEST(ManPages, ShowEveryOptionOfTheTableAndNoOtherOnBothSystems) {
    for (const Program& program : programs) {
        const std::string page = read_page(program.page);
        ASSERT_FALSE(page.empty()) << program.page;
        for (const bool windows : {false, true})
            EXPECT_EQ(option_differences(page, *program.table, windows), std::vector<std::string>{})
                << program.page << (windows ? " on Windows" : " on Linux");
    }
}

TEST(ManPages, ListEveryExitStatusTheProgramEndsWithAndNoOther) {
    for (const Program& program : programs) {
        const std::string page = read_page(program.page);
        for (const bool windows : {false, true})
            EXPECT_EQ(page_statuses(page, windows), statuses_of(*program.table->statuses, windows))
                << program.page << (windows ? " on Windows" : " on Linux");
    }
}

// ---- the README's exit statuses ------------------------------------------------------------

// The README's bullet that begins with `start`, up to the next bullet or blank line, its lines
// joined by single blanks.
std::string readme_bullet(std::string_view start) {
    std::ifstream in(PELRIN_SOURCE_DIR "/README.md", std::ios::binary);
    std::string text;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside && (line.empty() || line.starts_with("- "))) break;
        if (line.starts_with(start)) inside = true;
        if (!inside) continue;
        const auto first = line.find_first_not_of(' ');
        text += (text.empty() ? "" : " ") + (first == std::string::npos ? "" : line.substr(first));
    }
    return text;
}

// What a paragraph says of a program's exit statuses against its table, one line each; none
// when they agree. Every number outside a code span (`pelswap 1` is a command) is a status the
// program ends with, and a quoted text right after one is that failure's own; every status
// that is no failure code is said, but the program's own other status, which is said at its
// option. "128 and the signal" is the rule the interruptions follow, no status.
std::vector<std::string> paragraph_differences(const std::string& text,
                                               const ProgramStatuses& statuses) {
    const std::vector<int> ends_with = statuses_of(statuses, false);
    std::set<int> said;
    std::vector<std::string> differences;
    bool code = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '`') code = !code;
        if (code || !std::isdigit(static_cast<unsigned char>(text[at]))) continue;
        if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const int number = std::stoi(text.substr(at, end - at));
        const std::string after = text.substr(end, 16);
        at = end - 1;
        if (number == 128 && after.starts_with(" and the signal")) continue;
        said.insert(number);
        if (std::find(ends_with.begin(), ends_with.end(), number) == ends_with.end())
            differences.push_back("no status of the program: " + std::to_string(number));
        if (!after.starts_with(" \"")) continue;
        const std::size_t close = text.find('"', end + 2);
        const std::string words = text.substr(end + 2, close - end - 2);
        const std::string_view own = failure_text(static_cast<std::uint16_t>(number));
        if (words != own)
            differences.push_back(std::to_string(number) + " is \"" + std::string(own) +
                                  "\", not \"" + words + "\"");
    }
    for (const int status : ends_with) {
        const bool failure = std::find(statuses.failures.begin(), statuses.failures.end(),
                                       static_cast<Failure>(status)) != statuses.failures.end();
        if (!failure && status != statuses.other_status && !said.contains(status))
            differences.push_back("not said: " + std::to_string(status));
    }
    return differences;
}

TEST(Readme, SaysPelswapsExitStatusesAsItsTableHasThem) {
    const std::string paragraph = readme_bullet("- **Exit status**: ");
    ASSERT_NE(paragraph.find("2 for a wrong command line"), std::string::npos) << paragraph;
    EXPECT_EQ(paragraph_differences(paragraph, *pelswap_command_line.statuses),
              std::vector<std::string>{})
        << paragraph;
}

// The check itself, on a paragraph with a status the table lacks, a failure's words that are
// not its own and an interruption left out.
TEST(Readme, TheCheckNamesWhatAParagraphAndItsTableDisagreeOn) {
    static constexpr std::array failures{Failure::file_not_found, Failure::disk_full};
    constexpr ProgramStatuses statuses{
        .success = "when done", .other_status = 1, .failures = failures};
    const std::string paragraph =
        "0 when done; 53 \"File not found\", 61 \"Disk is full\", 57 \"Device I/O error\"; 128 "
        "and the signal: 130 for SIGINT, 143 for SIGTERM; 2 for a wrong command line (`p 1`, "
        "`p -129`).";
    EXPECT_EQ(paragraph_differences(paragraph, statuses),
              (std::vector<std::string>{"61 is \"Disk full\", not \"Disk is full\"",
                                        "no status of the program: 57", "not said: 129"}));
}

// The check itself, on a page that lacks one option, has one the table lacks, names a value
// otherwise, and shows an option on Linux alone.
TEST(ManPages, TheCheckNamesWhatAPageAndItsTableDisagreeOn) {
    constexpr std::array options{
        Option{.name = "--directory", .short_form = 'C', .value_name = "DIR"},
        Option{.name = "--check"},
        Option{.name = "--limit", .value_name = "SECONDS"},
        help_option,
    };
    const ProgramOptions table{.program_name = "p", .options = options};
    const std::string page = ".Sh OPTIONS\n"
                             ".Bl -tag -width Ds\n"
                             ".It Fl C Ar dir , Fl \\-directory Ar dir\n"
                             ".Bl -bullet -compact\n"
                             ".It\n"
                             ".It Fl \\-nested\n"
                             ".El\n"
                             ".It Fl \\-limit Ar minutes\n"
                             ".It Fl \\-dry\\-run\n"
                             ".ie \\n(PW .It Fl h , Fl \\-help , Li /? , Fl ?\n"
                             ".el .It Fl h , Fl \\-help\n"
                             ".if !\\n(PW \\{\\\n"
                             ".It Fl \\-check\n"
                             ".\\}\n"
                             ".El\n"
                             ".Sh EXIT STATUS\n";
    EXPECT_EQ(option_differences(page, table, false),
              (std::vector<std::string>{"not in the page: --limit seconds",
                                        "not in the table: --limit minutes",
                                        "not in the table: --dry-run"}));
    EXPECT_EQ(option_differences(page, table, true),
              (std::vector<std::string>{
                  "not in the page: --check", "not in the page: --limit seconds",
                  "not in the table: --limit minutes", "not in the table: --dry-run"}));
}

// ---- the reading ------------------------------------------------------------------------

// What a command line that reads gives: the directory option's value for start-up, each
// option with the word that named it and its value in the order given (the last of two
// alike counts), the operands in between.
TEST(CommandLineTable, GivesEachOptionInOrderWithItsWordAndValue) {
    constexpr std::array options{
        directory_option,
        Option{.name = "--flag", .short_form = 'f'},
        Option{.name = "--limit", .short_form = 'L', .value_name = "N"},
        help_option,
    };
    const ProgramOptions table{.program_name = "p", .options = options, .operands = true};
    std::vector<std::string> words{"p",       "-Cdoor", "one", "--limit=5", "-f",
                                   "--limit", "7",      "-L8", "two"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const CommandLine line = read_command_line(table, static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(line.directory, "door");
    EXPECT_EQ(line.operands, (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> given;
    for (const GivenOption& option : line.options)
        given.push_back(std::string(option.option->name) + " " + option.word + " [" + option.value +
                        "]");
    EXPECT_EQ(given,
              (std::vector<std::string>{"--directory -Cdoor [door]", "--limit --limit=5 [5]",
                                        "--flag -f []", "--limit --limit [7]", "--limit -L8 [8]"}));
    ASSERT_NE(line.given("--limit"), nullptr);
    EXPECT_EQ(line.given("--limit")->value, "8");
    EXPECT_EQ(line.given("--help"), nullptr);
}

// ---- the help ------------------------------------------------------------------------------

// The help tells every status the program ends with by its number, but for the failure codes,
// which it tells as "the failure code" (and by a few examples).
TEST(Help, NamesEveryStatusThatIsNoFailureCode) {
    for (const Program& program : programs) {
        const ProgramStatuses& statuses = *program.table->statuses;
        for (const bool windows : {false, true}) {
            std::string help = help_text(*program.table, windows);
            std::replace(help.begin(), help.end(), '\n', ' '); // a sentence across lines
            const std::string shown = program.page + (windows ? " on Windows" : " on Linux");
            EXPECT_NE(help.find("Exit status: "), std::string::npos) << shown << "\n" << help;
            for (const int status : statuses_of(statuses, windows)) {
                const bool failure =
                    std::find(statuses.failures.begin(), statuses.failures.end(),
                              static_cast<Failure>(status)) != statuses.failures.end();
                if (failure) continue;
                const std::string number = std::to_string(status);
                bool told = false;
                for (std::size_t at = help.find(number); at != std::string::npos && !told;
                     at = help.find(number, at + 1))
                    told = (at == 0 || !std::isdigit(static_cast<unsigned char>(help[at - 1]))) &&
                           (at + number.size() == help.size() ||
                            !std::isdigit(static_cast<unsigned char>(help[at + number.size()])));
                EXPECT_TRUE(told) << shown << ": status " << status << " untold in\n" << help;
            }
        }
    }
}

// The help's layout from a small table: the synopsis with -h and -V, a paragraph filled to
// the width with the statuses in place of their mark, a paragraph with its own line breaks
// kept, the option column at 23 (a long form on a line of its own), Windows' own forms and
// words.
TEST(Help, IsMadeFromTheTable) {
    constexpr std::array options{
        Option{
            .name = "--directory", .short_form = 'C', .value_name = "DIR", .help = "work in DIR"},
        Option{.name = "--time-limit",
               .short_form = 'T',
               .value_name = "SECONDS",
               .help = "the longest\none command may run",
               .windows_help = "on Windows too"},
        help_option,
        version_option,
    };
    constexpr std::array<std::string_view, 1> forms{"[-C DIR]"};
    constexpr std::array<std::string_view, 2> prose{"One two three four five six. @exit-status@",
                                                    "kept\n  as written"};
    static constexpr std::array named{Failure::disk_full};
    constexpr ProgramStatuses statuses{.success = "when done", .failures = named, .named = named};
    const ProgramOptions table{.program_name = "p",
                               .forms = forms,
                               .prose = prose,
                               .windows_prose = prose,
                               .width = 40,
                               .options = options,
                               .statuses = &statuses};
    EXPECT_EQ(help_text(table, false), "usage: p [-C DIR]\n"
                                       "       p -h | -V\n"
                                       "One two three four five six. Exit\n"
                                       "status: 0 when done, the failure code\n"
                                       "after a fatal error report (61 Disk\n"
                                       "full, ...), 130 when interrupted by\n"
                                       "SIGINT or Ctrl+C, 143 by SIGTERM, 129 by\n"
                                       "SIGHUP; 2 for a wrong option.\n"
                                       "kept\n"
                                       "  as written\n"
                                       "  -C, --directory DIR  work in DIR\n"
                                       "  -T, --time-limit SECONDS\n"
                                       "                       the longest\n"
                                       "                       one command may run\n"
                                       "  -h, --help           this text\n"
                                       "  -V, --version        the version\n");
    const std::string windows = help_text(table, true);
    EXPECT_TRUE(windows.starts_with("usage: p [-C DIR]\n       p -h | /? | -V\n")) << windows;
    EXPECT_NE(windows.find("  -T, --time-limit SECONDS\n                       on Windows too\n"),
              std::string::npos)
        << windows;
    EXPECT_NE(windows.find("  -h, --help, /?, -?   this text\n"), std::string::npos) << windows;
    EXPECT_NE(windows.find("2 for a wrong argument."), std::string::npos) << windows;
}

} // namespace
} // namespace pelrin
