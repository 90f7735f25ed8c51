// Get Time (DOS 2Ch): the local time of day.
#pragma once

namespace platform {

struct TimeOfDay {
    int hours = 0;      // 0-23
    int minutes = 0;    // 0-59
    int seconds = 0;    // 0-59
    int hundredths = 0; // 0-99: nanoseconds / 10^7
};

TimeOfDay time_of_day();

} // namespace platform
