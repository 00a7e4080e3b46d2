#include "support/encode_gif.h"

#include <gif_lib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace pic2bmp::test {
namespace {

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFree>;

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

int Append(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

void Check(int status, GifFileType* gif, const char* what) {
  if (status != GIF_OK) throw std::invalid_argument(std::string(what) + ": " + GifErrorString(gif->Error));
}

// A frame as colour indices and the table they index; the transparent index
// is the entry after the colours, or -1.
struct IndexedFrame {
  std::vector<uint8_t> indices;
  ColourMap colours;
  int transparent = NO_TRANSPARENT_COLOR;
};

IndexedFrame Index(const RgbaImage& image) {
  IndexedFrame frame;
  std::map<Rgba, int> index;
  std::vector<GifColorType> table;
  bool has_clear = false;
  for (size_t i = 0; i < image.rgba.size(); i += 4) has_clear |= image.rgba[i + 3] == 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const Rgba p{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
    if (p[3] != 0 && p[3] != 255) throw std::invalid_argument("GIF pixels are opaque or clear");
    if (p[3] == 0) {
      frame.indices.push_back(0);  // set below, once the table is complete
      continue;
    }
    auto [it, added] = index.try_emplace(p, static_cast<int>(table.size()));
    if (added) table.push_back({p[0], p[1], p[2]});
    if (table.size() > (has_clear ? 255u : 256u)) throw std::invalid_argument("too many colours for a GIF");
    frame.indices.push_back(static_cast<uint8_t>(it->second));
  }
  if (has_clear) {
    frame.transparent = static_cast<int>(table.size());
    for (size_t i = 0; i < frame.indices.size(); ++i) {
      if (image.rgba[i * 4 + 3] == 0) frame.indices[i] = static_cast<uint8_t>(frame.transparent);
    }
    table.push_back({0, 0, 0});
  }
  int size = 2;
  while (size < static_cast<int>(table.size())) size *= 2;
  table.resize(size, GifColorType{0, 0, 0});
  frame.colours.reset(GifMakeMapObject(size, table.data()));
  return frame;
}

}  // namespace

std::vector<uint8_t> EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options) {
  if (frames.empty()) throw std::invalid_argument("a GIF needs a frame");
  std::vector<uint8_t> out;
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(&out, &Append, &error));
  if (!gif) throw std::invalid_argument(std::string("EGifOpen: ") + GifErrorString(error));
  EGifSetGifVersion(gif.get(), true);

  const GifFrame& first = frames.front();
  IndexedFrame indexed = Index(first.image);
  const int width = options.screen_width ? options.screen_width : first.left + static_cast<int>(first.image.width);
  const int height = options.screen_height ? options.screen_height : first.top + static_cast<int>(first.image.height);
  Check(EGifPutScreenDesc(gif.get(), width, height, 8, 0, first.local_colours ? nullptr : indexed.colours.get()),
        gif.get(), "screen");

  for (size_t n = 0; n < frames.size(); ++n) {
    const GifFrame& frame = frames[n];
    if (n > 0) indexed = Index(frame.image);
    if (indexed.transparent >= 0) {
      GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, indexed.transparent};
      GifByteType extension[4];
      const size_t size = EGifGCBToExtension(&control, extension);
      Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension), gif.get(), "GCE");
    }
    const bool local = n > 0 || frame.local_colours;
    const int w = static_cast<int>(frame.image.width), h = static_cast<int>(frame.image.height);
    Check(EGifPutImageDesc(gif.get(), frame.left, frame.top, w, h, frame.interlaced,
                           local ? indexed.colours.get() : nullptr),
          gif.get(), "image");
    // Interlaced lines are written in the order of their four passes.
    std::vector<int> order;
    if (frame.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < h; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < h; ++y) order.push_back(y);
    }
    for (int y : order) Check(EGifPutLine(gif.get(), indexed.indices.data() + size_t(y) * w, w), gif.get(), "line");
  }
  gif.reset();  // writes the trailer
  return out;
}

std::vector<uint8_t> EncodeGif(const RgbaImage& image) { return EncodeGif({GifFrame{image}}); }

}  // namespace pic2bmp::test
