#include "codecs/png/png_reading.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pic2bmp {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
constexpr uint8_t kIend[4] = {'I', 'E', 'N', 'D'};
// Longer chunks are refused by the format, and by libspng.
constexpr uint32_t kMaxChunkLength = 0x7FFF'FFFF;

}  // namespace

class PngImageData::Stream {
 public:
  explicit Stream(ByteSource& source) : source_(source), input_(kInputBytes), state_(new inflate_state) {
    // Raw deflate: the zlib header is parsed here, and the Adler-32 after
    // the data checked here too.
    isal_inflate_init(state_.get());
  }

  bool Start() {
    uint64_t position = 8;
    for (;;) {
      uint8_t head[8];
      if (!source_.Seek(position) || source_.Read(head, sizeof head) != sizeof head) return false;
      const uint32_t length = BigEndian32(head);
      if (length > kMaxChunkLength) return false;
      if (std::memcmp(head + 4, kIdat, 4) == 0) {
        BeginChunk(length);
        break;
      }
      position += uint64_t{12} + length;
    }
    uint8_t header[2];
    if (!NextByte(header[0]) || !NextByte(header[1])) return false;
    // As zlib requires: method 8 (deflate), a window of at most 32 KiB, a
    // valid FCHECK, and no preset dictionary (FDICT clear).
    return (header[0] * 256u + header[1]) % 31 == 0 && (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 &&
           (header[1] & 0x20) == 0;
  }

  bool Inflate(uint8_t* out, size_t size) {
    state_->next_out = out;
    state_->avail_out = static_cast<uint32_t>(size);
    while (state_->avail_out > 0) {
      if (ended_ || !Advance()) return false;
    }
    return true;
  }

  bool Finish(uint32_t& stored_adler) {
    uint8_t spare[64];
    while (!ended_) {
      state_->next_out = spare;
      state_->avail_out = sizeof spare;
      if (!Advance() || state_->avail_out != sizeof spare) return false;
    }
    // Leftover bits short of a byte are the padding before the Adler-32.
    state_->read_in >>= state_->read_in_length % 8;
    state_->read_in_length -= state_->read_in_length % 8;
    uint32_t adler = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t byte;
      if (state_->read_in_length >= 8) {
        byte = static_cast<uint8_t>(state_->read_in);
        state_->read_in >>= 8;
        state_->read_in_length -= 8;
      } else if (!NextByte(byte)) {
        return false;
      }
      adler = adler << 8 | byte;
    }
    stored_adler = adler;
    if (state_->avail_in != 0 || state_->read_in_length != 0) return false;
    if (!idat_ended_ && (chunk_left_ != 0 || !EndChunk() || !idat_ended_)) return false;
    return next_length_ == 0 && std::memcmp(next_type_, kIend, 4) == 0 && CheckCrc(crc32_gzip_refl(0, kIend, 4));
  }

 private:
  static constexpr size_t kInputBytes = size_t{1} << 16;

  struct FreeState {
    void operator()(inflate_state* state) const { delete state; }
  };

  // Checks the next block's header, or inflates more of the block.
  bool Advance() { return at_block_start_ ? BeginBlock() : Step(); }

  bool BeginBlock() {
    // ISA-L decodes a last block that has at most 4 KiB of input left with
    // tables that decode one or two symbols at a time, not the faster ones:
    // it is given more, whenever there is more.
    if (!Gather(std::max<size_t>(kLongestDeflateHeader, 4097))) return false;
    const auto header = ReadDeflateHeader(state_->read_in, static_cast<unsigned>(state_->read_in_length),
                                          state_->next_in, state_->avail_in);
    if (!header) return false;
    // The header's first bit, BFINAL, set in the input ISA-L reads.
    if (state_->read_in_length > 0) {
      state_->read_in |= 1;
    } else {
      state_->next_in[0] |= 1;
    }
    last_block_ = header->last;
    at_block_start_ = false;
    return true;
  }

  // One isal_inflate call, refilled with input once it has consumed all it
  // had. It must make progress: a stream it can take no further is as bad
  // as a corrupt one.
  bool Step() {
    if (state_->avail_in == 0 && !idat_ended_ && !Refill()) return false;
    const uint32_t in = state_->avail_in;
    const uint32_t out = state_->avail_out;
    if (isal_inflate(state_.get()) < 0) return false;
    const bool ended = state_->block_state == ISAL_BLOCK_INPUT_DONE || state_->block_state == ISAL_BLOCK_FINISH;
    if (ended) BlockEnded(out - state_->avail_out);
    return state_->avail_in != in || state_->avail_out != out || ended;
  }

  // ISA-L stopped at the end of a block it took for the last. Unless it
  // was, ISA-L is set to read the next block's header, with the last 32 KiB
  // of output kept for the matches to come as ISA-L keeps it itself after a
  // call that leaves the stream unfinished (and does not after its last
  // block).
  void BlockEnded(uint32_t written) {
    if (last_block_) {
      ended_ = state_->block_state == ISAL_BLOCK_FINISH;
      return;
    }
    inflate_state& state = *state_;
    if (state.tmp_out_valid == state.tmp_out_processed && written >= ISAL_DEF_HIST_SIZE) {
      std::memcpy(state.tmp_out_buffer, state.next_out - ISAL_DEF_HIST_SIZE, ISAL_DEF_HIST_SIZE);
      state.tmp_out_valid = state.tmp_out_processed = ISAL_DEF_HIST_SIZE;
    } else if (state.tmp_out_processed >= ISAL_DEF_HIST_SIZE) {
      const int32_t shift = std::min(state.tmp_out_valid - ISAL_DEF_HIST_SIZE, state.tmp_out_processed);
      std::memmove(state.tmp_out_buffer, state.tmp_out_buffer + shift, state.tmp_out_valid - shift);
      state.tmp_out_valid -= shift;
      state.tmp_out_processed -= shift;
    }
    state.block_state = ISAL_BLOCK_NEW_HDR;
    state.bfinal = 0;
    at_block_start_ = true;
  }

  // At least `size` bytes of input at next_in, or all there is left.
  bool Gather(size_t size) {
    if (state_->avail_in >= size || idat_ended_) return true;
    size_t have = state_->avail_in;
    std::memmove(input_.data(), state_->next_in, have);
    while (have < size) {
      while (chunk_left_ == 0) {
        if (!EndChunk()) return false;
        if (idat_ended_) break;
      }
      if (idat_ended_) break;
      const size_t more = std::min<size_t>(chunk_left_, input_.size() - have);
      if (source_.Read(input_.data() + have, more) != more) return false;
      crc_ = crc32_gzip_refl(crc_, input_.data() + have, more);
      chunk_left_ -= static_cast<uint32_t>(more);
      have += more;
    }
    state_->next_in = input_.data();
    state_->avail_in = static_cast<uint32_t>(have);
    return true;
  }

  void BeginChunk(uint32_t length) {
    chunk_left_ = length;
    crc_ = crc32_gzip_refl(0, kIdat, 4);
  }

  bool CheckCrc(uint32_t expected) {
    uint8_t stored[4];
    return source_.Read(stored, 4) == 4 && BigEndian32(stored) == expected;
  }

  // Checks the finished chunk's CRC and reads the next chunk's header: the
  // image data ends at the first chunk of another type.
  bool EndChunk() {
    if (!CheckCrc(crc_)) return false;
    uint8_t head[8];
    if (source_.Read(head, sizeof head) != sizeof head) return false;
    next_length_ = BigEndian32(head);
    std::memcpy(next_type_, head + 4, 4);
    if (next_length_ > kMaxChunkLength) return false;
    if (std::memcmp(next_type_, kIdat, 4) == 0) {
      BeginChunk(next_length_);
    } else {
      idat_ended_ = true;
    }
    return true;
  }

  // More of the image data into the input buffer, from this IDAT chunk or
  // the ones that follow it; none once they have ended.
  bool Refill() {
    while (chunk_left_ == 0) {
      if (!EndChunk()) return false;
      if (idat_ended_) return true;
    }
    const size_t size = std::min<size_t>(chunk_left_, input_.size());
    if (source_.Read(input_.data(), size) != size) return false;
    crc_ = crc32_gzip_refl(crc_, input_.data(), size);
    chunk_left_ -= static_cast<uint32_t>(size);
    state_->next_in = input_.data();
    state_->avail_in = static_cast<uint32_t>(size);
    return true;
  }

  bool NextByte(uint8_t& byte) {
    if (state_->avail_in == 0 && (idat_ended_ || !Refill() || state_->avail_in == 0)) return false;
    byte = *state_->next_in++;
    --state_->avail_in;
    return true;
  }

  ByteSource& source_;
  std::vector<uint8_t> input_;
  std::unique_ptr<inflate_state, FreeState> state_;
  bool at_block_start_ = true;
  bool last_block_ = false;
  bool ended_ = false;
  uint32_t chunk_left_ = 0;
  uint32_t crc_ = 0;
  bool idat_ended_ = false;
  uint32_t next_length_ = 0;
  uint8_t next_type_[4] = {};
};

PngImageData::PngImageData(ByteSource& source) : stream_(std::make_unique<Stream>(source)) {}
PngImageData::~PngImageData() = default;

bool PngImageData::Start() { return stream_->Start(); }
bool PngImageData::Inflate(uint8_t* out, size_t size) { return stream_->Inflate(out, size); }
bool PngImageData::Finish(uint32_t& stored_adler) { return stream_->Finish(stored_adler); }

}  // namespace pic2bmp
