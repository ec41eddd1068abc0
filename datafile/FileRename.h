#pragma once

#include <QByteArray>

// Renames `source` to `target` (encoded file names) in one step: readers see the old file or
// the new one. Without `replace` a file at the target, or one that appears there meanwhile, is
// never replaced (on a file system without the no-replace rename a hard link is made, which
// fails the same way). False, with the system's error number in `error`, when nothing was
// renamed (EXDEV: the two lie on different file systems).
bool renameInOneStep(const QByteArray& source, const QByteArray& target, bool replace, int* error);
