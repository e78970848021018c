#include "storage/upload_sink.h"

#include <algorithm>
#include <cstring>

#include "http/curl_handle.h"
#include "storage/sigv4.h"
#include "util/encoding.h"

namespace vantorel {

namespace {

// The body of a PUT: the `length` bytes at `bytes`, counted in `sent` (and
// in the transfer's progress when `counts`) as they go out.
BodySource bodyFrom(TransferRun& run, const char* bytes, int64_t length, int64_t& sent, bool counts) {
  return {length, [&run, bytes, length, &sent, counts](char* out, size_t max) -> size_t {
            if (run.stopped())
              return kAbortTransfer;
            const size_t n = static_cast<size_t>(std::min<int64_t>(length - sent, static_cast<int64_t>(max)));
            std::memcpy(out, bytes + sent, n);
            sent += static_cast<int64_t>(n);
            if (counts)
              run.moved += static_cast<int64_t>(n);
            return n;
          }};
}

}  // namespace

UploadSink::UploadSink(S3Client& target, std::string bucket, std::string key, size_t parts)
    : target_(target), bucket_(std::move(bucket)), key_(std::move(key)), etags_(parts) {}

PartSink::Handover UploadSink::handover() const {
  return multipart() ? Handover::ByWriters : Handover::AtTheEnd;
}

std::string UploadSink::what(const Part* part) const {
  const std::string whole = "upload " + objectName(bucket_, key_);
  if (!part || !multipart())
    return whole;
  return whole + " (part " + std::to_string(part->number) + " of " + std::to_string(etags_.size()) + ")";
}

Err UploadSink::start(TransferRun& run) {
  if (!multipart())
    return Err();
  return run.retried([&] {
    auto [uploadId, err] = target_.startMultipart(bucket_, key_);
    uploadId_ = uploadId;
    return err;
  });
}

// Send `call` with the part's bytes as its body (and `headers` beside the
// signed ones) once: the answer's ETag, or why it failed, with the refused
// answer in `refusal` when one is asked for. A part of a multipart upload
// answered without an ETag fails: the completion needs it.
Result<std::string> UploadSink::putOnce(TransferRun& run, TransferGroup& group, const S3Call& call,
                                        const Part& part, const char* bytes, const std::vector<std::string>& headers,
                                        S3Reply* refusal) {
  int64_t sent = 0;
  Request request = target_.request(call, what(&part));
  request.hasBody = true;
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.source = bodyFrom(run, bytes, part.length, sent, multipart());
  StreamedTransfer put(std::move(request), kStorageConnectSeconds);
  if (Err bad = put.ready())
    return {"", bad};
  group.add(put);
  run.runUntil(group, [&] { return put.done(); });
  group.remove(put);
  if (run.stopped())
    return {"", Err()};
  auto [answer, err] = put.result();
  const S3Reply reply = storageReply(answer);
  if (!err && reply.status >= 300) {
    err = storageError(what(&part), reply);
    if (refusal)
      *refusal = reply;
  }
  if (!err && multipart() && reply.etag.empty())
    err = Err(what(&part) + ": the storage gave no ETag");
  if (err) {
    if (multipart())
      run.moved -= sent;
    return {"", err};
  }
  return {reply.etag, Err()};
}

// Send part `part` of the multipart upload, signed with its own SHA-256 so
// that the target checks what it got.
Err UploadSink::sendPart(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) {
  const S3Call call{"PUT",
                    bucket_,
                    key_,
                    {{"partNumber", std::to_string(part.number)}, {"uploadId", uploadId_}},
                    sha256Hex(std::string_view(bytes, static_cast<size_t>(part.length))),
                    ""};
  return run.retried([&]() -> Err {
    auto [etag, err] = putOnce(run, group, call, part, bytes, {}, nullptr);
    if (!err && !run.stopped())
      etags_[static_cast<size_t>(part.number - 1)] = etag;
    return err;
  });
}

// The one PUT of a small object, signed with its SHA-256 and carrying its
// MD5: the target refuses bytes that differ. A bucket in another region
// says so at once: the PUT goes there once.
Err UploadSink::putWhole(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) {
  const std::string_view body(bytes, static_cast<size_t>(part.length));
  const std::string sha256 = sha256Hex(body);
  const std::vector<std::string> md5 = {"Content-MD5: " + toBase64(md5Of(body))};
  bool regionTried = false;
  return run.retried([&]() -> Err {
    for (;;) {
      const S3Call call{"PUT", bucket_, key_, {}, sha256, ""};
      S3Reply refusal;
      auto [etag, err] = putOnce(run, group, call, part, bytes, md5, &refusal);
      if (err && !regionTried && refusal.status && target_.adoptRegion(refusal)) {
        regionTried = true;
        continue;
      }
      return err;
    }
  });
}

Err UploadSink::take(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) {
  return multipart() ? sendPart(run, group, part, bytes) : putWhole(run, group, part, bytes);
}

Err UploadSink::readBack(const Part& part, ObjectDigest&) {
  return Err(what(&part) + ": the part is no longer in memory");
}

Err UploadSink::finish(TransferRun& run) {
  if (!multipart())
    return Err();
  return run.retried([&] { return target_.completeMultipart(bucket_, key_, uploadId_, etags_); });
}

void UploadSink::abandon() {
  if (uploadId_.empty())
    return;
  CleanUpRequests evenAfterCtrlC;  // an upload left open keeps its parts, and their cost
  target_.abortMultipart(bucket_, key_, uploadId_);
}

}  // namespace vantorel
