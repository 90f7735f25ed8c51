/*
 * Bytes go from feed() into held_, then through write_to_vterm() into libvterm, whose cells the
 * const readers fetch afresh on each call. During that write libvterm calls back into the same
 * object: its answers collect in answers_ until take_answers(), while cursor, alternate screen and
 * bell changes land in members. A reader therefore sees what libvterm has been given so far, not a
 * character still held back. Positions become 0-based in raw_cell() and 1-based again in cursor().
 */
#include "tests/pty/vterm_screen.h"

#include "platform/console/cp437.h"

#include <vterm.h>

#include <cstdint>
#include <stdexcept>

namespace pelrin::pty {

namespace {

void append_utf8(std::string& out, char32_t c) {
    auto byte = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For U+2592: 2592h >> 12 is 2, giving E2; the middle six bits 16h give 96; the low six
        // bits 12h give 92.
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// The length of `bytes` without a UTF-8 sequence cut short at its end.
std::size_t complete_utf8_prefix(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // A sequence has at most four bytes, so the lead byte of a cut one is among the last three.
    // With "a" E2 96, back = 2 finds E2, which needs 3 bytes, and the result is 1.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? size - back : size;
    }
    // No lead byte in reach: the input is empty, ends a whole four-byte character or is malformed,
    // so there is nothing to wait for.
    return size;
}

// libvterm keeps SGR colours as palette indices; a direct colour is matched against the palette.
int palette_index(VTerm* vterm, VTermColor colour) {
    // Tested first because the default flag is separate from the bit that tells an indexed colour
    // from an RGB one.
    if (colour.type & VTERM_COLOR_DEFAULT_MASK) return default_colour;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    VTermState* state = vterm_obtain_state(vterm);
    // Entries are converted to RGB before comparing; if two are equal, the lower index wins.
    for (int i = 0; i < 16; ++i) {
        VTermColor entry;
        vterm_state_get_palette_color(state, i, &entry);
        vterm_state_convert_color_to_rgb(state, &entry);
        if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
            entry.rgb.blue == colour.rgb.blue)
            return i;
    }
    return rgb_colour;
}

VTermScreenCell raw_cell(const VTermScreen* screen, int lines, int columns, int line, int column) {
    if (line < 1 || line > lines || column < 1 || column > columns)
        throw std::out_of_range("vterm screen: no cell at line " + std::to_string(line) +
                                " column " + std::to_string(column));
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen, VTermPos{line - 1, column - 1}, &raw);
    return raw;
}

} // namespace

struct VtermCallbacks {
    static void output(const char* bytes, std::size_t length, void* user) {
        // Appending keeps several answers from one write in order, and joins one that comes in
        // pieces.
        static_cast<VtermScreen*>(user)->answers_.append(bytes, length);
    }

    static CursorShape shape(int number) {
        if (number == VTERM_PROP_CURSORSHAPE_UNDERLINE) return CursorShape::underline;
        if (number == VTERM_PROP_CURSORSHAPE_BAR_LEFT) return CursorShape::bar;
        return CursorShape::block;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto& screen = *static_cast<VtermScreen*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: screen.cursor_visible_ = value->boolean != 0; break;
        case VTERM_PROP_CURSORBLINK: screen.cursor_blinking_ = value->boolean != 0; break;
        case VTERM_PROP_ALTSCREEN: screen.alternate_screen_ = value->boolean != 0; break;
        case VTERM_PROP_CURSORSHAPE: screen.cursor_shape_ = shape(value->number); break;
        default: break;
        }
        // 1 accepts the change, also for properties not tracked here; on 0 libvterm would not
        // store the new value.
        return 1;
    }

    static int bell(void* user) {
        ++static_cast<VtermScreen*>(user)->bells_;
        return 1;
    }

    static const VTermScreenCallbacks* screen() {
        // Static because libvterm keeps the pointer, so the table must outlive every screen.
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.settermprop = settermprop;
            c.bell = bell;
            return c;
        }();
        return &callbacks;
    }
};

VtermScreen::VtermScreen(int columns, int lines, bool cp437_terminal)
    : columns_(columns), lines_(lines), cp437_(cp437_terminal) {
    if (columns_ < 1 || lines_ < 1) throw std::invalid_argument("vterm screen: bad size");
    vterm_ = vterm_new(lines_, columns_);
    if (vterm_ == nullptr) throw std::runtime_error("vterm screen: vterm_new failed");
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, VtermCallbacks::output, this);
    vscreen_ = vterm_obtain_screen(vterm_);
    // Set before the reset so that the properties it sets reach the members. libvterm keeps
    // `this`, so the object must stay at its address.
    vterm_screen_set_callbacks(vscreen_, VtermCallbacks::screen(), this);
    // Without this libvterm has no second buffer to switch to.
    vterm_screen_enable_altscreen(vscreen_, 1);
    vterm_screen_reset(vscreen_, 1);
}

// This frees vscreen_ too, which belongs to vterm_.
VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::feed(std::string_view bytes) {
    // New bytes join a held start: E2 waits alone, then 96 92 completes it and all three go on
    // together.
    held_.append(bytes);
    // Every byte is a whole character on a CP437 terminal.
    write_to_vterm(cp437_ ? held_.size() : complete_utf8_prefix(held_));
}

void VtermScreen::release() { write_to_vterm(held_.size()); }

std::string VtermScreen::take_answers() {
    std::string taken;
    taken.swap(answers_);
    return taken;
}

void VtermScreen::write_to_vterm(std::size_t length) {
    if (length == 0) return;
    if (cp437_) {
        std::string glyphs;
        for (std::size_t at = 0; at < length; ++at) {
            const auto byte = static_cast<unsigned char>(held_[at]);
            // Control bytes pass unchanged, so escape sequences still work.
            if (byte < 0x80)
                glyphs += static_cast<char>(byte);
            else
                glyphs += platform::cp437_glyph(byte);
        }
        vterm_input_write(vterm_, glyphs.data(), glyphs.size());
    } else {
        vterm_input_write(vterm_, held_.data(), length);
    }
    // `length` counts bytes of held_, not of the longer glyph string; a cut character stays at the
    // front.
    held_.erase(0, length);
    vterm_screen_flush_damage(vscreen_);
}

Cell VtermScreen::cell(int line, int column) const {
    const VTermScreenCell raw = raw_cell(vscreen_, lines_, columns_, line, column);
    Cell cell;
    // libvterm's mark for the right half of a wide character.
    if (raw.chars[0] == UINT32_MAX) {
        cell.ch = 0;
        cell.width = 0;
    } else {
        cell.ch = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
        cell.width = raw.width;
    }
    cell.fg = palette_index(vterm_, raw.fg);
    cell.bg = palette_index(vterm_, raw.bg);
    cell.bold = raw.attrs.bold != 0;
    cell.underline = raw.attrs.underline != 0;
    cell.blink = raw.attrs.blink != 0;
    cell.reverse = raw.attrs.reverse != 0;
    return cell;
}

std::string VtermScreen::text(int line, int column, int length) const {
    std::string out;
    // A range running past the right edge throws from raw_cell(); a length of zero or less gives
    // an empty string.
    for (int c = column; c < column + length; ++c) {
        const VTermScreenCell raw = raw_cell(vscreen_, lines_, columns_, line, c);
        if (raw.chars[0] == UINT32_MAX) continue; // the right half of a wide character
        if (raw.chars[0] == 0) {
            out.push_back(' ');
            continue;
        }
        // Combining characters follow the base one; a full array has no terminating zero, hence
        // the bound.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
            append_utf8(out, static_cast<char32_t>(raw.chars[i]));
    }
    return out;
}

std::string VtermScreen::line(int line) const {
    std::string out = text(line, 1, columns_);
    // On a blank line the search gives npos, and npos + 1 wraps to 0, so everything is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string VtermScreen::screen() const {
    std::string out;
    for (int l = 1; l <= lines_; ++l) out += line(l) + "\n";
    return out;
}

bool VtermScreen::contains(std::string_view wanted) const {
    // Lines are searched untrimmed, so trailing blanks in `wanted` can match.
    for (int l = 1; l <= lines_; ++l)
        if (text(l, 1, columns_).find(wanted) != std::string::npos) return true;
    return false;
}

Position VtermScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return Position{pos.row + 1, pos.col + 1};
}

std::ostream& operator<<(std::ostream& out, const Position& position) {
    return out << "line " << position.line << " column " << position.column;
}

std::ostream& operator<<(std::ostream& out, CursorShape shape) {
    switch (shape) {
    case CursorShape::block: return out << "block";
    case CursorShape::underline: return out << "underline";
    case CursorShape::bar: return out << "bar";
    }
    return out;
}

} // namespace pelrin::pty
