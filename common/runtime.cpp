#include "common/runtime.h"

#include "common/exit_status.h"
#include "common/output.h"
#include "platform/console/keyboard.h"
#include "platform/console/monitor.h"
#include "platform/console/printer.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/files/file.h"
#include "platform/process/exec.h"
#include "platform/process/journal.h"
#include "platform/trust/trust.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelrin {

namespace {

constexpr auto interruption_code = static_cast<std::uint16_t>(Failure::interruption);

// The signals an interruption comes from, by the numbers every system gives them (the
// platform's monitor notes Windows' console events as these too).
constexpr int sighup = 1;
constexpr int sigint = 2;
constexpr int sigterm = 15;

// The program-wide state of this module: which program runs, and the failure that ends it.
std::string_view module_name = "        ";
std::string_view program_name = "";
std::uint16_t current_failure = 0;
int interruption_signal = 0; // the signal behind an interruption; 0 for Ctrl+C or Ctrl+Break
std::string_view interruption_words; // the monitor's words for it; empty for a typed Ctrl+C
std::string detail_line;             // written after the report (failure_detail)
void (*failure_mend)() = nullptr;
bool journal_wanted = false;
std::string success_line; // the journal line of a normal end

// Runs the mend at most once, and never from inside itself.
void mend_after_failure() {
    void (*mend)() = failure_mend;
    failure_mend = nullptr;
    if (mend != nullptr) mend();
}

// The failure's line once the held directory is gone: what failed then only followed from it.
void name_removed_directory() {
    if (!platform::directory_removed()) return;
    detail_line = "the door's directory was removed (" + platform::current_directory_path() + ")";
}

void print_to(std::FILE* stream, std::string_view text) { platform::write_text(stream, text); }

// "root:root 0600", as ls names the owner and chmod the mode.
std::string owner_and_mode(const platform::PermissionRefusal& refused) {
    return platform::owner_words(refused.owner, refused.group) + " " +
           platform::mode_words(refused.mode);
}

void write_message(std::uint16_t number) { output_text(message_text(number)); }

// A fixed count of idle steps, as the prompt's pause has always been.
void idle_pause() {
    volatile int step = 0;
    while (step < 200 * 1000) step = step + 1;
}

// One key ends the wait; SIGINT and SIGTERM are swallowed, an end of input or a hung-up
// terminal ends it as well.
void wait_for_one_key() {
    platform::monitor_swallow_breaks(true);
    platform::key_flush();
    for (;;) {
        const platform::KeyResult result = platform::key_poll();
        if (result.status != platform::KeyStatus::none) break;
        if (platform::monitor_take().hangup) break;
        platform::key_wait();
    }
    platform::monitor_swallow_breaks(false);
}

bool key_prompt_wanted() {
    if (current_failure == 0 || current_failure >= first_start_up_code) return false;
    const platform::ConsoleFlags flags = platform::console_flags();
    return !flags.input_redirected && !flags.output_redirected;
}

void key_prompt() {
    output_line_break();
    write_message(message::key_prompt);
    output_show();
    idle_pause();
    wait_for_one_key();
    output_line_break();
    output_show();
}

// An interruption ends as a shell gives it, each signal with its own status
// (common/exit_status.h); Ctrl+C and Ctrl+Break as SIGINT.
int interruption_status() {
    switch (interruption_signal) {
    case sighup: return exit_status::hangup;
    case sigterm: return exit_status::terminated;
    default: return exit_status::interrupted;
    }
}

// Failure codes reach the shell as exit statuses: success for a normal end, the code of an
// ordinary failure, the interruption's own status.
int end_status() {
    if (current_failure == interruption_code) return interruption_status();
    if (current_failure >= 1 && current_failure <= exit_status::last_failure_code)
        return current_failure;
    return exit_status::success;
}

// The run's line where the sysop will look for it: the system log, and standard error as well
// when the log cannot be reached (a container without /dev/log), so that no night goes unsaid.
void log_line(const std::string& line, bool failed) {
    const std::string unreachable = platform::journal_line(line, failed);
    if (unreachable.empty()) return;
    print_to(stderr, std::string(program_name) + ": " + line +
                         " (not in the system log: " + escaped_line(unreachable) + ")\n");
}

// One line per run: what it did, or why it stopped and with which status.
void write_journal_line() {
    if (!journal_wanted) return;
    const std::string directory = platform::current_directory_path();
    if (current_failure == 0) {
        log_line(escaped_line(success_line.empty() ? "ended in " + directory : success_line),
                 false);
        return;
    }
    log_line(escaped_line("stopped with status " + std::to_string(end_status()) + " (" +
                          std::string(failure_text(current_failure)) + ") in " + directory + ": " +
                          detail_line),
             true);
}

[[noreturn]] void end_sequence() {
    platform::close_all_files();
    platform::printer_close();
    if (key_prompt_wanted()) key_prompt();
    output_show();
    platform::screen_end();
    if (current_failure != 0) {
        if (detail_line.empty()) detail_line = failure_words(current_failure);
        print_to(stderr, escaped_line(std::string(program_name) + ": " + detail_line) + "\n");
    }
    write_journal_line();
    std::exit(end_status());
}

[[noreturn]] void interrupt_with(const platform::Noted& noted) {
    interruption_signal = noted.break_signal == sigint ? 0 : noted.break_signal;
    interruption_words = noted.break_words;
    interrupt_program();
}

} // namespace

std::string escaped_line(std::string_view line) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 0xF];
    }
    return shown;
}

void start_up(const ProgramInfo& program, const CommandLine& line) {
    platform::open_closed_standard_descriptors();
    module_name = program.module_name;
    program_name = program.program_name;
    journal_wanted = program.journal;
    // Connected before the identity changes: the log socket need not admit the door's user.
    if (journal_wanted) platform::journal_open(program.program_name);
    platform::Trust trust;
    if (!line.directory.empty()) {
        trust.reason = platform::enter_directory(line.directory);
        trust.refused = !trust.reason.empty();
    }
    const bool directory_missing = trust.refused;
    // Opened as the user who started the run: the door's owner need not reach it.
    if (program.runs_commands) platform::open_interpreter();
    if (!trust.refused && program.run_as_directory_owner) trust = platform::take_directory_owner();
    // The handlers only note; step_check acts on what they noted.
    platform::monitor_start();
    platform::screen_start();
    if (trust.refused) {
        fatal_error(directory_missing ? Failure::path_not_found : Failure::permission_denied,
                    trust.reason);
    }
}

std::string permission_facts_words(const platform::PermissionRefusal& refused) {
    if (!refused.known) return {};
    return owner_and_mode(refused) + ", " + platform::working_identity();
}

std::string permission_failure_words(const platform::PermissionRefusal& refused) {
    if (!refused.known) return {};
    const std::string name = refused.name == "." ? "the directory" : refused.name;
    return platform::working_identity() + ": " + name + " is " + owner_and_mode(refused) + ", " +
           std::string(refused.why);
}

std::string file_failure_words(std::string_view name, const platform::Refusal& refused,
                               std::string_view context) {
    std::string line = refused.words;
    if (line.empty() && refused.error == platform::DosError::access_denied)
        line = permission_failure_words(refused.facts);
    if (line.empty()) line = std::string(name) + ": " + std::string(answer_words(refused));
    return line + std::string(context);
}

std::string file_failure_words(std::string_view name, platform::DosError answer,
                               std::string_view context) {
    return file_failure_words(name, platform::Refusal{answer, {}, {}}, context);
}

void file_failure_detail(std::string_view name, platform::DosError answer,
                         std::string_view context) {
    failure_detail(file_failure_words(name, answer, context));
}

void journal_success(std::string_view line) { success_line = line; }

void failure_detail(std::string_view line) { detail_line = line; }

void add_failure_detail(std::string_view more) {
    if (more.empty()) return;
    detail_line += detail_line.empty() ? std::string(more) : "; " + std::string(more);
}

void at_failure(void (*mend)()) { failure_mend = mend; }

void fatal_error_at(Failure code, const void* return_address) {
    name_removed_directory();
    mend_after_failure();
    current_failure = static_cast<std::uint16_t>(code);
    output_line_break();
    output_text(report_line(current_failure, module_name, return_address));
    output_line_break();
    end_sequence();
}

__attribute__((noinline)) void fatal_error(Failure code) {
    fatal_error_at(code, __builtin_return_address(0));
}

__attribute__((noinline)) void fatal_error(Failure code, std::string_view detail) {
    detail_line = detail;
    fatal_error_at(code, __builtin_return_address(0));
}

__attribute__((noinline)) void fatal_error(const StepFailure& failure) {
    detail_line = failure.detail;
    fatal_error_at(failure.code, __builtin_return_address(0));
}

void normal_end() {
    current_failure = 0;
    end_sequence();
}

void interrupt_program() {
    const std::string_view words =
        interruption_words.empty() ? platform::typed_break_words() : interruption_words;
    detail_line = "interrupted (" + std::string(words) + ")";
    mend_after_failure();
    platform::key_flush();
    current_failure = interruption_code;
    write_message(interruption_code);
    end_sequence();
}

platform::Noted carry_out_pause(platform::Noted noted) {
    if (noted.pause) {
        platform::screen_suspend();
        platform::stop_self();
        const platform::Noted while_stopped = platform::monitor_take();
        platform::screen_resume();
        noted.break_key = noted.break_key || while_stopped.break_key;
        noted.hangup = noted.hangup || while_stopped.hangup;
        if (while_stopped.break_key) noted.break_signal = while_stopped.break_signal;
        noted.printer_echo = noted.printer_echo != while_stopped.printer_echo;
    } else if (noted.continued) {
        // Stopped and continued from outside: the terminal shows something else now.
        platform::screen_resume();
    }
    return noted;
}

void step_check() {
    platform::Noted noted = platform::monitor_take();
    if (noted.break_key) interrupt_with(noted);
    noted = carry_out_pause(noted);
    if (noted.printer_echo) toggle_printer_echo();
    if (noted.break_key) interrupt_with(noted);
}

__attribute__((noinline)) void check_critical(platform::DosError error) {
    const Failure failure = critical_failure(error);
    if (failure != Failure::none) fatal_error_at(failure, __builtin_return_address(0));
}

} // namespace pelrin
