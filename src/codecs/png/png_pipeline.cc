#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/png/png_reading.h"
#include "platform/process.h"

namespace pic2bmp {
namespace {

// Two buffers in turn: a batch is inflated into the one the batch before
// the last was in, so that the last one stays whole for the row above. The
// second is all zeros above the first batch's first row.
class InflatingInTurn : public PngBatches {
 public:
  InflatingInTurn(ByteSource& source, size_t batch_bytes)
      : stream_(source), buffers_{std::vector<uint8_t>(batch_bytes), std::vector<uint8_t>(batch_bytes)} {}

  const uint8_t* AboveTheFirstRow() override { return buffers_[1].data(); }

  uint8_t* Next(size_t size) override {
    if (!started_ && !(started_ = true, stream_.Start())) return nullptr;
    uint8_t* batch = buffers_[next_ ^= 1].data();
    if (!stream_.Inflate(batch, size)) return nullptr;
    adler_ = isal_adler32(adler_, batch, size);
    return batch;
  }

  bool Finish() override {
    uint32_t stored;
    return stream_.Finish(stored) && stored == adler_;
  }

 private:
  PngImageData stream_;
  std::vector<uint8_t> buffers_[2];
  unsigned next_ = 1;
  bool started_ = false;
  uint32_t adler_ = 1;
};

// A worker thread inflates into a ring of kRingBatches buffers while the
// decoding thread unfilters, sums the checksum and hands the rows to its
// sink. Inflating is the larger part of decoding; but the sink's first
// writes into a fresh bitmap fault its pages in, which can cost as much
// again, so the worker is given nothing more: unfiltering on the worker
// too made a whole conversion of a 12-megapixel PNG 1.12 times slower
// (the rows then reach the decoding thread from another core's cache). Two buffers are the decoding thread's (the batch being unfiltered
// and the one above it); the worker fills the others ahead. The worker
// alone reads the source until it has ended; it ends when the stream does,
// when it refuses, or when the decoding thread gives up.
class InflatingAhead : public PngBatches {
 public:
  static constexpr size_t kRingBatches = 8;

  InflatingAhead(ByteSource& source, size_t batch_bytes, uint64_t total_bytes)
      : stream_(source), ring_(kRingBatches, std::vector<uint8_t>(batch_bytes)), zeros_(batch_bytes) {
    batch_count_ = (total_bytes + batch_bytes - 1) / batch_bytes;
    last_batch_bytes_ = total_bytes - (batch_count_ - 1) * batch_bytes;
    worker_ = std::thread([this] { Work(); });
  }

  ~InflatingAhead() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  const uint8_t* AboveTheFirstRow() override { return zeros_.data(); }

  uint8_t* Next(size_t size) override {
    const uint64_t batch = taken_++;
    std::unique_lock lock(mutex_);
    // The batch two before this one is no longer needed.
    if (batch >= 2) {
      released_ = batch - 1;
      if (worker_waiting_ && RoomToResume()) changed_.notify_all();
    }
    if (filled_ <= batch && !refused_) {
      reader_waiting_ = true;
      changed_.wait(lock, [&] { return filled_ > batch || refused_; });
      reader_waiting_ = false;
    }
    if (filled_ <= batch) {
      if (error_) std::rethrow_exception(error_);
      return nullptr;
    }
    lock.unlock();
    uint8_t* bytes = ring_[batch % kRingBatches].data();
    adler_ = isal_adler32(adler_, bytes, size);
    return bytes;
  }

  bool Finish() override {
    std::unique_lock lock(mutex_);
    reader_waiting_ = true;
    changed_.wait(lock, [&] { return finished_ || refused_; });
    reader_waiting_ = false;
    if (error_) std::rethrow_exception(error_);
    return finished_ && stored_adler_ == adler_;
  }

 private:
  void Work() {
    try {
      if (!stream_.Start()) return Refuse(nullptr);
      for (uint64_t batch = 0; batch < batch_count_; ++batch) {
        {
          std::unique_lock lock(mutex_);
          filling_ = batch;
          if (batch >= released_ + kRingBatches) {
            worker_waiting_ = true;
            changed_.wait(lock, [&] { return RoomToResume() || stopping_; });
            worker_waiting_ = false;
          }
          if (stopping_) return;
        }
        const size_t size = batch + 1 == batch_count_ ? last_batch_bytes_ : ring_[0].size();
        if (!stream_.Inflate(ring_[batch % kRingBatches].data(), size)) return Refuse(nullptr);
        std::lock_guard lock(mutex_);
        filled_ = batch + 1;
        if (reader_waiting_) changed_.notify_all();
      }
      uint32_t stored;
      if (!stream_.Finish(stored)) return Refuse(nullptr);
      {
        std::lock_guard lock(mutex_);
        stored_adler_ = stored;
        finished_ = true;
      }
      changed_.notify_all();
    } catch (...) {
      Refuse(std::current_exception());
    }
  }

  // A worker that found the ring full waits until half of it is free again,
  // rather than for each batch in turn: one wake-up, not four.
  bool RoomToResume() const { return filling_ + kRingBatches / 2 <= released_ + kRingBatches; }

  void Refuse(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      refused_ = true;
      error_ = error;
    }
    changed_.notify_all();
  }

  PngImageData stream_;
  std::vector<std::vector<uint8_t>> ring_;
  const std::vector<uint8_t> zeros_;
  uint64_t batch_count_ = 0;
  size_t last_batch_bytes_ = 0;
  // The decoding thread's own.
  uint64_t taken_ = 0;
  uint32_t adler_ = 1;
  // Shared, under the mutex: batches the worker has filled, batches the
  // decoding thread is done with, and how the worker ended.
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t filled_ = 0;
  uint64_t released_ = 0;
  // The batch the worker fills next, and who is waiting for the other.
  uint64_t filling_ = 0;
  bool worker_waiting_ = false;
  bool reader_waiting_ = false;
  bool refused_ = false;
  std::exception_ptr error_;
  bool finished_ = false;
  uint32_t stored_adler_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<PngBatches> OpenPngBatches(ByteSource& source, size_t batch_bytes, uint64_t total_bytes,
                                           uint64_t pixels, uint64_t held_beside, const DecodeLimits& limits,
                                           PngInflating inflating) {
  const bool ahead = inflating == PngInflating::kAhead ||
                     (inflating == PngInflating::kBySize && pixels >= kInflateAheadFromPixels &&
                      UsableProcessors() >= 2);
  // The ring and its row of zeros, for a batch of at least a row.
  const uint64_t ring_bytes = uint64_t{InflatingAhead::kRingBatches + 1} * batch_bytes;
  if (ahead && ring_bytes + held_beside <= limits.max_working_bytes) {
    try {
      return std::make_unique<InflatingAhead>(source, batch_bytes, total_bytes);
    } catch (const std::system_error&) {
      // No thread to be had: inflate in turn.
    }
  }
  return std::make_unique<InflatingInTurn>(source, batch_bytes);
}

}  // namespace pic2bmp
