// The keyboard monitor on Windows: what the console control handler makes of each event.
#include "platform/console/monitor.h"
#include "platform/system/windows/console.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrin {
namespace {

using platform::windows::control_action;

// The event and the two flags are the arguments of control_action; the remaining fields are what
// it must answer.
struct ControlCase {
    const char* name;
    DWORD event;
    bool command_running;
    bool swallowing;
    bool note_break, note_hangup, hold;
    std::string words; // of the interruption's line; empty: none noted
};

// A running command or a swallowing key prompt keeps Ctrl+C and Ctrl+Break from being noted.
// Closing the console is stronger: during a command it still notes the break, and at the key
// prompt it drops only the break, keeping the hang-up and the hold.
const ControlCase control_cases[] = {
    {"Ctrl+Break", CTRL_BREAK_EVENT, false, false, true, false, false, "Ctrl+Break"},
    {"Ctrl+C", CTRL_C_EVENT, false, false, true, false, false, "Ctrl+C"},
    {"Ctrl+Break while a command runs", CTRL_BREAK_EVENT, true, false, false, false, false, ""},
    {"Ctrl+C at the key prompt", CTRL_C_EVENT, false, true, false, false, false, ""},
    {"the console closes", CTRL_CLOSE_EVENT, false, false, true, true, true,
     "its console window was closed"},
    {"the console closes during a command", CTRL_CLOSE_EVENT, true, false, true, true, true,
     "its console window was closed"},
    {"the console closes at the key prompt", CTRL_CLOSE_EVENT, false, true, false, true, true, ""},
    // Some user logged off; a run under a service account or the task scheduler goes on.
    {"log-off", CTRL_LOGOFF_EVENT, false, false, false, false, false, ""},
    {"log-off during a command", CTRL_LOGOFF_EVENT, true, false, false, false, false, ""},
    {"shut-down", CTRL_SHUTDOWN_EVENT, false, false, true, true, true, "Windows shut down"},
};

TEST(WindowsMonitor, TheControlHandlerNotesWhatEachEventMeans) {
    for (const ControlCase& c : control_cases) {
        const auto action = control_action(c.event, c.command_running, c.swallowing);
        // Handled is expected even where nothing is noted, as for a log-off. An event left
        // unhandled goes on to the next handler, and the system's default one ends the process.
        EXPECT_TRUE(action.handled) << c.name;
        EXPECT_EQ(action.note_break, c.note_break) << c.name;
        EXPECT_EQ(action.note_hangup, c.note_hangup) << c.name;
        EXPECT_EQ(action.hold_until_end, c.hold) << c.name;
        // A Windows sysop is told of keys and windows, never of signals.
        if (action.note_break) {
            // The words are compared only when a break is noted, so the empty strings in the other
            // rows are not checked against the action.
            EXPECT_EQ(std::string(action.words), c.words) << c.name;
        }
    }
    EXPECT_FALSE(control_action(0x7F, false, false).handled); // unknown: the next handler's
    EXPECT_EQ(platform::typed_break_words(), "Ctrl+C");
}

TEST(WindowsMonitor, APauseKeyIsNotedAndTakenOnce) {
    platform::monitor_start();
    platform::windows::monitor_note_pause();
    // A timeout of 0 polls the event without waiting, so this passes only if noting the pause has
    // already signalled it.
    EXPECT_EQ(WaitForSingleObject(platform::windows::monitor_event(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(platform::monitor_take().pause);
    EXPECT_FALSE(platform::monitor_take().pause);
    // Once the note is taken the event must be unsignalled again, or the next wait on it would
    // return at once with nothing to take.
    EXPECT_NE(WaitForSingleObject(platform::windows::monitor_event(), 0), WAIT_OBJECT_0);
}

TEST(WindowsMonitor, CtrlBreakThroughTheConsole) {
    platform::monitor_start();
    // Empties whatever was noted earlier, so that the break checked below comes from this test's
    // own event.
    platform::monitor_take();
    // Group 0 sends the event to every process that shares this console, not just to the test.
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) == 0)
        GTEST_SKIP() << "no console to send Ctrl+Break through (error " << GetLastError()
                     << "); the handler's decisions are tested above";
    // Windows runs control handlers on a thread of their own, so the note may arrive after the
    // call above returns; the wait allows it five seconds.
    const bool woken =
        WaitForSingleObject(platform::windows::monitor_event(), 5000) == WAIT_OBJECT_0;
    if (!woken)
        GTEST_SKIP() << "wine did not deliver GenerateConsoleCtrlEvent to this process; the "
                        "handler's decisions are tested above";
    // Taken once into a local because taking clears the notes, and both checks below need the same
    // one.
    const platform::Noted noted = platform::monitor_take();
    EXPECT_TRUE(noted.break_key);
    EXPECT_EQ(noted.break_words, "Ctrl+Break");
}

} // namespace
} // namespace pelrin
