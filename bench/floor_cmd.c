/* The floor benchmark's command interpreter: "floor_cmd /C del NAME" and "/C copy A B" (the
 * command text in one argument, as pelswap hands it), with nothing but the system calls those
 * need: no C library and no start-up code, so that its start is the least a process start can
 * cost. Without a command it returns at once, which makes it the freestanding `true` that
 * pelcmd's start is measured against. x86-64 Linux only, like the benchmarks. */

enum {
    sys_read = 0,
    sys_write = 1,
    sys_open = 2,
    sys_close = 3,
    sys_exit_group = 231,
    sys_unlinkat = 263,
    at_fdcwd = -100,
    o_rdonly = 0,
    o_wronly_creat_trunc = 01 | 0100 | 01000,
    chunk = 65536
};

static long system_call(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

static unsigned long length_of(const char* text) {
    unsigned long n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

static int say(const char* line, int status) {
    system_call(sys_write, 1, (long)line, (long)length_of(line));
    return status;
}

static char buffer[chunk];

static int copy(const char* from, const char* to) {
    const long source = system_call(sys_open, (long)from, o_rdonly, 0);
    if (source < 0) return say("File not found\n", 1);
    const long target = system_call(sys_open, (long)to, o_wronly_creat_trunc, 0644);
    if (target < 0) return say("Access denied\n", 1);
    for (;;) {
        const long got = system_call(sys_read, source, (long)buffer, chunk);
        if (got < 0) return say("General failure\n", 1);
        if (got == 0) break;
        for (long put = 0; put < got;) {
            const long wrote = system_call(sys_write, target, (long)(buffer + put), got - put);
            if (wrote <= 0) return say("Insufficient disk space\n", 1);
            put += wrote;
        }
    }
    system_call(sys_close, target, 0, 0);
    system_call(sys_close, source, 0, 0);
    return say("        1 file(s) copied\n", 0);
}

/* Splits the command text in place at blanks: up to three words. */
static int split(char* text, char* words[3]) {
    int count = 0;
    while (*text != '\0' && count < 3) {
        while (*text == ' ') *text++ = '\0';
        if (*text == '\0') break;
        words[count++] = text;
        while (*text != '\0' && *text != ' ') ++text;
    }
    return count;
}

static int same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

int floor_cmd_main(long* stack);

int floor_cmd_main(long* stack) {
    const long argc = stack[0];
    char** argv = (char**)(stack + 1);
    if (argc < 3) return 0;
    char* words[3] = {0, 0, 0};
    const int count = split(argv[2], words);
    if (count == 2 && same(words[0], "del"))
        return system_call(sys_unlinkat, at_fdcwd, (long)words[1], 0) == 0
                   ? 0
                   : say("File not found\n", 1);
    if (count == 3 && same(words[0], "copy")) return copy(words[1], words[2]);
    return say("Bad command or file name\n", 1);
}

__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call floor_cmd_main\n"
        "  mov %eax, %edi\n"
        "  mov $231, %eax\n"
        "  syscall\n");
