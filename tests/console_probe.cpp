// A small program around the console dialogue, for the end-to-end tests: it clears the
// screen, sets the text colour (2, or the number given as its argument), asks a text and a
// number, prints them back and ends.
#include "common/runtime.h"
#include "pelcfg/console.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    pelrin::start_up({"PELCFG  ", "console_probe"}, {});
    const int foreground = argc > 1 ? std::atoi(argv[1]) : 2;
    pelrin::clear_screen();
    pelrin::set_text_colour(foreground);
    const std::string name = pelrin::ask_text("Name");
    const float count = pelrin::ask_number("Count");
    pelrin::print_text("Name: ", false);
    pelrin::print_text(name, true);
    pelrin::print_text("Count: ", false);
    pelrin::print_number(count, true);
    pelrin::normal_end();
}
