#include <gtest/gtest.h>

#include <filesystem>

#include "support/bmp_file.h"
#include "support/encode_png.h"
#include "window/frm_pictures.h"
#include "support/window_fixture.h"

namespace pic2bmp {
namespace {

using test::EndStatusOf;
using test::ParseBmp24;
using test::ReadFile;
using test::RecordingHost;
using test::ShownMessage;
using test::TempDir;
using test::TextOf;
using test::WindowFixture;
using test::WriteSolidBmp;

constexpr char16_t kFormatMessage[] = u"That image format is not yet supported.  Use .JPG, BMP or GIF files only";

// A 2 x 1 PNG: a clear pixel, then an opaque grey one.
void WriteHalfClearPng(const std::filesystem::path& path) {
  test::WriteFile(path, test::EncodePng(test::MakeImage(2, 1, [](uint32_t x, uint32_t) {
                       return x == 0 ? test::Rgba{0, 0, 0, 0} : test::Rgba{128, 128, 128, 255};
                     })));
}
constexpr Colour kGrey = 0x00808080;

Colour PixelOf(const Picture& bitmap, int32_t x, int32_t y) {
  const uint8_t* bgr = bitmap->row(y) + 3 * x;
  return ColourOf({bgr[2], bgr[1], bgr[0]});
}

void ExpectFormatMessage(const std::vector<ShownMessage>& messages) {
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, kFormatMessage);
  EXPECT_EQ(messages[0].title, u"Format Not Supported");
  EXPECT_EQ(messages[0].icon, MessageIcon::kInformation);
}

class BrowseTest : public WindowFixture {
 protected:
  // The dialog moves the working directory while it is open, as a person's
  // browsing may.
  void BrowseElsewhere() {
    dialogs_.WhileOpen([this] { std::filesystem::current_path(elsewhere_.path()); });
  }
  TempDir elsewhere_;
};

struct FilterCase {
  int index;
  const char16_t* filter;
};

class BrowseSetUpTest : public BrowseTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(BrowseSetUpTest, SetsUpTheOpenDialogWhateverItHeldBefore) {
  form_.CMDialog1.InitDir = u"/somewhere";
  form_.CMDialog1.FileName = u"old.png";
  form_.CMDialog1.FilterIndex = 2;
  form_.CMDialog1.Flags = 0x200;
  form_.CMDialog1.CancelError = false;
  dialogs_.AnswerOpen(std::nullopt);

  form_.RaiseClick(form_.Command2[GetParam().index]);

  ASSERT_EQ(dialogs_.open_requests().size(), 1u);
  const OpenFileRequest& request = dialogs_.open_requests()[0];
  EXPECT_EQ(request.title, u"Select Image");
  EXPECT_EQ(request.initial_dir, u"");
  EXPECT_EQ(request.flags, 4);
  EXPECT_EQ(request.filter_index, 0);
  EXPECT_EQ(request.filter, GetParam().filter);
  EXPECT_EQ(request.file_name, u"");
  EXPECT_TRUE(form_.CMDialog1.CancelError);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrowseSetUpTest,
                         ::testing::Values(FilterCase{0, u"PNG(*.png)|*.png"},
                                           FilterCase{1, u"ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg"}));

TEST_F(BrowseTest, PngRowLoadsTheChosenFileAndKeepsTheWorkingDirectory) {
  form_.Picture2.SetBackColor(0x00FF0000);
  WriteHalfClearPng(dir_ / "home.png");
  dialogs_.AnswerOpen(TextOf(dir_ / "home.png"));
  BrowseElsewhere();

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command2[0]); }), std::nullopt);

  EXPECT_EQ(std::filesystem::current_path(), dir_.path());
  EXPECT_EQ(form_.lblPNG.Caption(), TextOf(dir_ / "home.png"));
  const Picture& rendered = form_.Picture1.GetPicture();
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->width(), 2);
  EXPECT_EQ(PixelOf(rendered, 0, 0), 0x00FF0000);
  EXPECT_EQ(PixelOf(rendered, 1, 0), kGrey);
  EXPECT_EQ(form_.Image1.GetPicture(), rendered);
  EXPECT_EQ(form_.lblPNG.Tag(), u"");
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(BrowseTest, JpgRowLoadsIntoPicture1AndLeavesThePreview) {
  WriteSolidBmp(dir_ / "photo.jpg.bmp", 2, 2, 0x000000FF);
  const Picture preview = MakePicture(Bitmap(1, 1));
  form_.Image1.SetPicture(preview);
  dialogs_.AnswerOpen(TextOf(dir_ / "photo.jpg.bmp"));
  BrowseElsewhere();

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command2[1]); }), std::nullopt);

  EXPECT_EQ(std::filesystem::current_path(), dir_.path());
  EXPECT_EQ(form_.lblJPG.Caption(), TextOf(dir_ / "photo.jpg.bmp"));
  ASSERT_TRUE(form_.Picture1.GetPicture());
  EXPECT_EQ(form_.Picture1.GetPicture()->width(), 2);
  EXPECT_EQ(form_.Image1.GetPicture(), preview);
  EXPECT_TRUE(host_.messages.empty());
}

class BrowseCancelTest : public BrowseTest, public ::testing::WithParamInterface<int> {};

// Cancel is a choice: no message, no load, the window as it was.
TEST_P(BrowseCancelTest, ChangesNothing) {
  form_.lblPNG.SetCaption(u"before.png");
  form_.lblJPG.SetCaption(u"before.jpg");
  const Picture working = MakePicture(Bitmap(1, 1));
  const Picture preview = MakePicture(Bitmap(2, 2));
  form_.Picture1.SetPicture(working);
  form_.Image1.SetPicture(preview);
  dialogs_.AnswerOpen(std::nullopt);
  BrowseElsewhere();

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command2[GetParam()]); }), std::nullopt);

  EXPECT_EQ(std::filesystem::current_path(), dir_.path());
  EXPECT_EQ(form_.lblPNG.Caption(), u"before.png");
  EXPECT_EQ(form_.lblJPG.Caption(), u"before.jpg");
  EXPECT_EQ(form_.Picture1.GetPicture(), working);
  EXPECT_EQ(form_.Image1.GetPicture(), preview);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_TRUE(host_.reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, BrowseCancelTest, ::testing::Values(0, 1));

// A dialog that cannot be shown is a failure, not a cancel: the format
// message, then the handler goes on with an empty name.
TEST(BrowseFailureTest, JpgRowShowsTheMessageThenLoadsNothing) {
  RecordingHost host;
  FrmPictures form(host, SystemFileSystem(), u" ");
  form.lblJPG.SetCaption(u"before.jpg");
  form.Picture1.SetPicture(MakePicture(Bitmap(1, 1)));

  EXPECT_EQ(EndStatusOf([&] { form.RaiseClick(form.Command2[1]); }), std::nullopt);

  ExpectFormatMessage(host.messages);
  EXPECT_EQ(form.lblJPG.Caption(), u"");
  EXPECT_FALSE(form.Picture1.GetPicture());
}

TEST(BrowseFailureTest, PngRowShowsTheMessageThenEndsInTheLoad) {
  RecordingHost host;
  FrmPictures form(host, SystemFileSystem(), u" ");

  EXPECT_EQ(EndStatusOf([&] { form.RaiseClick(form.Command2[0]); }), 1);

  ExpectFormatMessage(host.messages);
  ASSERT_EQ(host.reported.size(), 1u);
  EXPECT_EQ(host.reported[0].number(), 999);
  EXPECT_EQ(host.reported[0].description(), u"Error loading picture ");
}

TEST_F(BrowseTest, AWorkingDirectoryThatCannotBeRestoredShowsTheMessage) {
  std::filesystem::create_directory(dir_ / "gone");
  std::filesystem::current_path(dir_ / "gone");
  WriteSolidBmp(dir_ / "photo.bmp", 2, 2, 0x000000FF);
  dialogs_.AnswerOpen(TextOf(dir_ / "photo.bmp"));
  dialogs_.WhileOpen([this] {
    std::filesystem::current_path(dir_.path());
    std::filesystem::remove(dir_ / "gone");
  });

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command2[1]); }), std::nullopt);

  ExpectFormatMessage(host_.messages);
  // The handler goes on: the chosen file is loaded.
  ASSERT_TRUE(form_.Picture1.GetPicture());
  EXPECT_EQ(form_.Picture1.GetPicture()->width(), 2);
}

struct DamagedCase {
  int index;
  const char* name;
  int error;
};

class BrowseDamagedTest : public BrowseTest, public ::testing::WithParamInterface<DamagedCase> {};

// The loads that Browse presses report their own errors and end the program.
TEST_P(BrowseDamagedTest, AFileThatCannotBeLoadedEndsTheProgram) {
  test::WriteFile(dir_ / GetParam().name, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  dialogs_.AnswerOpen(TextOf(dir_ / GetParam().name));

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command2[GetParam().index]); }), 1);

  EXPECT_TRUE(host_.messages.empty());
  ASSERT_EQ(host_.reported.size(), 1u);
  EXPECT_EQ(host_.reported[0].number(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrowseDamagedTest,
                         ::testing::Values(DamagedCase{0, "bad.png", 999}, DamagedCase{1, "bad.jpg", 481}));

class SwatchTest : public WindowFixture {
 protected:
  void LoadAPng() {
    WriteHalfClearPng(dir_ / "logo.png");
    form_.lblPNG.SetCaption(TextOf(dir_ / "logo.png"));
    form_.RaiseClick(form_.Command1[0]);
    rendered_ = form_.Picture1.GetPicture();
    ASSERT_TRUE(rendered_);
  }
  // The PNG was rendered again, over `background`, into both pictures.
  void ExpectRenderedOver(Colour background) {
    const Picture& now = form_.Picture1.GetPicture();
    ASSERT_TRUE(now);
    EXPECT_NE(now, rendered_);
    EXPECT_EQ(PixelOf(now, 0, 0), background);
    EXPECT_EQ(PixelOf(now, 1, 0), kGrey);
    EXPECT_EQ(form_.Image1.GetPicture(), now);
  }

  Picture rendered_;
};

TEST_F(SwatchTest, OpensOnTheSwatchColourAndSetsNothingElse) {
  form_.Picture2.SetBackColor(0x00112233);
  dialogs_.AnswerOpen(std::nullopt);
  form_.RaiseClick(form_.Command2[0]);  // leaves Flags at 4
  dialogs_.AnswerColor(std::nullopt);

  form_.RaiseClick(form_.Picture2);

  ASSERT_EQ(dialogs_.color_requests().size(), 1u);
  EXPECT_EQ(dialogs_.color_requests()[0].title, u"Set Color for Background");
  EXPECT_EQ(dialogs_.color_requests()[0].color, 0x00112233);
  EXPECT_EQ(dialogs_.color_requests()[0].flags, 4);
  EXPECT_TRUE(form_.CMDialog1.CancelError);
  EXPECT_EQ(form_.CMDialog1.Filter, u"PNG(*.png)|*.png");
}

TEST_F(SwatchTest, AChosenColourSetsTheSwatchAndRendersThePngAgain) {
  LoadAPng();
  dialogs_.AnswerColor(0x000000FF);

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Picture2); }), std::nullopt);

  EXPECT_EQ(form_.Picture2.BackColor(), 0x000000FF);
  ExpectRenderedOver(0x000000FF);
}

TEST_F(SwatchTest, ACancelKeepsTheColourAndStillRendersThePng) {
  form_.Picture2.SetBackColor(0x00ABCDEF);
  LoadAPng();
  dialogs_.AnswerColor(std::nullopt);

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Picture2); }), std::nullopt);

  EXPECT_EQ(form_.Picture2.BackColor(), 0x00ABCDEF);
  ExpectRenderedOver(0x00ABCDEF);
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(SwatchTest, AValueThatIsNoColourIsSkipped) {
  LoadAPng();
  dialogs_.AnswerColor(0x01000000);

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Picture2); }), std::nullopt);

  EXPECT_EQ(form_.Picture2.BackColor(), kBlack);
  ExpectRenderedOver(kBlack);
  EXPECT_TRUE(host_.messages.empty());
}

class SwatchWithoutPngTest : public SwatchTest, public ::testing::WithParamInterface<const char16_t*> {};

// With no PNG named there is nothing to render: the colour is just set.
TEST_P(SwatchWithoutPngTest, OnlySetsTheColour) {
  form_.lblPNG.SetCaption(GetParam());
  dialogs_.AnswerColor(0x0000FF00);

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Picture2); }), std::nullopt);

  EXPECT_EQ(form_.Picture2.BackColor(), 0x0000FF00);
  EXPECT_FALSE(form_.Picture1.GetPicture());
  EXPECT_TRUE(host_.reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Captions, SwatchWithoutPngTest, ::testing::Values(u"", u"   "));

using SaveTest = WindowFixture;

TEST_F(SaveTest, AfterAnInteractiveLoadWritesIntoTheWorkingDirectory) {
  WriteSolidBmp(dir_ / "photo.bmp", 2, 2, 0x000000FF);
  dialogs_.AnswerOpen(TextOf(dir_ / "photo.bmp"));
  form_.RaiseClick(form_.Command2[1]);

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command3); }), std::nullopt);

  EXPECT_TRUE(host_.messages.empty());
  const auto bmp = ParseBmp24(ReadFile(dir_ / "tmpPic.bmp"));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, 2);
  EXPECT_EQ(bmp->height, 2);
  EXPECT_EQ(bmp->at(1, 1)[0], 255);  // red
  EXPECT_EQ(bmp->at(1, 1)[2], 0);
}

struct SaveFailureCase {
  const char* name;
  const char* tag;  // folder under the test's directory; null: none
  bool full_tag;    // the tag names the folder by its full path, not relative to the working directory
  bool picture1_has_bitmap;
};

class SaveFailureTest : public WindowFixture, public ::testing::WithParamInterface<SaveFailureCase> {};

// From the window a failed write is told, with the target's full path and
// the reason; nothing else changes and the program goes on.
TEST_P(SaveFailureTest, ShowsTheTargetsFullPathAndTheReason) {
  std::filesystem::path target = dir_ / "tmpPic.bmp";
  if (GetParam().tag) {
    const char separator = static_cast<char>(SystemFileSystem().FolderSeparator());
    const std::string folder = std::string(GetParam().tag) + separator;
    form_.lblPNG.SetTag(GetParam().full_tag ? TextOf(dir_.path()) + TextFromBytes(separator + folder) : TextFromBytes(folder));
    target = dir_ / GetParam().tag / "tmpPic.bmp";
  }
  if (GetParam().picture1_has_bitmap) form_.Picture1.SetPicture(MakePicture(Bitmap(1, 1)));

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command3); }), std::nullopt);

  ASSERT_EQ(host_.messages.size(), 1u);
  const Text prefix = u"Cannot write " + TextOf(target) + u": ";
  EXPECT_EQ(host_.messages[0].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(host_.messages[0].text.size(), prefix.size()) << "no reason given";
  EXPECT_EQ(host_.messages[0].title, u"Save");
  EXPECT_EQ(host_.messages[0].icon, MessageIcon::kCritical);
  EXPECT_TRUE(host_.reported.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmpPic.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Failures, SaveFailureTest,
                         ::testing::Values(SaveFailureCase{"NoPicture", nullptr, false, false},
                                           SaveFailureCase{"MissingFolder", "missing", true, true},
                                           SaveFailureCase{"MissingRelativeFolder", "missing", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pic2bmp
