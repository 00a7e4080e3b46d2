#pragma once

#include <optional>

#include "platform/errors.h"

namespace pic2bmp {

class BmpFileAhead;
class FinalRowSink;
class WindowState;

// The output file's name, whatever the source is called.
inline constexpr char16_t kOutputFileName[] = u"tmpPic.bmp";

// Renders the file named by lblPNG's caption at its own size over Picture2's
// back colour into Picture1, and shows the same picture in Image1. Errors
// escape (999 when the picture cannot be loaded). `final_rows`, when not
// null, is told of the bitmap and its rows as it is drawn: the start-up run
// writes the bitmap to its file meanwhile, and Save only completes it.
void LoadPng(WindowState& form, FinalRowSink* final_rows = nullptr);

// Loads the file named by lblJPG's caption into Picture1 through the general
// picture loader, pixels untouched. Image1 keeps what it showed. Errors escape.
// `final_rows` as for LoadPng.
void LoadJpg(WindowState& form, FinalRowSink* final_rows = nullptr);

// Where Save writes: lblPNG's tag (the source folder) + "tmpPic.bmp".
Text SaveTarget(const WindowState& form);

// Writes Picture1's picture to SaveTarget() as a BMP file, replacing any
// file of that name whole or not at all. A failure skips the write and is
// returned, so that the caller can tell whoever waits for the file. A
// picture written ahead into `written_ahead` (when not null) as it was
// loaded needs only completing there.
std::optional<RuntimeError> Save(WindowState& form, BmpFileAhead* written_ahead = nullptr);

// Why a Save failed, for whoever waits for the file: "Path/File access
// error: Permission denied".
Text SaveFailureReason(const RuntimeError& error);

}  // namespace pic2bmp
