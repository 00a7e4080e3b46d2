#include "window/qt/qt_values.h"

#include <QFile>
#include <algorithm>

namespace pic2bmp {

QString QStringOf(TextView text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString FileNameOf(const Text& path) {
  const std::string bytes = BytesFromText(path);
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text PathOf(const QString& file_name) { return TextFromBytes(QFile::encodeName(file_name).toStdString()); }

QColor QColorOf(Colour colour) {
  const Rgb rgb = RgbOf(colour);
  return QColor(rgb.r, rgb.g, rgb.b);
}

Colour ColourOf(const QColor& color) {
  const QColor rgb = color.toRgb();
  return ColourOf(Rgb{static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()),
                      static_cast<uint8_t>(rgb.blue())});
}

QImage ImageOf(const Bitmap& bitmap, QSize limit) {
  const int width = std::min(bitmap.width(), limit.width());
  const int height = std::min(bitmap.height(), limit.height());
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return image;  // too big to allocate: nothing shows
  for (int y = 0; y < height; ++y) {
    const uint8_t* bgr = bitmap.row(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, bgr += 3) out[x] = qRgb(bgr[2], bgr[1], bgr[0]);
  }
  return image;
}

}  // namespace pic2bmp
