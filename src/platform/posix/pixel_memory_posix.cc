#include "platform/pixel_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/posix/thread_without_signals.h"

namespace pic2bmp {
namespace {

// A picture of this size or more gets memory of its own, aligned so that the
// system can back it with pages of this size where it has them: a
// 4000 x 3000 picture then costs some 18 page faults instead of 9000 when it
// is first written, and is freed as quickly.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kPage = 4096;
// Smaller pictures come from the heap.
constexpr size_t kOwnPages = size_t{128} << 10;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// `size` bytes (whole pages) starting on a large-page boundary.
uint8_t* MapLargePages(size_t size) {
  const size_t reserved = size + kLargePage;
  void* mapping = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(mapping);
  const auto offset = reinterpret_cast<uintptr_t>(base) % kLargePage;
  uint8_t* start = offset == 0 ? base : base + (kLargePage - offset);
  if (start != base) ::munmap(base, static_cast<size_t>(start - base));
  uint8_t* end = start + size;
  uint8_t* reserved_end = base + reserved;
  if (end != reserved_end) ::munmap(end, static_cast<size_t>(reserved_end - end));
  // Only advice: without large pages the memory works all the same.
  ::madvise(start, size, MADV_HUGEPAGE);
  return start;
}

#ifdef MADV_POPULATE_WRITE
// The system zeroes each fresh page at its first touch, which for a
// photograph's bitmap costs a fifth of decoding it. A thread of its own
// touches the pages first, while the picture is drawn: from the end, where
// the top rows lie, which are drawn first. Touching a page again changes
// nothing in it, so the two may meet anywhere.
class Prefault {
 public:
  Prefault(uint8_t* start, size_t size) {
    try {
      thread_ = ThreadWithoutSignals([this, start, size] { Run(start, size); });
    } catch (...) {
      // Only a head start: the pages come at their first touch all the same.
    }
  }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;
  ~Prefault() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(uint8_t* start, size_t size) {
    for (size_t end = size; end > 0 && !stop_;) {
      const size_t begin = end > kLargePage ? end - kLargePage : 0;
      // A system without it (before Linux 5.14) has the pages come at
      // their first touch.
      if (::madvise(start + begin, end - begin, MADV_POPULATE_WRITE) != 0) return;
      end = begin;
    }
  }

  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The prefaults under way, by the pixels they touch; each ends before its
// pages are given back.
std::mutex prefaults_mutex;
std::map<uint8_t*, std::unique_ptr<Prefault>>& Prefaults() {
  static std::map<uint8_t*, std::unique_ptr<Prefault>> prefaults;
  return prefaults;
}

void StartPrefault(uint8_t* pixels, size_t size) {
  auto prefault = std::make_unique<Prefault>(pixels, size);
  std::lock_guard lock(prefaults_mutex);
  Prefaults()[pixels] = std::move(prefault);
}

void EndPrefault(uint8_t* pixels) {
  std::unique_ptr<Prefault> prefault;
  {
    std::lock_guard lock(prefaults_mutex);
    const auto found = Prefaults().find(pixels);
    if (found == Prefaults().end()) return;
    prefault = std::move(found->second);
    Prefaults().erase(found);
  }
}
#else
void StartPrefault(uint8_t*, size_t) {}
void EndPrefault(uint8_t*) {}
#endif

}  // namespace

PixelMemory AllocatePixels(size_t size) {
  if (size < kOwnPages) return {new uint8_t[size], 0};
  if (size < kLargePage) {
    // Faulted in by one call rather than page by page as it is drawn.
    const size_t mapped = RoundUp(size, kPage);
    void* pixels = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pixels == MAP_FAILED) throw std::bad_alloc();
    return {static_cast<uint8_t*>(pixels), mapped};
  }
  const size_t mapped = RoundUp(size, kPage);
  uint8_t* pixels = MapLargePages(mapped);
  try {
    StartPrefault(pixels, mapped);
  } catch (const std::bad_alloc&) {
  }
  return {pixels, mapped};
}

void ReleasePixels(const PixelMemory& memory) {
  if (memory.mapped_bytes == 0) {
    delete[] memory.pixels;
  } else {
    EndPrefault(memory.pixels);
    ::munmap(memory.pixels, memory.mapped_bytes);
  }
}

}  // namespace pic2bmp
