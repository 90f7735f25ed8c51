/*
 * Walks one control sequence in a single pass, parameter bytes, then intermediate ones, then the
 * final byte. Each exit sets how it ended, except running out of input, which keeps the default
 * `unfinished`.
 */
#include "platform/console/control_sequence.h"

#include <algorithm>

namespace platform {

namespace {

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
    return byte >= low && byte <= high;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

} // namespace

ControlSequence scan_control_sequence(std::string_view bytes, std::size_t from) {
    ControlSequence sequence;
    int parameter = -1;
    std::size_t at = from;
    for (; at < bytes.size() && in_range(byte_at(bytes, at), 0x30, 0x3F); ++at) {
        const std::uint8_t byte = byte_at(bytes, at);
        // The loop admits nothing below '0', so this means a digit. The max turns the -1 of an
        // empty field into 0, and capping at every digit keeps the product within int.
        if (byte <= '9') {
            parameter = std::min(std::max(parameter, 0) * 10 + (byte - '0'), largest_parameter);
        } else if (byte == ';') {
            sequence.parameters.push_back(parameter);
            parameter = -1;
        } else {
            sequence.plain = false; // : < = > ?
        }
    }
    // The last field has no ';' after it: "5;" gives 5 and -1, and no parameters at all give a
    // single -1.
    sequence.parameters.push_back(parameter);
    for (; at < bytes.size() && in_range(byte_at(bytes, at), 0x20, 0x2F); ++at)
        sequence.plain = false;
    sequence.length = at - from;
    if (at == bytes.size()) return sequence;
    if (!in_range(byte_at(bytes, at), 0x40, 0x7E)) {
        sequence.end = ControlSequence::End::broken;
        return sequence;
    }
    sequence.end = ControlSequence::End::complete;
    sequence.final_byte = byte_at(bytes, at);
    sequence.length += 1;
    return sequence;
}

} // namespace platform
