// pty_probe: a program of the test suite that uses a terminal in the ways the programs under test
// do, so that the pty harness can be checked against known behaviour.
//
//   pty_probe            draw, ask the cursor position, read keys until 'q', exit 3
//   pty_probe env NAME.. report its session, terminal size, cwd, open descriptors and variables
//   pty_probe flood N    write N numbered lines through standard output at once, exit 0
//   pty_probe write BYTES  write BYTES (escape sequences and all) to standard output, exit 0
//
// Escape sequences it sends (to /dev/tty unless said otherwise):
//   ESC [2J  ESC [H          clear, home
//   ESC [r;cH                cursor position
//   ESC [ ... m              SGR: 0 reset, 1 bold, 5 blink, 7 reverse, 31/32 fg, 40/47 bg, 92 fg
//   ESC [6n                  DSR; the reply ESC [r;cR is read back with a time-out
//   ESC [4 SP q  ESC [0 SP q DECSCUSR underline, default
//   ESC [?25l  ESC [?25h     DECTCEM hide, show
//   BEL                      twice

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr int dsr_timeout_ms = 2000;

void put(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            std::perror("pty_probe: write");
            std::exit(2);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string hex(unsigned char byte) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, " %02x", byte);
    return buffer;
}

// Raw mode for as long as it lives, the saved mode back at the end.
class RawMode {
  public:
    explicit RawMode(int fd) : fd_(fd) {
        tcgetattr(fd_, &saved_);
        termios raw = saved_;
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSAFLUSH, &raw);
    }
    ~RawMode() { tcsetattr(fd_, TCSAFLUSH, &saved_); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

  private:
    int fd_;
    termios saved_{};
};

// The text between ESC [ and R of the cursor position report, or "none".
std::string ask_position(int tty) {
    put(tty, "\x1b[6n");
    std::string reply;
    pollfd fd{tty, POLLIN, 0};
    while (poll(&fd, 1, dsr_timeout_ms) > 0) {
        char c;
        if (read(tty, &c, 1) != 1) break;
        if (c == 'R') {
            std::size_t start = reply.find('[');
            return start == std::string::npos ? "bad" : reply.substr(start + 1);
        }
        reply.push_back(c);
    }
    return "none";
}

void pause_briefly() {
    timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
}

int run_keys() {
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        std::perror("pty_probe: /dev/tty");
        return 2;
    }
    {
        RawMode raw(tty);
        put(tty, "\x1b[2J\x1b[H");
        put(tty, "\x1b[32;40mgreen\x1b[0m \x1b[92mbright\x1b[0m \x1b[5;31;47mblink\x1b[0m "
                 "\x1b[1mbold\x1b[0m "
                 "\x1b[7mrev\x1b[0m \xe2");
        pause_briefly(); // a UTF-8 character split across two writes
        put(tty, "\x96\x92");
        put(tty, "\x1b[2;1Hpos");
        put(tty, " dsr=" + ask_position(tty));
        put(tty, "\x1b[4 q\x1b[?25l\a\a");
        put(tty, "\x1b[3;1Hstdin-tty=" + std::to_string(isatty(0)) +
                     " stdout-tty=" + std::to_string(isatty(1)));
        put(tty, "\x1b[4;1H");
        put(STDOUT_FILENO, "stdout says hi\n");
        put(tty, "\x1b[5;1Hkeys:");
        unsigned char c = 0;
        for (;;) {
            ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n <= 0) {
                put(tty, " eof");
                break;
            }
            put(tty, hex(c));
            if (c == 'q') break;
        }
        put(tty, "\x1b[6;1Hbye\x1b[0 q\x1b[?25h");
    }
    close(tty);
    return 3;
}

int open_descriptors() {
    int count = 0;
    for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

int run_env(int argc, char** argv) {
    const int fds = open_descriptors();
    winsize size{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    char cwd[4096] = "?";
    if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, "?");
    std::printf("fds=%d\n", fds);
    std::printf("size=%dx%d\n", size.ws_col, size.ws_row);
    std::printf("leader=%d foreground=%d\n", getsid(0) == getpid(), tcgetpgrp(0) == getpgrp());
    std::printf("cwd=%s\n", cwd);
    for (int i = 2; i < argc; ++i) {
        const char* value = std::getenv(argv[i]);
        if (value != nullptr)
            std::printf("%s=%s\n", argv[i], value);
        else
            std::printf("%s unset\n", argv[i]);
    }
    return 0;
}

std::string flood_line(int number) {
    char head[32];
    std::snprintf(head, sizeof head, "line %05d ", number);
    std::string line = head;
    for (int i = 0; i < 30; ++i) line += "\xe2\x96\x92";
    return line + "\n";
}

int run_flood(int lines) {
    std::string all;
    for (int i = 0; i < lines; ++i) all += flood_line(i);
    put(STDOUT_FILENO, all);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "env") == 0) return run_env(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "flood") == 0) return run_flood(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        put(STDOUT_FILENO, argv[2]);
        return 0;
    }
    if (argc == 1) return run_keys();
    std::fprintf(stderr, "usage: pty_probe [env NAME... | flood N | write BYTES]\n");
    return 2;
}
