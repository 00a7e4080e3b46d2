#pragma once

#include <optional>

#include "form/window_state.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace pic2bmp {

// The conversion run and its operations: the program's start, and the Load
// PNG, Load JPG and Save that it performs and that the window's buttons
// perform again. They read and write the window state; the renderer and the
// picture services below them take plain values. The start-up run alone
// writes the bitmap to its file while it is drawn, as its save follows at
// once: that stays inside it.

// The output file's name, whatever the source is called.
inline constexpr char16_t kOutputFileName[] = u"tmpPic.bmp";

// The program's start, run by the window's Load event before it is shown:
// applies the command line to the window state and, when it names a picture,
// converts it and ends the program (ProgramEnd) without showing the window.
// Returns when there is nothing to convert; the window then opens.
void StartupRun(WindowState& form);

// The folder of a path: everything up to and including the last folder
// `separator` (the file system's: "/" on POSIX, where "\" is an ordinary
// file-name character; "\" on Windows), or empty when there is none.
Text SplitSourceFolder(const Text& path, char16_t separator);

// Renders the file named by lblPNG's caption, a picture in any format the
// program reads, at its own size over Picture2's back colour into Picture1,
// and shows the same picture in Image1. Errors escape (999 when the picture
// cannot be loaded).
void LoadPng(WindowState& form);

// Loads the file named by lblJPG's caption into Picture1 through the general
// picture loader, pixels untouched. Image1 keeps what it showed. Errors escape.
void LoadJpg(WindowState& form);

// Loads any picture file into an image control, by the route its name's last
// three letters choose ("PNG", any case: rendering, into Picture1 first;
// otherwise the general loader), then unloads the window, which ends the
// program once the running event returns.
void LoadImageControl(WindowState& form, const Text& path, ImageControl& control, bool fit);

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
