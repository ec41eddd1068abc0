#pragma once

#include <QObject>
#include <QString>

#include <hdf5.h>
#include <opencv2/core.hpp>

// Writes the data file through the HDF5 C library.
//
// Every operation takes the identifiers it works on and returns new identifiers to the
// caller, who closes them. Every library result is checked: an operation that returns an
// identifier gives a negative one on failure, the others return false; in both cases
// lastError() tells why and sendExceptionToManager (sendFileExceptionToManager for files)
// is emitted. One writer is used by one thread at a time.
class Hdf5Writer : public QObject
{
    Q_OBJECT

public:
    explicit Hdf5Writer(QObject* parent = nullptr);

    // Opens an existing file read-write. Only a file that does not exist is created;
    // a file that exists but cannot be opened for writing is never replaced.
    hid_t createFile(const QString& path);
    // The same with the caller's file-access property list (H5P_DEFAULT for the default).
    hid_t createFile(const QString& path, hid_t accessList);
    // The file exists and opens read-write (it is closed again at once).
    bool isFileWritable(const QString& path);

    // Opens the group under the location, or creates it when it is missing.
    hid_t createGroup(const QString& name, hid_t location);
    // As createGroup, with every "/" of the name stored as "--", so that it is one group.
    hid_t createEscapedGroup(const QString& name, hid_t location);

    // A new rank-1 dataset of count elements; an existing dataset of that name is left alone (false).
    bool writeDataset(const void* buffer, int count, const QString& name, hid_t location, hid_t datatype);
    // A one-element dataset, opened when it exists (overwritten in place) or created.
    bool writeRecord(const void* buffer, const QString& name, hid_t location, hid_t datatype);
    // A scalar native-int attribute; an existing attribute of that name keeps its value (false).
    bool writeIntAttribute(const QString& name, int value, hid_t location);
    // A scalar native-double attribute, replacing an existing value.
    bool writeDoubleAttribute(const QString& name, double value, hid_t location);
    // A scalar variable-length string attribute, replacing an existing value.
    bool writeStringAttribute(const QString& name, const QString& value, hid_t location);

    // Appends an n x 1 column of doubles to the extendible dataset name under the location,
    // creating it (chunked by chunkRowsFor(n)) on the first non-empty block. A dataset whose
    // name does not hold "time(s)" sets the location's "Time Axis Header" to header when it is
    // created. A failed append leaves the dataset at its former length. formerSize, when given,
    // receives the length the dataset had before (0 when it is new), so that a caller can cut
    // it back.
    bool appendData(hid_t location, const QString& name, cv::Mat column, const QString& header,
                    hsize_t* formerSize = nullptr);

    // A column's chunk holds 64 KiB to 1 MiB of doubles: small chunks make a long column a
    // long index that a reader walks chunk by chunk, large ones waste the unfilled end.
    static constexpr hsize_t minimumChunkBytes = 64 * 1024;
    static constexpr hsize_t maximumChunkBytes = 1024 * 1024;
    // The rows of a new column's chunk: the first block's rows, at least minimumRows, within
    // the bytes above.
    static hsize_t chunkRowsFor(hsize_t blockRows, hsize_t minimumRows = 1);

    // New columns are chunked by at least this many rows (default 1: by the first block's
    // rows, within the chunk bytes above).
    void setMinimumChunkRows(hsize_t rows) { mMinimumChunkRows = rows > 0 ? rows : 1; }

    // Why the last failing operation of this writer failed.
    QString lastError() const { return mLastError; }

    // "/" cannot be part of a name in the file: it is stored as "--".
    static QString escapeName(const QString& name);

signals:
    void sendExceptionToManager(herr_t stder);
    void sendFileExceptionToManager(herr_t stder);

private:
    // A failure of the library (its error stack says why) or of the arguments.
    bool fail(const QString& what, herr_t status = -1, bool fromLibrary = true);
    bool failArguments(const QString& what) { return fail(what, -1, false); }
    hid_t failFile(const QString& what, herr_t status = -1, bool fromLibrary = true);
    bool writeNewDataset(const void* buffer, hsize_t count, const QByteArray& name, hid_t location, hid_t datatype);

    QString mLastError;
    hsize_t mMinimumChunkRows = 1;
};
