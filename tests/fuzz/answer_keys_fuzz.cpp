// Terminal bytes through the key decoder into the line editor, shown on a screen model.
//
// The input: one byte for the screen's width, one for its height, one for the sizes of the
// pieces the bytes arrive in and the keyboard (UTF-8; CP437 with sun's terminfo key strings;
// ASCII with cons25's), then the bytes as a terminal sends them.
//
// Invariants:
//  - has_key() says exactly whether next() gives a key; after the Esc time-out (flush_pending)
//    every byte comes out as keys and nothing stays pending;
//  - the keys do not depend on how the bytes were cut into pieces (one piece, or byte by
//    byte) as long as no time-out passes between them;
//  - no answer grows past 255 characters, the editing position stays within it, and it holds
//    only bytes that a key can enter (20h-FFh and the control characters 1, 4, 15, 16, 17,
//    19, 22-26);
//  - showing the answer never writes outside the model (ASan) nor onto its last line, and
//    leaves the end position on the screen.
#include "pelcfg/line_editor.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::PcKey;

void drain(KeyDecoder& decoder, std::vector<PcKey>& keys) {
    for (;;) {
        const bool waiting = decoder.has_key();
        const std::optional<PcKey> key = decoder.next();
        FUZZ_CHECK(waiting == key.has_value());
        if (!key) return;
        keys.push_back(*key);
    }
}

void finish(KeyDecoder& decoder, std::vector<PcKey>& keys) {
    decoder.flush_pending();
    drain(decoder, keys);
    FUZZ_CHECK(!decoder.has_pending());
}

// Terminals whose terminfo key strings differ most from the common forms.
const platform::KeyboardSettings& keyboard(std::size_t choice) {
    static const platform::KeyboardSettings keyboards[] = {
        {},
        {platform::Charset::cp437, platform::terminfo_key_sequences("sun")},
        {platform::Charset::ascii, platform::terminfo_key_sequences("cons25")},
    };
    return keyboards[choice % 3];
}

std::vector<PcKey> keys_in_pieces(std::string_view bytes, std::size_t piece,
                                  const platform::KeyboardSettings& settings) {
    KeyDecoder decoder(settings);
    std::vector<PcKey> keys;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(bytes.substr(at, piece));
        drain(decoder, keys);
    }
    finish(decoder, keys);
    return keys;
}

bool enterable(std::uint8_t byte) {
    if (byte >= 0x20) return true;
    switch (byte) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: return true;
    default: return false;
    }
}

struct LastLine {
    std::vector<platform::Cell> cells;
    explicit LastLine(const platform::ScreenModel& screen) {
        for (int column = 1; column <= screen.width(); ++column)
            cells.push_back(screen.cell(screen.height(), column));
    }
    bool operator==(const LastLine& other) const {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].ch != other.cells[i].ch || cells[i].attr != other.cells[i].attr ||
                cells[i].known != other.cells[i].known)
                return false;
        return cells.size() == other.cells.size();
    }
};

void check_answer(const pelrin::AnswerLine& line) {
    FUZZ_CHECK(line.text.size() <= pelrin::longest_answer);
    FUZZ_CHECK(line.position <= line.text.size());
    for (char c : line.text) FUZZ_CHECK(enterable(static_cast<std::uint8_t>(c)));
}

void check_on_screen(const platform::ScreenModel& screen, platform::Position position) {
    FUZZ_CHECK(position.line >= 1 && position.line <= screen.height());
    FUZZ_CHECK(position.column >= 1 && position.column <= screen.width() + 1);
}

void edit_on_screen(int width, int height, const std::vector<PcKey>& keys) {
    platform::ScreenModel screen(width, height);
    screen.set_cell(screen.height(), 1, 'L', 0x70);
    screen.set_output_position({std::max(1, screen.height() - 2), std::min(7, screen.width())});
    const LastLine last_line(screen);

    pelrin::AnswerLine line;
    auto view = std::make_unique<pelrin::AnswerView>(screen);
    for (const PcKey& key : keys) {
        const pelrin::EditOutcome outcome = pelrin::edit_answer(line, key);
        check_answer(line);
        view->show(line);
        check_on_screen(screen, view->end_position(line));
        if (outcome == pelrin::EditOutcome::accept || outcome == pelrin::EditOutcome::interrupt) {
            // The next answer starts on the line below this one, as the dialogue goes on.
            view->leave_at_end(line);
            check_on_screen(screen, screen.output_position());
            FUZZ_CHECK(LastLine(screen) == last_line);
            screen.end_line();
            line = {};
            view = std::make_unique<pelrin::AnswerView>(screen);
        }
    }
    FUZZ_CHECK(LastLine(screen) == last_line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = 1 + data[0] % 100;
    const int height = 2 + data[1] % 30;
    const std::size_t piece = 1 + data[2] % 7;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    const platform::KeyboardSettings& settings = keyboard(data[2] / 7u);

    const std::vector<PcKey> whole = keys_in_pieces(bytes, bytes.size() + 1, settings);
    FUZZ_CHECK(keys_in_pieces(bytes, 1, settings) == whole);
    FUZZ_CHECK(keys_in_pieces(bytes, piece, settings) == whole);
    // The screen's size comes from the input; the seeds hold 80 x 25 and others.
    edit_on_screen(width, height, whole);
    return 0;
}
