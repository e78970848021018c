/*
 * Finds a panel's backup destination, picks the newest file in its bucket and copies that file to
 * a second storage. pickDest yields the destination record, destClient turns it into a client,
 * newest lists with that client, and mirror streams the chosen entry from it to a target client
 * built from options and environment. Results come back paired with an Err, and the value may be
 * used only when that Err is empty. newest is the one step that waits, repeating its listing with
 * pauses between.
 */
#include "backup/storage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "backup/object_stream.h"
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/text.h"

namespace {

// Bounds the wait in newest: 24 listings have 23 pauses between them, which at the default of 5
// seconds makes 115 seconds plus the time of the listings.
constexpr int kPasses = 24;

// The pause between listings while waiting: VANTOREL_BACKUP_POLL seconds
// when that is a whole number (0 allowed), else 5.
int64_t pollSeconds() {
  const char* setting = std::getenv("VANTOREL_BACKUP_POLL");
  int64_t seconds;
  if (setting && parseInt64(setting, seconds) && seconds >= 0)
    return seconds;
  return 5;
}

// An unset variable and an empty one both give "", so callers treat them alike.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The option's last value when not empty, else the environment variable.
std::string setting(const F& f, const std::string& option, const char* variable) {
  std::string value = f.s(option);
  return value.empty() && variable ? env(variable) : value;
}

// Slashes inside the text stay: "/a//b/" gives "a//b". Text of slashes alone has no first other
// character and is answered before the length is computed.
std::string trimSlashes(const std::string& text) {
  size_t start = text.find_first_not_of('/');
  if (start == std::string::npos)
    return "";
  return text.substr(start, text.find_last_not_of('/') - start + 1);
}

// Shows on a terminal's standard error that a listing pass is waited for.
class WaitNotice {
 public:
  // Decided once, so that output sent to a file or a pipe gets no control sequences.
  WaitNotice() : shown_(isatty(STDERR_FILENO) == 1) {}
  ~WaitNotice() {
    // Clears the notice on whichever return newest takes, so the next message starts on an empty
    // line. If no pass was shown there is nothing to clear.
    if (shown_ && used_)
      std::fputs("\r\033[K", stderr);
  }
  void pass(const std::string& prefix, int number) {
    if (!shown_)
      return;
    used_ = true;
    // No newline is written: each pass returns to the start of the line and overwrites the one
    // before.
    std::fprintf(stderr, "\r\033[K  waiting for a new backup file under %s (%d/%d)", quote(prefix).c_str(), number,
                 kPasses);
    std::fflush(stderr);
  }

 private:
  bool shown_;
  bool used_ = false;
};

}  // namespace

std::pair<json, Err> pickDest(const Panel& panel, const std::string& want) {
  json answer;
  if (Err err = get(panel, "destination.all", json::object(), &answer))
    return {json(), err};
  std::vector<json> destinations = list(answer);
  if (destinations.empty())
    return {json(), Err("no backup destination configured in panel")};
  if (want.empty())
    return {destinations.front(), Err()};
  for (const auto& dest : destinations)
    if (str(member(dest, "destinationId")) == want || str(member(dest, "name")) == want)
      return {dest, Err()};
  return {json(), Err("destination " + quote(want) + " not found")};
}

std::pair<std::unique_ptr<S3Client>, Err> s3client(const std::string& endpoint, const std::string& accessKey,
                                                   const std::string& secretKey, const std::string& region) {
  // Read from the untouched endpoint, because the scheme that decides it is cut off below. An
  // endpoint without a scheme, such as `host:9000`, gets TLS.
  const bool secure = endpoint.rfind("http://", 0) != 0;
  std::string host = endpoint;
  if (host.rfind("https://", 0) == 0)
    host = host.substr(8);
  if (host.rfind("http://", 0) == 0)
    host = host.substr(7);
  return S3Client::make({host, secure, accessKey, secretKey, region});
}

std::pair<std::unique_ptr<S3Client>, Err> destClient(const json& dest) {
  return s3client(str(member(dest, "endpoint")), str(member(dest, "accessKey")), str(member(dest, "secretAccessKey")),
                  str(member(dest, "region")));
}

std::pair<ObjectEntry, Err> newest(S3Client& client, const std::string& bucket, const std::string& prefix,
                                   const Instant& since, Wait wait) {
  const int64_t pause = pollSeconds();
  WaitNotice notice;
  bool found = false;
  ObjectEntry candidate;
  Err listingError;
  for (int pass = 1; pass <= kPasses; ++pass) {
    // Each pass judges its own listing alone, so an error in an earlier pass does not spoil a
    // later one. The candidate keeps its old value and means something only while `found` is true.
    found = false;
    listingError = Err();
    Err listed = client.list(bucket, prefix, [&](ObjectEntry& entry) {
      // A faulty entry does not rule out the others; its error is reported only when the pass
      // finds no file at all.
      if (entry.error) {
        listingError = entry.error;
        return;
      }
      if (!found || entry.lastModified.millis > candidate.lastModified.millis) {
        candidate = std::move(entry);
        found = true;
      }
    });
    // Part of a listing cannot tell which file is the newest.
    if (listed) {
      found = false;
      listingError = listed;
    }
    // Without waiting, one pass is enough whatever it found. With waiting, the file must be
    // strictly later than `since`: at 1000 a file of 1000 keeps the loop going and one of 1001
    // ends it.
    if (wait == Wait::No || (found && candidate.lastModified.millis > since.millis))
      break;
    // No pause follows the last pass, since no listing would come after it.
    if (pass < kPasses) {
      notice.pass(prefix, pass);
      sleep(static_cast<unsigned>(pause));
    }
  }
  if (!found) {
    std::string text = "no backup file found under " + quote(prefix);
    return {candidate, Err(listingError ? text + ": " + listingError.text() : text)};
  }
  // True only after all the passes ended with an old file; the time in the message shows which
  // file was the latest.
  if (wait == Wait::Yes && candidate.lastModified.millis <= since.millis)
    return {candidate, Err("backup file did not appear in time (latest is " + formatRFC3339(candidate.lastModified) + ")")};
  return {candidate, Err()};
}

bool mirrorWanted(const F& f) {
  return f.has("to-endpoint") || !env("VANTOREL_TO_ENDPOINT").empty();
}

std::string lastElement(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

Err mirror(S3Client& source, const std::string& bucket, const std::string& panelName, const F& f,
           const ObjectEntry& entry) {
  const std::string targetBucket = setting(f, "to-bucket", "VANTOREL_TO_BUCKET");
  // The target client is made before the source object is opened, so an unusable target ends the
  // copy before any reading.
  auto [target, err] = s3client(setting(f, "to-endpoint", "VANTOREL_TO_ENDPOINT"),
                                setting(f, "to-access", "VANTOREL_TO_ACCESS"),
                                setting(f, "to-secret", "VANTOREL_TO_SECRET"), f.s("to-region"));
  if (err)
    return err;
  auto [stream, failed] = openObject(source, bucket, entry.key);
  if (failed)
    return failed;
  std::string fileName = entry.key;
  // Without this a key such as "a/b/" would have an empty last element, and the target key would
  // end with the panel's name.
  while (!fileName.empty() && fileName.back() == '/')
    fileName.pop_back();
  // With no --to-prefix, panel "prod" and key "x/db.gz" the joined text is "/prod/db.gz", and
  // trimming makes it "prod/db.gz".
  const std::string targetKey = trimSlashes(f.s("to-prefix") + "/" + panelName + "/" + lastElement(fileName));
  // The length passed on is the one from the listing; the stream itself is not measured.
  if (Err refused = upload(*target, targetBucket, targetKey, *stream, entry.size))
    return refused;
  done("copied to " + targetBucket + "/" + targetKey);
  return Err();
}
