// The arguments on POSIX: the bytes the program was started with, as they are.
#include "platform/process/arguments.h"

namespace platform {

void program_arguments(int&, char**&) {}

} // namespace platform
