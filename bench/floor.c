/* The floor of a rotation: pelswap's steps with the fewest system calls, the anchor that shows
 * what pelswap spends beyond them. It reads pelrin.dat, starts the freestanding interpreter
 * floor_cmd (argv[1]) for the six commands with vfork and execve, makes pelswap's flushes (the
 * two back-ups and the directory before the deletes), draws a variant of each file and installs
 * it in 4096-byte chunks into a temporary file that it flushes and renames over the live name,
 * flushing the directory after each rename. No checks, no locks, no terminal: only the work.
 * Ends with 1 and a line on standard error at the first failure of its own. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int fail(const char* what) {
    fprintf(stderr, "floor: %s\n", what);
    return 1;
}

/* The last two numbers of the last line of pelrin.dat: the two variant counts. */
static int read_counts(int directory, long counts[2]) {
    char text[4097];
    const int fd = openat(directory, "pelrin.dat", O_RDONLY);
    if (fd < 0) return 0;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    char* last_comma = strrchr(text, ',');
    if (last_comma == NULL) return 0;
    *last_comma = '\0';
    char* comma_before = strrchr(text, ',');
    if (comma_before == NULL) return 0;
    counts[0] = strtol(comma_before + 1, NULL, 10);
    counts[1] = strtol(last_comma + 1, NULL, 10);
    return counts[0] > 0 && counts[1] > 0;
}

static void run_command(const char* interpreter, const char* command) {
    char* argv[] = {(char*)interpreter, (char*)"/C", (char*)command, NULL};
    const pid_t child = vfork();
    if (child == 0) {
        execve(interpreter, argv, environ);
        _exit(127);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
}

static int flush_file(int directory, const char* name) {
    const int fd = openat(directory, name, O_RDONLY);
    if (fd < 0) return 0;
    const int flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

static int install(int directory, const char* variant, const char* live, const char* temporary) {
    const int source = openat(directory, variant, O_RDONLY);
    if (source < 0) return 0;
    const int target = openat(directory, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (target < 0) return 0;
    char chunk[4096];
    ssize_t got;
    while ((got = read(source, chunk, sizeof chunk)) > 0)
        if (write(target, chunk, (size_t)got) != got) return 0;
    close(source);
    if (got < 0 || fsync(target) != 0 || close(target) != 0) return 0;
    return renameat(directory, temporary, directory, live) == 0 && fsync(directory) == 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: floor INTERPRETER");
    const int directory = open(".", O_RDONLY | O_DIRECTORY);
    long counts[2];
    if (directory < 0 || !read_counts(directory, counts)) return fail("cannot read pelrin.dat");
    run_command(argv[1], "del lordtxt.tmp");
    run_command(argv[1], "del lenemy.tmp");
    run_command(argv[1], "copy lordtxt.dat lordtxt.tmp");
    run_command(argv[1], "copy lenemy.dat lenemy.tmp");
    if (!flush_file(directory, "lordtxt.tmp") || !flush_file(directory, "lenemy.tmp") ||
        fsync(directory) != 0)
        return fail("cannot flush the back-ups");
    run_command(argv[1], "del lordtxt.dat");
    run_command(argv[1], "del lenemy.dat");

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    srand((unsigned)now.tv_nsec);
    char text_variant[32], enemy_variant[32];
    snprintf(text_variant, sizeof text_variant, "lordtxt.%ld",
             (long)((double)rand() / ((double)RAND_MAX + 1) * (double)counts[0]) + 1);
    snprintf(enemy_variant, sizeof enemy_variant, "lenemy.%ld",
             (long)((double)rand() / ((double)RAND_MAX + 1) * (double)counts[1]) + 1);
    if (!install(directory, text_variant, "lordtxt.dat", ".floor-lordtxt.dat") ||
        !install(directory, enemy_variant, "lenemy.dat", ".floor-lenemy.dat"))
        return fail("cannot install a variant");
    return 0;
}
