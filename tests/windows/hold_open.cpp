// Test helper: holds a file open for reading without sharing it, as another program on the
// host might, or sharing reading alone ("read-shared": how a door program reads its files),
// until its standard input ends. Prints "held" once the file is held.
//
//   hold_open.exe FILE [none | read-shared]
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) return 2;
    const DWORD sharing =
        argc == 3 && std::wcscmp(argv[2], L"read-shared") == 0 ? FILE_SHARE_READ : 0;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char input = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &input, 1, &got, nullptr) != 0 && got != 0) {
    }
    CloseHandle(file);
    return 0;
}
