// The header block and the time texts of generated messages.
#include "message/generated.h"

#include <cstdio>

#include "run/filter_context.h"
#include "platform/clock.h"
#include "util/cp437.h"

namespace {

int DayOfYear(int year, int month, int day) {
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kBefore[(month - 1) % 12] + day - 1 + (leap && month > 2 ? 1 : 0);
}

// The zone hours of a time-zone text such as "S+2": a decimal number from
// the second character on, read up to the first character that does not
// belong to it (so "S+1:30" gives 1).
int ZoneHours(std::string_view zone) {
  if (zone.size() < 2) return 0;
  size_t i = 1;
  bool negative = false;
  if (zone[i] == '+' || zone[i] == '-') {
    negative = zone[i] == '-';
    ++i;
  }
  int hours = 0;
  for (; i < zone.size() && zone[i] >= '0' && zone[i] <= '9'; ++i) {
    hours = hours * 10 + (zone[i] - '0');
    if (hours > 10000) break;  // far beyond any zone; keeps the product in range
  }
  return negative ? -hours : hours;
}

std::string_view OriginDomain(const Settings& settings, const std::optional<std::string>& origin_system) {
  if (settings.domain && !settings.domain->empty()) return *settings.domain;
  if (origin_system && !origin_system->empty()) return *origin_system;
  return kDefaultDomain;
}

}  // namespace

void WriteGeneratedHeader(File& stream, FilterContext& context) {
  if (!stream.IsOpen()) return;
  std::string domain = OneLine(OriginDomain(context.settings, context.origin_system));
  int random = RandomNumber(context);
  std::string stamp = FormatTime(true, std::nullopt, false, context.host);
  std::string block;
  block += "ABS: Sortwerk@" + domain + "\r\n";
  block += "ROT: \r\n";
  block += "EDA: " + stamp + context.host.time_zone + "\r\n";
  block += "MID: " + stamp + std::to_string(random) + "@swk." + domain + "\r\n";
  block += "MAILER: Sortwerk V1.41\r\n";
  stream.Write(block);
}

std::string FormatTime(bool utc, std::optional<int64_t> time, bool short_form, const HostValues& host) {
  int64_t seconds = time ? *time : CurrentTime();
  LocalTime local = ToLocalTime(seconds);
  char text[64];
  if (utc) {
    // QP's zone text, not the system's offset, says how far the local
    // clock is from UTC. The hours are taken off the moment itself and the
    // result is read with the local rules again, so within the doubled hour
    // of autumn the two moments of one wall-clock time keep their own
    // stamps.
    local = ToLocalTime(seconds - 3600 * static_cast<int64_t>(ZoneHours(host.time_zone)));
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
  } else if (short_form) {
    std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
  } else {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d, %02d:%02d", local.day, local.month, local.year,
                  local.hour, local.minute);
  }
  return text;
}

std::tm CurrentTime(FilterContext& /*context*/) {
  std::tm fields = ToCalendarRecord(ToLocalTime(CurrentTime()));
  fields.tm_yday = 0;
  return fields;
}

std::tm ParseZcDate(std::string_view text) {
  // Fixed-width digit fields as the scan "%04d%02d%02d%02d%02d%02d" reads
  // them from a ZConnect stamp; missing fields stay 0.
  static constexpr int kWidths[6] = {4, 2, 2, 2, 2, 2};
  int values[6] = {0, 0, 0, 0, 0, 0};
  size_t pos = 0;
  for (int field = 0; field < 6; ++field) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative = text[pos] == '-';
      ++pos;
    }
    int taken = 0;
    int value = 0;
    while (taken < kWidths[field] && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++taken;
    }
    if (taken == 0) break;
    values[field] = negative ? -value : value;
  }
  // Normalised (a day 32 becomes the first of the next month) through the
  // local calendar conversion; the zone part of the text is not applied, so
  // the record keeps the stamp's own wall-clock time.
  LocalTime local;
  local.year = values[0];
  local.month = values[1];
  local.day = values[2];
  local.hour = values[3];
  local.minute = values[4];
  local.second = values[5];
  int64_t seconds = FromLocalTime(local);
  if (seconds != -1) local = ToLocalTime(seconds);
  std::tm fields = ToCalendarRecord(local);
  if (local.month >= 1 && local.month <= 12) fields.tm_yday = DayOfYear(local.year, local.month, local.day);
  return fields;
}

