// When a trial event happened, and how the data file writes such a time.
#pragma once

#include <chrono>
#include <string>

// The wall-clock time goes into the record; the steady-clock time gives the trial's duration,
// which the wall clock cannot when it is stepped (time synchronisation, a manual change) mid-trial.
struct TTimeStamp {
    std::chrono::system_clock::time_point Wall;
    std::chrono::steady_clock::time_point Steady;

    static TTimeStamp Now();
};

// ISO 8601 to the millisecond in the local time zone, with its offset: 2026-12-15T04:05:06.123+09:00.
// A zone whose offset is not whole minutes (old local mean times) gives the UTC time with +00:00,
// since the offset cannot be written exactly. The time zone is read afresh (TZ, /etc/localtime).
std::string FormatLocalTime(std::chrono::system_clock::time_point Time);
