// The configuration interview: four questions, the summary, the confirmation, the save.
#pragma once

namespace pelrin {

// Opens pelrin.dat, asks until the SysOp confirms, writes the record and ends the program.
[[noreturn]] void run_interview();

} // namespace pelrin
