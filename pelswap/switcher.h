// The rotation run of pelswap, step by step.
#pragma once

namespace pelrin {

// Seeds the random choice, clears the text window, reads pelrin.dat, draws and checks the two
// variants, backs up and deletes the live files through the command interpreter, installs the
// variants and ends the program. Never returns.
[[noreturn]] void run_switcher();

} // namespace pelrin
