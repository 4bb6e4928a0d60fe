// Header block, time texts and report files of generated messages.
#include "report/framing.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/filter_context.h"
#include "app/messages.h"

namespace {

constexpr size_t kCopyPiece = 8192;

// The clock. Everything below takes the time from here, so that the whole
// module reads one source.
int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::tm LocalFields(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

int64_t LocalSeconds(std::tm fields) { return static_cast<int64_t>(std::mktime(&fields)); }

// One number from the run's generator, 0 to 32767.
int DrawRandom(FilterContext& /*context*/) { return std::rand() & 0x7fff; }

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

std::string_view OriginDomain(const FilterContext& context) {
  if (context.settings.domain && !context.settings.domain->empty()) return *context.settings.domain;
  if (!context.origin_system_name.empty()) return context.origin_system_name;
  return kDefaultDomain;
}

}  // namespace

void WriteGeneratedHeader(File& stream, FilterContext& context) {
  if (!stream.IsOpen()) return;
  std::string domain(OriginDomain(context));
  int random = DrawRandom(context);
  std::string stamp = FormatTime(true, std::nullopt, false, context);
  std::string block;
  block += "ABS: Sortwerk@" + domain + "\r\n";
  block += "ROT: \r\n";
  block += "EDA: " + stamp + context.host.time_zone + "\r\n";
  block += "MID: " + stamp + std::to_string(random) + "@swk." + domain + "\r\n";
  block += "MAILER: Sortwerk V1.41\r\n";
  stream.Write(block);
}

std::string FormatTime(bool utc, std::optional<int64_t> time, bool short_form,
                       FilterContext& context) {
  std::tm fields = LocalFields(time ? *time : NowSeconds());
  char text[64];
  if (utc) {
    // The local-time conversion both ways, so the daylight-saving rules of
    // the local zone apply on both sides, as QP expects of the stamp.
    int64_t seconds = LocalSeconds(fields) - 3600 * static_cast<int64_t>(ZoneHours(context.host.time_zone));
    fields = LocalFields(seconds);
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  } else if (short_form) {
    std::snprintf(text, sizeof text, "%02d:%02d", fields.tm_hour, fields.tm_min);
  } else {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d, %02d:%02d", fields.tm_mday, fields.tm_mon + 1,
                  fields.tm_year + 1900, fields.tm_hour, fields.tm_min);
  }
  return text;
}

std::tm CurrentTime() {
  std::tm fields = LocalFields(NowSeconds());
  fields.tm_yday = 0;
  fields.tm_isdst = -1;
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
  std::tm fields{};
  fields.tm_year = values[0] - 1900;
  fields.tm_mon = values[1] - 1;
  fields.tm_mday = values[2];
  fields.tm_hour = values[3];
  fields.tm_min = values[4];
  fields.tm_sec = values[5];
  fields.tm_isdst = -1;
  // Normalises out-of-range fields (a day 32, an hour 24) in place; the zone
  // part of the text is not applied, so the record keeps the stamp's own
  // wall-clock time.
  std::mktime(&fields);
  return fields;
}

void CopyStreamBytes(File& source, File& destination, int64_t count, bool rewind,
                     FilterContext& context) {
  if (rewind) source.Seek(0);
  std::array<char, kCopyPiece> piece;
  while (count > 0) {
    size_t want = count < static_cast<int64_t>(kCopyPiece) ? static_cast<size_t>(count) : kCopyPiece;
    size_t got = source.Read(piece.data(), want);
    if (got == 0) break;
    destination.Write(piece.data(), got);
    if (context.abort_requested) ReportMessage(context, 100);
    count -= static_cast<int64_t>(got);
  }
}
