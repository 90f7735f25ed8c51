/*
 * Describes pelcfg's command line as constant data, gathered in one object that main passes to
 * read_command_line before the title screen and the interview. The tables stay private to this
 * unit. The header must stay included: its extern declaration gives the const object external
 * linkage, without which main would not link.
 */
#include "pelcfg/options.h"

#include <array>

namespace pelrin {

namespace {

constexpr std::array options{
    directory_option,
    help_option,
    version_option,
};

constexpr std::array<std::string_view, 1> forms{"[-C DIR]"};

// Adjacent literals join into one element, so each piece ends with its own blank; a comma between
// them would make a second element, too many for size 1.
constexpr std::array<std::string_view, 1> prose{
    "Run in the host program's directory: asks for the SysOp's name, the BBS name and the "
    "number of lordtxt.N and lenemy.N variants, and saves them in pelrin.dat for pelswap. The "
    "title screen is pelrin.bsv in the same directory (the installed example is "
    "/usr/share/pelrin/pelrin.bsv; peltitle makes others). Each failure is also one line on "
    "standard error. @exit-status@ A word that is no option is ignored, with a line on "
    "standard error."};

// The same on Windows, in its words.
constexpr std::array<std::string_view, 1> windows_prose{
    "Run in the host program's folder: asks for the SysOp's name, the BBS name and the number "
    "of lordtxt.N and lenemy.N variants, and saves them in pelrin.dat for pelswap. The title "
    "screen is pelrin.bsv in the same folder (the zip's example folder holds one; peltitle "
    "makes others). Each failure is also one line on standard error. @exit-status@"};

// Kept by hand: a new Failure passed to fatal_error, as load_block_image does with bad_file_mode,
// does not appear here by itself.
constexpr std::array failures{
    Failure::file_not_found,         Failure::bad_file_mode,      Failure::disk_full,
    Failure::input_past_end,         Failure::device_unavailable, Failure::permission_denied,
    Failure::path_file_access_error, Failure::path_not_found};

// pelcfg_command_line stores this object's address, so it needs static lifetime.
constexpr ProgramStatuses statuses{.success = "after the save", .failures = failures};

} // namespace

// A word passed by a caller is no reason to refuse the interview; pelcfg has no operands.
const ProgramOptions pelcfg_command_line{
    .program_name = "pelcfg",
    .forms = forms,
    .prose = prose,
    .windows_prose = windows_prose,
    .width = 84,
    .options = options,
    .statuses = &statuses,
    .ignored_hint = "-C DIR names the directory",
};

} // namespace pelrin
