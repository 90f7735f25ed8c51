#include "pelcfg/title.h"

#include "common/runtime.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/files/file.h"
#include "platform/process/program_location.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pelrin {

namespace {

// A read that DOS refused or that came short: the file is closed, then "Bad file mode".
[[noreturn]] void fail_read(platform::FileHandle handle, std::string_view file_name,
                            const platform::Refusal& answer) {
    platform::dos_close(handle);
    if (answer.error == platform::DosError::none)
        failure_detail(std::string(file_name) +
                       ": too short for a title image; make one with peltitle");
    else
        failure_detail(file_failure_words(file_name, answer, " (reading the title image)"));
    fatal_error(Failure::bad_file_mode);
}

// What a sysop does about a title image that is not there: the installed title named where
// this pelcfg's install put it, else where this tree was configured to install it.
std::string title_remedy() {
    std::string title = platform::installed_beside_program(PELRIN_DATA_RELATIVE "/pelrin.bsv");
    if (title.empty()) title = PELRIN_DATA_DIR "/pelrin.bsv";
    return "; copy " + title + " here or make one with peltitle";
}

// The key text of a key taken from the keyboard; empty for one the console does not know.
std::string key_text(const platform::PcKey& key) {
    if (key.refused) return {};
    if (key.ascii != 0) return std::string(1, static_cast<char>(key.ascii));
    if (key.scan == 0) return {};
    return std::string{'\0', static_cast<char>(key.scan)};
}

// The title in the PC's colours where the terminal has them; the interview after it, and a
// report that ends the step, in the terminal's own, as the text always is.
void end_title_colours() { platform::screen().use_pc_palette(false); }

} // namespace

void load_block_image(std::string_view file_name) {
    const platform::OpenResult opened = platform::dos_open(file_name, platform::Access::read);
    if (opened.error != platform::DosError::none) {
        fatal_error(
            critical_or(opened.error, opening_failure(opened.error, Failure::file_not_found)),
            file_failure_words(file_name, opened.refusal(),
                               opened.error == platform::DosError::file_not_found ? title_remedy()
                                                                                  : std::string()));
    }
    const platform::FileHandle handle = opened.handle;

    std::array<std::uint8_t, block_header_size> header_bytes{};
    const platform::IoResult header_read = platform::dos_read(handle, header_bytes);
    if (header_read.error != platform::DosError::none)
        failure_detail(
            file_failure_words(file_name, header_read.refusal(), " (reading the title image)"));
    check_critical(header_read.error);
    if (header_read.error != platform::DosError::none || header_read.count < block_header_size)
        fail_read(handle, file_name, header_read.refusal());
    const BlockHeader header = *parse_block_header(header_bytes);

    // One read straight into place: what arrived is on the screen even when it came short.
    std::vector<std::uint8_t> data(header.length);
    const platform::IoResult data_read = platform::dos_read(handle, data);
    const std::span<const std::uint8_t> arrived(data.data(), data_read.count);
    place_block(platform::screen(), header.segment, header.offset, arrived);
    platform::screen_show();
    if (data_read.error != platform::DosError::none)
        failure_detail(
            file_failure_words(file_name, data_read.refusal(), " (reading the title image)"));
    check_critical(data_read.error);
    if (data_read.error != platform::DosError::none || data_read.count < header.length)
        fail_read(handle, file_name, data_read.refusal());

    platform::dos_close(handle);
}

std::string poll_key() {
    const platform::KeyResult result = platform::key_poll();
    if (platform::console_flags().input_redirected) {
        // Each byte of a redirected standard input is one key, NUL included.
        if (result.status == platform::KeyStatus::end_of_input) normal_end();
        if (result.status == platform::KeyStatus::none) return {};
        return std::string(1, static_cast<char>(result.key.ascii));
    }
    // The terminal went away: the end a hang-up always gives.
    if (result.status == platform::KeyStatus::end_of_input) interrupt_program();
    if (result.status == platform::KeyStatus::none) return {};
    return key_text(result.key);
}

void show_title_screen() {
    step_check();
    platform::screen().use_pc_palette(true);
    at_failure(end_title_colours);
    load_block_image("pelrin.bsv");
    for (;;) {
        step_check();
        if (!poll_key().empty()) break;
        platform::key_wait();
    }
    at_failure(nullptr);
    end_title_colours();
}

} // namespace pelrin
