// A user's race against a name root is about to open: the two names A and B exchanged
// (renameat2 with RENAME_EXCHANGE, one atomic step) again and again for SECONDS, then the count
// of exchanges on standard output.
//
// Usage: exchange_probe A B SECONDS. Exit status 0 when at least one exchange was made.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: exchange_probe A B SECONDS\n");
        return 2;
    }
    constexpr unsigned exchange = 2; // RENAME_EXCHANGE
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    long exchanges = 0;
    while (std::chrono::steady_clock::now() < end)
        if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], exchange) == 0)
            ++exchanges;
    std::printf("%ld\n", exchanges);
    return exchanges > 0 ? 0 : 1;
}
