/*
 * Moves a file to a new name with the system's rename calls, either over an existing target or
 * only onto a free name.
 */
#include "datafile/FileRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool renameInOneStep(const QByteArray& source, const QByteArray& target, bool replace, int* error)
{
    if (replace) {
        if (::rename(source.constData(), target.constData()) == 0)
            return true;
        *error = errno;
        return false;
    }
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    *error = errno;
    if (*error == EINVAL || *error == ENOSYS || *error == ENOTSUP) {
        // link() fails with EEXIST on an existing target. The file has both names until the old
        // one is removed.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        *error = errno;
    }
    return false;
}
