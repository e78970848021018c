#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/part_sink.h"
#include "util/files.h"

namespace vantorel {

// The parts of a download, each written in place with pwrite into a
// temporary file beside `path` as it is read, and read back from there for
// the digest (the page cache still has it). The file takes the place of
// `path` when it is finished; otherwise it is removed with the sink.
class FileSink final : public PartSink {
 public:
  FileSink(std::string path, int64_t size);

  Handover handover() const override { return Handover::AsRead; }
  Err start(TransferRun& run) override;
  Err take(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) override;
  Err readBack(const Part& part, ObjectDigest& digest) override;
  Err finish(TransferRun& run) override;
  void abandon() override {}  // the temporary file goes with the sink

 private:
  std::string path_;
  int64_t size_;
  std::unique_ptr<TemporaryFile> file_;  // made by `start`
  std::vector<char> chunk_;  // what the digest reads back at a time
};

}  // namespace vantorel
