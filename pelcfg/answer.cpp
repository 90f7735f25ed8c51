#include "pelcfg/answer.h"

namespace pelrin {

namespace {

bool only_blanks(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

std::string_view without_leading_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == text.npos ? std::string_view{} : text.substr(first);
}

std::string_view without_trailing_blanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == text.npos ? std::string_view{} : text.substr(0, last + 1);
}

// Everything up to the closing quote, commas and blanks included; an unclosed quote runs to
// the end of the line.
std::optional<std::string> quoted_text(std::string_view after_quote) {
    const std::size_t closing = after_quote.find('"');
    if (closing == after_quote.npos) return std::string(after_quote);
    if (!only_blanks(after_quote.substr(closing + 1))) return std::nullopt;
    return std::string(after_quote.substr(0, closing));
}

// A comma means a second item where only one is asked for.
std::optional<std::string> unquoted_text(std::string_view text) {
    if (text.find(',') != text.npos) return std::nullopt;
    return std::string(without_trailing_blanks(text));
}

} // namespace

std::optional<std::string> read_text_answer(std::string_view answer) {
    const std::string_view text = without_leading_blanks(answer);
    if (!text.empty() && text.front() == '"') return quoted_text(text.substr(1));
    return unquoted_text(text);
}

NumberAnswer read_number_answer(std::string_view answer) {
    NumberAnswer result;
    if (only_blanks(answer)) {
        result.readable = true;
        return result;
    }
    const ParsedNumber number = parse_number(answer, 0, NumberTarget::single);
    result.stop = number.stop;
    result.value = number.single;
    result.readable = number.stop == NumberStop::none && only_blanks(answer.substr(number.end));
    return result;
}

} // namespace pelrin
