#include "pelswap/switcher.h"

#include "common/failure.h"
#include "common/output.h"
#include "common/settings.h"
#include "pelswap/chunked_copy.h"
#include "pelswap/random_choice.h"
#include "pelswap/run_command.h"
#include "pelswap/variant_names.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace pelrin {

namespace {

void clear_text_window() {
    platform::screen().clear_window();
    output_show();
}

// A variant that cannot be installed must end the run while the live files are still there.
void check_variant(std::int16_t variant_number, const std::string& variant_name) {
    if (extension_text(variant_number).empty()) fatal_error(Failure::file_not_found);
    check_variant_source(variant_name);
}

} // namespace

void run_switcher() {
    step_check();
    seed_random_choice(platform::time_of_day());

    step_check();
    clear_text_window();

    step_check();
    const SettingsRecord settings = read_settings();

    // Drawn before the first command: the numbers depend only on the seed.
    step_check();
    const std::int16_t text_variant_number = draw_variant_number(settings.text_file_count);
    step_check();
    const std::int16_t enemy_variant_number = draw_variant_number(settings.enemy_file_count);

    step_check();
    const std::string text_variant = variant_file_name(text_variant_stem, text_variant_number);
    const std::string enemy_variant = variant_file_name(enemy_variant_stem, enemy_variant_number);

    step_check();
    check_variant(text_variant_number, text_variant);
    step_check();
    check_variant(enemy_variant_number, enemy_variant);

    for (std::string_view command : command_lines) {
        step_check();
        run_command(command);
    }

    step_check();
    chunked_copy(text_variant, text_live_file);
    step_check();
    chunked_copy(enemy_variant, enemy_live_file);

    normal_end();
}

} // namespace pelrin
