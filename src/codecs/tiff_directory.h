#pragma once

#include <cstdint>

#include "platform/byte_source.h"

namespace pic2bmp {

// What libtiff allocates to open a TIFF, before it has read a pixel: it
// copies the values of every tag of the first directory (its own and any
// private one), however large, and holds a strip or tile table of 8-byte
// offsets and 8-byte byte counts for every strip or tile the picture's size
// gives, while the file may hold one value for many of them, or let many
// tags point at the same bytes. No single one of these need be large for
// their sum to be gigabytes.
//
// Counted from the directory's entries alone, read from `source`: the
// entries themselves; each tag's values once, as libtiff keeps them (a tag
// that comes twice is read once; values that lie past the end of the file
// cannot be read, so are not kept); the strip or tile tables, as many entries
// as libtiff makes them (the count the picture's size gives, or a table cut
// into strips of about 8 KiB when the picture is one uncompressed strip);
// and once more the largest of the values while libtiff reads and converts
// them. A bound, not a measure: what libtiff would refuse to read costs
// nothing, and a file whose directory cannot be made out at all, which
// libtiff refuses, costs 0.
//
// Leaves `source` anywhere; reports a failed read through source.error().
uint64_t TiffDirectoryBytes(ByteSource& source);

}  // namespace pic2bmp
