// pelcmd under strace for one command of a run, for call_errors_test. Installed as "pelcmd"
// beside a copy of pelswap, it is the interpreter pelswap finds beside itself. The file
// "traced-command" beside it holds, one to a line, the command text to trace and then strace's
// arguments; that command runs as strace ARGUMENTS... PELCMD /C COMMAND, every other one as pelcmd
// itself.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string own_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/'));
}

int start(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::perror(argv[0]);
    return 127;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pelcmd = {PELCMD_PATH};
    for (int i = 1; i < argc; ++i) pelcmd.emplace_back(argv[i]);

    std::ifstream settings(own_folder() + "/traced-command");
    std::string traced;
    if (!std::getline(settings, traced) || argc != 3 || traced != argv[2]) return start(pelcmd);
    // LeakSanitizer cannot work in a traced process (the sanitized suite's pelcmd).
    if (const char* options = std::getenv("ASAN_OPTIONS"); options != nullptr)
        setenv("ASAN_OPTIONS", (std::string(options) + ":detect_leaks=0").c_str(), 1);
    std::vector<std::string> words;
    for (std::string word; std::getline(settings, word);) words.push_back(word);
    words.insert(words.end(), pelcmd.begin(), pelcmd.end());
    return start(words);
}
