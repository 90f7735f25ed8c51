/*
 * Turns the description of how one program ends into two things: a sorted list of its exit
 * statuses and the help sentence that explains them. Both start from the same ProgramStatuses and
 * follow its interruption mode, so a change there has to make sense in both. The system is a
 * parameter, not a build setting, so the answers for Windows and for other systems can both be had
 * from one build.
 */
#include "common/exit_status.h"

#include <algorithm>

namespace pelrin {

namespace {

// An interruption through the runtime's end, in the words of each system.
constexpr std::string_view signal_words =
    "130 when interrupted by SIGINT or Ctrl+C, 143 by SIGTERM, 129 by SIGHUP";
constexpr std::string_view windows_signal_words =
    "130 when interrupted by Ctrl+C or Ctrl+Break, 129 when its console window is closed or "
    "Windows shuts down (a user who logs off does not stop it)";

std::string code(Failure failure) { return std::to_string(static_cast<int>(failure)); }

// "the failure code after a fatal error report (53 File not found, ...)"
std::string failure_words(const ProgramStatuses& statuses) {
    std::string words = "the failure code after a fatal error report";
    if (statuses.named.empty()) return words;
    words += " (";
    // Each entry leaves a comma and a space behind it, so the closing dots follow directly and
    // mark the list as examples.
    for (const Failure failure : statuses.named)
        words += code(failure) + " " +
                 std::string(failure_text(static_cast<std::uint16_t>(failure))) + ", ";
    return words + "...)";
}

std::string interruption_words(const ProgramStatuses& statuses, bool windows) {
    if (statuses.interruptions == Interruptions::by_signal)
        return std::string(windows ? windows_signal_words : signal_words);
    return std::to_string(exit_status::interrupted) + " " +
           std::string(windows ? statuses.windows_interrupted : statuses.interrupted);
}

} // namespace

std::vector<int> statuses_of(const ProgramStatuses& statuses, bool windows) {
    std::vector<int> all{exit_status::success, exit_status::wrong_command_line,
                         exit_status::interrupted};
    if (statuses.other_status >= 0) all.push_back(statuses.other_status);
    for (const Failure failure : statuses.failures) all.push_back(static_cast<int>(failure));
    if (statuses.interruptions == Interruptions::by_signal) {
        all.push_back(exit_status::hangup);
        // Windows has no SIGTERM: a console's close and a shutdown are its hang-ups.
        if (!windows) all.push_back(exit_status::terminated);
    }
    // Sorting does not remove repeats. With other_status 1, no failures and by_signal the list is
    // 0, 1, 2, 129, 130, 143, and on Windows the same without 143.
    std::sort(all.begin(), all.end());
    return all;
}

std::string exit_status_sentence(const ProgramStatuses& statuses, bool windows) {
    std::string sentence = "Exit status: 0 " + std::string(statuses.success);
    // The words decide here, not the number: a status without words is still listed by
    // statuses_of.
    if (!statuses.other_meaning.empty())
        sentence += ", " + std::to_string(statuses.other_status) + " " +
                    std::string(statuses.other_meaning);
    // Names without any entry in failures add nothing to the sentence.
    if (!statuses.failures.empty()) sentence += ", " + failure_words(statuses);
    sentence += ", " + interruption_words(statuses, windows) + "; 2 for ";
    if (!statuses.wrong.empty()) return sentence + std::string(statuses.wrong) + ".";
    return sentence + (windows ? "a wrong argument." : "a wrong option.");
}

} // namespace pelrin
