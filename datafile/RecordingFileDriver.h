#pragma once

#include <QString>

#include <hdf5.h>

// The file driver of recording files: plain POSIX reads and writes, like the library's
// default driver (files stay readable by every HDF5 reader), that also keeps the system's
// reason of a failed write and can be told to let a file go when it can no longer be written.
//
// Why: when the disk is full, the library's file close fails, and this library version then
// keeps a file identifier whose object it has already freed; closing it again, or the
// library's own shutdown at exit, crashes. So a recording file is closed only after a
// successful flush, and when a flush cannot succeed any more (the program ends with the disk
// still full), the driver drops the remaining writes so that the close succeeds. The file on
// disk is then incomplete; its journal holds the blocks (see RecordingJournal).
namespace recordingfile
{
// A file-access property list using this driver; the caller closes it (H5Pclose).
hid_t createAccessList();

// Whether a write, extension or truncation of the file failed since the last call, and
// why (the system's message, e.g. "No space left on device"). Clears the failure.
bool takeWriteFailure(hid_t file, QString* reason);

// From now on writes to the file are dropped and reported as done. Only for letting go of
// a file that cannot be written any more.
void discardWrites(hid_t file);

// Test seam: writes that would reach beyond this many bytes fail with "No space left on
// device" (negative: no limit). Applies to every file of this driver in the process.
void setWriteLimitForTests(qint64 bytes);
} // namespace recordingfile
