// What exec.cpp needs of the name snapshot (name_snapshot.cpp): the sealed memory file it hands
// the interpreter, and the descriptor the interpreter finds it at.
#pragma once

#include "platform/name_snapshot.h"

namespace platform::posix {

// Above what a run keeps open, below any limit on descriptors a system starts processes with.
constexpr int name_snapshot_descriptor = 63;

// A memory file (close-on-exec) holding `snapshot`, sealed against any change of its bytes or
// size; -1 when none can be made.
int sealed_name_snapshot(const NameSnapshot& snapshot);

} // namespace platform::posix
