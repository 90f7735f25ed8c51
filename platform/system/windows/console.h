// What the Windows files of the platform share: the console's handles and its input queue,
// the monitor's event, the text conversions, and the key table's console side.
#pragma once

#include "platform/console/keyboard.h"
#include "platform/files/file.h"

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

// The console's input and output buffers, opened on first use (CONIN$ / CONOUT$, so that a
// redirected standard handle does not hide the console); INVALID_HANDLE_VALUE without one.
HANDLE console_input();
HANDLE console_output();

// Console input records read but not yet handed to the keyboard, in order.
std::deque<INPUT_RECORD>& console_queue();
// Move what the console holds into the queue without waiting; the keyboard monitor's keys
// (Pause, Ctrl+PrtSc) are noted on the way and never reach the queue.
void gather_console_input();

// Set whenever the monitor notes something; every wait includes it.
HANDLE monitor_event();
void monitor_note_pause();
void monitor_note_printer_echo();
// While a command runs, Ctrl+C and Ctrl+Break belong to it: the handler takes them and notes
// nothing.
void monitor_command_running(bool running);
// Around a read of a redirected standard input that may wait: a break cancels that read (and
// no other: a cancelled file transfer would look like a failing disk). True when something
// was noted already, so that the read is not begun.
bool monitor_begin_blocking_read();
void monitor_end_blocking_read();

// What the console control handler does with an event: which notes it makes, and whether it
// holds the system off until the program has ended (the console is closing).
struct ControlAction {
    bool handled = false; // false: the next handler (the system's) takes the event
    bool note_break = false;
    bool note_hangup = false;
    bool hold_until_end = false;
    const char* words = nullptr; // the event in Windows' words, for the interruption's line
};
ControlAction control_action(DWORD event, bool command_running, bool swallowing_breaks);

// What a reparse point is to the file layer, by its tag: only a symbolic link and a mount point
// (a junction) lead to another file; every other tag (a cloud file's placeholder, a deduplicated
// or compressed file) is the file itself, which the system hands over when it is opened without
// FILE_FLAG_OPEN_REPARSE_POINT. `none` without the reparse attribute.
enum class ReparseKind { none, symbolic_link, mount_point, file };
ReparseKind reparse_kind(DWORD attributes, DWORD tag);

// Names and texts are UTF-8 inside the programs and UTF-16 for the system.
std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// Whether a system error says the disk is full.
bool disk_full(DWORD error);
// The folder part of a path ("." for a bare name, "C:." for "C:NAME").
std::wstring directory_of(const std::wstring& path);

// A system error code as the DOS answer of a create (`creating`) or of a transfer (file.cpp),
// with the error's words when the answer is `other`.
Refusal answer_of(DWORD error, bool creating);
// A system error in words: the Linux build's (strerror's) where it has the same error, the
// system's own message (FormatMessage) for the rest.
std::string error_words(DWORD error);

// The held directory is the current one, which the system keeps open for the process and
// which nothing in the programs changes: from now on its rules hold (platform/files/file.h);
// `shown_path` is its path for the words of a refusal.
void confine_to_directory(std::string shown_path);
// Whether a run holds it: nothing is then followed through a symbolic link or a junction.
bool held_directory_confined();

// The key a console key event types, as the BIOS hands it over; nothing for a key that types
// nothing (a key release, Shift alone, the monitor's keys).
std::optional<PcKey> key_from_event(const KEY_EVENT_RECORD& event);

// A key event that belongs to the keyboard monitor, not to the program.
enum class MonitorKey { none, pause, printer_echo };
MonitorKey monitor_key(const KEY_EVENT_RECORD& event);

} // namespace platform::windows
