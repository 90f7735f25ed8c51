#include "common/failure.h"

#include "common/output.h"
#include "platform/code_address.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/monitor.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/trust.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelrin {

namespace {

struct Message {
    std::uint16_t number;
    std::string_view text;
};

// Searched from its start; ends with FFFFh.
constexpr Message message_table[] = {
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1039, "Device I/O error"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9400, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
    {0x9A00, "R6000\r\n- stack overflow\r\n"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9AFF, "\r\nrun-time error "},
    {0xFFFF, ""},
};

constexpr std::uint16_t interruption_code = 0x800D;
constexpr std::uint16_t first_start_up_code = 0x9800;

// The program-wide state of this module: which program runs, and the failure that ends it.
std::string_view module_name = "        ";
std::string_view program_name = "";
std::uint16_t current_failure = 0;
int interruption_signal = 0; // the signal behind an interruption; 0 for Ctrl+C or Ctrl+Break
std::string detail_line;     // written after the report (failure_detail)
void (*failure_mend)() = nullptr;

// Runs the mend at most once, and never from inside itself.
void mend_after_failure() {
    void (*mend)() = failure_mend;
    failure_mend = nullptr;
    if (mend != nullptr) mend();
}

void print_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void write_message(std::uint16_t number) { output_text(message_text(number)); }

std::string address_text(const void* return_address) {
    const std::uint32_t offset = platform::code_offset(return_address);
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(offset >> 16),
                  static_cast<unsigned>(offset & 0xFFFF));
    return text;
}

void write_location(std::uint16_t code, const void* return_address) {
    if (code < 0x9400) {
        write_message(0x8008);
        write_message(0x800A);
        write_message(0x9400);
    }
    write_message(0x800B);
    output_text(module_name);
    write_message(0x800C);
    output_text(address_text(return_address));
}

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
    write_message(0x8007);
    output_show();
    idle_pause();
    wait_for_one_key();
    output_line_break();
    output_show();
}

// Failure codes reach the shell as exit statuses: 0 for a normal end, the code of an
// ordinary failure, 128 + the signal for an interruption as a shell gives it (130 for SIGINT
// and Ctrl+C, 143 for SIGTERM, 129 for SIGHUP).
int exit_status() {
    if (current_failure == interruption_code)
        return 128 + (interruption_signal == 0 ? SIGINT : interruption_signal);
    if (current_failure >= 1 && current_failure <= 255) return current_failure;
    return 0;
}

[[noreturn]] void end_sequence() {
    platform::close_all_files();
    platform::printer_close();
    if (key_prompt_wanted()) key_prompt();
    output_show();
    platform::screen_end();
    if (current_failure != 0 && !detail_line.empty())
        print_to(stderr, std::string(program_name) + ": " + detail_line + "\n");
    std::exit(exit_status());
}

// Both programs take no arguments; a dash argument is never a silent trigger.
void handle_arguments(const ProgramInfo& program, int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.empty() || argument.front() != '-') continue;
        if (argument == "--help") {
            print_to(stdout, program.usage);
            std::exit(0);
        }
        if (argument == "--version") {
            print_to(stdout, std::string(program.program_name) + " " PELRIN_VERSION "\n");
            std::exit(0);
        }
        print_to(stderr, program.usage);
        std::exit(2);
    }
}

[[noreturn]] void interrupt_with(int signal_number) {
    interruption_signal = signal_number == SIGINT ? 0 : signal_number;
    interruption();
}

// Ctrl+Z: hand the terminal back and stop; once continued, take it again. What was noted
// while stopped (besides the SIGCONT itself) is acted on by the caller.
platform::Noted pause_program() {
    platform::screen_suspend();
    platform::stop_self();
    platform::Noted while_stopped = platform::monitor_take();
    platform::screen_resume();
    return while_stopped;
}

} // namespace

std::string_view message_text(std::uint16_t message_number) {
    for (const Message& message : message_table) {
        if (message.number == message_number) return message.text;
        if (message.number == 0xFFFF) break;
    }
    return {};
}

std::string_view failure_text(std::uint16_t code) {
    if (code >= 1 && code <= 255) {
        const std::string_view text = message_text(static_cast<std::uint16_t>(0x1000 + code));
        return text.empty() ? message_text(0x10FF) : text;
    }
    return message_text(code);
}

void start_up(const ProgramInfo& program, int argc, char** argv) {
    platform::open_closed_standard_descriptors();
    handle_arguments(program, argc, argv);
    module_name = program.module_name;
    program_name = program.program_name;
    const platform::Trust trust =
        program.run_as_directory_owner ? platform::take_directory_owner() : platform::Trust{};
    // The handlers only note; step_check acts on what they noted.
    platform::monitor_start();
    platform::screen_start();
    if (trust.refused) {
        failure_detail(trust.reason);
        fatal_error(Failure::permission_denied);
    }
}

void failure_detail(std::string_view line) {
    detail_line = line;
}

void at_failure(void (*mend)()) {
    failure_mend = mend;
}

void fatal_error_at(Failure code, const void* return_address) {
    if (detail_line.empty()) detail_line = platform::refusal_note();
    mend_after_failure();
    current_failure = static_cast<std::uint16_t>(code);
    output_line_break();
    output_text(failure_text(current_failure));
    if (current_failure < first_start_up_code) write_location(current_failure, return_address);
    output_line_break();
    end_sequence();
}

__attribute__((noinline)) void fatal_error(Failure code) {
    fatal_error_at(code, __builtin_return_address(0));
}

void normal_end() {
    current_failure = 0;
    end_sequence();
}

void interruption() {
    mend_after_failure();
    platform::key_flush();
    current_failure = interruption_code;
    write_message(interruption_code);
    end_sequence();
}

void step_check() {
    platform::Noted noted = platform::monitor_take();
    if (noted.break_key) interrupt_with(noted.break_signal);
    if (noted.pause) {
        const bool echo_switched = noted.printer_echo;
        noted = pause_program();
        noted.printer_echo = noted.printer_echo != echo_switched;
    } else if (noted.continued) {
        // Stopped and continued from outside: the terminal shows something else now.
        platform::screen_resume();
    }
    if (noted.printer_echo) toggle_printer_echo();
    if (noted.break_key) interrupt_with(noted.break_signal);
}

Failure opening_failure(platform::DosError error, Failure otherwise) {
    switch (error) {
    case platform::DosError::path_not_found: return Failure::path_not_found;
    case platform::DosError::access_denied: return Failure::path_file_access_error;
    case platform::DosError::ambiguous_name:
        return Failure::path_file_access_error;
    case platform::DosError::sharing_violation: return Failure::permission_denied;
    default: return otherwise;
    }
}

Failure critical_failure(platform::DosError error) {
    switch (error) {
    case platform::DosError::write_protected: return Failure::permission_denied;
    case platform::DosError::device_io: return Failure::device_io_error;
    default: return Failure::none;
    }
}

__attribute__((noinline)) void check_critical(platform::DosError error) {
    const Failure failure = critical_failure(error);
    if (failure != Failure::none) fatal_error_at(failure, __builtin_return_address(0));
}

} // namespace pelrin
