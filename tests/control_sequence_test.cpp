// The one control-sequence scanner: how a sequence ends, its parameters, and when it is plain.
#include "platform/console/control_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ControlSequence;
using End = ControlSequence::End;

struct Case {
    std::string bytes; // after the introducer
    End end;
    std::size_t length;
    std::vector<int> parameters;
    bool plain;
    char final_byte;
};

TEST(ControlSequence, EndsParametersAndPlainness) {
    const Case cases[] = {
        {"A", End::complete, 1, {-1}, true, 'A'},
        {"1;5D", End::complete, 4, {1, 5}, true, 'D'},
        {";7H", End::complete, 3, {-1, 7}, true, 'H'},
        {"12;34Rxyz", End::complete, 6, {12, 34}, true, 'R'}, // stops at its final byte
        {"?25l", End::complete, 4, {25}, false, 'l'},         // private form
        {"1 q", End::complete, 3, {1}, false, 'q'},           // an intermediate byte
        {"<0;5M", End::complete, 5, {0, 5}, false, 'M'},      // private marker first
        {"99999999m", End::complete, 9, {platform::largest_parameter}, true, 'm'},
        {"1;2", End::unfinished, 3, {1, 2}, true, 0},
        {"", End::unfinished, 0, {-1}, true, 0},
        {"12\x1b[A", End::broken, 2, {12}, true, 0}, // ESC breaks it; ESC is not part of it
        {"5\x7f", End::broken, 1, {5}, true, 0},
    };
    for (const Case& c : cases) {
        const ControlSequence sequence = platform::scan_control_sequence("\x1b[" + c.bytes, 2);
        EXPECT_EQ(sequence.end, c.end) << c.bytes;
        EXPECT_EQ(sequence.length, c.length) << c.bytes;
        EXPECT_EQ(sequence.parameters, c.parameters) << c.bytes;
        EXPECT_EQ(sequence.plain, c.plain) << c.bytes;
        EXPECT_EQ(sequence.final_byte, static_cast<std::uint8_t>(c.final_byte)) << c.bytes;
    }
}

} // namespace
