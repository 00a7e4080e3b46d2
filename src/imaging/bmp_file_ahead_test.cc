#include "imaging/picture_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "platform/errors.h"
#include "support/memory_file_system.h"
#include "support/pattern_bitmap.h"

namespace pic2bmp {
namespace {

using test::BmpFileOf;
using test::DrawPatternRow;
using test::MemoryFileSystem;
using test::PatternPicture;

const Text kTarget = u"/out/tmpPic.bmp";

struct Drawing {
  const char* name;
  int32_t width;
  int32_t height;
  // Draws the rows and says which are final, as a decoder would.
  std::function<void(Bitmap&, FinalRowSink&)> draw;
};

void DrawAll(Bitmap& bitmap, FinalRowSink&) {
  for (int32_t y = 0; y < bitmap.height(); ++y) DrawPatternRow(bitmap, y);
}

// However the rows are said final (in order, in bands, out of order, twice,
// some never, all at once), the file is the one the writer makes of the
// finished bitmap.
TEST(BmpFileAheadTest, TheFileIsTheFinishedBitmapHoweverItsRowsWereSaidFinal) {
  const Drawing drawings[] = {
      {"row by row, large enough for several runs", 700, 400,
       [](Bitmap& b, FinalRowSink& ahead) {
         for (int32_t y = 0; y < b.height(); ++y) {
           DrawPatternRow(b, y);
           ahead.RowsFinal(y, 1);
         }
       }},
      {"never said", 33, 17, DrawAll},
      {"all at once", 33, 17,
       [](Bitmap& b, FinalRowSink& ahead) {
         DrawAll(b, ahead);
         ahead.RowsFinal(0, b.height());
       }},
      {"bottom up, in bands of three, the last short", 5, 11,
       [](Bitmap& b, FinalRowSink& ahead) {
         DrawAll(b, ahead);
         for (int32_t top = b.height(); top > 0; top -= 3) {
           const int32_t start = std::max(0, top - 3);
           ahead.RowsFinal(start, top - start);
         }
       }},
      {"some twice, some never", 9, 9,
       [](Bitmap& b, FinalRowSink& ahead) {
         DrawAll(b, ahead);
         ahead.RowsFinal(2, 3);
         ahead.RowsFinal(3, 1);
         ahead.RowsFinal(7, 2);
       }},
  };
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.name);
    MemoryFileSystem files;
    files.AddFolder(u"/out");
    files.AddFile(kTarget, {'o', 'l', 'd'});
    Bitmap bitmap(d.width, d.height);
    BmpFileAhead ahead(files, kTarget, 0);
    ahead.Begin(bitmap);
    ASSERT_TRUE(ahead.writing());
    d.draw(bitmap, ahead);
    const std::vector<uint8_t> expected = BmpFileOf(bitmap);
    // Until the save, the old file is all there is to see.
    EXPECT_EQ(files.BytesOf(kTarget), std::vector<uint8_t>({'o', 'l', 'd'}));
    // Moved into its picture, the bitmap keeps its pixels where they were.
    const Picture picture = MakePicture(std::move(bitmap));
    SavePicture(files, picture, kTarget, &ahead);
    EXPECT_EQ(files.BytesOf(kTarget), expected);
    EXPECT_EQ(files.FileNames(), std::set<Text>({kTarget}));
  }
}

// The file ahead serves one save to its own target; any other save writes
// the bitmap as it always did, and nothing of the file ahead is left.
TEST(BmpFileAheadTest, ASaveElsewhereOrASecondSaveWritesTheBitmapAsUsual) {
  MemoryFileSystem files;
  files.AddFolder(u"/out");
  files.AddFolder(u"/elsewhere");
  Bitmap bitmap(6, 4);
  BmpFileAhead ahead(files, kTarget, 0);
  ahead.Begin(bitmap);
  for (int32_t y = 0; y < bitmap.height(); ++y) {
    DrawPatternRow(bitmap, y);
    ahead.RowsFinal(y, 1);
  }
  const std::vector<uint8_t> expected = BmpFileOf(bitmap);
  const Picture picture = MakePicture(std::move(bitmap));
  SavePicture(files, picture, u"/elsewhere/tmpPic.bmp", &ahead);
  EXPECT_EQ(files.BytesOf(u"/elsewhere/tmpPic.bmp"), expected);
  EXPECT_EQ(files.FileNames(), std::set<Text>({u"/elsewhere/tmpPic.bmp"}));
  SavePicture(files, picture, kTarget, &ahead);
  EXPECT_EQ(files.BytesOf(kTarget), expected);
}

// The file ahead is completed only for the very bitmap it was begun for: a
// picture of the same size and target that is another bitmap is saved as
// usual, and the file ahead is discarded.
TEST(BmpFileAheadTest, AnotherBitmapIsSavedAsUsualAndTheFileAheadDiscarded) {
  MemoryFileSystem files;
  files.AddFolder(u"/out");
  Bitmap begun(6, 4);
  BmpFileAhead ahead(files, kTarget, 0);
  ahead.Begin(begun);
  ahead.RowsFinal(0, begun.height());
  const Picture other = PatternPicture(6, 4);
  SavePicture(files, other, kTarget, &ahead);
  EXPECT_FALSE(ahead.writing());
  EXPECT_EQ(files.BytesOf(kTarget), BmpFileOf(*other));
  EXPECT_EQ(files.FileNames(), std::set<Text>({kTarget}));
}

// A picture whose drawing failed is thrown away, and its file with it:
// abandoned, or never completed.
TEST(BmpFileAheadTest, ABitmapLetGoOfBeforeItsSaveLeavesTheOldFileAndNothingElse) {
  for (const bool abandoned : {true, false}) {
    SCOPED_TRACE(abandoned ? "abandoned" : "never completed");
    MemoryFileSystem files;
    files.AddFolder(u"/out");
    files.AddFile(kTarget, {'o', 'l', 'd'});
    {
      Bitmap bitmap(8, 8);
      BmpFileAhead ahead(files, kTarget, 0);
      ahead.Begin(bitmap);
      DrawPatternRow(bitmap, 0);
      ahead.RowsFinal(0, 1);
      EXPECT_EQ(files.FileNames().size(), 2u);
      if (abandoned) {
        ahead.Abandon();
        EXPECT_FALSE(ahead.writing());
        EXPECT_EQ(files.FileNames(), std::set<Text>({kTarget}));
      }
    }
    EXPECT_EQ(files.BytesOf(kTarget), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(files.FileNames(), std::set<Text>({kTarget}));
  }
}

// What goes wrong while rows are written ahead is reported by the save, as
// the same fault would be without writing ahead; the old file stays.
TEST(BmpFileAheadTest, FaultsAreReportedByTheSaveAndLeaveTheOldFile) {
  struct Fault {
    const char* name;
    std::function<void(MemoryFileSystem::Faults&)> set;
    int number;
  };
  const Fault faults[] = {
      {"disk full while rows are written ahead", [](auto& f) { f.space = 1000; }, errors::kDiskFull.number},
      {"the flush fails", [](auto& f) { f.flush_fails = true; }, errors::kPathFileAccess.number},
      {"the rename fails", [](auto& f) { f.rename_fails = true; }, errors::kPathFileAccess.number},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    MemoryFileSystem files;
    files.AddFolder(u"/out");
    files.AddFile(kTarget, {'o', 'l', 'd'});
    fault.set(files.faults);
    Bitmap bitmap(100, 100);
    BmpFileAhead ahead(files, kTarget, 0);
    ahead.Begin(bitmap);
    for (int32_t y = 0; y < bitmap.height(); ++y) {
      DrawPatternRow(bitmap, y);
      ahead.RowsFinal(y, 1);
    }
    const Picture picture = MakePicture(std::move(bitmap));
    try {
      SavePicture(files, picture, kTarget, &ahead);
      ADD_FAILURE() << "saved";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), fault.number);
    }
    EXPECT_EQ(files.BytesOf(kTarget), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(files.FileNames(), std::set<Text>({kTarget}));
  }
}

// Where replacement files are written in order only, for a small picture,
// or when the replacement file cannot be started, nothing is written ahead
// and the save does its usual work.
TEST(BmpFileAheadTest, NothingIsWrittenAheadWhereItCannotBe) {
  MemoryFileSystem in_order;
  in_order.AddFolder(u"/out");
  in_order.faults.in_order_only = true;
  Bitmap first(4, 4);
  BmpFileAhead in_order_ahead(in_order, kTarget, 0);
  in_order_ahead.Begin(first);
  EXPECT_FALSE(in_order_ahead.writing());

  MemoryFileSystem small;
  small.AddFolder(u"/out");
  Bitmap third(100, 100);
  BmpFileAhead small_ahead(small, kTarget);
  small_ahead.Begin(third);
  EXPECT_FALSE(small_ahead.writing());

  MemoryFileSystem no_folder;
  Bitmap second(4, 4);
  BmpFileAhead no_folder_ahead(no_folder, kTarget, 0);
  no_folder_ahead.Begin(second);
  EXPECT_FALSE(no_folder_ahead.writing());
  try {
    SavePicture(no_folder, MakePicture(std::move(second)), kTarget, &no_folder_ahead);
    ADD_FAILURE() << "saved";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), errors::kPathNotFound.number);
  }
}

}  // namespace
}  // namespace pic2bmp
