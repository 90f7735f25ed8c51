// The arguments on Windows: GetCommandLineW split as the C runtime splits it
// (CommandLineToArgvW), each in UTF-8.
#include "platform/process/arguments.h"

#include "platform/system/windows/console.h"

#include <shellapi.h>
#include <stdlib.h>

#include <cstring>

#include <string>
#include <vector>

namespace platform {

namespace {

// The replaced argv points into these for the rest of the run, as the runtime's own would.
std::vector<std::string> argument_texts;
std::vector<char*> argument_pointers;

// The runtime hands main a copy of its own argv: the same texts.
bool runtime_arguments(int argc, char** argv) {
    if (argc != __argc || __argv == nullptr) return false;
    for (int index = 0; index < argc; ++index)
        if (std::strcmp(argv[index], __argv[index]) != 0) return false;
    return true;
}

} // namespace

void program_arguments(int& argc, char**& argv) {
    if (!argument_pointers.empty() || !runtime_arguments(argc, argv)) return;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return;
    for (int index = 0; index < count; ++index)
        argument_texts.push_back(windows::narrow(split[index]));
    LocalFree(split);
    for (std::string& text : argument_texts) argument_pointers.push_back(text.data());
    argument_pointers.push_back(nullptr);
    argc = count;
    argv = argument_pointers.data();
}

} // namespace platform
