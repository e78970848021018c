#pragma once

#include "http/transfer.h"
#include "storage/object_digest.h"
#include "storage/part_plan.h"
#include "storage/transfer_run.h"
#include "util/err.h"

namespace vantorel {

// Where the parts of one transfer go once they are read: a file written in
// place (`FileSink`) or a multipart upload (`UploadSink`). The transfer
// reads the parts, feeds its digest and hands each part to its sink; the
// sink writes or sends it and, at the end, puts the object in place.
class PartSink {
 public:
  virtual ~PartSink() = default;

  // When the parts reach the sink: on the reader's thread as each is read
  // (its memory is free again at once); on writer threads of their own, so
  // that reading goes on while parts are sent; or once every part is read
  // and its bytes checked.
  enum class Handover { AsRead, ByWriters, AtTheEnd };
  virtual Handover handover() const = 0;

  // Get ready for the parts: called once, before any part is read.
  virtual Err start(TransferRun& run) = 0;

  // Take `part`, whose bytes are at `bytes`: write it or send it, running
  // any request in `group`. Fails with the error that ends the transfer;
  // gives nothing when the transfer stopped meanwhile.
  virtual Err take(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) = 0;

  // Give `part` to `digest` from where the sink keeps it, for a sink that
  // takes its parts as they are read (their memory is gone by then).
  virtual Err readBack(const Part& part, ObjectDigest& digest) = 0;

  // Every part is taken and the bytes match what the source states: put the
  // object in place.
  virtual Err finish(TransferRun& run) = 0;

  // The transfer failed: drop what was started.
  virtual void abandon() = 0;
};

}  // namespace vantorel
