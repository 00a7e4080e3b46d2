#include "platform/imaging/image_file.h"

#include <cerrno>
#include <cstring>

#include "platform/formats/format_registry.h"
#include "platform/imaging/file_source.h"

namespace pic2bmp {
namespace {

class OpenImageFile : public ImageFile {
 public:
  OpenImageFile(std::unique_ptr<FileSource> source, const DecodeLimits& limits)
      : source_(std::move(source)), decoder_(OpenImageDecoder(*source_, limits)) {}
  ImageDecoder& decoder() override { return *decoder_; }

 private:
  std::unique_ptr<FileSource> source_;  // outlives decoder_, declared first
  std::unique_ptr<ImageDecoder> decoder_;
};

}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(const Text& path, const DecodeLimits& limits) {
  using Kind = ImageFileError::Kind;
  if (path.empty()) throw ImageFileError(Kind::kNotFound, "no file named");
  // The system would read such a name only up to the NUL, another file.
  if (path.find(u'\0') != Text::npos) throw ImageFileError(Kind::kNotFound, "the file name contains a NUL character");
  int error_code = 0;
  auto source = FileSource::Open(BytesFromText(path), error_code);
  if (!source) {
    const bool missing = error_code == ENOENT || error_code == ENOTDIR;
    throw ImageFileError(missing ? Kind::kNotFound : Kind::kUnreadable, std::strerror(error_code));
  }
  try {
    return std::make_unique<OpenImageFile>(std::move(source), limits);
  } catch (const DecodeError& error) {
    throw ImageFileError(Kind::kUndecodable, error.what(), error.reason());
  }
}

}  // namespace pic2bmp
