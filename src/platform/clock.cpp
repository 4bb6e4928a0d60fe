// The clock over time(), localtime_r() and mktime().
#include "platform/clock.h"

#include <time.h>

#include "platform/keyboard.h"

int64_t CurrentTime() { return static_cast<int64_t>(::time(nullptr)); }

LocalTime ToLocalTime(int64_t time) {
  time_t value = static_cast<time_t>(time);
  tm broken{};
  LocalTime local;
  if (::localtime_r(&value, &broken) == nullptr) return local;
  local.year = broken.tm_year + 1900;
  local.month = broken.tm_mon + 1;
  local.day = broken.tm_mday;
  local.hour = broken.tm_hour;
  local.minute = broken.tm_min;
  local.second = broken.tm_sec;
  local.weekday = broken.tm_wday;
  return local;
}

std::tm ToCalendarRecord(const LocalTime& local) {
  std::tm broken{};
  broken.tm_year = local.year - 1900;
  broken.tm_mon = local.month - 1;
  broken.tm_mday = local.day;
  broken.tm_hour = local.hour;
  broken.tm_min = local.minute;
  broken.tm_sec = local.second;
  broken.tm_wday = local.weekday;
  broken.tm_isdst = -1;
  return broken;
}

int64_t FromLocalTime(const LocalTime& local) {
  // mktime() reads neither the weekday nor the day of year.
  std::tm broken = ToCalendarRecord(local);
  time_t value = ::mktime(&broken);
  return value == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(value);
}

bool WaitForSecondChangeOrKey(const volatile std::sig_atomic_t* stop) {
  const time_t start = ::time(nullptr);
  // time() follows a coarse clock that may lag the fine one by a tick, so
  // the wait is repeated briefly until its seconds value has moved on too.
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int remaining_ms = static_cast<int>((1000000000L - now.tv_nsec) / 1000000L) + 1;
    if (::time(nullptr) != start) return false;
    if (now.tv_sec != start) remaining_ms = 2;
    if (WaitForKey(remaining_ms)) return true;
    if (::time(nullptr) != start || (stop != nullptr && *stop)) return false;
  }
}
