// The start-up benchmark's command interpreter: appends the CLOCK_MONOTONIC time of its start,
// in nanoseconds, to the file that PELRIN_PROBE_STAMP names (started as an interpreter by
// pelswap run as root, which passes on only a fixed list of the environment: "stamps" in the
// directory it runs in), and exits at once.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char**) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* stamp = std::getenv("PELRIN_PROBE_STAMP");
    if (stamp == nullptr && argc > 1) stamp = "stamps";
    if (stamp == nullptr) return 0;
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = open(stamp, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return 1;
    const ssize_t written = write(fd, line, static_cast<std::size_t>(length));
    close(fd);
    return written == length ? 0 : 1;
}
