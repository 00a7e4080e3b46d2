// The window's Browse, Save and swatch handlers: the ones that talk to a
// person through the common dialog and message boxes.

#include "conversion/conversion_operations.h"
#include "platform/errors.h"
#include "window/frm_pictures.h"

namespace pic2bmp {
namespace {

// Hides the open-file dialog's read-only check box.
constexpr int32_t kHideReadOnlyFlag = 4;
constexpr char16_t kSelectImageTitle[] = u"Select Image";
constexpr char16_t kPngRowFilter[] = u"PNG(*.png)|*.png";
constexpr char16_t kJpgRowFilter[] = u"ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg";
constexpr char16_t kFormatNotSupportedTitle[] = u"Format Not Supported";
constexpr char16_t kFormatNotSupportedText[] =
    u"That image format is not yet supported.  Use .JPG, BMP or GIF files only";
constexpr char16_t kBackgroundColourTitle[] = u"Set Color for Background";
constexpr char16_t kSaveFailedTitle[] = u"Save";

void ShowFormatMessage(WindowHost& host) {
  host.ShowMessage(kFormatNotSupportedText, kFormatNotSupportedTitle, MessageIcon::kInformation);
}

}  // namespace

void FrmPictures::Command2_Click(int index) {
  // The dialog may move the working directory, which relative paths and a
  // Save with no source folder resolve against; it is put back afterwards.
  const Text saved = files().CurrentDirectory();
  const Text filter = index == 0 ? kPngRowFilter : kJpgRowFilter;

  CMDialog1.DialogTitle = kSelectImageTitle;
  CMDialog1.CancelError = true;
  CMDialog1.InitDir = Text();
  CMDialog1.Flags = kHideReadOnlyFlag;
  CMDialog1.FilterIndex = 0;
  CMDialog1.Filter = filter;
  CMDialog1.FileName = Text();

  bool cancelled = false;
  MessageAndContinue(
      [&] {
        try {
          CMDialog1.ShowOpen();
        } catch (const RuntimeError& error) {
          // Cancel is the person's choice, not a failure: nothing to say and
          // nothing to load.
          if (!IsCancel(error)) throw;
          cancelled = true;
        }
      },
      [this] { ShowFormatMessage(host_); });
  const Text name = CMDialog1.FileName;
  if (!files().SetCurrentDirectory(saved)) ShowFormatMessage(host_);
  if (cancelled) return;

  if (index == 0) {
    lblPNG.SetCaption(name);
    RaiseClick(Command1[0]);
  } else {
    lblJPG.SetCaption(name);
    RaiseClick(Command1[1]);
  }
}

void FrmPictures::Command3_Click() {
  // From the window a person waits for the file, so a failed write is told
  // rather than skipped in silence, with the full path: with no source
  // picture, or one named without a folder, the target is relative, and
  // the person cannot tell which folder the working directory is.
  if (std::optional<RuntimeError> error = Save(*this)) {
    host_.ShowMessage(u"Cannot write " + files().FullPath(SaveTarget(*this)) + u": " + SaveFailureReason(*error),
                      kSaveFailedTitle, MessageIcon::kCritical);
  }
}

void FrmPictures::Picture2_Click() {
  CMDialog1.DialogTitle = kBackgroundColourTitle;
  CMDialog1.CancelError = true;
  CMDialog1.Color = Picture2.BackColor();
  // A cancel keeps the colour the dialog opened on.
  SkipOnError([&] { CMDialog1.ShowColor(); });
  SkipOnError([&] { Picture2.SetBackColor(CMDialog1.Color); });
  // Render the PNG again over the colour; with no PNG there is nothing to
  // render, and loading an empty path would end the program.
  if (HasText(lblPNG.Caption())) RaiseClick(Command1[0]);
}

}  // namespace pic2bmp
