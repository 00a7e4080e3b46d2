#pragma once

#include <string>

#include "platform/new_file_name.h"

namespace pic2bmp {

// The new files' names are in platform/new_file_name.h. While its
// conversion lives, each such file is held by a lock (flock) on its open
// file, which the system drops when the process ends, however it ends: a
// file of that name that nobody holds can go.

// Locks the new file open at `fd` as in use. With `name`, the name it was
// created under, also checks that the name still names it: a sweep may have
// found the file between its creation and this lock and removed it, and the
// name may then be free or another's. False in that case, or when a sweep
// holds the file now; the caller closes it and makes another (without
// unlinking: the name is not the caller's any more). True where the file
// system has no locks: there, no sweep removes anything either. Where its
// locks do not reach other machines (NFS mounted with local_lock, some FUSE
// file systems), a sweep here cannot see a writer on another machine: that
// save then fails at its rename (status 2) and its old bitmap stays whole.
bool HoldNewFile(int fd, const char* name);

// Removes the stale new files of `base` in `folder`: files of the pattern
// that are regular files, the user's own, and held by no one. Folders,
// symbolic links, other users' files and other names are left alone, and so
// is whatever cannot be opened, locked or removed: the sweep is a tidying
// that no save depends on.
void RemoveStaleNewFiles(const std::string& folder, const std::string& base);

}  // namespace pic2bmp
