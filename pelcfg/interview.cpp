/*
 * Fills pelrin.dat from a dialogue with the SysOp. The file is opened for writing first, then
 * whole passes of questions, summary and confirmation repeat until the confirmation is not a
 * listed refusal. Each pass starts from fresh answers, so only the last one's values reach the
 * save, which ends the program.
 */
#include "pelcfg/interview.h"

#include "common/runtime.h"
#include "common/settings.h"
#include "pelcfg/console.h"

#include <array>
#include <string>

namespace pelrin {

namespace {

constexpr int green = 2;

// The words that send the SysOp through the interview once more.
constexpr std::array<std::string_view, 4> confirmation_words = {"NO", "no", "No", "nO"};

struct Answers {
    std::string sysop_name;
    std::string bbs_name;
    float text_file_count = 0;
    float enemy_file_count = 0;
    std::string confirmation;
};

// pelrin.dat cannot carry a double quote or an end-of-file byte inside a name: such a record
// would read back wrong or stop the switcher. Such a name is asked again.
bool storable_name(std::string_view name) {
    // Both bytes can arrive here: the editor enters Ctrl+Z as a character, and A"B is readable as
    // an unquoted text.
    return name.find('"') == std::string_view::npos && name.find('\x1a') == std::string_view::npos;
}

std::string ask_name(std::string_view prompt) { return ask_text(prompt, storable_name); }

// Only an exact match repeats the interview; an empty answer or "N" counts as confirmation.
bool asks_again(const std::string& confirmation) {
    for (std::string_view word : confirmation_words)
        if (texts_equal(confirmation, word)) return true;
    return false;
}

// An empty item never triggers the fit rule, so exactly one line break goes out.
void empty_line() { print_text("", true); }

Answers one_pass() {
    Answers answers;
    step_check();
    clear_screen();
    step_check();
    set_text_colour(green);

    step_check();
    answers.sysop_name = ask_name("What is the SysOp's name");
    step_check();
    empty_line();
    step_check();
    answers.bbs_name = ask_name("What is the BBS name");
    step_check();
    empty_line();
    step_check();
    answers.text_file_count = ask_number("How many different LORDTXT.* files are available");
    step_check();
    empty_line();
    step_check();
    answers.enemy_file_count = ask_number("How many different LENEMY.* files are available");
    step_check();
    empty_line();

    step_check();
    print_text("Is the following information correct?", true);
    step_check();
    empty_line();
    step_check();
    // Label and value are separate items: at width 80 the name starts in column 13, and one longer
    // than 68 characters moves to the next line whole.
    print_text("SysOp name: ", false);
    print_text(answers.sysop_name, true);
    step_check();
    print_text("BBS name: ", false);
    print_text(answers.bbs_name, true);
    step_check();
    print_text("LORDTXT.* available: ", false);
    print_number(answers.text_file_count, true);
    step_check();
    print_text("LENEMY.* available: ", false);
    print_number(answers.enemy_file_count, true);
    step_check();
    empty_line();

    step_check();
    answers.confirmation =
        ask_text("Enter YES or NO just to make sure!  Is this information correct");
    return answers;
}

} // namespace

void run_interview() {
    step_check();
    open_settings_writer();

    Answers answers = one_pass();
    while (asks_again(answers.confirmation)) answers = one_pass();

    step_check();
    write_settings_record(answers.sysop_name, answers.bbs_name, answers.text_file_count,
                          answers.enemy_file_count);
    step_check();
    // Must not return, because run_interview is declared [[noreturn]].
    normal_end();
}

} // namespace pelrin
