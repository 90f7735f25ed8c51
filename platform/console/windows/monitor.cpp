// The keyboard monitor on Windows. The console control handler runs on a thread of its own:
// it only notes what happened and sets the monitor's event; step_check acts on what was noted.
//
//   CTRL_C_EVENT, CTRL_BREAK_EVENT           Ctrl+Break (Ctrl+C too: processed input only)
//   CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT    the console went away: hangup, and Ctrl+Break;
//                                            the handler then holds the system off until the
//                                            program has done its end sequence and ended
//   CTRL_LOGOFF_EVENT                        ignored: it reaches only programs run by a
//                                            service or the task scheduler, and says that
//                                            some user logged off, not that the run must end
//   Pause, Ctrl+PrtSc (console keys)         pause, printer echo on or off
#include "platform/console/monitor.h"

#include "platform/system/windows/console.h"

#include <atomic>

namespace platform {

namespace {

constexpr int interrupt_signal = 2; // SIGINT
constexpr int hangup_signal = 1;    // SIGHUP

std::atomic<bool> noted_break{false};
std::atomic<bool> noted_pause{false};
std::atomic<bool> noted_printer{false};
std::atomic<bool> noted_hangup{false};
std::atomic<const char*> noted_words{nullptr}; // the words of the last event noted as a break
std::atomic<bool> swallowing_breaks{false};
std::atomic<bool> command_running{false};
std::atomic<bool> blocking_read{false};

HANDLE wake_event = nullptr;
HANDLE main_thread = nullptr;
bool started = false;

void wake() {
    if (wake_event != nullptr) SetEvent(wake_event);
    // A read of a redirected standard input must not hold the program past a break.
    if (blocking_read && main_thread != nullptr) CancelSynchronousIo(main_thread);
}

BOOL WINAPI on_control(DWORD event) {
    const windows::ControlAction action =
        windows::control_action(event, command_running, swallowing_breaks);
    if (action.note_hangup) noted_hangup = true;
    if (action.note_break) {
        noted_words = action.words;
        noted_break = true;
    }
    if (action.note_break || action.note_hangup) wake();
    // Returning would end the process at once; the end sequence runs on the main thread,
    // which ends the process itself. The system ends it anyway after its grace time.
    if (action.hold_until_end) Sleep(INFINITE);
    return action.handled ? TRUE : FALSE;
}

bool take(std::atomic<bool>& flag) { return flag.exchange(false); }

} // namespace

void monitor_start() {
    if (started) return;
    started = true;
    wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_control, TRUE);
}

Noted monitor_take() {
    windows::gather_console_input();
    monitor_drain();
    Noted noted;
    noted.break_key = take(noted_break);
    noted.pause = take(noted_pause);
    noted.printer_echo = take(noted_printer);
    noted.hangup = take(noted_hangup);
    // The Unix numbers, so that the exit status tells the same story on both systems: a
    // closed console ends the run as a hang-up does (129), a break as Ctrl+C does (130).
    if (noted.break_key) noted.break_signal = noted.hangup ? hangup_signal : interrupt_signal;
    if (noted.break_key) noted.break_words = noted_words.load();
    return noted;
}

// The console in raw mode hands Ctrl+C over as a key.
std::string_view typed_break_words() { return "Ctrl+C"; }

void monitor_drain() {
    if (wake_event != nullptr) ResetEvent(wake_event);
}

void monitor_swallow_breaks(bool swallow) { swallowing_breaks = swallow; }

// The console's events reach every process attached to it, the interpreter a command runs
// in included: there is nothing to pass on.
void monitor_forward_to(int) {}

// DOS's pause: the program waits until a key is pressed (the key is used up), or until a
// break or the console's end is noted.
void stop_self() {
    const HANDLE input = windows::console_input();
    if (input == INVALID_HANDLE_VALUE) return;
    for (;;) {
        windows::gather_console_input();
        auto& queue = windows::console_queue();
        while (!queue.empty()) {
            const INPUT_RECORD record = queue.front();
            queue.pop_front();
            if (record.EventType == KEY_EVENT && windows::key_from_event(record.Event.KeyEvent))
                return;
        }
        if (noted_break || noted_hangup) return;
        HANDLE waits[] = {input, wake_event};
        WaitForMultipleObjects(wake_event != nullptr ? 2 : 1, waits, FALSE, INFINITE);
        if (WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0 && (noted_break || noted_hangup))
            return;
    }
}

namespace windows {

ControlAction control_action(DWORD event, bool command_running, bool swallowing_breaks) {
    switch (event) {
    // A command's interpreter shares the console and takes the break itself.
    case CTRL_C_EVENT:
        return {true, !command_running && !swallowing_breaks, false, false, "Ctrl+C"};
    case CTRL_BREAK_EVENT:
        return {true, !command_running && !swallowing_breaks, false, false, "Ctrl+Break"};
    case CTRL_CLOSE_EVENT:
        return {true, !swallowing_breaks, true, true, "its console window was closed"};
    case CTRL_SHUTDOWN_EVENT: return {true, !swallowing_breaks, true, true, "Windows shut down"};
    // Handled, so that the default handler does not end the process.
    case CTRL_LOGOFF_EVENT: return {true, false, false, false};
    default: return {};
    }
}

HANDLE monitor_event() { return wake_event; }

void monitor_note_pause() {
    noted_pause = true;
    wake();
}

void monitor_note_printer_echo() {
    noted_printer = !noted_printer;
    wake();
}

void monitor_command_running(bool running) { command_running = running; }

bool monitor_begin_blocking_read() {
    blocking_read = true;
    // Noted before the flag was seen: the read would not be cancelled.
    if (wake_event != nullptr && WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0) {
        blocking_read = false;
        return true;
    }
    return false;
}

void monitor_end_blocking_read() { blocking_read = false; }

} // namespace windows

} // namespace platform
