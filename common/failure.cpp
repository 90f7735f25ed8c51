#include "common/failure.h"

#include "common/output.h"
#include "platform/code_address.h"
#include "platform/file.h"
#include "platform/journal.h"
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
bool journal_wanted = false;
std::string success_line; // the journal line of a normal end

struct Words {
    std::uint16_t code;
    std::string_view words;
};

// The failure codes in words, for a failure whose call site had nothing more to say.
constexpr Words failure_word_table[] = {
    {5, "a function was called with a value it does not take"},
    {6, "a number is too large"},
    {7, "there is not enough memory"},
    {11, "a number was divided by zero"},
    {13, "a value is of the wrong type"},
    {24, "a device did not answer in time"},
    {25, "a device reported a fault"},
    {27, "the printer is out of paper"},
    {53, "a file was not found"},
    {54, "a file is not of the kind expected"},
    {57, "a device reported an input or output error"},
    {61, "the disk is full"},
    {62, "the input ended before the answer"},
    {67, "no more files can be opened or created"},
    {68, "a device is not there"},
    {70, "permission denied (a write-protected disk or a refused directory)"},
    {71, "a disk is not ready"},
    {72, "a disk reported a media error"},
    {75, "a file or directory could not be opened as asked"},
    {76, "a directory was not found"},
    {0x9800, "the system is too old"},
    {0x9802, "there is not enough memory to start"},
};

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

// One line per run: what it did, or why it stopped and with which status.
void write_journal_line() {
    if (!journal_wanted) return;
    const std::string directory = platform::current_directory_path();
    if (current_failure == 0) {
        platform::journal_line(success_line.empty() ? "ended in " + directory : success_line,
                               false);
        return;
    }
    platform::journal_line("stopped with status " + std::to_string(exit_status()) + " (" +
                               std::string(failure_text(current_failure)) + ") in " + directory +
                               ": " + detail_line,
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
        print_to(stderr, std::string(program_name) + ": " + detail_line + "\n");
    }
    write_journal_line();
    std::exit(exit_status());
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGINT:
        return "SIGINT";
    default:
        return "a signal";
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
    if (!trust.refused && program.run_as_directory_owner) trust = platform::take_directory_owner();
    // The handlers only note; step_check acts on what they noted.
    platform::monitor_start();
    platform::screen_start();
    if (trust.refused) {
        failure_detail(trust.reason);
        fatal_error(directory_missing ? Failure::path_not_found : Failure::permission_denied);
    }
}

void file_failure_detail(std::string_view name, platform::DosError answer,
                         std::string_view context) {
    const std::string& note = platform::refusal_note();
    std::string line =
        note.empty() ? std::string(name) + ": " + std::string(answer_words(answer)) : note;
    failure_detail(line + std::string(context));
}

std::string_view answer_words(platform::DosError answer) {
    using platform::DosError;
    switch (answer) {
    case DosError::none:
        return "no error";
    case DosError::file_not_found:
        return "no such file";
    case DosError::path_not_found:
        return "no such directory";
    case DosError::too_many_handles:
        return "too many open files";
    case DosError::access_denied:
        return "permission denied";
    case DosError::out_of_memory:
        return "out of memory";
    case DosError::no_directory_entry:
        return "no room for a new file";
    case DosError::write_protected:
        return "read-only file system";
    case DosError::device_io:
        return "input/output error";
    case DosError::ambiguous_name:
        return "several names differ only in case";
    case DosError::file_exists:
        return "already exists";
    case DosError::disk_full:
        return "disk full";
    case DosError::sharing_violation:
        return "in use by another program";
    case DosError::other:
        break;
    }
    return "refused by the system";
}

std::string_view failure_words(std::uint16_t code) {
    if (code == interruption_code) return "interrupted";
    for (const Words& entry : failure_word_table)
        if (entry.code == code) return entry.words;
    return "an unprintable error";
}

void journal_success(std::string_view line) {
    success_line = line;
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
    detail_line = interruption_signal == 0
                      ? std::string("interrupted (Ctrl+C or SIGINT)")
                      : std::string("interrupted (") + signal_name(interruption_signal) + ")";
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
