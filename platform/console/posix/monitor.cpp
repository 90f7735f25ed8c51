#include "platform/console/monitor.h"
#include "platform/console/posix/tty.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace platform {

namespace {

// Written only by the handlers, read and cleared by monitor_take.
volatile sig_atomic_t noted_break = 0;
volatile sig_atomic_t noted_pause = 0;
volatile sig_atomic_t noted_printer = 0;
volatile sig_atomic_t noted_continued = 0;
volatile sig_atomic_t noted_hangup = 0;
volatile sig_atomic_t swallowing_breaks = 0;
volatile sig_atomic_t noted_signal = 0;
volatile sig_atomic_t forward_to = 0;
// Set by every handler: the self-pipe holds a byte. Checked first, so that step_check between
// two chunks of a copy costs no system call.
volatile sig_atomic_t woken = 0;

int wake_pipe[2] = {-1, -1};
bool started = false;

void wake() {
    woken = 1;
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
    errno = saved;
}

void on_signal(int number) {
    switch (number) {
    case SIGINT:
    case SIGTERM:
        if (swallowing_breaks == 0) {
            noted_break = 1;
            noted_signal = number;
        }
        if (number == SIGTERM && forward_to > 0) kill(static_cast<pid_t>(forward_to), number);
        break;
    case SIGHUP:
        noted_hangup = 1;
        if (swallowing_breaks == 0) {
            noted_break = 1;
            noted_signal = number;
        }
        if (forward_to > 0) kill(static_cast<pid_t>(forward_to), number);
        break;
    case SIGTSTP: noted_pause = 1; break;
    case SIGUSR1: noted_printer = noted_printer == 0 ? 1 : 0; break;
    case SIGCONT: noted_continued = 1; break;
    default: break;
    }
    wake();
}

void handle(int number) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

// The interruption's line names the signal, so that a sysop can tell a kill from a key.
std::string_view signal_words(int number) {
    switch (number) {
    case SIGINT: return typed_break_words();
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

bool take(volatile sig_atomic_t& flag) {
    bool was = flag != 0;
    flag = 0;
    return was;
}

} // namespace

void monitor_start() {
    if (started) return;
    started = true;
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGUSR1, SIGCONT}) handle(number);
    // A vanished reader of a redirected standard output must not kill the program mid-step.
    signal(SIGPIPE, SIG_IGN);
}

Noted monitor_take() {
    monitor_drain();
    Noted noted;
    noted.break_key = take(noted_break);
    noted.pause = take(noted_pause);
    noted.printer_echo = take(noted_printer);
    noted.continued = take(noted_continued);
    noted.hangup = take(noted_hangup);
    noted.break_signal = noted.break_key ? static_cast<int>(noted_signal) : 0;
    if (noted.break_key) noted.break_words = signal_words(noted.break_signal);
    return noted;
}

// In raw mode Ctrl+C is a key, and the same words cover the SIGINT a shell's kill sends.
std::string_view typed_break_words() { return "Ctrl+C or SIGINT"; }

int monitor_wake_fd() { return wake_pipe[0]; }

void monitor_drain() {
    if (wake_pipe[0] < 0 || woken == 0) return;
    woken = 0;
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void monitor_forward_to(int process_id) { forward_to = process_id; }

void monitor_swallow_breaks(bool swallow) { swallowing_breaks = swallow ? 1 : 0; }

void stop_self() { raise(SIGSTOP); }

} // namespace platform
