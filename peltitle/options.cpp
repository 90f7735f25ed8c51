/*
 * Gathers the wording of peltitle's command line into one constant object, peltitle_command_line,
 * the only name here that other files can reach. The tables it draws on sit in the unnamed
 * namespace and are defined before it. All of them are constants at namespace scope, so they last
 * as long as the program and may be referred to by address.
 */
#include "peltitle/options.h"

#include <array>

namespace pelrin {

namespace {

// Element type and count are deduced from the entries, so an option can be added without changing
// a number, but each entry has to be an Option.
constexpr std::array options{
    Option{.name = "--nine", .help = "png: 720 x 400, in the VGA's 9-pixel columns"},
    Option{.name = "--blink-off", .help = "png: blinking text hidden, not shown"},
    Option{.name = "--font",
           .value_name = "FONT",
           .help = "png: the font to draw with, not the VGA's from the Debian package fonts-pc",
           .windows_help = "png: the font to draw with (PSF), not the VGA's in the font folder\n"
                           "beside peltitle.exe",
           .needs = "a font file"},
    help_option,
    version_option,
};

// The count is written out: a fifth form without raising it does not compile, and one form fewer
// leaves an empty string at the end.
constexpr std::array<std::string_view, 4> forms{
    "make ART.ans OUT.bsv", "show FILE.bsv", "ans FILE.bsv > ART.ans",
    "png [--nine] [--blink-off] [--font FONT] FILE.bsv|ART.ans OUT.png"};

// Adjacent literals join into one string, so the comma before the last literal is what makes two
// elements; line breaks and indents are part of the text.
constexpr std::array<std::string_view, 2> prose{
    "make: draws ANSI art (CP437 text with colours, 80 x 25) and saves the screen as a title\n"
    "      image for pelcfg (copy it as pelrin.bsv into the host program's directory).\n"
    "show: shows a title image on the terminal as pelcfg does, until a key is pressed.\n"
    "ans:  writes a title image back as ANSI art, to edit it in an ANSI editor.\n"
    "png:  draws a title image (or ANSI art) as the PC shows it, 640 x 400 (720 x 400 with\n"
    "      --nine, the VGA's 9-pixel columns), in the VGA's fonts from the Debian package\n"
    "      fonts-pc.",
    "@exit-status@"};

// The same on Windows, in its words: the console window.
constexpr std::array<std::string_view, 2> windows_prose{
    "make: draws ANSI art (CP437 text with colours, 80 x 25) and saves the screen as a title\n"
    "      image for pelcfg (copy it as pelrin.bsv into the door's folder).\n"
    "show: shows a title image in the console window as pelcfg does, until a key is pressed.\n"
    "ans:  writes a title image back as ANSI art, to edit it in an ANSI editor.\n"
    "png:  draws a title image (or ANSI art) as the PC shows it, 640 x 400 (720 x 400 with\n"
    "      --nine, the VGA's 9-pixel columns), in the VGA's fonts from the\n"
    "      font folder beside peltitle.exe.",
    "@exit-status@"};

constexpr ProgramStatuses statuses{
    .success = "when done",
    .other_status = exit_status::title_failed,
    .other_meaning = "when a file cannot be made or shown (a line on standard error says which "
                     "and why)",
    .interruptions = Interruptions::as_one,
    .interrupted = "when show is interrupted (Ctrl+C, SIGINT, SIGTERM or SIGHUP)",
    .windows_interrupted = "when show is interrupted (Ctrl+C, Ctrl+Break, its window closed)",
    .wrong = "a wrong command line"};

} // namespace

// A const object is local to its file by default; the extern declaration in options.h is what lets
// other files link to this one.
const ProgramOptions peltitle_command_line{
    .program_name = "peltitle",
    .forms = forms,
    .prose = prose,
    .windows_prose = windows_prose,
    .options = options,
    .statuses = &statuses,
    .operands = true,
};

} // namespace pelrin
