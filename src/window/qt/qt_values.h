#pragma once

// The model's values as Qt takes them, and back.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include "platform/bitmap.h"
#include "platform/colour.h"
#include "platform/text.h"

namespace pic2bmp {

QString QStringOf(TextView text);

// File names: Text keeps a name's bytes exactly (see TextFromBytes), Qt
// reads them through the locale's encoding.
QString FileNameOf(const Text& path);
Text PathOf(const QString& file_name);

QColor QColorOf(Colour colour);
Colour ColourOf(const QColor& color);

// The top left part of `bitmap`, at most `limit` in size, in the format Qt
// draws fastest.
QImage ImageOf(const Bitmap& bitmap, QSize limit);

}  // namespace pic2bmp
