// The system clock: the time, its local breakdown, and the wait for the
// next change of the seconds value.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

struct LocalTime {
  int year = 0;    // e.g. 1997
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
};

// Seconds since 1970-01-01 UTC.
int64_t CurrentTime();
// The local time of a time value (the TZ variable applies).
LocalTime ToLocalTime(int64_t time);
// The calendar record of a local time: its fields and weekday, day of year
// 0, daylight saving unknown (-1).
std::tm ToCalendarRecord(const LocalTime& local);
// The time value of a local time; -1 when it cannot be represented.
int64_t FromLocalTime(const LocalTime& local);
// Sleeps until the clock's seconds value changes, a key is waiting or a
// signal handler has set *stop; true when a key is waiting.
bool WaitForSecondChangeOrKey(const volatile std::sig_atomic_t* stop = nullptr);
