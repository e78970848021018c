/*
 * Copies an object from one place in the storage to another without holding it whole. A GET fills
 * a ring buffer through `receive`, and one or more PUTs empty it through `take`. Both transfers
 * sit in the stream's own `TransferGroup`, so a single loop in `StreamedPut::send` moves them, and
 * each side pauses when the ring is full or empty until the other makes progress. The bytes pass
 * once and in order: parts go out one after another, and a PUT is repeated only while none of its
 * body has been taken.
 */
#include "storage/object_stream.h"

#include <algorithm>
#include <cstring>

#include "storage/sigv4.h"
#include "http/transfer.h"
#include "util/dry_run.h"
#include "util/text.h"

namespace vantorel {

namespace {

constexpr size_t kRingSize = 8u << 20;
constexpr int64_t kPartSize = 64LL << 20;
constexpr int64_t kMaxParts = 10000;

// Parts of at least `kPartSize`, larger when the object needs more than the
// storage's limit of parts, in whole MiB.
int64_t partSizeFor(int64_t size) {
  // Both divisions round up. For 1 TiB the first gives 109951163 bytes, which the next line raises
  // to 105 MiB, so 9987 parts are enough. Up to 625 GiB the result is the 64 MiB minimum.
  int64_t part = (size + kMaxParts - 1) / kMaxParts;
  part = (part + (1 << 20) - 1) / (1 << 20) * (1 << 20);
  return std::max(part, kPartSize);
}

}  // namespace

ObjectStream::ObjectStream() : ring_(kRingSize) {}

ObjectStream::~ObjectStream() = default;

size_t ObjectStream::receive(const char* data, size_t n) {
  // A chunk is stored whole or not at all: on a pause nothing has been copied, so the same bytes
  // have to be delivered again after the resume.
  if (ring_.size() - count_ < n) {
    paused_ = true;
    return kPauseTransfer;
  }
  size_t tail = (head_ + count_) % ring_.size();
  // The free space may wrap. With 1 MiB buffered from offset 6 MiB, a chunk of 2 MiB puts 1 MiB at
  // the end of the ring and 1 MiB at its start.
  size_t first = std::min(n, ring_.size() - tail);
  std::memcpy(ring_.data() + tail, data, first);
  std::memcpy(ring_.data(), data + first, n - first);
  count_ += n;
  return n;
}

size_t ObjectStream::take(char* out, size_t max) {
  size_t n = std::min(max, count_);
  size_t first = std::min(n, ring_.size() - head_);
  std::memcpy(out, ring_.data() + head_, first);
  std::memcpy(out + first, ring_.data(), n - first);
  head_ = (head_ + n) % ring_.size();
  count_ -= n;
  return n;
}

void ObjectStream::step() {
  // Waits for half the ring (4 MiB) to be free, so the download does not stop and start again for
  // every few bytes taken.
  if (paused_ && !done() && ring_.size() - count_ >= ring_.size() / 2) {
    // Cleared before the resume, so that a `receive` running inside it can set the flag again
    // without that being lost.
    paused_ = false;
    get_->resume();
  }
  group_.step();
}

Err ObjectStream::failure() const {
  Err err = get_->result().err;
  // A transfer can end without an error of its own and still leave the upload short of bytes; that
  // case gets this message.
  return err ? err : Err(what_ + ": the object ended early");
}

Result<std::unique_ptr<ObjectStream>> openObject(S3Client& client, const std::string& bucket,
                                                         const std::string& key) {
  const S3Call call{"GET", bucket, key, {}, kEmptyPayloadHash, ""};
  const std::string what = "read " + objectName(bucket, key);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<ObjectStream> stream(new ObjectStream());
    // The sink keeps this raw pointer. It stays valid when the `unique_ptr` is moved to the
    // caller, because the stream itself does not move.
    ObjectStream* self = stream.get();
    stream->what_ = what;
    Request request = client.request(call, what);
    request.sink = [self](const char* data, size_t size) { return self->receive(data, size); };
    stream->get_ = std::make_unique<StreamedTransfer>(std::move(request), kStorageConnectSeconds);
    if (Err bad = stream->get_->ready())
      return {nullptr, bad};
    stream->group_.add(*stream->get_);

    // Run until the answer's headers are in; read an error answer whole.
    const Reply& answer = stream->get_->reply();
    while (!stream->done() && !(answer.headersDone && answer.status < 300)) {
      stream->step();
      if (!stream->done())
        stream->group_.wait();
    }
    if (stream->done() && stream->get_->result().err)
      return {nullptr, stream->get_->result().err};
    // On success the body is usually still on its way, so the reply is read from the live
    // transfer; its first bytes may already be in the ring.
    const S3Reply reply = storageReply(stream->done() ? stream->get_->result().value : answer);
    if (reply.status >= 300) {
      // Only the first attempt may switch region. The next one builds a new stream, so its ring
      // starts empty.
      if (attempt == 0 && client.adoptRegion(reply))
        continue;
      return {nullptr, storageError(what, reply)};
    }
    stream->length_ = reply.length;
    return {std::move(stream), Err()};
  }
  return {nullptr, Err(what + ": no answer")};
}

// One PUT whose body is the next `length` bytes of a stream.
class StreamedPut {
 public:
  StreamedPut(ObjectStream& source, int64_t length) : source_(source), remaining_(length) {}

  // Send `call` with the body; `reply` gets the answer. Fails when no
  // answer came or the source failed.
  Err send(S3Client& client, const S3Call& call, S3Reply& reply) {
    Request request = client.request(call, "upload " + objectName(call.bucket, call.key));
    request.hasBody = true;
    request.source = {remaining_, [this](char* out, size_t max) { return readBody(out, max); }};
    // Asking first lets a refusing storage answer before any byte of the
    // stream is spent, so the PUT can still be sent to another region.
    request.expectContinue = true;
    StreamedTransfer put(std::move(request), kStorageConnectSeconds);
    if (Err bad = put.ready())
      return bad;
    // Joining the source's group lets `source_.step()` move the upload too, and `wait` cover both
    // transfers.
    source_.group_.add(put);
    while (!put.done()) {
      source_.step();
      if (put.done())
        break;
      // A source that has ended also wakes the PUT: `readBody` must run once more to record the
      // failure and abort, or the PUT would stay paused forever.
      if (paused_ && (source_.buffered() > 0 || source_.done())) {
        paused_ = false;
        put.resume();
        continue;
      }
      source_.group_.wait();
    }
    // The group outlives `put`, so it must let go of it before this function returns.
    source_.group_.remove(put);
    // Checked first, since the error of the PUT itself would then only reflect the abort.
    if (sourceError_)
      return sourceError_;
    auto [answer, err] = put.result();
    reply = storageReply(answer);
    return err;
  }

  // Whether any byte of the stream went out (then the PUT cannot be repeated).
  bool consumed() const { return consumed_; }

 private:
  size_t readBody(char* out, size_t max) {
    // Capped at `remaining_`, so bytes of the next part stay in the ring for the next PUT.
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(max), remaining_));
    if (want == 0)
      return 0;
    size_t got = source_.take(out, want);
    if (got == 0) {
      // Asked only once the ring is empty: a finished download may still have left bytes to send.
      if (source_.done()) {
        sourceError_ = source_.failure();
        return kAbortTransfer;
      }
      paused_ = true;
      return kPauseTransfer;
    }
    consumed_ = true;
    remaining_ -= static_cast<int64_t>(got);
    return got;
  }

  ObjectStream& source_;
  int64_t remaining_;
  bool paused_ = false;
  bool consumed_ = false;
  Err sourceError_;
};

namespace {

Err putObject(S3Client& client, const std::string& bucket, const std::string& key, ObjectStream& source,
              int64_t size) {
  const S3Call call{"PUT", bucket, key, {}, kUnsignedPayload, ""};
  for (int attempt = 0; attempt < 2; ++attempt) {
    S3Reply reply;
    StreamedPut put(source, size);
    if (Err err = put.send(client, call, reply))
      return err;
    if (reply.status < 300)
      return Err();
    // Bytes already taken have left the ring and cannot be sent again, so a change of region is
    // followed only before that.
    if (attempt == 0 && !put.consumed() && client.adoptRegion(reply))
      continue;
    return storageError("upload " + objectName(bucket, key), reply);
  }
  return Err();
}

std::string completionBody(const std::vector<std::string>& etags) {
  std::string body = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  for (size_t i = 0; i < etags.size(); ++i) {
    std::string etag;
    for (char c : etags[i]) {
      if (c == '&')
        etag += "&amp;";
      else if (c == '<')
        etag += "&lt;";
      else if (c == '>')
        etag += "&gt;";
      else
        etag += c;
    }
    // Part numbers start at 1 and follow the order of `etags`, the same numbers the parts were
    // uploaded under.
    body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etag + "</ETag></Part>";
  }
  return body + "</CompleteMultipartUpload>";
}

Err multipartUpload(S3Client& client, const std::string& bucket, const std::string& key, ObjectStream& source,
                    int64_t size) {
  const std::string what = "upload " + objectName(bucket, key);
  auto [started, err] = client.perform({"POST", bucket, key, {{"uploads", ""}}, kEmptyPayloadHash, ""});
  if (err)
    return err;
  if (started.status >= 300)
    return storageError(what, started);
  const std::string uploadId = parseUploadId(started.body);
  if (uploadId.empty())
    return Err(what + ": the storage did not start a multipart upload");

  // For each failure once an upload id exists; it passes `cause` through, so callers can return it
  // directly.
  auto abort = [&](const Err& cause) {
    // The abort is a courtesy: the upload failed either way.
    (void)client.perform({"DELETE", bucket, key, {{"uploadId", uploadId}}, kEmptyPayloadHash, ""});
    return cause;
  };
  const int64_t partSize = partSizeFor(size);
  std::vector<std::string> etags;
  // `offset` only measures the lengths; the bytes are whatever the stream gives next. 150 MiB goes
  // as parts of 64, 64 and 22 MiB.
  for (int64_t offset = 0; offset < size; offset += partSize) {
    const int64_t length = std::min(partSize, size - offset);
    const std::string number = std::to_string(etags.size() + 1);
    const S3Call call{"PUT", bucket, key, {{"partNumber", number}, {"uploadId", uploadId}}, kUnsignedPayload, ""};
    S3Reply reply;
    StreamedPut put(source, length);
    if (Err failed = put.send(client, call, reply))
      return abort(failed);
    if (reply.status >= 300)
      return abort(storageError(what + " (part " + number + ")", reply));
    // The completion has to list the ETag of each part, so going on without one is pointless.
    if (reply.etag.empty())
      return abort(Err(what + ": the storage gave no ETag for part " + number));
    etags.push_back(reply.etag);
  }

  const std::string body = completionBody(etags);
  auto [finished, failed] =
      client.perform({"POST", bucket, key, {{"uploadId", uploadId}}, sha256Hex(body), body});
  if (failed)
    return abort(failed);
  StorageError error;
  if (finished.status < 300 && parseError(finished.body, error))
    finished.status = 500;  // a completion can fail after its 200 status line
  if (finished.status >= 300)
    return abort(storageError(what, finished));
  return Err();
}

}  // namespace

Err upload(S3Client& client, const std::string& bucket, const std::string& key, ObjectStream& source, int64_t size) {
  const std::string what = "upload " + objectName(bucket, key);
  if (dryRun()) {
    wouldDo(what);
    return Err();
  }
  if (bucket.empty())
    return Err("upload: bucket name is empty");
  // An announced length of -1 means unknown and skips the comparison. A mismatch is caught here,
  // before a PUT promises a body of the wrong length.
  if (size < 0 || (source.length() >= 0 && source.length() != size))
    return Err(what + ": the source object is " + std::to_string(source.length()) + " bytes, not the " +
               std::to_string(size) + " listed");
  // The limit equals the minimum part size, so a multipart upload has at least two parts, and an
  // empty object goes as one PUT without a body byte.
  if (size <= kSinglePutLimit)
    return putObject(client, bucket, key, source, size);
  return multipartUpload(client, bucket, key, source, size);
}

}  // namespace vantorel
