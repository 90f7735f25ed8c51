// Failures: their codes, the message table, their words for a log, the fatal error report's
// line, and how a file layer answer becomes a failure. Nothing here ends the program: that is
// common/runtime.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace pelrin {

// Failure codes; an ordinary failure's text is message 1000h + code.
enum class Failure : std::uint16_t {
    none = 0,
    illegal_function_call = 5,
    overflow = 6,
    out_of_memory = 7,
    division_by_zero = 11,
    type_mismatch = 13,
    device_timeout = 24,
    device_fault = 25,
    out_of_paper = 27,
    file_not_found = 53,
    bad_file_mode = 54,
    device_io_error = 57,
    disk_full = 61,
    input_past_end = 62,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
    unprintable_error = 255,
    interruption = 0x800D,
    requires_dos_210 = 0x9800,
    start_out_of_memory = 0x9802,
};

// The message numbers the programs name (the table is in failure.cpp).
namespace message {
inline constexpr std::uint16_t unprintable_error = 0x10FF;
inline constexpr std::uint16_t redo_from_start = 0x8000;
inline constexpr std::uint16_t key_prompt = 0x8007; // "Hit any key to return to system"
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t no_line_number_in = 0x9400;
} // namespace message

// The message table: the text of a message number, "Unprintable error" for an ordinary
// failure code without an entry.
std::string_view message_text(std::uint16_t message_number);
// The text a failure code is reported with.
std::string_view failure_text(std::uint16_t code);

// Codes from here on are start-up failures: reported without a location and no key prompt.
inline constexpr std::uint16_t first_start_up_code = 0x9800;

// The report's line without its line breaks: the failure's text, " in ", "line ", "No line
// number in ", "module ", the 8-character module name, " at address " and the address of the
// call site as XXXX:XXXX (start-up failures: the text alone).
std::string report_line(std::uint16_t code, std::string_view module_name,
                        const void* return_address);

// A file layer answer in words: "no such file", "permission denied", "disk full", ...; an
// `other` answer is said in `system_words`, the system's own reason that came with it, else as
// "refused by the system".
std::string_view answer_words(platform::DosError answer, std::string_view system_words = {});
// The answer a refusal carries, in words.
std::string_view answer_words(const platform::Refusal& refused);

// What a failure code means in words, for a failure whose call site had nothing more to say.
std::string_view failure_words(std::uint16_t code);

// Opening a file: a missing path is "Path not found", denied access "Path/File access error",
// and any other refusal `otherwise`, which each caller names.
Failure opening_failure(platform::DosError error, Failure otherwise);
// The failure a critical error is reported with; Failure::none for any other answer.
Failure critical_failure(platform::DosError error);
// The critical error's failure, else `otherwise`.
Failure critical_or(platform::DosError error, Failure otherwise);

// A step's failure, carried back to the run, which alone ends the program with it: the code
// and the line that follows the report (empty: the file layer's refusal note, if any).
// Failure::none: the step went through.
struct StepFailure {
    Failure code = Failure::none;
    std::string detail;
    bool failed() const { return code != Failure::none; }
};

} // namespace pelrin
