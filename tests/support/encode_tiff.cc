#include "support/encode_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "support/sample_packer.h"

namespace pic2bmp::test {
namespace {

struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

MemoryFile& File(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = File(handle);
  const size_t count = std::min<uint64_t>(static_cast<uint64_t>(size),
                                          file.bytes.size() - std::min<uint64_t>(file.position, file.bytes.size()));
  if (count) std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = File(handle);
  const size_t end = file.position + static_cast<size_t>(size);
  if (file.bytes.size() < end) file.bytes.resize(end);
  std::memcpy(file.bytes.data() + file.position, buffer, static_cast<size_t>(size));
  file.position = end;
  return size;
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = File(handle);
  if (whence == SEEK_CUR) offset += file.position;
  if (whence == SEEK_END) offset += file.bytes.size();
  file.position = offset;
  return offset;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return File(handle).bytes.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

uint16_t Compression(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::kNone:
      return COMPRESSION_NONE;
    case TiffCompression::kLzw:
      return COMPRESSION_LZW;
    case TiffCompression::kDeflate:
      return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::kPackBits:
      return COMPRESSION_PACKBITS;
    case TiffCompression::kJpeg:
      return COMPRESSION_JPEG;
  }
  return COMPRESSION_NONE;
}

// libtiff writing into `file`, in little- or big-endian byte order.
TIFF* OpenForWriting(MemoryFile& file, bool big_endian = false) {
  TIFF* tif = TIFFClientOpen("memory", big_endian ? "wb" : "wl", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                             SizeProc, MapProc, UnmapProc);
  if (!tif) throw std::invalid_argument("TIFFClientOpen failed");
  return tif;
}

}  // namespace

std::vector<uint8_t> EncodeTiff(const RgbaImage& image, const TiffOptions& options) {
  const TiffColour colour = options.colour;
  const bool palette = colour == TiffColour::kPalette;
  const bool grey = colour == TiffColour::kGrey || colour == TiffColour::kGreyAlpha;
  const bool alpha = colour == TiffColour::kGreyAlpha || colour == TiffColour::kRgba;
  const int colour_samples = grey || palette ? 1 : 3;
  const int samples = colour_samples + (alpha ? 1 : 0);
  const int bits = options.bits;
  // Orientations 5 to 8 store the columns as rows: the stored picture is
  // turned on its side.
  const bool transposed = options.orientation >= 5 && options.orientation <= 8;
  const uint32_t width = transposed ? image.height : image.width;
  const uint32_t height = transposed ? image.width : image.height;

  // The samples of each pixel in stored order: flipped or turned as the
  // orientation says, so that a viewer that follows it shows `image`.
  const auto shown = [&](uint32_t x, uint32_t y) {
    switch (options.orientation) {
      case 2: return image.pixel(width - 1 - x, y);
      case 3: return image.pixel(width - 1 - x, height - 1 - y);
      case 4: return image.pixel(x, height - 1 - y);
      case 5: return image.pixel(y, x);
      case 6: return image.pixel(height - 1 - y, x);
      case 7: return image.pixel(height - 1 - y, width - 1 - x);
      case 8: return image.pixel(y, width - 1 - x);
      default: return image.pixel(x, y);
    }
  };
  std::map<Rgba, unsigned> index;
  std::vector<uint16_t> map[3];
  std::vector<std::vector<unsigned>> rows(height);  // samples, pixel-interleaved
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba p = shown(x, y);
      std::vector<unsigned>& row = rows[y];
      if (palette) {
        auto [it, added] = index.try_emplace(p, static_cast<unsigned>(index.size()));
        if (added) {
          if (it->second >= (1u << bits)) throw std::invalid_argument("too many colours for the palette");
          for (int c = 0; c < 3; ++c) map[c].push_back(static_cast<uint16_t>(p[c] * 257));
        }
        row.push_back(it->second);
        continue;
      }
      const bool premultiply = alpha && options.associated_alpha;
      for (int c = 0; c < colour_samples; ++c) {
        const uint8_t value = premultiply ? static_cast<uint8_t>((p[c] * p[3] + 127) / 255) : p[c];
        row.push_back(ScaleSample(value, bits));
      }
      if (alpha) row.push_back(ScaleSample(p[3], bits));
    }
  }
  if (palette) {
    for (auto& m : map) m.resize(size_t{1} << bits, 0);
  }

  MemoryFile file;
  TIFF* tif = OpenForWriting(file, options.big_endian);
  const uint16_t planar = options.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               palette ? PHOTOMETRIC_PALETTE
               : grey  ? PHOTOMETRIC_MINISBLACK
                       : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, Compression(options.compression));
  if (options.compression == TiffCompression::kJpeg) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, options.orientation);
  if (alpha) {
    const uint16_t kind = options.associated_alpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (palette) TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());

  // Packs a run of pixels [x0, x1) of one row: all samples, or one plane.
  auto pack = [&](uint32_t y, uint32_t x0, uint32_t x1, int plane, std::vector<uint8_t>& out) {
    SamplePacker packer(out, bits);
    for (uint32_t x = x0; x < x1; ++x) {
      for (int s = 0; s < samples; ++s) {
        if (plane < 0 || plane == s) packer.Put(y < height && x < width ? rows[y][size_t{x} * samples + s] : 0);
      }
    }
  };
  const int planes = options.separate_planes ? samples : 1;
  bool ok = true;
  if (options.tiled) {
    constexpr uint32_t kTile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t ty = 0; ty < height; ty += kTile) {
        for (uint32_t tx = 0; tx < width; tx += kTile) {
          std::vector<uint8_t> tile;
          for (uint32_t y = ty; y < ty + kTile; ++y) pack(y, tx, tx + kTile, planes > 1 ? plane : -1, tile);
          ok &= TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) >= 0;
        }
      }
    }
  } else {
    const uint32_t rows = options.one_strip        ? height
                          : options.rows_per_strip ? options.rows_per_strip
                                                   : TIFFDefaultStripSize(tif, 0);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        pack(y, 0, width, planes > 1 ? plane : -1, row);
        ok &= TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(plane)) >= 0;
      }
    }
  }
  TIFFClose(tif);
  if (!ok) throw std::invalid_argument("libtiff refused the picture");
  return file.bytes;
}

std::vector<uint8_t> WithTiffValue(std::vector<uint8_t> tiff, uint16_t tag, uint32_t value) {
  if (tiff.size() < 8) throw std::invalid_argument("no TIFF header");
  const bool big_endian = tiff[0] == 'M';
  const auto at = [&](size_t offset, int size) {
    uint32_t number = 0;
    for (int i = 0; i < size; ++i) {
      number |= uint32_t{tiff.at(offset + static_cast<size_t>(big_endian ? size - 1 - i : i))} << (8 * i);
    }
    return number;
  };
  const auto put = [&](size_t offset, int size, uint32_t number) {
    for (int i = 0; i < size; ++i) {
      tiff.at(offset + static_cast<size_t>(big_endian ? size - 1 - i : i)) = static_cast<uint8_t>(number >> (8 * i));
    }
  };
  const uint32_t directory = at(4, 4);
  for (uint32_t entry = 0, count = at(directory, 2); entry < count; ++entry) {
    const size_t field = directory + 2 + size_t{entry} * 12;
    if (at(field, 2) != tag || at(field + 4, 4) != 1) continue;
    const uint32_t type = at(field + 2, 2);
    if (type != TIFF_SHORT && type != TIFF_LONG) break;
    if (type == TIFF_SHORT && value > 0xFFFF) {
      put(field + 2, 2, TIFF_LONG);
      put(field + 8, 4, value);
    } else {
      put(field + 8, type == TIFF_SHORT ? 2 : 4, value);
    }
    return tiff;
  }
  throw std::invalid_argument("no entry of one value for tag " + std::to_string(tag));
}

std::vector<uint8_t> EncodeTiffSamples(const TiffSamples& samples) {
  const int bits = samples.bits;
  const size_t per_row = size_t{samples.width} * samples.samples_per_pixel;
  if (samples.values.size() != per_row * samples.height) throw std::invalid_argument("wrong number of samples");
  const bool whole_bytes = bits == 16 || bits == 24 || bits == 32 || bits == 64;
  const unsigned planes = samples.separate_planes ? samples.samples_per_pixel : 1;
  // Appends pixels [x0, x1) of row y, all samples or those of one plane,
  // from a new byte: 0 for the pixels outside the picture, which fill the
  // edge tiles.
  const auto pack = [&](unsigned plane, uint32_t y, uint32_t x0, uint32_t x1, std::vector<uint8_t>& out) {
    unsigned used = 0;  // bits of the last byte taken, when packing
    for (size_t i = size_t{x0} * samples.samples_per_pixel + plane; i < size_t{x1} * samples.samples_per_pixel;
         i += planes) {
      const bool inside = y < samples.height && i < per_row;
      const uint64_t value = inside ? samples.values[y * per_row + i] : 0;
      if (whole_bytes) {
        // libtiff writes them as the host holds them, swapped when the file's
        // byte order differs; hosts here are little-endian.
        for (int byte = 0; byte < bits / 8; ++byte) out.push_back(static_cast<uint8_t>(value >> (8 * byte)));
        continue;
      }
      for (int bit = bits - 1; bit >= 0; --bit) {
        if (used == 0) out.push_back(0);
        out.back() |= static_cast<uint8_t>(((value >> bit) & 1) << (7 - used));
        used = (used + 1) % 8;
      }
    }
  };
  constexpr uint32_t kTile = 16;
  // Strips or tiles, plane by plane.
  std::vector<std::vector<uint8_t>> chunks;
  for (unsigned plane = 0; plane < planes; ++plane) {
    if (!samples.tiled) {
      chunks.emplace_back();
      for (uint32_t y = 0; y < samples.height; ++y) pack(plane, y, 0, samples.width, chunks.back());
      continue;
    }
    for (uint32_t ty = 0; ty < samples.height; ty += kTile) {
      for (uint32_t tx = 0; tx < samples.width; tx += kTile) {
        chunks.emplace_back();
        for (uint32_t y = ty; y < ty + kTile; ++y) pack(plane, y, tx, tx + kTile, chunks.back());
      }
    }
  }
  MemoryFile file;
  TIFF* tif = OpenForWriting(file);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, samples.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, samples.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, samples.sample_format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples.samples_per_pixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, samples.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (samples.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
  } else {
    // One strip however many rows the height claims.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, UINT32_MAX);
  }
  TIFFSetField(tif, TIFFTAG_ORIENTATION, samples.orientation);
  if (samples.alpha) {
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  bool ok = true;
  for (uint32_t n = 0; n < chunks.size(); ++n) {
    const auto size = static_cast<tmsize_t>(chunks[n].size());
    ok &= (samples.tiled ? TIFFWriteRawTile(tif, n, chunks[n].data(), size)
                         : TIFFWriteRawStrip(tif, n, chunks[n].data(), size)) >= 0;
  }
  TIFFClose(tif);
  if (!ok) throw std::invalid_argument("libtiff refused the picture");
  // Little-endian: the directory's offset at 4, its entries after a count,
  // each a tag, a type, a count and a value of 4 bytes.
  std::vector<uint8_t>& bytes = file.bytes;
  const auto read = [&](size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<size_t>(i));
    return value;
  };
  const auto write = [&](size_t at, int size, uint32_t value) {
    for (int i = 0; i < size; ++i) bytes.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
  };
  const uint32_t directory = read(4, 4);
  for (uint32_t entry = 0, count = read(directory, 2); entry < count; ++entry) {
    const size_t at = directory + 2 + size_t{entry} * 12;
    const uint32_t tag = read(at, 2);
    uint32_t value = samples.claimed_compression;
    if (tag == TIFFTAG_IMAGELENGTH && samples.claimed_height) {
      value = samples.claimed_height;
    } else if (tag != TIFFTAG_COMPRESSION) {
      continue;
    }
    write(at + 2, 2, TIFF_LONG);
    write(at + 4, 4, 1);
    write(at + 8, 4, value);
  }
  return bytes;
}

std::vector<uint8_t> EncodeBlankFaxTiff(uint32_t width, uint32_t height) {
  MemoryFile file;
  TIFF* tif = OpenForWriting(file);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  const std::vector<uint8_t> row((width + 7) / 8, 0);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(row.data()), y, 0) >= 0;
  TIFFClose(tif);
  if (!ok) throw std::invalid_argument("libtiff refused the picture");
  return file.bytes;
}

std::vector<uint8_t> EncodeTiffClaimingALargeStrip(uint32_t width, uint32_t height, uint16_t extra_samples) {
  MemoryFile file;
  TIFF* tif = OpenForWriting(file);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3 + extra_samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  const std::vector<uint16_t> kinds(extra_samples, EXTRASAMPLE_UNSPECIFIED);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra_samples, kinds.data());
  // A deflate stream of nothing: the strip holds none of the pixels it claims.
  uint8_t empty[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  const bool ok = TIFFWriteRawStrip(tif, 0, empty, sizeof empty) >= 0;
  TIFFClose(tif);
  if (!ok) throw std::invalid_argument("libtiff refused the picture");
  return file.bytes;
}

}  // namespace pic2bmp::test
