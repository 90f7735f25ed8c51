#include "pelswap/run_command.h"

#include "common/runtime.h"
#include "platform/exec.h"
#include "platform/file.h"
#include "platform/screen.h"

namespace pelrin {

namespace {

// The DOS command tail holds "/C", a blank and the command in at most 127 characters.
constexpr std::size_t longest_command = 124;

} // namespace

void run_command(std::string_view command_text) {
    if (command_text.size() > longest_command) {
        failure_detail("the command '" + std::string(command_text) + "' is too long to run");
        fatal_error(Failure::illegal_function_call);
    }
    const platform::Interpreter interpreter = platform::find_interpreter();
    if (interpreter.path.empty()) {
        failure_detail(interpreter.reason);
        fatal_error(Failure::illegal_function_call);
    }

    platform::screen_hand_over();
    const platform::CommandRun ran = platform::execute_interpreter(interpreter.path, command_text);
    platform::screen_take_back();
    platform::directory_changed_elsewhere(); // the command created or removed names

    if (ran.error == platform::DosError::none) return;
    // An interpreter whose end was not seen was killed: nothing it does comes after this line.
    failure_detail(interpreter.path +
                   (ran.started
                        ? ": the end of '" + std::string(command_text) +
                              "' could not be waited for; it was stopped ("
                        : ": could not be started for '" + std::string(command_text) + "' (") +
                   std::string(answer_words(ran.error)) + ")");
    if (ran.error == platform::DosError::out_of_memory) fatal_error(Failure::out_of_memory);
    fatal_error(Failure::illegal_function_call);
}

} // namespace pelrin
