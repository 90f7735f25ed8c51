#include "pelswap/run_command.h"

#include "common/runtime.h"
#include "platform/console/screen.h"
#include "platform/files/file.h"
#include "platform/process/exec.h"

#include <string>

namespace pelrin {

namespace {

// The DOS command tail holds "/C", a blank and the command in at most 127 characters.
constexpr std::size_t longest_command = 124;

} // namespace

void run_command(std::string_view command_text, const RunSettings& settings) {
    const std::chrono::seconds time_limit = settings.command_time_limit;
    if (command_text.size() > longest_command)
        fatal_error(Failure::illegal_function_call,
                    "the command '" + std::string(command_text) + "' is too long to run");
    const platform::Interpreter interpreter = platform::find_interpreter();
    if (interpreter.path.empty()) fatal_error(Failure::illegal_function_call, interpreter.reason);

    platform::screen_hand_over();
    const platform::CommandRun ran =
        platform::execute_interpreter(interpreter.path, command_text, time_limit);
    platform::screen_take_back();
    platform::directory_changed_elsewhere(); // the command created or removed names

    if (ran.timed_out)
        fatal_error(Failure::device_timeout,
                    interpreter.path + ": '" + std::string(command_text) +
                        "' ran past its time limit of " + std::to_string(time_limit.count()) +
                        " s (-T); it was killed with every process of its group");
    if (ran.error == platform::DosError::none) return;
    // An interpreter whose end was not seen was killed: nothing it does comes after this line.
    const std::string words =
        interpreter.path +
        (ran.started ? ": the end of '" + std::string(command_text) +
                           "' could not be waited for; it was stopped ("
                     : ": could not be started for '" + std::string(command_text) + "' (") +
        std::string(answer_words(ran.error, ran.system_words)) + ")";
    fatal_error(ran.error == platform::DosError::out_of_memory ? Failure::out_of_memory
                                                               : Failure::illegal_function_call,
                words);
}

} // namespace pelrin
