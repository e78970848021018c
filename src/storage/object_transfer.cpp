#include "storage/object_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "http/transfer.h"
#include "storage/object_digest.h"
#include "storage/part_retry.h"
#include "storage/part_buffers.h"
#include "storage/sigv4.h"
#include "util/dry_run.h"
#include "util/encoding.h"
#include "util/files.h"
#include "util/text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// How often the calling thread hears of the transfer's progress.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

Err refusalOf(const std::string& what, const S3Reply& reply) {
  return Err::refusal(storageError(what, reply).text(), reply.status);
}

// A part between its read and its end. The bytes of a copy's part are
// written by its reader only, then read by its writer and by the digest, and
// given back once the part is both digested and sent; a download's part is
// in the file once read, and the digest reads it from there.
struct HeldPart {
  PartBuffer buffer;
  bool read = false, sent = false, digested = false;
};

// What the workers of one transfer share. Fields under `mutex` are marked;
// the rest is set before the workers start, or atomic.
struct Job {
  S3Client& source;
  std::string bucket, key;
  int64_t size = 0;
  std::vector<Part> parts;
  std::string readWhat;  // how errors name the reading of the object

  // A copy: where the parts go. `etags` has one slot per part, each written
  // only by the writer of that part and read once the workers are gone.
  S3Client* target = nullptr;
  std::string targetBucket, targetKey, uploadId;
  std::vector<std::string> etags;
  // A download: the temporary file.
  int fd = -1;
  PartBuffers* buffers = nullptr;  // where the memory of every part comes from

  std::atomic<size_t> next{0};  // the next part to read
  std::atomic<bool> stop{false};
  std::atomic<int64_t> moved{0};

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HeldPart> held;  // mutex (the bytes: see HeldPart)
  std::deque<size_t> toSend;   // mutex: parts read and waiting for a writer
  size_t digested = 0;         // mutex: the parts given to `digest`, in order
  int readers = 0;             // mutex: readers not yet finished
  int running = 0;             // mutex: workers not yet finished
  Err failure;                 // mutex: the first failure
  std::string sourceETag;      // mutex: as the first answer gave it
  std::string encryption;      // mutex
  bool customerKey = false;    // mutex
  ObjectDigest digest;         // of the digest's thread alone

  Job(S3Client& client, std::string b, std::string k, int64_t s)
      : source(client), bucket(std::move(b)), key(std::move(k)), size(s) {}

  bool copy() const { return target != nullptr; }
  // Progress counts what is sent for the parts of a multipart copy, and
  // what is read otherwise.
  bool progressBySending() const { return copy() && parts.size() > 1; }

  // "download "b/k"" of the whole transfer, "... (part 2 of 5)" of one part.
  std::string partWhat(const std::string& what, const Part& part) const {
    if (parts.size() == 1)
      return what;
    return what + " (part " + std::to_string(part.number) + " of " + std::to_string(parts.size()) + ")";
  }

  // End the transfer with `err` unless it ended already.
  void fail(const Err& err) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (!failure)
        failure = err;
    }
    stop = true;
    changed.notify_all();
    if (buffers)
      buffers->wake();
  }

  // The answer of one part says which object it is: all must say the same.
  Err noteSource(const Reply& reply) {
    const std::string etag = reply.header("etag");
    std::lock_guard<std::mutex> hold(mutex);
    if (sourceETag.empty()) {
      sourceETag = etag;
      encryption = reply.header("x-amz-server-side-encryption");
      customerKey = !reply.header("x-amz-server-side-encryption-customer-algorithm").empty();
      return Err();
    }
    if (!etag.empty() && etag != sourceETag)
      return Err(readWhat + ": the object changed while it was read (ETag " + sourceETag + ", then " + etag + ")");
    return Err();
  }

  std::string expectedMD5() {
    std::lock_guard<std::mutex> hold(mutex);
    return md5OfETag(sourceETag, encryption, customerKey);
  }
};

// Wait `wait`, or less when the transfer stops meanwhile; false then.
bool pauseUnlessStopped(Job& job, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(job.mutex);
  return !job.changed.wait_for(lock, wait, [&] { return job.stop.load(); });
}

// "bytes A-B/TOTAL" of a Content-Range header; false when it is not that.
bool parseContentRange(const std::string& text, int64_t& first, int64_t& last, int64_t& total) {
  const std::string unit = "bytes ";
  if (text.rfind(unit, 0) != 0)
    return false;
  const size_t dash = text.find('-', unit.size());
  const size_t slash = text.find('/', unit.size());
  if (dash == std::string::npos || slash == std::string::npos || dash > slash)
    return false;
  return parseInt64(text.substr(unit.size(), dash - unit.size()), first) &&
         parseInt64(text.substr(dash + 1, slash - dash - 1), last) && parseInt64(text.substr(slash + 1), total);
}

// The GET of what one part still lacks, into its buffer: bytes from `have`
// on. A part of several asks for its range and takes only the 206 answer for
// exactly that range of an object of the listed size; the one part of a
// small object asks for the whole object.
class PartRead {
 public:
  PartRead(Job& job, const Part& part, char* buffer, int64_t& have)
      : job_(job), part_(part), buffer_(buffer), have_(have), counts_(!job.progressBySending()) {
    const S3Call call{"GET", job.bucket, job.key, {}, kEmptyPayloadHash, ""};
    Request request = job.source.request(call, job.partWhat(job.readWhat, part));
    ranged_ = job.parts.size() > 1 || have > 0;
    if (ranged_)
      request.headers.push_back("Range: bytes=" + std::to_string(part.offset + have) + "-" +
                                std::to_string(part.offset + part.length - 1));
    request.sink = [this](const char* data, size_t size) { return receive(data, size); };
    get_ = std::make_unique<StreamedTransfer>(std::move(request), kStorageConnectSeconds);
  }

  StreamedTransfer& transfer() { return *get_; }
  bool done() const { return get_->done(); }

  // Once done: nothing when the part is whole, else why not.
  Err outcome() {
    if (Err bad = get_->ready())
      return bad;
    if (cause_)
      return cause_;
    auto [reply, err] = get_->result();
    if (err)
      return err;
    if (reply.status >= 300)
      return refusalOf(job_.partWhat(job_.readWhat, part_), storageReply(reply));
    if (!checked_)
      if (Err bad = check(reply))
        return bad;
    if (have_ != part_.length)
      return Err::unanswered(job_.partWhat(job_.readWhat, part_) + ": the answer ended after " +
                             std::to_string(have_) + " of " + std::to_string(part_.length) + " bytes");
    return Err();
  }

 private:
  size_t receive(const char* data, size_t size) {
    if (job_.stop)
      return 0;
    if (!checked_) {
      checked_ = true;
      if ((cause_ = check(get_->reply())))
        return 0;
    }
    if (static_cast<int64_t>(size) > part_.length - have_) {
      cause_ = Err(job_.partWhat(job_.readWhat, part_) + ": the storage sent more than the " +
                   std::to_string(part_.length) + " bytes asked for");
      return 0;
    }
    std::memcpy(buffer_ + have_, data, size);
    have_ += static_cast<int64_t>(size);
    if (counts_)
      job_.moved += static_cast<int64_t>(size);
    return size;
  }

  // Whether a successful answer is the bytes asked for.
  Err check(const Reply& reply) {
    const std::string what = job_.partWhat(job_.readWhat, part_);
    const std::string listed = std::to_string(job_.size);
    if (ranged_) {
      int64_t first = 0, last = 0, total = 0;
      if (reply.status != 206 || !parseContentRange(reply.header("content-range"), first, last, total))
        return Err(what + ": the storage did not answer the range asked for (status " +
                   std::to_string(reply.status) + ")");
      if (total != job_.size)
        return Err(what + ": the object is " + std::to_string(total) + " bytes, not the " + listed + " listed");
      if (first != part_.offset + have_ || last != part_.offset + part_.length - 1)
        return Err(what + ": the storage answered another range (" + reply.header("content-range") + ")");
    } else {
      int64_t length = -1;
      const std::string header = reply.header("content-length");
      if (!header.empty() && parseInt64(header, length) && length != job_.size)
        return Err(what + ": the object is " + header + " bytes, not the " + listed + " listed");
    }
    return job_.noteSource(reply);
  }

  Job& job_;
  const Part& part_;
  char* buffer_;
  int64_t& have_;
  bool counts_;
  bool ranged_ = false;
  bool checked_ = false;
  Err cause_;
  std::unique_ptr<StreamedTransfer> get_;
};

// Run the transfers of `group` until `finished` says so or the job stops.
template <typename Finished>
void runUntil(Job& job, TransferGroup& group, Finished finished) {
  for (;;) {
    group.step();
    if (finished() || job.stop)
      return;
    group.wait();
  }
}

// Whether the bytes read match the MD5 that the source's ETag states.
Err checkMD5(Job& job) {
  const std::string expected = job.expectedMD5();
  if (!expected.empty() && job.digest.md5() != expected)
    return Err(job.readWhat + ": the bytes read have MD5 " + job.digest.md5() + ", not the " + expected +
               " of the object's ETag");
  return Err();
}

// Fetch what part `part` lacks into `bytes` once.
Err fetchOnce(Job& job, TransferGroup& group, const Part& part, char* bytes, int64_t& have) {
  PartRead read(job, part, bytes, have);
  if (Err bad = read.transfer().ready())
    return bad;
  group.add(read.transfer());
  runUntil(job, group, [&] { return read.done(); });
  group.remove(read.transfer());
  return read.outcome();
}

// Run `attempt` until it succeeds, fails for good, or has been tried
// `kPartRetries` times more, waiting between tries. A stopped transfer
// gives no error of its own: the one that stopped it is reported.
template <typename Attempt>
Err withRetries(Job& job, Attempt attempt) {
  Err last;
  for (int tries = 1;; ++tries) {
    last = attempt();
    if (!last || job.stop)
      return job.stop ? Err() : last;
    if (!retryable(last))
      return last;
    if (tries > kPartRetries)
      return last.withText(last.text() + " (tried " + std::to_string(tries) + " times)");
    if (!pauseUnlessStopped(job, retryWait(tries)))
      return Err();
  }
}

// Fetch the whole of `part` into `bytes`, trying again from the first byte
// it still lacks.
Err fetchPart(Job& job, TransferGroup& group, const Part& part, char* bytes) {
  int64_t have = 0;
  return withRetries(job, [&] { return fetchOnce(job, group, part, bytes, have); });
}

Err writePart(Job& job, const Part& part, const char* bytes) {
  int64_t written = 0;
  while (written < part.length) {
    const ssize_t n =
        pwrite(job.fd, bytes + written, static_cast<size_t>(part.length - written), part.offset + written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return Err("write the download: " + std::string(std::strerror(n < 0 ? errno : EIO)));
    written += n;
  }
#ifdef __linux__
  // Start writing it out now, so that the last flush before the rename has
  // little left to do.
  (void)sync_file_range(job.fd, part.offset, part.length, SYNC_FILE_RANGE_WRITE);
#endif
  return Err();
}

// The body of a PUT: the `length` bytes at `bytes`, counted in `sent` (and
// in the transfer's progress when that counts what is sent) as they go out.
BodySource bodyFrom(Job& job, const char* bytes, int64_t length, int64_t& sent) {
  const bool counts = job.progressBySending();
  return {length, [&job, bytes, length, &sent, counts](char* out, size_t max) -> size_t {
            if (job.stop)
              return kAbortTransfer;
            const size_t n = static_cast<size_t>(std::min<int64_t>(length - sent, static_cast<int64_t>(max)));
            std::memcpy(out, bytes + sent, n);
            sent += static_cast<int64_t>(n);
            if (counts)
              job.moved += static_cast<int64_t>(n);
            return n;
          }};
}

// Send `call` with the `length` bytes at `bytes` as its body (and `headers`
// beside the signed ones) once: the answer's ETag, or why it failed. A
// part's ETag is needed to complete the upload: a part answered without
// one fails.
Result<std::string> putOnce(Job& job, TransferGroup& group, const S3Call& call, const std::string& what,
                            const char* bytes, int64_t length, const std::vector<std::string>& headers,
                            bool needETag, S3Reply* refusal = nullptr) {
  int64_t sent = 0;
  Request request = job.target->request(call, what);
  request.hasBody = true;
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.source = bodyFrom(job, bytes, length, sent);
  StreamedTransfer put(std::move(request), kStorageConnectSeconds);
  if (Err bad = put.ready())
    return {"", bad};
  group.add(put);
  runUntil(job, group, [&] { return put.done(); });
  group.remove(put);
  if (job.stop)
    return {"", Err()};
  auto [answer, err] = put.result();
  const S3Reply reply = storageReply(answer);
  if (!err && reply.status >= 300) {
    err = refusalOf(what, reply);
    if (refusal)
      *refusal = reply;
  }
  if (!err && needETag && reply.etag.empty())
    err = Err(what + ": the storage gave no ETag");
  if (err) {
    if (job.progressBySending())
      job.moved -= sent;
    return {"", err};
  }
  return {reply.etag, Err()};
}

// Send part `part` of a multipart copy from `bytes`, signed with its own
// SHA-256 so that the target checks what it got.
Err sendPart(Job& job, TransferGroup& group, const Part& part, const char* bytes) {
  const std::string what = job.partWhat("upload " + objectName(job.targetBucket, job.targetKey), part);
  const S3Call call{"PUT",
                    job.targetBucket,
                    job.targetKey,
                    {{"partNumber", std::to_string(part.number)}, {"uploadId", job.uploadId}},
                    sha256Hex(std::string_view(bytes, static_cast<size_t>(part.length))),
                    ""};
  return withRetries(job, [&]() -> Err {
    auto [etag, err] = putOnce(job, group, call, what, bytes, part.length, {}, true);
    if (!err && !job.stop)
      job.etags[static_cast<size_t>(part.number - 1)] = etag;
    return err;
  });
}

// The one PUT of a small object from `bytes`, signed with the object's
// SHA-256 and carrying its MD5: the target refuses bytes that differ. A
// bucket in another region says so at once: the PUT goes there once.
Err putWhole(Job& job, TransferGroup& group, const char* bytes) {
  const std::string what = "upload " + objectName(job.targetBucket, job.targetKey);
  const std::vector<std::string> md5 = {"Content-MD5: " + toBase64(job.digest.md5Bytes())};
  bool regionTried = false;
  return withRetries(job, [&]() -> Err {
    for (;;) {
      const S3Call call{"PUT", job.targetBucket, job.targetKey, {}, job.digest.sha256(), ""};
      S3Reply refusal;
      auto [etag, err] = putOnce(job, group, call, what, bytes, job.size, md5, false, &refusal);
      if (err && !regionTried && refusal.status && job.target->adoptRegion(refusal)) {
        regionTried = true;
        continue;
      }
      return err;
    }
  });
}

// Give back what the parts of `job` still hold (once its workers are gone).
void releaseHeld(Job& job) {
  for (HeldPart& part : job.held)
    if (part.buffer)
      job.buffers->give(std::move(part.buffer));
}

// Give back the buffer of part `index` once it is digested and sent. Under
// `job.mutex`.
void dropIfDone(Job& job, size_t index) {
  HeldPart& part = job.held[index];
  if (part.buffer && part.digested && part.sent)
    job.buffers->give(std::move(part.buffer));
}

// A worker has ended.
void finished(Job& job, bool reader) {
  {
    std::lock_guard<std::mutex> hold(job.mutex);
    --job.running;
    if (reader)
      --job.readers;
  }
  job.changed.notify_all();
}

// How much of a downloaded part the digest reads back at a time.
constexpr size_t kReadBackChunk = 1u << 20;

// Give `part` of a download, read back from the file, to the digest.
Err digestFromFile(Job& job, const Part& part, std::vector<char>& chunk) {
  for (int64_t done = 0; done < part.length;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(part.length - done, static_cast<int64_t>(chunk.size())));
    const ssize_t n = pread(job.fd, chunk.data(), want, part.offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return Err("read the download back: " + std::string(std::strerror(n < 0 ? errno : EIO)));
    job.digest.add(chunk.data(), static_cast<size_t>(n));
    done += n;
  }
  return Err();
}

// The digest: the parts in order as they are read (a download's read back
// from the file, where the page cache still has it), on a thread of its own
// so that no reader waits for its turn.
void digestParts(Job& job) {
  std::vector<char> chunk(job.copy() ? 0 : kReadBackChunk);
  for (size_t index = 0; index < job.parts.size(); ++index) {
    const char* bytes = nullptr;
    {
      std::unique_lock<std::mutex> lock(job.mutex);
      job.changed.wait(lock, [&] { return job.held[index].read || job.stop; });
      if (job.stop)
        break;
      bytes = job.held[index].buffer.bytes.get();
    }
    const Part& part = job.parts[index];
    // The MD5 checks an ETag that states one, and goes with a single PUT.
    if (index == 0 && (!job.expectedMD5().empty() || (job.copy() && job.parts.size() == 1)))
      job.digest.withMD5();
    if (bytes) {
      job.digest.add(bytes, static_cast<size_t>(part.length));
    } else if (Err err = digestFromFile(job, part, chunk)) {
      job.fail(err);
      break;
    }
    if (index + 1 == job.parts.size())
      job.digest.finish();
    {
      std::lock_guard<std::mutex> hold(job.mutex);
      job.held[index].digested = true;
      ++job.digested;
      dropIfDone(job, index);
    }
    job.changed.notify_all();
  }
  finished(job, false);
}

// A reader: parts in order, each fetched into a buffer of the process,
// then written in place (download) or held for the writers and the digest
// (copy).
void readParts(Job& job) {
  TransferGroup group;
  const size_t largest = static_cast<size_t>(job.parts.front().length);
  while (!job.stop) {
    PartBuffer buffer = job.buffers->take(largest, job.stop);
    const size_t index = job.next++;
    if (!buffer || index >= job.parts.size() || job.stop) {
      if (buffer)
        job.buffers->give(std::move(buffer));
      break;
    }
    const Part& part = job.parts[index];
    Err err = fetchPart(job, group, part, buffer.bytes.get());
    if (!err && !job.stop && !job.copy())
      err = writePart(job, part, buffer.bytes.get());
    {
      std::lock_guard<std::mutex> hold(job.mutex);
      if (!err && !job.stop) {
        HeldPart& held = job.held[index];
        held.read = true;
        // A download's part is in the file; a small copy is sent whole at the end.
        held.sent = !job.copy();
        if (job.copy())
          held.buffer = std::move(buffer);
        if (job.copy() && job.parts.size() > 1)
          job.toSend.push_back(index);
      }
    }
    job.changed.notify_all();
    if (buffer)
      job.buffers->give(std::move(buffer));
    if (err) {
      job.fail(err);
      break;
    }
  }
  finished(job, true);
}

// A writer of a multipart copy: the parts that are read, as they come.
void sendParts(Job& job) {
  TransferGroup group;
  for (;;) {
    size_t index = 0;
    const char* bytes = nullptr;
    {
      std::unique_lock<std::mutex> lock(job.mutex);
      job.changed.wait(lock, [&] { return job.stop || !job.toSend.empty() || job.readers == 0; });
      if (job.stop || job.toSend.empty())
        break;
      index = job.toSend.front();
      job.toSend.pop_front();
      bytes = job.held[index].buffer.bytes.get();
    }
    if (Err err = sendPart(job, group, job.parts[index], bytes)) {
      job.fail(err);
      break;
    }
    {
      std::lock_guard<std::mutex> hold(job.mutex);
      job.held[index].sent = true;
      dropIfDone(job, index);
    }
    job.changed.notify_all();
  }
  finished(job, false);
}

// Start `count` threads running `body` on `job`; how many started.
template <typename Body>
size_t startWorkers(Job& job, size_t count, bool reader, Body body, std::vector<std::thread>& workers) {
  size_t started = 0;
  for (; started < count; ++started) {
    {
      std::lock_guard<std::mutex> hold(job.mutex);
      ++job.running;
      if (reader)
        ++job.readers;
    }
    try {
      workers.emplace_back(body, std::ref(job));
    } catch (const std::system_error&) {
      finished(job, reader);
      break;
    }
  }
  return started;
}

// Run the readers (and, for a multipart copy, the writers) of `job` to their
// end, telling `options.progress` how far it is; the first failure, if any.
// Parts in memory are at most twice the parts moved at once, for the whole
// process: those being read, and those being sent or waiting for their turn
// in the digest.
Err runWorkers(Job& job, const TransferOptions& options) {
  const size_t parallel = static_cast<size_t>(std::max(options.settings.parallel, 1));
  job.buffers = &PartBuffers::shared(2 * static_cast<int>(parallel));
  job.held.resize(job.parts.size());
  const size_t count = std::min(parallel, job.parts.size());
  std::vector<std::thread> workers;
  const bool writers = job.copy() && job.parts.size() > 1;
  if (startWorkers(job, 1, false, digestParts, workers) == 0 ||
      startWorkers(job, count, true, readParts, workers) == 0 ||
      (writers && startWorkers(job, count, false, sendParts, workers) == 0)) {
    job.fail(Err(job.readWhat + ": cannot start a thread for the transfer"));
  }
  {
    std::unique_lock<std::mutex> lock(job.mutex);
    while (job.running > 0) {
      job.changed.wait_for(lock, kProgressEvery, [&] { return job.running == 0; });
      if (options.progress && job.running > 0) {
        lock.unlock();
        options.progress(job.moved, job.size);
        lock.lock();
      }
    }
  }
  for (std::thread& worker : workers)
    worker.join();
  if (job.failure) {
    releaseHeld(job);
    return job.failure;
  }
  if (job.digested != job.parts.size())
    return Err(job.readWhat + ": the transfer stopped before its end");
  if (options.progress)
    options.progress(job.moved, job.size);
  return Err();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Err checkedSize(const std::string& what, int64_t size) {
  if (size < 0)
    return Err(what + ": the listing gives no size");
  return Err();
}

// The temporary file of a download to `target`, and its removal unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target)
      : path_(folderOf(target) + "/." + lastElement(target) + ".part-XXXXXX") {
    fd_ = mkstemp(path_.data());
  }
  ~TemporaryFile() {
    if (fd_ >= 0)
      close(fd_);
    if (!kept_)
      unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }

  // Flush it to disk and put it in place of `target`.
  Err keepAs(const std::string& target) {
    if (fsync(fd_) != 0 || close(fd_) != 0) {
      fd_ = -1;
      return Err(std::strerror(errno));
    }
    fd_ = -1;
    if (std::rename(path_.c_str(), target.c_str()) != 0)
      return Err(std::strerror(errno));
    kept_ = true;
    return Err();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

Result<TransferResult> downloadObject(S3Client& client, const std::string& bucket, const std::string& key,
                                      int64_t size, const std::string& path, const TransferOptions& options) {
  if (dryRun()) {
    wouldDo("download " + objectName(bucket, key) + " to " + path);
    return {TransferResult(), Err()};
  }
  const auto start = Clock::now();
  const std::string where = "download to " + quote(path);
  Job job(client, bucket, key, size);
  job.readWhat = "download " + objectName(bucket, key);
  if (Err bad = checkedSize(job.readWhat, size))
    return {TransferResult(), bad};
  job.parts = planParts(size, options.settings.partSize);

  TemporaryFile file(path);
  if (file.fd() < 0 || ftruncate(file.fd(), size) != 0)
    return {TransferResult(), Err(where + ": " + std::strerror(errno))};
  job.fd = file.fd();
  if (Err err = runWorkers(job, options))
    return {TransferResult(), err};
  if (Err err = checkMD5(job))
    return {TransferResult(), err};
  if (Err err = file.keepAs(path))
    return {TransferResult(), err.wrap(where + ": ")};
  return {{size, job.digest.sha256(), secondsSince(start)}, Err()};
}

namespace {

Result<std::string> startMultipart(S3Client& target, const std::string& bucket, const std::string& key) {
  const std::string what = "upload " + objectName(bucket, key);
  auto [started, err] = target.perform({"POST", bucket, key, {{"uploads", ""}}, kEmptyPayloadHash, ""});
  if (err)
    return {"", err};
  if (started.status >= 300)
    return {"", storageError(what, started)};
  const std::string uploadId = parseUploadId(started.body);
  if (uploadId.empty())
    return {"", Err(what + ": the storage did not start a multipart upload")};
  return {uploadId, Err()};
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

Err completeMultipart(Job& job) {
  const std::string what = "upload " + objectName(job.targetBucket, job.targetKey);
  const std::string body = completionBody(job.etags);
  auto [finished, failed] = job.target->perform(
      {"POST", job.targetBucket, job.targetKey, {{"uploadId", job.uploadId}}, sha256Hex(body), body});
  if (failed)
    return failed;
  StorageError error;
  if (finished.status < 300 && parseError(finished.body, error))
    finished.status = 500;  // a completion can fail after its 200 status line
  if (finished.status >= 300)
    return storageError(what, finished);
  return Err();
}

}  // namespace

Result<TransferResult> copyObject(S3Client& source, const std::string& bucket, const std::string& key, int64_t size,
                                  S3Client& target, const std::string& targetBucket, const std::string& targetKey,
                                  const TransferOptions& options) {
  const std::string what = "upload " + objectName(targetBucket, targetKey);
  if (dryRun()) {
    wouldDo(what);
    return {TransferResult(), Err()};
  }
  if (targetBucket.empty())
    return {TransferResult(), Err("upload: bucket name is empty")};
  const auto start = Clock::now();
  Job job(source, bucket, key, size);
  job.readWhat = "read " + objectName(bucket, key);
  if (Err bad = checkedSize(job.readWhat, size))
    return {TransferResult(), bad};
  job.parts = planParts(size, options.settings.partSize);
  job.target = &target;
  job.targetBucket = targetBucket;
  job.targetKey = targetKey;
  job.etags.resize(job.parts.size());
  if (job.parts.size() > 1) {
    auto [uploadId, err] = startMultipart(target, targetBucket, targetKey);
    if (err)
      return {TransferResult(), err};
    job.uploadId = uploadId;
  }
  Err err = runWorkers(job, options);
  if (!err)
    err = checkMD5(job);
  if (!err && job.parts.size() > 1) {
    err = completeMultipart(job);
  } else if (!err) {
    TransferGroup group;
    err = putWhole(job, group, job.held[0].buffer.bytes.get());
    releaseHeld(job);
  }
  if (err) {
    if (!job.uploadId.empty())  // a courtesy: the copy failed either way
      (void)target.perform({"DELETE", targetBucket, targetKey, {{"uploadId", job.uploadId}}, kEmptyPayloadHash, ""});
    return {TransferResult(), err};
  }
  return {{size, job.digest.sha256(), secondsSince(start)}, Err()};
}

}  // namespace vantorel
