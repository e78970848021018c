#include "storage/object_transfer.h"

#include <algorithm>
#include <atomic>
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
#include "storage/file_sink.h"
#include "storage/object_digest.h"
#include "storage/part_buffers.h"
#include "storage/part_sink.h"
#include "storage/sigv4.h"
#include "storage/transfer_run.h"
#include "storage/upload_sink.h"
#include "util/dry_run.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// How often the calling thread hears of the transfer's progress.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// A part between its read and its end. Its bytes are written by its reader
// only, then read by the digest and by the sink, and given back once the
// part is both digested and taken by the sink; a part that the sink takes
// as it is read has its buffer given back at once, and the digest reads it
// back from the sink.
struct HeldPart {
  PartBuffer buffer;
  bool read = false, taken = false, digested = false;
};

// What the workers of one transfer share. Fields under `run.mutex` are
// marked; the rest is set before the workers start, or atomic.
struct Job {
  S3Client& source;
  std::string bucket, key;
  int64_t size = 0;
  std::string readWhat;  // how errors name the reading of the object
  std::vector<Part> parts;
  PartSink& sink;
  const PartSink::Handover handover;
  PartBuffers* buffers = nullptr;  // where the memory of every part comes from

  TransferRun run;
  std::atomic<size_t> next{0};  // the next part to read

  std::vector<HeldPart> held;  // mutex (the bytes: see HeldPart)
  std::deque<size_t> toSend;   // mutex: parts read and waiting for a writer
  size_t digested = 0;         // mutex: the parts given to `digest`, in order
  int readers = 0;             // mutex: readers not yet finished
  int running = 0;             // mutex: workers not yet finished
  std::string sourceETag;      // mutex: as the first answer gave it
  std::string encryption;      // mutex
  bool customerKey = false;    // mutex
  ObjectDigest digest;         // of the digest's thread alone

  Job(S3Client& client, std::string b, std::string k, int64_t s, std::string what, std::vector<Part> planned,
      PartSink& to)
      : source(client),
        bucket(std::move(b)),
        key(std::move(k)),
        size(s),
        readWhat(std::move(what)),
        parts(std::move(planned)),
        sink(to),
        handover(to.handover()) {}

  bool stopped() const { return run.stopped(); }

  // End the transfer as interrupted when Ctrl-C has come; whether it has.
  bool stopIfInterrupted() {
    if (!interrupted())
      return false;
    fail(Err::interrupted(readWhat + ": interrupted"));
    return true;
  }

  // Progress counts what is sent for parts that writers send, and what is
  // read otherwise.
  bool progressBySending() const { return handover == PartSink::Handover::ByWriters; }

  // "download "b/k"" of the whole transfer, "... (part 2 of 5)" of one part.
  std::string partWhat(const std::string& what, const Part& part) const {
    if (parts.size() == 1)
      return what;
    return what + " (part " + std::to_string(part.number) + " of " + std::to_string(parts.size()) + ")";
  }

  // End the transfer with `err` unless it ended already.
  void fail(const Err& err) {
    run.fail(err);
    if (buffers)
      buffers->wake();
  }

  // The answer of one part says which object it is: all must say the same.
  Err noteSource(const Reply& reply) {
    const std::string etag = reply.header("etag");
    std::lock_guard<std::mutex> hold(run.mutex);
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
    std::lock_guard<std::mutex> hold(run.mutex);
    return md5OfETag(sourceETag, encryption, customerKey);
  }
};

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
      return storageError(job_.partWhat(job_.readWhat, part_), storageReply(reply));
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
    if (job_.stopped())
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
      job_.run.moved += static_cast<int64_t>(size);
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
  job.run.runUntil(group, [&] { return read.done(); });
  group.remove(read.transfer());
  return read.outcome();
}

// Fetch the whole of `part` into `bytes`, trying again from the first byte
// it still lacks.
Err fetchPart(Job& job, TransferGroup& group, const Part& part, char* bytes) {
  int64_t have = 0;
  return job.run.retried([&] { return fetchOnce(job, group, part, bytes, have); });
}

// Give back what the parts of `job` still hold (once its workers are gone).
void releaseHeld(Job& job) {
  for (HeldPart& part : job.held)
    if (part.buffer)
      job.buffers->give(std::move(part.buffer));
}

// Give back the buffer of part `index` once it is digested and taken. Under
// `job.run.mutex`.
void dropIfDone(Job& job, size_t index) {
  HeldPart& part = job.held[index];
  if (part.buffer && part.digested && part.taken)
    job.buffers->give(std::move(part.buffer));
}

// A worker has ended.
void finished(Job& job, bool reader) {
  {
    std::lock_guard<std::mutex> hold(job.run.mutex);
    --job.running;
    if (reader)
      --job.readers;
  }
  job.run.changed.notify_all();
}

// The digest: the parts in order as they are read (from their buffers, or
// read back from the sink that took them), on a thread of its own so that
// no reader waits for its turn.
void digestParts(Job& job) {
  for (size_t index = 0; index < job.parts.size(); ++index) {
    const char* bytes = nullptr;
    {
      std::unique_lock<std::mutex> lock(job.run.mutex);
      job.run.changed.wait(lock, [&] { return job.held[index].read || job.stopped(); });
      if (job.stopped())
        break;
      bytes = job.held[index].buffer.bytes.get();
    }
    const Part& part = job.parts[index];
    // The MD5 checks an ETag that states one.
    if (index == 0 && !job.expectedMD5().empty())
      job.digest.withMD5();
    if (bytes) {
      job.digest.add(bytes, static_cast<size_t>(part.length));
    } else if (Err err = job.sink.readBack(part, job.digest)) {
      job.fail(err);
      break;
    }
    if (index + 1 == job.parts.size())
      job.digest.finish();
    {
      std::lock_guard<std::mutex> hold(job.run.mutex);
      job.held[index].digested = true;
      ++job.digested;
      dropIfDone(job, index);
    }
    job.run.changed.notify_all();
  }
  finished(job, false);
}

// A reader: parts in order, each fetched into a buffer of the process, then
// handed to the sink at once or held for the writers, the digest and the
// end, as the sink takes its parts.
void readParts(Job& job) {
  TransferGroup group;
  const size_t largest = static_cast<size_t>(job.parts.front().length);
  const bool takenAsRead = job.handover == PartSink::Handover::AsRead;
  while (!job.stopped()) {
    PartBuffer buffer = job.buffers->take(largest, job.run.stopFlag());
    const size_t index = job.next++;
    if (!buffer || index >= job.parts.size() || job.stopped()) {
      if (buffer)
        job.buffers->give(std::move(buffer));
      break;
    }
    const Part& part = job.parts[index];
    Err err = job.stopIfInterrupted() ? Err() : fetchPart(job, group, part, buffer.bytes.get());
    if (!err && !job.stopped() && takenAsRead)
      err = job.sink.take(job.run, group, part, buffer.bytes.get());
    {
      std::lock_guard<std::mutex> hold(job.run.mutex);
      if (!err && !job.stopped()) {
        HeldPart& held = job.held[index];
        held.read = true;
        held.taken = takenAsRead;
        if (!takenAsRead)
          held.buffer = std::move(buffer);
        if (job.handover == PartSink::Handover::ByWriters)
          job.toSend.push_back(index);
      }
    }
    job.run.changed.notify_all();
    if (buffer)
      job.buffers->give(std::move(buffer));
    if (err) {
      job.fail(err);
      break;
    }
  }
  finished(job, true);
}

// A writer: hands the parts that are read to the sink, as they come.
void sendParts(Job& job) {
  TransferGroup group;
  for (;;) {
    size_t index = 0;
    const char* bytes = nullptr;
    {
      std::unique_lock<std::mutex> lock(job.run.mutex);
      job.run.changed.wait(lock, [&] { return job.stopped() || !job.toSend.empty() || job.readers == 0; });
      if (job.stopped() || job.toSend.empty())
        break;
      index = job.toSend.front();
      job.toSend.pop_front();
      bytes = job.held[index].buffer.bytes.get();
    }
    if (Err err = job.sink.take(job.run, group, job.parts[index], bytes)) {
      job.fail(err);
      break;
    }
    {
      std::lock_guard<std::mutex> hold(job.run.mutex);
      job.held[index].taken = true;
      dropIfDone(job, index);
    }
    job.run.changed.notify_all();
  }
  finished(job, false);
}

// Start `count` threads running `body` on `job`; how many started.
template <typename Body>
size_t startWorkers(Job& job, size_t count, bool reader, Body body, std::vector<std::thread>& workers) {
  size_t started = 0;
  for (; started < count; ++started) {
    {
      std::lock_guard<std::mutex> hold(job.run.mutex);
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

// Run the readers (and the writers, for a sink that takes its parts by
// writers) of `job` to their end, telling `options.progress` how far it is;
// the first failure, if any. Parts in memory are at most twice the parts
// moved at once, for the whole process: those being read, and those being
// sent or waiting for their turn in the digest.
Err runWorkers(Job& job, const TransferOptions& options) {
  const size_t parallel = static_cast<size_t>(std::max(options.settings.parallel, 1));
  job.buffers = &PartBuffers::shared(2 * static_cast<int>(parallel));
  job.held.resize(job.parts.size());
  const size_t count = std::min(parallel, job.parts.size());
  std::vector<std::thread> workers;
  const bool writers = job.handover == PartSink::Handover::ByWriters;
  if (startWorkers(job, 1, false, digestParts, workers) == 0 ||
      startWorkers(job, count, true, readParts, workers) == 0 ||
      (writers && startWorkers(job, count, false, sendParts, workers) == 0)) {
    job.fail(Err(job.readWhat + ": cannot start a thread for the transfer"));
  }
  {
    std::unique_lock<std::mutex> lock(job.run.mutex);
    while (job.running > 0) {
      job.run.changed.wait_for(lock, kProgressEvery, [&] { return job.running == 0; });
      if (job.running > 0 && !job.stopped() && interrupted()) {
        lock.unlock();
        job.stopIfInterrupted();  // parts in flight end with the transfer
        lock.lock();
      }
      if (options.progress && job.running > 0) {
        lock.unlock();
        options.progress(job.run.moved, job.size);
        lock.lock();
      }
    }
  }
  for (std::thread& worker : workers)
    worker.join();
  if (job.run.failure())
    return job.run.failure();
  if (job.digested != job.parts.size())
    return Err(job.readWhat + ": the transfer stopped before its end");
  if (options.progress)
    options.progress(job.run.moved, job.size);
  return Err();
}

// Hand the parts that the sink takes at the end to it, in order.
Err takeHeldParts(Job& job) {
  TransferGroup group;
  for (size_t index = 0; index < job.parts.size(); ++index)
    if (Err err = job.sink.take(job.run, group, job.parts[index], job.held[index].buffer.bytes.get()))
      return err;
  return Err();
}

// Move the object of `job` into its sink, which puts it in place once every
// part is there and the bytes match what the source states; on failure, an
// interrupt included, the sink drops what it started.
Err transfer(Job& job, const TransferOptions& options) {
  InterruptScope interrupts;
  Err err = job.sink.start(job.run);
  if (!err)
    err = runWorkers(job, options);
  if (!err)
    err = checkMD5(job);
  if (!err && job.handover == PartSink::Handover::AtTheEnd)
    err = takeHeldParts(job);
  if (!err)
    err = job.sink.finish(job.run);
  releaseHeld(job);
  if (err)
    job.sink.abandon();
  if (err.kind() == Failure::Interrupted)  // one text, whichever thread saw it first
    return Err::interrupted(job.readWhat + ": interrupted");
  return err;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Err checkedSize(const std::string& what, int64_t size) {
  if (size < 0)
    return Err(what + ": the listing gives no size");
  return Err();
}

}  // namespace

Result<TransferResult> downloadObject(S3Client& client, const std::string& bucket, const std::string& key,
                                      int64_t size, const std::string& path, const TransferOptions& options) {
  if (dryRun()) {
    wouldDo("download " + objectName(bucket, key) + " to " + path);
    return {TransferResult(), Err()};
  }
  const auto start = Clock::now();
  const std::string what = "download " + objectName(bucket, key);
  if (Err bad = checkedSize(what, size))
    return {TransferResult(), bad};
  FileSink file(path, size);
  Job job(client, bucket, key, size, what, planParts(size, options.settings.partSize), file);
  if (Err err = transfer(job, options))
    return {TransferResult(), err};
  return {{size, job.digest.sha256(), secondsSince(start)}, Err()};
}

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
  const std::string read = "read " + objectName(bucket, key);
  if (Err bad = checkedSize(read, size))
    return {TransferResult(), bad};
  std::vector<Part> parts = planParts(size, options.settings.partSize);
  UploadSink upload(target, targetBucket, targetKey, parts.size());
  Job job(source, bucket, key, size, read, std::move(parts), upload);
  if (Err err = transfer(job, options))
    return {TransferResult(), err};
  return {{size, job.digest.sha256(), secondsSince(start)}, Err()};
}

}  // namespace vantorel
