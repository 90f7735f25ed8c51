// The PC colour text screen as a cell model: the same on every system; only how it reaches
// the display differs (screen.cpp for a terminal, console/windows/screen.cpp for the console).
#include "platform/console/screen.h"

#include <algorithm>
#include <utility>

namespace platform {

// ---- ScreenModel --------------------------------------------------------------------------

namespace {

// The text window needs a line, and line H below it.
constexpr int fewest_lines = 2;
// A terminal may report any size up to 65535 x 65535, which no screen is: one larger than these
// (more than a 4K monitor shows at its smallest readable font) is drawn on as this size, its
// top left part, so that the model and the renderer's copy of it stay a few megabytes.
constexpr int most_columns = 1024;
constexpr int most_lines = 512;

Cell blank_cell(std::uint8_t attr) { return Cell{' ', attr, true}; }

} // namespace

ScreenModel::ScreenModel(int width, int height)
    : width_(std::clamp(width, 1, most_columns)),
      height_(std::clamp(height, fewest_lines, most_lines)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

void ScreenModel::set_output_position(Position position) {
    position_.line = std::clamp(position.line, 1, height_);
    position_.column = std::clamp(position.column, 1, width_ + 1);
}

Cell& ScreenModel::at(int line, int column) {
    return cells_[static_cast<std::size_t>((line - 1) * width_ + (column - 1))];
}

const Cell& ScreenModel::cell(int line, int column) const {
    static const Cell outside{};
    if (line < 1 || line > height_ || column < 1 || column > width_) return outside;
    return cells_[static_cast<std::size_t>((line - 1) * width_ + (column - 1))];
}

void ScreenModel::set_cell(int line, int column, std::uint8_t ch, std::uint8_t attr) {
    if (line < 1 || line > height_ || column < 1 || column > width_) return;
    at(line, column) = Cell{ch, attr, true};
}

void ScreenModel::write_char(std::uint8_t ch) {
    if (position_.column > width_) end_line();
    at(position_.line, position_.column) = Cell{ch, attribute_, true};
    ++position_.column;
}

void ScreenModel::end_line() {
    position_.column = 1;
    // Line H is outside the window; an output position there (left by a command) goes on
    // in the window's last line, like the line above it.
    if (position_.line < height_ - 1) {
        ++position_.line;
        return;
    }
    scroll_window();
    position_.line = height_ - 1;
}

void ScreenModel::scroll_window() {
    const auto row = [this](int line) {
        return cells_.begin() + static_cast<std::ptrdiff_t>((line - 1) * width_);
    };
    std::copy(row(2), row(height_), row(1));
    std::fill(row(height_ - 1), row(height_), blank_cell(attribute_));
    ++scrolls_;
}

void ScreenModel::clear_window() {
    std::fill(cells_.begin(), cells_.end() - width_, blank_cell(attribute_));
    position_ = Position{1, 1};
    // Nothing the window showed survives, so the scrolls before need not be sent.
    scrolls_ = 0;
    clear_ = attribute_;
}

std::optional<std::uint8_t> ScreenModel::take_clear() {
    return std::exchange(clear_, std::nullopt);
}

void ScreenModel::blank_last_line() {
    std::fill(cells_.end() - width_, cells_.end(), blank_cell(0x07));
}

void ScreenModel::forget() {
    for (Cell& cell : cells_) cell.known = false;
    scrolls_ = 0;
    clear_.reset();
}

int ScreenModel::take_scrolls() { return std::exchange(scrolls_, 0); }

int ScreenModel::take_bells() { return std::exchange(bells_, 0); }

} // namespace platform
