#include "tests/pty/pty_harness.h"

#include "platform/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace pelrin::pty {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk = 65536;
// Bounds one pump, so a program that floods the terminal cannot hold a wait past its deadline.
constexpr int reads_per_pump = 16;
// How long an incomplete UTF-8 sequence at the end of the output waits for its remaining bytes.
constexpr Milliseconds utf8_patience{50};
// With no pidfd, a wait on a program that has closed its terminal polls waitpid this often.
constexpr Milliseconds reap_interval{10};
// What a program that has exited may still have in the pty when a grandchild keeps it open.
constexpr Milliseconds drain_quiet{100};

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "pty harness: " + what);
}

int poll_timeout(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<Milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1'000'000));
}

void set_flag(int fd, int get, int set, int flag) {
  int flags = fcntl(fd, get);
  if (flags < 0 || fcntl(fd, set, flags | flag) < 0) throw_errno("fcntl");
}

void append_utf8(std::string& out, char32_t c) {
  auto byte = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// The length of `bytes` without a UTF-8 sequence cut short at its end.
std::size_t complete_utf8_prefix(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(bytes[size - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? size - back : size;
  }
  return size;
}

std::vector<std::string> child_environment(const Options& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  auto unset = [&env](const std::string& name) {
    std::erase_if(env, [&name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
  };
  auto set = [&](const std::string& name, const std::string& value) {
    unset(name);
    env.push_back(name + "=" + value);
  };
  unset("COLUMNS");
  unset("LINES");
  if (!options.term.empty()) set("TERM", options.term);
  if (!options.locale.empty()) set("LC_ALL", options.locale);
  for (const auto& name : options.unset_env) unset(name);
  for (const auto& [name, value] : options.set_env) set(name, value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int open_redirect(const std::string& path, int flags) {
  if (path.empty()) return -1;
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("open " + path);
  return fd;
}

void close_from(int first, int keep) {
  if (keep > first) close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0);
  close_range(static_cast<unsigned>(std::max(first, keep + 1)), ~0U, 0);
}

// Runs in the forked child: only async-signal-safe calls on data prepared before the fork.
[[noreturn]] void exec_child(int slave, int stdin_fd, int stdout_fd, const char* cwd,
                             char* const* argv, char* const* envp, int error_fd) {
  // login_tty: a new session, the pty its controlling terminal, the pty on fds 0-2.
  if (login_tty(slave) < 0) {
    int e = errno;
    (void)!write(error_fd, &e, sizeof e);
    _exit(127);
  }
  if (stdin_fd >= 0) dup2(stdin_fd, STDIN_FILENO);
  if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
  close_from(3, error_fd);  // error_fd is close-on-exec
  // The program starts as from a shell: signals at their defaults, none blocked.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM})
    sigaction(sig, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd[0] == '\0' || chdir(cwd) == 0) execve(argv[0], argv, envp);
  int e = errno;
  (void)!write(error_fd, &e, sizeof e);
  _exit(127);
}

// libvterm keeps SGR colours as palette indices; a direct colour is matched against the palette.
int palette_index(VTerm* vterm, VTermColor colour) {
  if (colour.type & VTERM_COLOR_DEFAULT_MASK) return default_colour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  VTermState* state = vterm_obtain_state(vterm);
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_state_get_palette_color(state, i, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue)
      return i;
  }
  return rgb_colour;
}

VTermScreenCell raw_cell(const VTermScreen* screen, int lines, int columns, int line, int column) {
  if (line < 1 || line > lines || column < 1 || column > columns)
    throw std::out_of_range("pty harness: no cell at line " + std::to_string(line) + " column " +
                            std::to_string(column));
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen, VTermPos{line - 1, column - 1}, &raw);
  return raw;
}

}  // namespace

struct VtermCallbacks {
  static void output(const char* bytes, std::size_t length, void* user) {
    static_cast<Terminal*>(user)->pending_input_.append(bytes, length);
  }

  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto& term = *static_cast<Terminal*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: term.cursor_visible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: term.cursor_blinking_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: term.alternate_screen_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE:
        term.cursor_shape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::underline
                             : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                                : CursorShape::block;
        break;
      default: break;
    }
    return 1;
  }

  static int bell(void* user) {
    ++static_cast<Terminal*>(user)->bells_;
    return 1;
  }

  static const VTermScreenCallbacks* screen() {
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = settermprop;
      c.bell = bell;
      return c;
    }();
    return &callbacks;
  }
};

Terminal::Terminal(const Options& options)
    : columns_(options.columns), lines_(options.lines), cp437_(options.cp437_terminal) {
  if (options.argv.empty()) throw std::invalid_argument("pty harness: argv is empty");
  if (columns_ < 1 || lines_ < 1) throw std::invalid_argument("pty harness: bad terminal size");
  set_up_vterm();
  try {
    start(options);
  } catch (...) {
    if (master_ >= 0) close(master_);
    vterm_free(vterm_);
    throw;
  }
}

Terminal::~Terminal() {
  kill_and_reap();
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

void Terminal::set_up_vterm() {
  vterm_ = vterm_new(lines_, columns_);
  if (vterm_ == nullptr) throw std::runtime_error("pty harness: vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, VtermCallbacks::output, this);
  vscreen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(vscreen_, VtermCallbacks::screen(), this);
  vterm_screen_enable_altscreen(vscreen_, 1);
  vterm_screen_reset(vscreen_, 1);
}

void Terminal::start(const Options& options) {
  std::vector<std::string> argv_strings = options.argv;
  std::vector<std::string> env_strings = child_environment(options);
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(lines_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) throw_errno("openpty");
  set_flag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
  set_flag(slave, F_GETFD, F_SETFD, FD_CLOEXEC);
  if (tcgetattr(slave, &initial_mode_) < 0) throw_errno("tcgetattr");

  int stdin_fd = -1;
  int stdout_fd = -1;
  int error_pipe[2] = {-1, -1};
  auto close_parent_ends = [&] {
    for (int fd : {slave, stdin_fd, stdout_fd, error_pipe[1]})
      if (fd >= 0) close(fd);
  };
  try {
    stdin_fd = open_redirect(options.stdin_file, O_RDONLY);
    stdout_fd = open_redirect(options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC);
    if (pipe2(error_pipe, O_CLOEXEC) < 0) throw_errno("pipe2");
    pid_ = fork();
    if (pid_ < 0) throw_errno("fork");
  } catch (...) {
    close_parent_ends();
    if (error_pipe[0] >= 0) close(error_pipe[0]);
    throw;
  }
  if (pid_ == 0)
    exec_child(slave, stdin_fd, stdout_fd, options.cwd.c_str(), argv.data(), envp.data(),
               error_pipe[1]);
  close_parent_ends();

  // The pipe closes on a successful exec, or brings the errno of the step that failed.
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(error_pipe[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(error_pipe[0]);
  if (got > 0) {
    reap(true);
    errno = child_errno;
    throw_errno("cannot start " + options.argv[0]);
  }

  set_flag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
  // -1 on old kernels: wait_exit then polls waitpid. (glibc's pidfd_open lacks C linkage in C++.)
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) set_flag(pidfd_, F_GETFD, F_SETFD, FD_CLOEXEC);
}

void Terminal::send(std::string_view bytes) {
  if (hung_up()) throw std::runtime_error("pty harness: send after the program closed its terminal");
  pending_input_.append(bytes);
  const auto deadline = Clock::now() + default_timeout;
  for (;;) {
    flush_input();
    if (pending_input_.empty()) return;
    if (hung_up()) throw std::runtime_error("pty harness: the program closed its terminal unread");
    const auto now = Clock::now();
    if (now >= deadline) throw std::runtime_error("pty harness: the program does not read its input");
    pump(std::chrono::ceil<Milliseconds>(deadline - now));
  }
}

void Terminal::send_signal(int signal) {
  if (status_) throw std::runtime_error("pty harness: signal to a program that has ended");
  if (kill(-pid_, signal) < 0) throw_errno("kill");
}

bool Terminal::wait_for(const std::function<bool(const Terminal&)>& done, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done(*this)) return true;
    if (hung_up()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    pump(std::chrono::ceil<Milliseconds>(deadline - now));
  }
}

bool Terminal::wait_for_text(std::string_view text, Milliseconds timeout) {
  return wait_for([text](const Terminal& term) { return term.contains(text); }, timeout);
}

bool Terminal::pump_until_quiet(Milliseconds quiet, Milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto last_output = Clock::now();
  for (;;) {
    if (hung_up()) return true;
    const auto now = Clock::now();
    if (now - last_output >= quiet) return true;
    if (now >= deadline) return false;
    const auto wait = std::min(last_output + quiet, deadline) - now;
    if (pump(std::chrono::ceil<Milliseconds>(wait))) last_output = Clock::now();
  }
}

std::optional<ExitStatus> Terminal::wait_exit(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!status_) reap(false);
    const auto now = Clock::now();
    if (status_) {
      const auto left = std::chrono::ceil<Milliseconds>(deadline - now);
      pump_until_quiet(drain_quiet, std::max(left, drain_quiet));
      return status_;
    }
    if (now >= deadline) return std::nullopt;
    auto wait = std::chrono::ceil<Milliseconds>(deadline - now);
    if (pidfd_ < 0) wait = std::min(wait, reap_interval);
    pump(wait);
  }
}

bool Terminal::pump(Milliseconds timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  int master_index = -1;
  int pid_index = -1;
  if (!hung_up()) {
    master_index = static_cast<int>(count);
    fds[count++] = {master_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
  }
  if (pidfd_ >= 0 && !status_) {
    pid_index = static_cast<int>(count);
    fds[count++] = {pidfd_, POLLIN, 0};
  }
  if (count == 0) {
    // Only a child without a pidfd, its terminal closed, is left to wait for: wait_exit's
    // interval passes here, then it asks waitpid again.
    if (!status_) poll(nullptr, 0, poll_timeout(timeout));
    return false;
  }
  if (!held_output_.empty()) timeout = std::min(timeout, utf8_patience);
  int ready = poll(fds, count, poll_timeout(timeout));
  if (ready < 0) {
    if (errno == EINTR) return false;
    throw_errno("poll");
  }
  if (ready == 0 && !held_output_.empty()) feed_vterm(held_output_.size());  // it stays cut
  bool got = false;
  if (master_index >= 0) {
    const short revents = fds[master_index].revents;
    if (revents & (POLLIN | POLLHUP | POLLERR)) got = read_output();
    if (revents & POLLOUT) flush_input();
  }
  if (pid_index >= 0 && fds[pid_index].revents != 0) reap(false);
  return got;
}

bool Terminal::read_output() {
  char buffer[read_chunk];
  bool got = false;
  for (int i = 0; i < reads_per_pump; ++i) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      const auto size = static_cast<std::size_t>(n);
      output_.append(buffer, size);
      held_output_.append(buffer, size);
      feed_vterm(cp437_ ? held_output_.size() : complete_utf8_prefix(held_output_));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    hung_up_ = true;  // EIO (or end of file): no process holds the terminal any more
    feed_vterm(held_output_.size());
    break;
  }
  flush_input();  // the answers libvterm gave to what it just read
  return got;
}

// libvterm 0.1 garbles a UTF-8 character split between two writes to it when other text comes
// before it in the first, so it gets whole characters only.
void Terminal::feed_vterm(std::size_t length) {
  if (length == 0) return;
  if (cp437_) {
    // A PC terminal shows each byte as its PC glyph; libvterm is told them in UTF-8.
    std::string glyphs;
    for (std::size_t at = 0; at < length; ++at) {
      const auto byte = static_cast<unsigned char>(held_output_[at]);
      if (byte < 0x80) glyphs += static_cast<char>(byte);
      else glyphs += platform::cp437_glyph(byte);
    }
    vterm_input_write(vterm_, glyphs.data(), glyphs.size());
  } else {
    vterm_input_write(vterm_, held_output_.data(), length);
  }
  held_output_.erase(0, length);
}

void Terminal::flush_input() {
  while (!pending_input_.empty() && !hung_up()) {
    ssize_t n = write(master_, pending_input_.data(), pending_input_.size());
    if (n > 0) {
      pending_input_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      hung_up_ = true;
    }
  }
  if (hung_up()) pending_input_.clear();  // nobody is left to read it
}

bool Terminal::reap(bool block) {
  if (status_) return true;
  int raw = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw_errno("waitpid");
  if (got == 0) return false;
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  status_ = status;
  return true;
}

void Terminal::kill_and_reap() {
  if (pid_ <= 0 || status_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
}

Cell Terminal::cell(int line, int column) const {
  const VTermScreenCell raw = raw_cell(vscreen_, lines_, columns_, line, column);
  Cell cell;
  if (raw.chars[0] == UINT32_MAX) {
    cell.ch = 0;
    cell.width = 0;
  } else {
    cell.ch = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    cell.width = raw.width;
  }
  cell.fg = palette_index(vterm_, raw.fg);
  cell.bg = palette_index(vterm_, raw.bg);
  cell.bold = raw.attrs.bold != 0;
  cell.underline = raw.attrs.underline != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  return cell;
}

std::string Terminal::text(int line, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length; ++c) {
    const VTermScreenCell raw = raw_cell(vscreen_, lines_, columns_, line, c);
    if (raw.chars[0] == UINT32_MAX) continue;  // the right half of a wide character
    if (raw.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
      append_utf8(out, static_cast<char32_t>(raw.chars[i]));
  }
  return out;
}

std::string Terminal::line(int line) const {
  std::string out = text(line, 1, columns_);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string Terminal::screen() const {
  std::string out;
  for (int l = 1; l <= lines_; ++l) out += line(l) + "\n";
  return out;
}

bool Terminal::contains(std::string_view wanted) const {
  for (int l = 1; l <= lines_; ++l)
    if (text(l, 1, columns_).find(wanted) != std::string::npos) return true;
  return false;
}

Position Terminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return Position{pos.row + 1, pos.col + 1};
}

termios Terminal::tty_mode() const {
  termios mode{};
  // On Linux the master answers with the slave's mode, which is the one the program sets.
  if (tcgetattr(master_, &mode) < 0) throw_errno("tcgetattr");
  return mode;
}

std::ostream& operator<<(std::ostream& out, const Position& position) {
  return out << "line " << position.line << " column " << position.column;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited()) return out << "exit code " << status.code;
  return out << "signal " << status.signal;
}

std::ostream& operator<<(std::ostream& out, CursorShape shape) {
  switch (shape) {
    case CursorShape::block: return out << "block";
    case CursorShape::underline: return out << "underline";
    case CursorShape::bar: return out << "bar";
  }
  return out;
}

}  // namespace pelrin::pty
