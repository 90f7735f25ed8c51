// One listing of the held directory for a whole run: with each command, the run hands its own
// command interpreter the spellings of the command's file names as the run's view holds them,
// so that the interpreter need not list a large directory again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NameSnapshot {
    std::string command;                // the command text it was taken for
    std::vector<std::string> names;     // the command's file names, as the command spells them
    std::vector<std::string> spellings; // the entries that differ from one of them in case only
    bool taken = false;                 // false: there is none to hand (no held directory)
};

// The spellings of the bare `names` in this process's view of the held directory, each looked
// at again where another process may have changed the directory since it was listed: no second
// listing. Taken only in a process that holds its directory.
NameSnapshot take_name_snapshot(std::string_view command_text,
                                const std::vector<std::string>& names);

// In the interpreter, once it holds its directory: the snapshot its starter handed it, when it
// is one (sealed and whole, taken for this very command text). The file layer then looks the
// snapshot's names up in it instead of listing the directory, and still looks at each spelling
// before it counts; any other name is looked up in a listing. False, with nothing changed, when
// there is no such snapshot (the interpreter run by hand, or by another program).
bool adopt_name_snapshot(std::string_view command_text);

} // namespace platform
