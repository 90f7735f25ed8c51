// Test helper: prints the text a module's message table gives an event ID, with one insert,
// as Event Viewer shows an event of a registered source. Usage: event_text MODULE ID INSERT
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 3;
    const DWORD id = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 0));
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(argv[3])};
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       module, id, 0, reinterpret_cast<wchar_t*>(&text), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    if (length == 0) return 4;
    std::fputws(text, stdout);
    LocalFree(text);
    return 0;
}
