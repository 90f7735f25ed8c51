#include "platform/process/clock.h"

#include <windows.h>

namespace platform {

TimeOfDay time_of_day() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

} // namespace platform
