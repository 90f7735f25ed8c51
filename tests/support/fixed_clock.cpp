// A preloaded library that stops the wall clock at the instant PELRIN_FIXED_CLOCK names
// ("SECONDS" or "SECONDS.FRACTION" since the epoch), so that a test knows the time of day a
// program draws from.
//
// It stands in for libfaketime because it must be safe inside a sanitized program: the
// sanitizers' allocator reads the monotonic clock while it holds its own lock, so anything
// interposed on clock_gettime must never allocate, resolve symbols lazily (dlsym allocates)
// or take a lock. Here every clock but the wall clock goes straight to the kernel, and the
// wall clock is parsed from the environment on each call without touching the heap.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The fixed instant; false when the variable is unset or not "DIGITS[.DIGITS]".
bool fixed_instant(timespec& instant) {
    const char* text = std::getenv("PELRIN_FIXED_CLOCK");
    if (text == nullptr || *text < '0' || *text > '9') return false;
    long long seconds = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (seconds > 1'000'000'000'000LL) return false;
        seconds = seconds * 10 + (*text - '0');
    }
    long nanoseconds = 0;
    long scale = 100'000'000;
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9'; ++text, scale /= 10)
            nanoseconds += (*text - '0') * scale;
    if (*text != '\0') return false;
    instant.tv_sec = static_cast<time_t>(seconds);
    instant.tv_nsec = nanoseconds;
    return true;
}

bool wall_clock(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

int kernel_clock_gettime(clockid_t clock, timespec* now) {
    return static_cast<int>(::syscall(SYS_clock_gettime, clock, now));
}

} // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* now) {
    if (wall_clock(clock) && fixed_instant(*now)) return 0;
    return kernel_clock_gettime(clock, now);
}

int gettimeofday(timeval* now, void*) {
    timespec wall{};
    if (clock_gettime(CLOCK_REALTIME, &wall) != 0) return -1;
    *now = timeval{wall.tv_sec, static_cast<suseconds_t>(wall.tv_nsec / 1000)};
    return 0;
}

time_t time(time_t* result) {
    timespec wall{};
    if (clock_gettime(CLOCK_REALTIME, &wall) != 0) return static_cast<time_t>(-1);
    if (result != nullptr) *result = wall.tv_sec;
    return wall.tv_sec;
}

} // extern "C"
