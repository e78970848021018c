#include "commands/transfer_progress.h"

#include <unistd.h>

#include <cstdio>

#include "util/env.h"

namespace vantorel {

namespace {

constexpr int64_t kMiB = 1LL << 20;
constexpr int kMostParallel = 64;
constexpr int64_t kMostPartMiB = 5120;  // the largest part S3 takes

// The option's number when given, else the environment variable's.
int64_t settingOf(const Options& f, const std::string& option, const char* variable, int64_t fallback,
                  int64_t most) {
  const int64_t fromEnv = envNumber(variable, fallback, 1, most);
  const int64_t value = f.number(option, fromEnv);
  return value >= 1 && value <= most ? value : fromEnv;
}

}  // namespace

TransferSettings transferSettingsOf(const Options& f) {
  TransferSettings settings;
  settings.parallel = static_cast<int>(
      settingOf(f, "transfer-parallel", "VANTOREL_TRANSFER_PARALLEL", settings.parallel, kMostParallel));
  settings.partSize = settingOf(f, "part-size", "VANTOREL_PART_SIZE", settings.partSize / kMiB, kMostPartMiB) * kMiB;
  return settings;
}

std::string byteSize(int64_t bytes) {
  if (bytes < 1024)
    return std::to_string(bytes) + " B";
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string progressText(const std::string& name, int64_t done, int64_t total, double seconds) {
  std::string text = name + " " + byteSize(done) + " of " + byteSize(total);
  if (seconds <= 0 || done <= 0)
    return text;
  const double rate = static_cast<double>(done) / seconds;
  text += ", " + byteSize(static_cast<int64_t>(rate)) + "/s";
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(left / 60),
                static_cast<long long>(left % 60));
  return text + ", " + clock + " left";
}

TransferProgress::TransferProgress(std::string name, bool shown)
    : name_(std::move(name)), shown_(shown), note_(STDERR_FILENO) {}

void TransferProgress::update(int64_t done, int64_t total) {
  if (!shown_)
    return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  note_.show(progressText(name_, done, total, seconds));
}

}  // namespace vantorel
