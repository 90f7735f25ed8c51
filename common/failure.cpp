/*
 * Puts failures into words and turns file layer answers into failure codes. One table holds
 * numbered message texts, from which the fatal report's line is joined piece by piece; a second
 * holds plainer phrases looked up directly by failure code. A code missing from either still gets
 * a general wording in the ordinary range. The last functions work the other way, choosing a code
 * for a refused file operation, with the caller supplying the one to use when no rule applies. No
 * state is kept between calls.
 */
#include "common/failure.h"

#include "platform/process/code_address.h"

#include <cstdio>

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

// The same value is a message number, so failure_text finds "*Break*" for it without adding 1000h.
constexpr std::uint16_t interruption_code = 0x800D;

// Keyed by the failure code itself, where Message uses message numbers: a missing file is 53 here
// and 1035h there.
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

// Each half of the 32-bit offset prints as exactly four digits, so 00012345h gives 0001:2345. With
// the colon and the terminating zero that fills the 10 bytes of the buffer.
std::string address_text(const void* return_address) {
    const std::uint32_t offset = platform::code_offset(return_address);
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(offset >> 16),
                  static_cast<unsigned>(offset & 0xFFFF));
    return text;
}

} // namespace

std::string_view message_text(std::uint16_t message_number) {
    for (const Message& message : message_table) {
        if (message.number == message_number) return message.text;
        // An entry placed after the FFFFh one would never be found. A number that is not in the
        // table gives an empty text, which failure_text relies on to notice a gap.
        if (message.number == 0xFFFF) break;
    }
    return {};
}

// Codes 1 to 255 are moved up by 1000h: 53 is 35h, so message 1035h, "File not found". Code 1 has
// no entry at 1001h and falls back to "Unprintable error". Code 0 and codes above 255 are looked
// up unchanged and may give an empty text.
std::string_view failure_text(std::uint16_t code) {
    if (code >= 1 && code <= 255) {
        const std::string_view text = message_text(static_cast<std::uint16_t>(0x1000 + code));
        return text.empty() ? message_text(message::unprintable_error) : text;
    }
    return message_text(code);
}

std::string report_line(std::uint16_t code, std::string_view module_name,
                        const void* return_address) {
    std::string line(failure_text(code));
    if (code >= first_start_up_code) return line;
    // Code 53 yields "File not found in line No line number in module ...". From 9400h on this
    // part is skipped; the text of 9400h is itself "No line number in ", so "module " follows it
    // directly.
    if (code < message::no_line_number_in) {
        line += message_text(message::in);
        line += message_text(message::line);
        line += message_text(message::no_line_number_in);
    }
    line += message_text(message::module);
    line += module_name;
    line += message_text(message::at_address);
    line += address_text(return_address);
    return line;
}

// The result is a view: either a literal or system_words itself, whose characters must then
// outlive the result.
std::string_view answer_words(platform::DosError answer, std::string_view system_words) {
    using platform::DosError;
    switch (answer) {
    case DosError::none: return "no error";
    case DosError::file_not_found: return "no such file";
    case DosError::path_not_found: return "no such directory";
    case DosError::too_many_handles: return "too many open files";
    case DosError::access_denied: return "permission denied";
    case DosError::out_of_memory: return "out of memory";
    case DosError::no_directory_entry: return "no room for a new file";
    case DosError::write_protected: return "read-only file system";
    case DosError::device_io: return "input/output error";
    case DosError::ambiguous_name: return "several names differ only in case";
    case DosError::file_exists: return "already exists";
    case DosError::disk_full: return "disk full";
    case DosError::sharing_violation: return "in use by another program";
    case DosError::other: break;
    }
    // Only answers without wording of their own get here, so system_words is ignored for the
    // others even when it is given.
    if (!system_words.empty()) return system_words;
    return "refused by the system";
}

std::string_view answer_words(const platform::Refusal& refused) {
    return answer_words(refused.error, refused.system_words);
}

// The interruption is tested apart because the table has no entry for it. Codes without an entry,
// 0 and 255 among them, get the general phrase.
std::string_view failure_words(std::uint16_t code) {
    if (code == interruption_code) return "interrupted";
    for (const Words& entry : failure_word_table)
        if (entry.code == code) return entry.words;
    return "an unprintable error";
}

// An ambiguous name counts as refused access (75), while a sharing violation becomes permission
// denied (70). A missing file has no case, so the caller's choice decides it, as it does for write
// protection, which only critical_failure recognises.
Failure opening_failure(platform::DosError error, Failure otherwise) {
    switch (error) {
    case platform::DosError::path_not_found: return Failure::path_not_found;
    case platform::DosError::access_denied: return Failure::path_file_access_error;
    case platform::DosError::ambiguous_name: return Failure::path_file_access_error;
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

// Failure::none from critical_failure means "not critical", so it is replaced: a full disk gives
// otherwise, a write-protected one gives permission_denied whatever the caller passed.
Failure critical_or(platform::DosError error, Failure otherwise) {
    const Failure critical = critical_failure(error);
    return critical != Failure::none ? critical : otherwise;
}

} // namespace pelrin
