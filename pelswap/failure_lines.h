// The words that more than one of pelswap's failure lines says, each said here once, so that
// what the sysop reads of one kind of failure is the same wherever the run meets it.
#pragma once

#include <string>
#include <string_view>

namespace pelrin::failure_lines {

// What a flush that failed left: "could not be flushed to disk (disk full)".
inline std::string not_flushed(std::string_view why) {
    return "could not be flushed to disk (" + std::string(why) + ")";
}
// The directory's names: "the directory could not be flushed to disk (disk full)".
inline std::string directory_not_flushed(std::string_view why) {
    return "the directory " + not_flushed(why);
}
// A live file the run stopped before: "lordtxt.dat was not deleted".
inline std::string not_deleted(std::string_view live) {
    return std::string(live) + " was not deleted";
}
// Added to a failure before the deletes, and to one of what an install found in its way.
inline constexpr std::string_view nothing_deleted = "; nothing was deleted";
inline constexpr std::string_view not_replaced = "; it is not replaced";

} // namespace pelrin::failure_lines
