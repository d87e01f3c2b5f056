/*
 * Takes paired wall and steady clock readings, and writes a wall time as local ISO 8601 to the
 * millisecond with its offset.
 */
#include "TimeStamp.h"

#include <cstdio>
#include <ctime>

TTimeStamp TTimeStamp::Now() {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}

std::string FormatLocalTime(std::chrono::system_clock::time_point Time) {
    using namespace std::chrono;
    // floor, not a cast: a cast truncates toward zero and would put a time before 1970 a
    // second late.
    const auto ms = floor<milliseconds>(Time.time_since_epoch());
    const auto s = floor<seconds>(ms);
    const std::time_t t = s.count();
    // For a time half a second before 1970, ms is -500, s is -1 and milli is 500: 23:59:59.500 of
    // the previous day.
    const long milli = static_cast<long>((ms - s).count());

    tzset();
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return "NA";
    long offset = tm.tm_gmtoff;
    // An offset such as +09:18:59 falls back to UTC, with offset 0 giving +00:00.
    if (offset % 60 != 0) {
        if (!gmtime_r(&t, &tm)) return "NA";
        offset = 0;
    }
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, milli, sign, minutes / 60, minutes % 60);
    return buf;
}
