/*
 * Converts between RFC 3339 text and milliseconds since the epoch with integer arithmetic,
 * independent of the machine's time zone. `parseRFC3339` moves one position through the text with
 * `digits` and `expect`, then counts days with `daysFromCivil`; `formatRFC3339` goes the other way
 * through `civilFromDays`. `millis` is UTC, and the offset is kept beside it so that the local
 * time can be written again.
 */
#include "storage/instant.h"

#include <chrono>
#include <cstdio>

namespace vantorel {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 so falls in year 1969:
  // era 4, year 369 of the era, day 306 of the year, in all 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Integer division rounds toward zero, so a negative year is shifted first to round down.
  // January of year 0 becomes -1 and needs this.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * months + 2) / 5 gives the days before a month counted from March: 0, 31, 61, 92 and so
  // on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of `daysFromCivil`. Day 0 is day 135080 of era 4, which gives year 369, day 306 and
// month 10 after March: January 1, and the last line adds the year back to reach 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out first, so that dividing by 365 gives the right year even on a leap
  // year's last day.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Reads exactly `count` digits at `pos`.
bool digits(const std::string& text, size_t& pos, size_t count, int& out) {
  // Checked before any character is read; on failure `pos` stays where it was.
  if (pos + count > text.size())
    return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9')
      return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(const std::string& text, size_t& pos, char c) {
  if (pos >= text.size() || (text[pos] != c && !(c == 'T' && text[pos] == 't')))
    return false;
  ++pos;
  return true;
}

}  // namespace

bool parseRFC3339(const std::string& text, Instant& out) {
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, second))
    return false;
  // Second 60, a leap second, is let in and counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  int64_t millis = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = 100;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits weigh 100, 10, 1 and then 0: ".5" is 500 and ".6789" is 678, cut and not rounded.
      millis += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start)
      return false;
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int hours, minutes;
    if (!digits(text, pos, 2, hours) || !expect(text, pos, ':') || !digits(text, pos, 2, minutes) || hours > 23 ||
        minutes > 59)
      return false;
    offset = sign * (hours * 60 + minutes);
  } else {
    return false;
  }
  if (pos != text.size())
    return false;
  // The offset is subtracted to reach UTC: 03:04:05+02:00 is stored as 01:04:05 with offset 120.
  int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                    hour * 3600 + minute * 60 + second - offset * 60;
  out.millis = seconds * 1000 + millis;
  out.offsetMinutes = offset;
  return true;
}

std::string formatRFC3339(const Instant& at) {
  int64_t millis = at.millis + static_cast<int64_t>(at.offsetMinutes) * 60000;
  // Rounds down before 1970 too: -1 ms falls in second -1, which is 23:59:59 of day -1.
  int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  char out[96];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                static_cast<long long>(inDay % 60));
  std::string text = out;
  if (at.offsetMinutes == 0)
    return text + "Z";
  // The sign is split off first, since `/` and `%` would each carry it: -90 is written as -01:30.
  int offset = at.offsetMinutes < 0 ? -at.offsetMinutes : at.offsetMinutes;
  std::snprintf(out, sizeof out, "%c%02d:%02d", at.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text + out;
}

Instant now() {
  using namespace std::chrono;
  return {duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(), 0};
}

}  // namespace vantorel
