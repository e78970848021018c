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
  int64_t part = (size + kMaxParts - 1) / kMaxParts;
  part = (part + (1 << 20) - 1) / (1 << 20) * (1 << 20);
  return std::max(part, kPartSize);
}

size_t keepErrorBody(char* data, size_t size, size_t count, void* target) {
  auto* reply = static_cast<S3Reply*>(target);
  if (reply->body.size() < 65536)
    reply->body.append(data, size * count);
  return size * count;
}

}  // namespace

ObjectStream::ObjectStream() : ring_(kRingSize) {
  errorBuffer_[0] = '\0';
}

ObjectStream::~ObjectStream() {
  if (multi_.get() && get_.get())
    curl_multi_remove_handle(multi_.get(), get_.get());
  curl_slist_free_all(headers_);
}

size_t ObjectStream::receive(char* data, size_t size, size_t count, void* target) {
  auto* self = static_cast<ObjectStream*>(target);
  size_t n = size * count;
  if (self->reply_.status >= 300)
    return keepErrorBody(data, size, count, &self->reply_);
  if (self->ring_.size() - self->count_ < n) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  size_t tail = (self->head_ + self->count_) % self->ring_.size();
  size_t first = std::min(n, self->ring_.size() - tail);
  std::memcpy(self->ring_.data() + tail, data, first);
  std::memcpy(self->ring_.data(), data + first, n - first);
  self->count_ += n;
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

void ObjectStream::step(CURL* other, bool& otherDone, CURLcode& otherResult) {
  if (paused_ && !done_ && ring_.size() - count_ >= ring_.size() / 2) {
    paused_ = false;
    curl_easy_pause(get_.get(), CURLPAUSE_CONT);
  }
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
    if (msg->msg != CURLMSG_DONE)
      continue;
    if (msg->easy_handle == get_.get()) {
      done_ = true;
      result_ = msg->data.result;
      traceTransfer(get_.get(), "GET");
    } else if (msg->easy_handle == other) {
      otherDone = true;
      otherResult = msg->data.result;
    }
  }
}

void ObjectStream::wait() {
  curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
}

Result<std::unique_ptr<ObjectStream>> openObject(S3Client& client, const std::string& bucket,
                                                         const std::string& key) {
  const S3Call call{"GET", bucket, key, {}, kEmptyPayloadHash, ""};
  const std::string what = "read " + objectName(bucket, key);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<ObjectStream> stream(new ObjectStream());
    if (!stream->multi_.get() || !stream->get_.get())
      return {nullptr, Err(what + ": cannot start the storage client")};
    stream->what_ = what;
    if (Err bad = headerList(client.headers(call), &stream->headers_))
      return {nullptr, bad.wrap(what + ": ")};
    setupHandle(stream->get_.get(), client.url(call), stream->headers_, stream->errorBuffer_);
    curl_easy_setopt(stream->get_.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(stream->get_.get(), CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(stream->get_.get(), CURLOPT_WRITEFUNCTION, ObjectStream::receive);
    curl_easy_setopt(stream->get_.get(), CURLOPT_WRITEDATA, stream.get());
    curl_easy_setopt(stream->get_.get(), CURLOPT_HEADERFUNCTION, readReplyHeader);
    curl_easy_setopt(stream->get_.get(), CURLOPT_HEADERDATA, &stream->reply_);
    curl_multi_add_handle(stream->multi_.get(), stream->get_.get());

    // Run until the answer's headers are in; read an error answer whole.
    bool unused = false;
    CURLcode ignored = CURLE_OK;
    while (!stream->done_ && !(stream->reply_.headersDone && stream->reply_.status < 300)) {
      stream->step(nullptr, unused, ignored);
      if (!stream->done_)
        stream->wait();
    }
    if (stream->done_ && stream->result_ != CURLE_OK)
      return {nullptr, transferError(what, stream->result_, stream->errorBuffer_)};
    if (stream->reply_.status >= 300) {
      if (attempt == 0 && client.adoptRegion(stream->reply_))
        continue;
      return {nullptr, storageError(what, stream->reply_)};
    }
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
    const std::string what = "upload " + objectName(call.bucket, call.key);
    curl_slist* list = nullptr;
    if (Err bad = headerList(client.headers(call), &list))
      return bad.wrap(what + ": ");
    CurlHandle putHandle;
    CURL* put = putHandle.get();
    if (!put) {
      curl_slist_free_all(list);
      return Err("cannot start the storage client");
    }
    // Asking first lets a refusing storage answer before any byte of the
    // stream is spent, so the PUT can still be sent to another region.
    list = curl_slist_append(list, "Expect: 100-continue");
    char errorBuffer[CURL_ERROR_SIZE];
    setupHandle(put, client.url(call), list, errorBuffer);
    curl_easy_setopt(put, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(put, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(remaining_));
    curl_easy_setopt(put, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024);
    curl_easy_setopt(put, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(put, CURLOPT_READDATA, this);
    curl_easy_setopt(put, CURLOPT_HEADERFUNCTION, readReplyHeader);
    curl_easy_setopt(put, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(put, CURLOPT_WRITEFUNCTION, keepErrorBody);
    curl_easy_setopt(put, CURLOPT_WRITEDATA, &reply);
    curl_multi_add_handle(source_.multi_.get(), put);

    bool done = false;
    CURLcode result = CURLE_OK;
    for (;;) {
      source_.step(put, done, result);
      if (done)
        break;
      if (paused_ && (source_.buffered() > 0 || source_.done_)) {
        paused_ = false;
        curl_easy_pause(put, CURLPAUSE_CONT);
        continue;
      }
      source_.wait();
    }
    curl_multi_remove_handle(source_.multi_.get(), put);
    traceTransfer(put, "PUT");
    curl_slist_free_all(list);
    if (sourceError_)
      return sourceError_;
    if (result != CURLE_OK)
      return transferError(what, result, errorBuffer);
    return Err();
  }

  // Whether any byte of the stream went out (then the PUT cannot be repeated).
  bool consumed() const { return consumed_; }

 private:
  static size_t readBody(char* out, size_t size, size_t count, void* target) {
    auto* self = static_cast<StreamedPut*>(target);
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * count), self->remaining_));
    if (want == 0)
      return 0;
    size_t got = self->source_.take(out, want);
    if (got == 0) {
      if (self->source_.done_) {
        self->sourceError_ =
            self->source_.result_ != CURLE_OK
                ? transferError(self->source_.what_, self->source_.result_, self->source_.errorBuffer_)
                : Err(self->source_.what_ + ": the object ended early");
        return CURL_READFUNC_ABORT;
      }
      self->paused_ = true;
      return CURL_READFUNC_PAUSE;
    }
    self->consumed_ = true;
    self->remaining_ -= static_cast<int64_t>(got);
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

  auto abort = [&](const Err& cause) {
    // The abort is a courtesy: the upload failed either way.
    (void)client.perform({"DELETE", bucket, key, {{"uploadId", uploadId}}, kEmptyPayloadHash, ""});
    return cause;
  };
  const int64_t partSize = partSizeFor(size);
  std::vector<std::string> etags;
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
    plan(what);
    return Err();
  }
  if (bucket.empty())
    return Err("upload: bucket name is empty");
  if (size < 0 || (source.length() >= 0 && source.length() != size))
    return Err(what + ": the source object is " + std::to_string(source.length()) + " bytes, not the " +
               std::to_string(size) + " listed");
  if (size <= kSinglePutLimit)
    return putObject(client, bucket, key, source, size);
  return multipartUpload(client, bucket, key, source, size);
}

}  // namespace vantorel
