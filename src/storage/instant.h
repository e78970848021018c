#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// A point in time as object storage reports it: milliseconds since the Unix
// epoch and the zone offset it was written in.
struct Instant {
  int64_t millis = 0;
  int offsetMinutes = 0;
};

// Read an RFC 3339 time ("2026-01-02T03:04:05.678Z", "...+02:00") into
// `out`. False when `text` is not one.
bool parseRFC3339(const std::string& text, Instant& out);

// `at` in RFC 3339 form with whole seconds, in its own zone: "Z" for UTC,
// else a signed "hh:mm" offset.
std::string formatRFC3339(const Instant& at);

// The current time (UTC).
Instant now();

}  // namespace vantorel
