// The floor under a conversion: everything pic2bmp does apart from decoding
// and drawing. It reads the picture file whole, then writes a bitmap of the
// given size beside it the way pic2bmp saves one (the rows said final one by
// one as a decoder would, written ahead where pic2bmp writes them ahead,
// flushed and renamed over the old file), as `floor.bmp`. bench/compare
// times it beside the conversions; a plain program, not a benchmark.
//
//   write_floor <picture> <width> <height>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "imaging/picture_writer.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  using namespace pic2bmp;
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_floor <picture> <width> <height>\n");
    return 2;
  }
  try {
    FileSystem& files = SystemFileSystem();
    const std::string path = argv[1];
    const std::unique_ptr<ByteSource> source = files.OpenForReading(TextFromBytes(path));
    static uint8_t buffer[1 << 16];
    while (source->Read(buffer, sizeof buffer) > 0) {
    }
    const size_t slash = path.rfind('/');
    const Text target = TextFromBytes((slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "floor.bmp");
    Bitmap bitmap(std::atoi(argv[2]), std::atoi(argv[3]));
    BmpFileAhead written_ahead(files, target);
    written_ahead.Begin(bitmap);
    for (int32_t y = 0; y < bitmap.height(); ++y) {
      std::memset(bitmap.row(y), 0x80, bitmap.stride());
      written_ahead.RowsFinal(y, 1);
    }
    SavePicture(files, MakePicture(std::move(bitmap)), target, &written_ahead);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_floor: %s\n", error.what());
    return 1;
  }
  return 0;
}
