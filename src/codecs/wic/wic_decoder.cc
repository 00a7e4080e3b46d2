#include "codecs/wic/wic_decoder.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/picture_size.h"
#include "codecs/wic/declared_size.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/system_message.h"

namespace pic2bmp {
namespace {

struct Container {
  const GUID& guid;
  ImageFormat format;
  const char* name;
};

const Container kContainers[] = {
    {GUID_ContainerFormatPng, ImageFormat::kPng, "PNG"},
    {GUID_ContainerFormatJpeg, ImageFormat::kJpeg, "JPEG"},
    {GUID_ContainerFormatGif, ImageFormat::kGif, "GIF"},
    {GUID_ContainerFormatTiff, ImageFormat::kTiff, "TIFF"},
};

constexpr char kNotOurs[] = "not a picture in a format this program reads";

// WIC's HRESULTs mapped to the reasons every decoder fails with; any code
// not listed is taken for a corrupt file.
DecodeFailure ReasonOf(HRESULT status) {
  switch (status) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
      return DecodeFailure::kUnknownFormat;
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
    case WINCODEC_ERR_UNSUPPORTEDVERSION:
      return DecodeFailure::kUnsupported;
    case E_OUTOFMEMORY:
      return DecodeFailure::kRefusedByLimit;
    case WINCODEC_ERR_STREAMREAD:
      return DecodeFailure::kReadError;
    default:
      return DecodeFailure::kCorrupt;
  }
}

[[noreturn]] void Fail(const std::string& what, HRESULT status) {
  throw DecodeError(ReasonOf(status), what + ": " + SystemMessage(static_cast<uint32_t>(status)));
}

void Check(HRESULT status, const char* what) {
  if (FAILED(status)) Fail(what, status);
}

// CoInitializeEx once, never balanced by CoUninitialize: COM stays up for
// the life of the program. A single-threaded apartment, as the system's
// dialogs need.
void StartCom() {
  static const HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // RPC_E_CHANGED_MODE: this thread already initialised COM in another
  // apartment model, and COM works all the same.
  if (FAILED(started) && started != RPC_E_CHANGED_MODE) Fail("cannot start COM", started);
}

std::vector<uint8_t> ReadAll(ByteSource& source) {
  if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: seek failed");
  std::vector<uint8_t> bytes(source.Size());
  const size_t got = source.Read(bytes.data(), bytes.size());
  if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: " + source.error());
  bytes.resize(got);
  return bytes;
}

// Whether any pixel may be less than opaque: the stored format says so, or,
// for a palette (where WIC's format says nothing), the palette does.
bool MayBeTransparent(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  ComRef<IWICPalette> palette;
  BOOL alpha = TRUE;
  if (SUCCEEDED(factory->CreatePalette(palette.out())) && SUCCEEDED(frame->CopyPalette(palette.get()))) {
    palette->HasAlpha(&alpha);
    return alpha != FALSE;
  }
  WICPixelFormatGUID stored;
  ComRef<IWICComponentInfo> component;
  ComRef<IWICPixelFormatInfo2> format;
  if (SUCCEEDED(frame->GetPixelFormat(&stored)) &&
      SUCCEEDED(factory->CreateComponentInfo(stored, component.out())) &&
      SUCCEEDED(component->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(format.out())))) {
    format->SupportsTransparency(&alpha);
  }
  return alpha != FALSE;
}

class WicDecoder : public ImageDecoder {
 public:
  WicDecoder(ByteSource& source, const DecodeLimits& limits) : bytes_(ReadAll(source)) {
    CheckDeclaredSize(bytes_, limits);
    StartCom();
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             reinterpret_cast<void**>(factory_.out())),
          "cannot start the Windows Imaging Component");
    Check(factory_->CreateStream(stream_.out()), "cannot make a stream for the picture");
    Check(stream_->InitializeFromMemory(bytes_.data(), static_cast<DWORD>(bytes_.size())),
          "cannot make a stream for the picture");
    const HRESULT opened = factory_->CreateDecoderFromStream(stream_.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                             decoder_.out());
    if (opened == WINCODEC_ERR_COMPONENTNOTFOUND) throw DecodeError(DecodeFailure::kUnknownFormat, kNotOurs);
    Check(opened, "the picture cannot be opened");

    GUID container;
    Check(decoder_->GetContainerFormat(&container), "the picture cannot be opened");
    const auto known = std::find_if(std::begin(kContainers), std::end(kContainers),
                                    [&](const Container& c) { return IsEqualGUID(c.guid, container); });
    if (known == std::end(kContainers)) throw DecodeError(DecodeFailure::kUnknownFormat, kNotOurs);
    name_ = known->name;
    info_.format = known->format;

    Check(decoder_->GetFrame(0, frame_.out()), (name_ + " has no picture in it").c_str());
    UINT width = 0;
    UINT height = 0;
    Check(frame_->GetSize(&width, &height), (name_ + " size cannot be read").c_str());
    CheckPictureSize(name_.c_str(), width, height, limits);
    info_.width = width;
    info_.height = height;
    info_.has_alpha = info_.format != ImageFormat::kJpeg && MayBeTransparent(factory_.get(), frame_.get());
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    ComRef<IWICFormatConverter> converter;
    Check(factory_->CreateFormatConverter(converter.out()), (name_ + " cannot be decoded").c_str());
    Check(converter->Initialize(frame_.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom),
          (name_ + " cannot be converted to RGBA").c_str());
    // A band of rows per CopyPixels call: each call costs more than copying
    // a row.
    const UINT stride = info_.width * 4;
    const UINT band = std::max<UINT>(1, std::min<UINT>(info_.height, (1u << 20) / stride));
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * band);
    for (UINT top = 0; top < info_.height; top += band) {
      const UINT rows = std::min(band, info_.height - top);
      const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(info_.width), static_cast<INT>(rows)};
      Check(converter->CopyPixels(&rect, stride, stride * rows, pixels.data()), (name_ + " is damaged").c_str());
      for (UINT y = 0; y < rows; ++y) sink.Row(top + y, pixels.data() + static_cast<size_t>(y) * stride);
    }
  }

 private:
  std::vector<uint8_t> bytes_;  // the stream reads them in place; they must outlive it
  ComRef<IWICImagingFactory> factory_;
  ComRef<IWICStream> stream_;
  ComRef<IWICBitmapDecoder> decoder_;
  ComRef<IWICBitmapFrameDecode> frame_;
  std::string name_;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenWicDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<WicDecoder>(source, limits);
}

}  // namespace pic2bmp
