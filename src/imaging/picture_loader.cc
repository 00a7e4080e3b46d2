#include "imaging/picture_loader.h"

#include <cstdint>

#include "platform/errors.h"
#include "codecs/format_registry.h"

namespace pic2bmp {
namespace {

[[noreturn]] void RaiseInvalidPicture(const std::string& reason) {
  throw RuntimeError(errors::kInvalidPicture, reason);
}

// Keeps the colour channels as stored; this loader shows no transparency.
class CopyColours : public RowSink {
 public:
  CopyColours(Bitmap& bitmap, FinalRowSink* final_rows) : bitmap_(bitmap), final_rows_(final_rows) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    uint8_t* out = bitmap_.row(static_cast<int32_t>(y));
    for (int32_t x = 0; x < bitmap_.width(); ++x) {
      out[3 * x] = rgba[4 * x + 2];
      out[3 * x + 1] = rgba[4 * x + 1];
      out[3 * x + 2] = rgba[4 * x];
    }
    if (final_rows_) final_rows_->RowsFinal(static_cast<int32_t>(y), 1);
  }

 private:
  Bitmap& bitmap_;
  FinalRowSink* final_rows_;
};

}  // namespace

ImageFile::ImageFile(std::unique_ptr<ByteSource> source, const DecodeLimits& limits)
    : source_(std::move(source)), decoder_(OpenImageDecoder(*source_, limits)) {}

std::unique_ptr<ImageFile> ImageFile::Open(FileSystem& files, const Text& path, const DecodeLimits& limits) {
  if (path.empty()) throw FileError(FileFailure::kInvalidName, "no file named");
  // The system would truncate such a name at the NUL and open another file.
  if (path.find(u'\0') != Text::npos) throw FileError(FileFailure::kInvalidName, "the file name contains a NUL character");
  return std::make_unique<ImageFile>(files.OpenForReading(path), limits);
}

Picture LoadPicture(FileSystem& files, const Text& path, const DecodeLimits& limits, FinalRowSink* final_rows) {
  if (path.empty()) return nullptr;
  std::unique_ptr<ImageFile> file;
  try {
    file = ImageFile::Open(files, path, limits);
  } catch (const FileError& error) {
    switch (error.failure()) {
      case FileFailure::kNotFound:
      case FileFailure::kInvalidName:
        throw RuntimeError(errors::kFileNotFound, error.what());
      case FileFailure::kAccessDenied:
      case FileFailure::kDiskFull:
      case FileFailure::kFailed:
        break;
    }
    throw RuntimeError(errors::kPathFileAccess, error.what());
  } catch (const DecodeError& error) {
    RaiseInvalidPicture(error.what());
  }
  const ImageInfo& info = file->info();
  if (!GeneralLoaderReads(info.format)) {
    // Such a format carries transparency of its own, which this loader,
    // copying the colours as stored, would lose without a word: the
    // rendering route draws it over the background colour instead.
    RaiseInvalidPicture(std::string(ImageFormatName(info.format)) +
                        " pictures are not read by this loader; the PNG route (/filePNG) reads them");
  }
  if (info.width > INT32_MAX || info.height > INT32_MAX) RaiseInvalidPicture("the picture is too large");
  Bitmap bitmap(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height));
  BitmapDrawing drawing(final_rows, bitmap);
  CopyColours sink(bitmap, final_rows);
  try {
    if (!file->decoder().DecodeInto(bitmap, final_rows)) file->decoder().Decode(sink);
  } catch (const DecodeError& error) {
    RaiseInvalidPicture(error.what());
  }
  Picture picture = MakePicture(std::move(bitmap));
  drawing.Done();
  return picture;
}

}  // namespace pic2bmp
