// The title screen of pelcfg: the block image pelrin.bsv placed on the screen, then a wait for
// any key before the interview begins.
//
// The image is placed as common/block_image.h says (a screen of fewer than 25 lines shows
// its bottom lines, its last line on the last).
#pragma once

#include <string>
#include <string_view>

#include "common/block_image.h"

namespace pelrin {

// Opens the block image `file_name`, places its data on the live screen, shows it and closes
// the file; a failure ends the program with its report.
void load_block_image(std::string_view file_name);

// One look at the keyboard: the empty text when no key is waiting, one character for a key
// that yields one, NUL and the scan code for an extended key. With standard input redirected
// each byte is a key, and its end ends the program (normal end).
std::string poll_key();

// pelcfg's first step: the title image "pelrin.bsv", then the wait for any key, which is
// dropped.
void show_title_screen();

} // namespace pelrin
