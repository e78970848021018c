// Storage answers: the XML of a ListObjectsV2 listing, an <Error> answer and
// the answer that starts a multipart upload, with the dates and sizes that a
// listing carries.

#include "storage/instant.h"
#include "storage/s3_xml.h"
#include "util/text.h"
#include "fuzz_input.h"

using namespace vantorel;

namespace {

// What the tool does with one listed object: compare its date, show it.
void readEntry(const ObjectEntry& entry) {
  if (entry.error) {
    (void)entry.error.text();
    return;
  }
  fuzz::check(entry.size >= 0, "a listed object without error has a size of 0 or more");
  (void)quote(entry.key);
  (void)formatRFC3339(entry.lastModified);
}

// An instant read from `text` written out and read again is the same
// instant to the second, while the years stay four digits long.
void checkInstant(const std::string& text) {
  Instant at;
  if (!parseRFC3339(text, at))
    return;
  const std::string written = formatRFC3339(at);
  const int year = std::stoi(text.substr(0, 4));
  if (year < 1 || year > 9998)
    return;
  Instant again;
  fuzz::check(parseRFC3339(written, again), "formatRFC3339 writes what parseRFC3339 reads");
  const int64_t seconds = at.millis >= 0 ? at.millis / 1000 : (at.millis - 999) / 1000;
  fuzz::check(again.millis == seconds * 1000 && again.offsetMinutes == at.offsetMinutes,
              "an instant written and read again keeps its second and its zone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml = fuzz::text(data, size);

  ListingPage page;
  if (!parseListing(xml, page)) {
    for (const ObjectEntry& entry : page.entries)
      readEntry(entry);
    (void)quote(page.nextToken);
  }
  StorageError error;
  if (parseError(xml, error))
    (void)(quote(error.code) + quote(error.message) + quote(error.region));
  (void)parseUploadId(xml);

  // Short inputs are dates as well: the LastModified of a listing.
  if (size <= 64)
    checkInstant(xml);
  return 0;
}
