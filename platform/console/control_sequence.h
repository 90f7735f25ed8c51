// Control sequences as terminals send them and ANSI art holds them (ECMA-48): the one scanner
// that the key decoder, the terminal's replies and peltitle's ANSI reader share.
//
// After its introducer (ESC [ for CSI, ESC O for SS3):
//
//   sequence      { parameter byte } { intermediate byte } final byte
//   parameter     30h-3Fh: the digits and ';' between parameters; ':' '<' '=' '>' '?' are
//                 private forms, which the programs never read as numbers
//   intermediate  20h-2Fh
//   final         40h-7Eh
//
// Any other byte before the final one breaks the sequence off; that byte is not part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

struct ControlSequence {
    enum class End {
        complete,   // the final byte came
        broken,     // a byte that belongs to no class came instead (not part of `length`)
        unfinished, // the bytes ran out first
    };
    End end = End::unfinished;
    std::size_t length = 0;      // bytes from `from` that belong to the sequence
    std::vector<int> parameters; // one per ';'-separated field; -1 for an empty one
    bool plain = true;           // only digits and ';', no intermediate bytes
    std::uint8_t final_byte = 0; // when complete
};

// A parameter never grows beyond this: larger numbers mean nothing to any reader.
inline constexpr int largest_parameter = 99999;

// The sequence that starts at `from` (just after its introducer).
ControlSequence scan_control_sequence(std::string_view bytes, std::size_t from);

} // namespace platform
