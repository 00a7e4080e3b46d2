#include "imaging/image_file.h"

#include "codecs/format_registry.h"

namespace pic2bmp {
namespace {

class OpenImageFile : public ImageFile {
 public:
  OpenImageFile(std::unique_ptr<ByteSource> source, const DecodeLimits& limits)
      : source_(std::move(source)), decoder_(OpenImageDecoder(*source_, limits)) {}
  ImageDecoder& decoder() override { return *decoder_; }

 private:
  std::unique_ptr<ByteSource> source_;  // outlives decoder_, declared first
  std::unique_ptr<ImageDecoder> decoder_;
};

}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(FileSystem& files, const Text& path, const DecodeLimits& limits) {
  if (path.empty()) throw FileError(FileFailure::kInvalidName, "no file named");
  // The system would truncate such a name at the NUL and open another file.
  if (path.find(u'\0') != Text::npos) throw FileError(FileFailure::kInvalidName, "the file name contains a NUL character");
  return std::make_unique<OpenImageFile>(files.OpenForReading(path), limits);
}

}  // namespace pic2bmp
