// The process-less screen: what it holds back, what it answers, how it reads a PC terminal.
#include "tests/pty/vterm_screen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using pelrin::pty::CursorShape;
using pelrin::pty::Position;
using pelrin::pty::VtermScreen;

// libvterm garbles a character split between two of its inputs when text comes before it, so a
// cut at any byte of any length of sequence must still show the character whole.
TEST(VtermScreen, ACharacterCutBetweenTwoFeedsShowsWhole) {
    for (std::string_view character : {"\u00DF", "\u2554", "\U0001F600"}) {
        for (std::size_t cut = 1; cut < character.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << character << " cut after byte " << cut);
            VtermScreen screen(20, 3);
            screen.feed("ab");
            screen.feed(std::string("x") + std::string(character.substr(0, cut)));
            EXPECT_TRUE(screen.holding());
            EXPECT_EQ(screen.line(1), "abx"); // what came before the cut shows at once
            screen.feed(std::string(character.substr(cut)) + "y");
            EXPECT_FALSE(screen.holding());
            EXPECT_EQ(screen.line(1), "abx" + std::string(character) + "y");
        }
    }
}

// Released, the cut bytes reach the terminal on their own (not dropped, not held any longer).
TEST(VtermScreen, ReleaseGivesTheHeldBytesToTheTerminal) {
    VtermScreen screen(20, 3);
    screen.feed("ab\xE2\x95");
    ASSERT_TRUE(screen.holding());
    screen.release();
    EXPECT_FALSE(screen.holding());
    screen.feed("\x94z");
    EXPECT_FALSE(screen.holding());
    EXPECT_EQ(screen.line(1), "ab\u2554z");
}

TEST(VtermScreen, APcTerminalReadsEveryByteAsOneGlyph) {
    VtermScreen pc(20, 3, true);
    pc.feed("\xC9\xCD");
    EXPECT_FALSE(pc.holding()); // no byte starts a longer character there
    pc.feed("\xBB\xDB");
    EXPECT_EQ(pc.line(1), "\u2554\u2550\u2557\u2588");
    EXPECT_EQ(pc.cursor(), (Position{1, 5}));

    VtermScreen utf8(20, 3);
    utf8.feed("\xE2\x95\x94");
    EXPECT_EQ(utf8.line(1), "\u2554");
    EXPECT_EQ(utf8.cursor(), (Position{1, 2}));
}

TEST(VtermScreen, AnswersAreKeptForTheOwnerAndTakenOnce) {
    VtermScreen screen(80, 25);
    EXPECT_EQ(screen.take_answers(), "");
    screen.feed("\x1b[7;12H\x1b[6n");
    screen.feed("\x1b[2;3H\x1b[6n");
    EXPECT_EQ(screen.take_answers(), "\x1b[7;12R\x1b[2;3R");
    EXPECT_EQ(screen.take_answers(), "");
}

TEST(VtermScreen, CursorModesAlternateScreenAndBells) {
    VtermScreen screen(20, 5);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_shape(), CursorShape::block);
    screen.feed("main\x1b[?25l\x1b[4 q\a\x1b[?1049h\a");
    EXPECT_FALSE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_shape(), CursorShape::underline);
    EXPECT_FALSE(screen.cursor_blinking());
    EXPECT_TRUE(screen.alternate_screen());
    EXPECT_FALSE(screen.contains("main"));
    EXPECT_EQ(screen.bells(), 2);
    screen.feed("\x1b[?1049l\x1b[5 q");
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_EQ(screen.line(1), "main");
    EXPECT_EQ(screen.cursor_shape(), CursorShape::bar);
    EXPECT_TRUE(screen.cursor_blinking());
}

TEST(VtermScreen, AWideCharacterTakesTwoCellsAndReadsOnce) {
    VtermScreen screen(10, 2);
    screen.feed("a\u4E2Db");
    EXPECT_EQ(screen.cell(1, 2).ch, U'\u4E2D');
    EXPECT_EQ(screen.cell(1, 2).width, 2);
    EXPECT_EQ(screen.cell(1, 3).width, 0);
    EXPECT_EQ(screen.cell(1, 4).ch, U'b');
    EXPECT_EQ(screen.text(1, 1, 5), "a\u4E2Db ");
}

TEST(VtermScreen, CellsOutsideAndBadSizesThrow) {
    VtermScreen screen(10, 2);
    for (Position outside : {Position{0, 1}, Position{3, 1}, Position{1, 0}, Position{1, 11}}) {
        SCOPED_TRACE(testing::Message() << outside);
        EXPECT_THROW(screen.cell(outside.line, outside.column), std::out_of_range);
    }
    EXPECT_THROW(screen.text(1, 5, 7), std::out_of_range);
    EXPECT_NO_THROW(screen.cell(2, 10));
    EXPECT_THROW(VtermScreen(0, 25), std::invalid_argument);
    EXPECT_THROW(VtermScreen(80, 0), std::invalid_argument);
}

} // namespace
