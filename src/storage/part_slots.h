#pragma once

#include <condition_variable>
#include <mutex>

namespace vantorel {

// The parts that every transfer of the process holds in memory at once,
// whatever the number of panels served side by side: a worker takes a slot
// before it takes a part and gives it back when the part is done with.
class PartSlots {
 public:
  // The one set of the process, of `count` slots (the first call sets it).
  static PartSlots& shared(int count);

  void take();
  void give();

 private:
  explicit PartSlots(int count) : free_(count) {}

  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

// A slot held for one scope.
class SlotHeld {
 public:
  explicit SlotHeld(PartSlots& slots) : slots_(slots) { slots_.take(); }
  ~SlotHeld() { slots_.give(); }
  SlotHeld(const SlotHeld&) = delete;
  SlotHeld& operator=(const SlotHeld&) = delete;

 private:
  PartSlots& slots_;
};

}  // namespace vantorel
