// The host program's file names and the switcher's six command lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelrin {

constexpr std::string_view text_live_file = "lordtxt.dat";
constexpr std::string_view enemy_live_file = "lenemy.dat";
constexpr std::string_view text_variant_stem = "lordtxt.";
constexpr std::string_view enemy_variant_stem = "lenemy.";

// A live file and the back-up that the commands make of it.
struct HostFile {
    std::string_view live;
    std::string_view backup;
};
constexpr std::array<HostFile, 2> host_files = {{
    {text_live_file, "lordtxt.tmp"},
    {enemy_live_file, "lenemy.tmp"},
}};

// The names of the switcher's own temporary files begin with this; the host program's never do.
constexpr std::string_view temporary_prefix = ".pelswap-";

// Backs the live files up, then removes them so the installs create them anew.
constexpr std::array<std::string_view, 6> command_lines = {
    "del lordtxt.tmp",
    "del lenemy.tmp",
    "copy lordtxt.dat lordtxt.tmp",
    "copy lenemy.dat lenemy.tmp",
    "del lordtxt.dat",
    "del lenemy.dat",
};

// The decimal digits of a variant number from 1 to 100; empty for any other number.
std::string extension_text(std::int16_t variant_number);

// "lordtxt." followed by the extension text, for instance lordtxt.7.
std::string variant_file_name(std::string_view stem, std::int16_t variant_number);

} // namespace pelrin
