#pragma once

#include <string>
#include <vector>

#include "storage/instant.h"
#include "util/err.h"

namespace vantorel {

// Readers of the XML answers of S3-compatible storage. Elements are matched
// by their local name, whatever namespace or prefix they carry.

// One stored object as a listing reports it, or the failure of the listing.
struct ObjectEntry {
  std::string key;
  Instant lastModified;
  int64_t size = 0;
  // The storage's digest of the object as listed, quotes and all ("" when
  // not listed): equal ETags of one key say the bytes did not change.
  std::string etag;
  Err error;
};

// One page of a ListObjectsV2 answer.
struct ListingPage {
  std::vector<ObjectEntry> entries;  // an entry with a bad date or size carries an error
  bool truncated = false;
  std::string nextToken;
};

// Read a ListObjectsV2 answer. Fails when `xml` is not XML or not a listing.
Err parseListing(const std::string& xml, ListingPage& page);

// The parts of an S3 error answer that are safe to show.
struct StorageError {
  std::string code;     // "NoSuchBucket"
  std::string message;  // "The specified bucket does not exist"
  std::string region;   // the region the storage wants, when it says
};

// Read an <Error> answer; false when `xml` is not one.
bool parseError(const std::string& xml, StorageError& out);

// The UploadId of an InitiateMultipartUpload answer, "" when absent.
std::string parseUploadId(const std::string& xml);

// The body of a CompleteMultipartUpload request: parts 1, 2, ... with the
// ETags `etags` in order, escaped as XML text.
std::string completionBody(const std::vector<std::string>& etags);

}  // namespace vantorel
