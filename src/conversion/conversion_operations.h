#pragma once

#include <optional>

#include "platform/errors.h"

namespace pic2bmp {

class WindowState;

// The output file's name, whatever the source is called.
inline constexpr char16_t kOutputFileName[] = u"tmpPic.bmp";

// Renders the file named by lblPNG's caption at its own size over Picture2's
// back colour into Picture1, and shows the same picture in Image1. Errors
// escape (999 when the picture cannot be loaded). When Save follows at once
// and writes to `saved_next_to` (the start-up run), the bitmap is written
// there while it is drawn, and Save only completes the file.
void LoadPng(WindowState& form, const Text& saved_next_to = {});

// Loads the file named by lblJPG's caption into Picture1 through the general
// picture loader, pixels untouched. Image1 keeps what it showed. Errors escape.
// `saved_next_to` as for LoadPng.
void LoadJpg(WindowState& form, const Text& saved_next_to = {});

// Where Save writes: lblPNG's tag (the source folder) + "tmpPic.bmp".
Text SaveTarget(const WindowState& form);

// Writes Picture1's picture to SaveTarget() as a BMP file, replacing any
// file of that name whole or not at all. A failure skips the write and is
// returned, so that the caller can tell whoever waits for the file.
std::optional<RuntimeError> Save(WindowState& form);

// Why a Save failed, for whoever waits for the file: "Path/File access
// error: Permission denied".
Text SaveFailureReason(const RuntimeError& error);

}  // namespace pic2bmp
