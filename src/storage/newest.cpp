/*
 * Finds the most recently modified object under one or more prefixes, and can list again until one
 * newer than `since` turns up. Each pass goes through the prefixes afresh and keeps one
 * `candidate` across them. The checks after the loop turn the last pass into an entry or an error.
 */
#include "storage/newest.h"

#include <unistd.h>

#include "util/env.h"
#include "util/terminal_note.h"
#include "util/text.h"

namespace vantorel {

namespace {

// How many listings a wait reads at most.
constexpr int kPasses = 24;

// The pause between listings while waiting: VANTOREL_BACKUP_POLL seconds
// when that is a whole number (0 allowed), else 5.
int64_t pollSeconds() {
  return envNumber("VANTOREL_BACKUP_POLL", 5, 0);
}

}  // namespace

Result<ObjectEntry> newest(S3Client& client, const std::string& bucket, const std::string& prefix,
                           const Instant& since, Wait wait) {
  return newest(client, bucket, std::vector<std::string>{prefix}, since, wait);
}

Result<ObjectEntry> newest(S3Client& client, const std::string& bucket, const std::vector<std::string>& prefixes,
                           const Instant& since, Wait wait) {
  std::string named;
  for (const std::string& prefix : prefixes)
    named += (named.empty() ? "" : " or ") + quote(prefix);
  const int64_t pause = pollSeconds();
  TerminalNote note(STDERR_FILENO);
  bool found = false;
  ObjectEntry candidate;
  Err listingError;
  for (int pass = 1; pass <= kPasses; ++pass) {
    // Both start over in each pass, so an error in one does not spoil the next.
    found = false;
    listingError = Err();
    for (const std::string& prefix : prefixes) {
      Err listed = client.list(bucket, prefix, [&](ObjectEntry& entry) {
        // An entry that carries an error is passed over; its text is used only when no other entry
        // is found.
        if (entry.error) {
          listingError = entry.error;
          return;
        }
        // Of entries with equal times the first one listed stays.
        if (!found || entry.lastModified.millis > candidate.lastModified.millis) {
          candidate = std::move(entry);
          found = true;
        }
      });
      // Part of a listing cannot tell which file is the newest.
      if (listed) {
        found = false;
        listingError = listed;
        break;
      }
    }
    // A file dated exactly `since` is not new. Without waiting, the first pass is final and
    // `since` plays no part.
    if (wait == Wait::No || (found && candidate.lastModified.millis > since.millis))
      break;
    // No pause follows the last pass: at the default 5 seconds, 24 passes sleep 23 times, 115
    // seconds in all.
    if (pass < kPasses) {
      note.show("  waiting for a new backup file under " + named + " (" + std::to_string(pass) + "/" +
                std::to_string(kPasses) + ")");
      sleep(static_cast<unsigned>(pause));
    }
  }
  if (!found) {
    std::string text = "no backup file found under " + named;
    return {candidate, Err(listingError ? text + ": " + listingError.text() : text)};
  }
  // The older file comes back beside the error, so a caller must check the error before using the
  // entry.
  if (wait == Wait::Yes && candidate.lastModified.millis <= since.millis)
    return {candidate, Err("backup file did not appear in time (latest is " + formatRFC3339(candidate.lastModified) + ")")};
  return {candidate, Err()};
}

}  // namespace vantorel
