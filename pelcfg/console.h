// The console dialogue of pelcfg: clearing, colour, printing texts and numbers as items,
// asking questions with a line-edited answer, and comparing texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelrin {

// Blanks the text window (lines 1 to H-1) in the current attribute; output position 1, 1.
// With standard output redirected the screen is cleared all the same and nothing goes to
// the redirected stream.
void clear_screen();
// The foreground 0-31 (16-31 blinking); the background stays.
void set_text_colour(int foreground);

// One item, after ending the line first when it does not fit on the rest of it.
void print_text(std::string_view text, bool end_line);
// The sign position, the number text and a blank, as one item.
void print_number(float value, bool end_line);

// The prompt and "? ", then an answer read until it is readable ("Redo from start" otherwise).
std::string ask_text(std::string_view prompt);
// As ask_text; an answer whose value `acceptable` refuses is asked again like an unreadable one.
std::string ask_text(std::string_view prompt, bool (*acceptable)(std::string_view value));
float ask_number(std::string_view prompt);

// Byte by byte, case-sensitive, no trimming.
bool texts_equal(std::string_view a, std::string_view b);

// ---- Pieces of the above, for their tests -------------------------------------------------

// The attribute byte of a colour: 128 for a blinking foreground (16-31), 16 x (background
// mod 8), foreground mod 16.
int colour_attribute(int foreground, int background);
// What print_number prints: "-" or a blank, the number text, a blank.
std::string number_item(float value);
// The fit rule: an item that starts with the output position in `column` (1..W+1) of a line of
// `width` columns is put on a new line first.
bool item_starts_new_line(std::size_t item_length, int column, int width);

} // namespace pelrin
