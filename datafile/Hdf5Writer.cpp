/*
 * Writes groups, datasets, records, attributes and growing columns into an HDF5 file. A public
 * writer turns its name into UTF-8, checks its arguments, then asks whether the name exists, and
 * that answer decides between opening, replacing, refusing and creating. Library failures go
 * through fail or failFile, which store the text in mLastError and emit the signal. Identifiers
 * used only inside one operation sit in Handle objects and close on every return path, while files
 * and groups go back to the caller as plain identifiers. Columns are the only datasets made to
 * grow; the others get a fixed size.
 */
#include "datafile/Hdf5Writer.h"

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "datafile/Hdf5Errors.h"

#include <QDebug>
#include <QFileInfo>
#include "common/LogCategories.h"

namespace
{
// Closes an HDF5 identifier of the given kind when it leaves scope.
template <herr_t (*Close)(hid_t)>
class Handle
{
public:
    // Takes ownership of the identifier. The default of -1 means nothing is held, so a Handle can
    // be declared first and filled by reset later.
    explicit Handle(hid_t id = -1) : mId(id) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Closes the identifier held before taking the new one, so the one already held must not be
    // passed in again: it would be kept after being closed.
    void reset(hid_t id = -1)
    {
        if (mId >= 0)
            Close(mId);
        mId = id;
    }
    // Lends the identifier without giving up ownership; the caller must not close it.
    hid_t get() const { return mId; }
    bool valid() const { return mId >= 0; }

private:
    hid_t mId;
};
using Space = Handle<H5Sclose>;
using Type = Handle<H5Tclose>;
using Dataset = Handle<H5Dclose>;
using Attribute = Handle<H5Aclose>;
using PropertyList = Handle<H5Pclose>;

QByteArray pathBytes(const QString& path)
{
    return path.toUtf8();
}

// A link exists under the location (no error printed when it does not).
bool linkExists(hid_t location, const QByteArray& name)
{
    // An empty name is answered here because the library treats it as an error, not as a missing
    // link.
    if (name.isEmpty())
        return false;
    hdf5errors::QuietErrors quiet;
    // H5Lexists gives a negative value on error, for instance when a parent group in a path like
    // "a/b" is missing. That counts as absent here, so the creation that follows is what fails and
    // reports the reason.
    return H5Lexists(location, name.constData(), H5P_DEFAULT) > 0;
}
} // namespace

Hdf5Writer::Hdf5Writer(QObject* parent) : QObject(parent)
{
    // The error signals may cross threads.
    qRegisterMetaType<herr_t>("herr_t");
}

// Every slash is replaced, so "a/b/c" is stored as "a--b--c"; unescaped, the library would read it
// as a path through three groups.
QString Hdf5Writer::escapeName(const QString& name)
{
    QString escaped = name;
    return escaped.replace(QLatin1Char('/'), dataFileVocabulary::storedSlash);
}

// Returns false in every case so that callers can write "return fail(...)". With fromLibrary unset
// the error stack is not consulted, since for bad arguments it could only hold the reason of some
// other call.
bool Hdf5Writer::fail(const QString& what, herr_t status, bool fromLibrary)
{
    const QString reason = fromLibrary ? hdf5errors::lastErrorText() : QString();
    // Both texts go into one arg call: chained calls would also replace a "%2" that happens to be
    // part of a name in the first text.
    mLastError = reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reason);
    qCDebug(lcDataFile) << Q_FUNC_INFO << mLastError;
    emit sendExceptionToManager(status);
    return false;
}

// The counterpart of fail for operations that return an identifier: it emits the file signal and
// gives -1.
hid_t Hdf5Writer::failFile(const QString& what, herr_t status, bool fromLibrary)
{
    const QString reason = fromLibrary ? hdf5errors::lastErrorText() : QString();
    mLastError = reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reason);
    qCDebug(lcDataFile) << Q_FUNC_INFO << mLastError;
    emit sendFileExceptionToManager(status);
    return -1;
}

hid_t Hdf5Writer::createFile(const QString& path)
{
    return createFile(path, H5P_DEFAULT);
}

hid_t Hdf5Writer::createFile(const QString& path, hid_t accessList)
{
    // H5P_DEFAULT is 0 and passes. A negative list, such as recordingfile::createAccessList
    // returns on failure, is refused here, so no file is opened with properties other than those
    // asked for.
    if (accessList < 0)
        return failFile(QStringLiteral("%1: no file access properties").arg(path), -1, false);
    if (path.isEmpty())
        return failFile(QStringLiteral("no file name given"), -1, false);
    const QByteArray bytes = pathBytes(path);
    const QFileInfo info(path);
    if (info.exists()) {
        // Never truncate what is there: a file we cannot open stays as it is.
        const hid_t file = H5Fopen(bytes.constData(), H5F_ACC_RDWR, accessList);
        if (file < 0)
            return failFile(QStringLiteral("%1 cannot be opened for writing").arg(path), static_cast<herr_t>(file));
        return file;
    }
    // Exclusive creation: if someone made the file meanwhile, it is not replaced.
    const hid_t file = H5Fcreate(bytes.constData(), H5F_ACC_EXCL, H5P_DEFAULT, accessList);
    if (file < 0)
        return failFile(QStringLiteral("%1 cannot be created").arg(path), static_cast<herr_t>(file));
    return file;
}

// Tests by really opening the file, so an existing file that is not HDF5 gives false too. A false
// answer is a result, not a failure: mLastError stays as it was and no signal is emitted.
bool Hdf5Writer::isFileWritable(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QByteArray bytes = pathBytes(path);
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(bytes.constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    H5Fclose(file);
    return true;
}

// A name containing "/" is followed as a path, and its parent groups must exist already because
// the default link properties do not create them.
hid_t Hdf5Writer::createGroup(const QString& name, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty()) {
        failArguments(QStringLiteral("group \"%1\" has no valid location or name").arg(name));
        // The false of failArguments would convert to 0, which callers would take for a valid
        // identifier, so -1 is returned separately.
        return -1;
    }
    hid_t group = -1;
    // An existing link that is not a group, such as a dataset, makes H5Gopen2 fail and is reported
    // below.
    if (linkExists(location, bytes))
        group = H5Gopen2(location, bytes.constData(), H5P_DEFAULT);
    else
        group = H5Gcreate2(location, bytes.constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (group < 0) {
        fail(QStringLiteral("group \"%1\" cannot be opened or created").arg(name), static_cast<herr_t>(group));
        return -1;
    }
    return group;
}

hid_t Hdf5Writer::createEscapedGroup(const QString& name, hid_t location)
{
    return createGroup(escapeName(name), location);
}

// Expects arguments already checked and a name not yet in use. The datatype describes both the
// stored elements and the buffer, which must therefore hold count elements in exactly that layout.
bool Hdf5Writer::writeNewDataset(const void* buffer, hsize_t count, const QByteArray& name, hid_t location,
                                 hid_t datatype)
{
    const hsize_t dims[1] = {count};
    // Without maximum dimensions the size is fixed at count; such a dataset cannot be extended by
    // appendData.
    Space space(H5Screate_simple(1, dims, nullptr));
    if (!space.valid())
        return fail(QStringLiteral("dataspace for \"%1\"").arg(QString::fromUtf8(name)));
    Dataset dataset(
        H5Dcreate2(location, name.constData(), datatype, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!dataset.valid())
        return fail(QStringLiteral("dataset \"%1\" cannot be created").arg(QString::fromUtf8(name)));
    // A count of 0 still creates the dataset, with no elements, and the buffer, which may then be
    // null, is not touched.
    if (count > 0) {
        const herr_t status = H5Dwrite(dataset.get(), datatype, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
        if (status < 0)
            return fail(QStringLiteral("dataset \"%1\" cannot be written").arg(QString::fromUtf8(name)), status);
    }
    return true;
}

bool Hdf5Writer::writeDataset(const void* buffer, int count, const QString& name, hid_t location, hid_t datatype)
{
    const QByteArray bytes = name.toUtf8();
    // A negative count has to be stopped here: converted to the unsigned hsize_t it would become
    // an enormous size.
    if (location < 0 || datatype < 0 || bytes.isEmpty() || count < 0 || (count > 0 && !buffer))
        return failArguments(QStringLiteral("dataset \"%1\": invalid arguments").arg(name));
    // A name already in use is refused with a text in mLastError but without a signal, unlike the
    // failures that pass through fail.
    if (linkExists(location, bytes)) {
        mLastError = QStringLiteral("dataset \"%1\" already exists and is left as it is").arg(name);
        qCDebug(lcDataFile) << Q_FUNC_INFO << mLastError;
        return false;
    }
    return writeNewDataset(buffer, static_cast<hsize_t>(count), bytes, location, datatype);
}

bool Hdf5Writer::writeRecord(const void* buffer, const QString& name, hid_t location, hid_t datatype)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || datatype < 0 || bytes.isEmpty() || !buffer)
        return failArguments(QStringLiteral("record \"%1\": invalid arguments").arg(name));
    // A missing record is created with one element; only an existing one needs the shape check
    // below.
    if (!linkExists(location, bytes))
        return writeNewDataset(buffer, 1, bytes, location, datatype);

    Dataset dataset(H5Dopen2(location, bytes.constData(), H5P_DEFAULT));
    if (!dataset.valid())
        return fail(QStringLiteral("record \"%1\" cannot be opened").arg(name));
    // Overwrite in place only a record of the same shape; anything else is refused
    // rather than written past its end.
    Space space(H5Dget_space(dataset.get()));
    // The number of elements is compared, not the rank, so a scalar dataset passes as well as one
    // of dimension 1. The buffer holds a single record, and writing a larger dataset from it would
    // read beyond its end.
    if (!space.valid() || H5Sget_simple_extent_npoints(space.get()) != 1)
        return fail(QStringLiteral("\"%1\" exists and is not a one-element record").arg(name));
    // The datatype describes the buffer only. The library converts to the type stored in the file
    // and fails when it knows no conversion.
    const herr_t status = H5Dwrite(dataset.get(), datatype, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
    if (status < 0)
        return fail(QStringLiteral("record \"%1\" cannot be written").arg(name), status);
    return true;
}

bool Hdf5Writer::writeIntAttribute(const QString& name, int value, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return failArguments(QStringLiteral("attribute \"%1\": invalid arguments").arg(name));
    {
        hdf5errors::QuietErrors quiet;
        // An existing attribute is left alone whatever its type or value, and no signal is emitted
        // for it.
        if (H5Aexists(location, bytes.constData()) > 0) {
            mLastError = QStringLiteral("attribute \"%1\" already exists and keeps its value").arg(name);
            return false;
        }
    }
    // The dataspace needs no check of its own: a negative identifier makes H5Acreate2 fail, which
    // is caught below.
    Space space(H5Screate(H5S_SCALAR));
    Attribute attribute(H5Acreate2(location, bytes.constData(), H5T_NATIVE_INT, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute.valid())
        return fail(QStringLiteral("attribute \"%1\" cannot be created").arg(name));
    const herr_t status = H5Awrite(attribute.get(), H5T_NATIVE_INT, &value);
    if (status < 0)
        return fail(QStringLiteral("attribute \"%1\" cannot be written").arg(name), status);
    return true;
}

bool Hdf5Writer::writeDoubleAttribute(const QString& name, double value, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return failArguments(QStringLiteral("attribute \"%1\": invalid arguments").arg(name));
    {
        hdf5errors::QuietErrors quiet;
        // Deleting and creating again, instead of writing in place, also replaces an attribute of
        // another type or shape, so the stored type ends up as a native double.
        if (H5Aexists(location, bytes.constData()) > 0 && H5Adelete(location, bytes.constData()) < 0)
            return fail(QStringLiteral("attribute \"%1\" cannot be replaced").arg(name));
    }
    Space space(H5Screate(H5S_SCALAR));
    Attribute attribute(
        H5Acreate2(location, bytes.constData(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute.valid())
        return fail(QStringLiteral("attribute \"%1\" cannot be created").arg(name));
    const herr_t status = H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, &value);
    if (status < 0)
        return fail(QStringLiteral("attribute \"%1\" cannot be written").arg(name), status);
    return true;
}

// An existing attribute of the right kind is written in place, one of another kind is deleted and
// created anew, and one that already holds the same text is left untouched.
bool Hdf5Writer::writeStringAttribute(const QString& name, const QString& value, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return failArguments(QStringLiteral("attribute \"%1\": invalid arguments").arg(name));

    // H5T_C_S1 is a predefined type that cannot be modified, so its size and padding are set on a
    // copy.
    Type type(H5Tcopy(H5T_C_S1));
    if (!type.valid() || H5Tset_size(type.get(), H5T_VARIABLE) < 0 || H5Tset_strpad(type.get(), H5T_STR_NULLTERM) < 0)
        return fail(QStringLiteral("string type for attribute \"%1\"").arg(name));

    bool exists = false;
    {
        hdf5errors::QuietErrors quiet;
        exists = H5Aexists(location, bytes.constData()) > 0;
    }
    Attribute attribute;
    if (exists) {
        attribute.reset(H5Aopen(location, bytes.constData(), H5P_DEFAULT));
        // An attribute of another type or shape cannot take the value in place: replace it.
        bool replace = !attribute.valid();
        if (!replace) {
            Type stored(H5Aget_type(attribute.get()));
            Space storedSpace(H5Aget_space(attribute.get()));
            // The class is tested first because H5Tis_variable_str is meaningful for strings only.
            // A result of 0 means fixed length and a negative one an error; both lead to
            // replacement.
            replace = !stored.valid() || H5Tget_class(stored.get()) != H5T_STRING
                      || H5Tis_variable_str(stored.get()) <= 0 || !storedSpace.valid()
                      || H5Sget_simple_extent_npoints(storedSpace.get()) != 1;
        }
        if (!replace) {
            // The same text again is not written: every write of a variable-length string
            // takes new space in the file, and recorders rewrite their headers with each block.
            char* stored = nullptr;
            bool same = false;
            // For a variable-length string the library allocates the text and stores its address
            // in the pointer. A null pointer or a failed read just means the value is written
            // again.
            if (H5Aread(attribute.get(), type.get(), &stored) >= 0 && stored) {
                same = value.toUtf8() == QByteArray(stored);
                // The block came from the library's allocator and must go back through it.
                H5free_memory(stored);
            }
            if (same)
                return true;
        }
        if (replace) {
            // The open attribute is closed before its name is deleted, which leaves the handle
            // free for the new one.
            attribute.reset();
            if (H5Adelete(location, bytes.constData()) < 0)
                return fail(QStringLiteral("attribute \"%1\" cannot be replaced").arg(name));
            exists = false;
        }
    }
    if (!exists) {
        Space space(H5Screate(H5S_SCALAR));
        attribute.reset(H5Acreate2(location, bytes.constData(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    }
    if (!attribute.valid())
        return fail(QStringLiteral("attribute \"%1\" cannot be created").arg(name));

    // This array must stay alive until H5Awrite returns, since data points into it. For a
    // variable-length string the library expects the address of a char pointer, hence &data and
    // not data.
    const QByteArray text = value.toUtf8();
    const char* data = text.constData();
    const herr_t status = H5Awrite(attribute.get(), type.get(), &data);
    if (status < 0)
        return fail(QStringLiteral("attribute \"%1\" cannot be written").arg(name), status);
    return true;
}

// With 8-byte doubles the limits are 8192 and 131072 rows. A first block of 1000 rows gives 8192,
// one of 20000 stays 20000, and one of 500000 is cut to 131072; a minimumRows of 50000 lifts the
// first case to 50000.
hsize_t Hdf5Writer::chunkRowsFor(hsize_t blockRows, hsize_t minimumRows)
{
    const hsize_t fewest = minimumChunkBytes / sizeof(double);
    const hsize_t most = maximumChunkBytes / sizeof(double);
    return qBound(fewest, qMax(blockRows, minimumRows), most);
}

// Grows the dataset first and then writes the block into the new rows. A new column starts at
// length 0, so it takes the same path as an existing one.
bool Hdf5Writer::appendData(hid_t location, const QString& name, cv::Mat column, const QString& header,
                            hsize_t* formerSize)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return failArguments(QStringLiteral("column \"%1\": invalid location or name").arg(name));
    if (column.empty())
        return true; // nothing to add; a chunk must hold at least one element
    if (column.channels() != 1 || column.cols != 1)
        return failArguments(QStringLiteral("column \"%1\": expected one column, got %2").arg(name, QString::number(column.cols)));

    // H5Dwrite reads consecutive doubles from one pointer. Other depths are converted, and a
    // column cut from a wider matrix, whose rows lie a full matrix row apart, is copied together;
    // otherwise the data is shared without a copy.
    cv::Mat values;
    if (column.depth() != CV_64F)
        column.convertTo(values, CV_64F);
    else if (!column.isContinuous())
        values = column.clone();
    else
        values = column;
    const hsize_t n = static_cast<hsize_t>(values.rows);

    // No chunk cache: every value goes to the file within H5Dwrite, so a failing write is
    // reported there and never later by a close (which the library cannot recover from).
    // Without a cache and without a fill value the library writes a block's values straight
    // to their place in the chunk, so a block smaller than its chunk costs no read-back of it.
    PropertyList access(H5Pcreate(H5P_DATASET_ACCESS));
    if (!access.valid() || H5Pset_chunk_cache(access.get(), 0, 0, 1.0) < 0)
        return fail(QStringLiteral("column \"%1\": access properties").arg(name));
    Dataset dataset;
    hsize_t oldSize = 0;
    if (linkExists(location, bytes)) {
        dataset.reset(H5Dopen2(location, bytes.constData(), access.get()));
        if (!dataset.valid())
            return fail(QStringLiteral("column \"%1\" cannot be opened").arg(name));
        Space space(H5Dget_space(dataset.get()));
        Type type(H5Dget_type(dataset.get()));
        // A dataset of fixed size passes this check and is refused by H5Dset_extent below.
        if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1 || !type.valid()
            || H5Tget_class(type.get()) != H5T_FLOAT || H5Tget_size(type.get()) != sizeof(double))
            return fail(QStringLiteral("\"%1\" exists and is not a column of doubles").arg(name));
        H5Sget_simple_extent_dims(space.get(), &oldSize, nullptr);
    } else {
        const hsize_t current[1] = {0};
        // An unlimited dimension is allowed only with chunked layout, which is why the layout is
        // set below.
        const hsize_t maximum[1] = {H5S_UNLIMITED};
        Space space(H5Screate_simple(1, current, maximum));
        PropertyList properties(H5Pcreate(H5P_DATASET_CREATE));
        // The chunk size is fixed at creation: later blocks of any length are stored in chunks
        // sized by the first.
        const hsize_t chunk[1] = {chunkRowsFor(n, mMinimumChunkRows)};
        if (!space.valid() || !properties.valid() || H5Pset_layout(properties.get(), H5D_CHUNKED) < 0
            || H5Pset_chunk(properties.get(), 1, chunk) < 0)
            return fail(QStringLiteral("column \"%1\": creation properties").arg(name));
        dataset.reset(H5Dcreate2(location, bytes.constData(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT,
                                 properties.get(), access.get()));
        if (!dataset.valid())
            return fail(QStringLiteral("column \"%1\" cannot be created").arg(name));
        // The group's time axis is named once, with its first column, not again with every block.
        if (!name.contains(dataFileVocabulary::timeColumnMarker)
            && !writeStringAttribute(dataFileVocabulary::timeAxisHeaderAttribute, header, location)) {
            const QString error = mLastError;
            // Without this the next append would find the column, skip the creation branch and
            // leave the header unwritten.
            H5Ldelete(location, bytes.constData(), H5P_DEFAULT);
            mLastError = error;
            return false;
        }
    }

    // Set before the column grows, so the caller has the length even when growing or writing
    // fails. Earlier returns, including the one for an empty column, leave it untouched.
    if (formerSize)
        *formerSize = oldSize;
    const hsize_t newSize[1] = {oldSize + n};
    herr_t status = H5Dset_extent(dataset.get(), newSize);
    if (status < 0)
        return fail(QStringLiteral("column \"%1\" cannot grow").arg(name), status);

    // The dataspace has to be fetched after H5Dset_extent, as one taken earlier still has the old
    // extent. With 100 rows stored and a block of 20, the extent is now 120 and the selection
    // covers rows 100 to 119.
    Space fileSpace(H5Dget_space(dataset.get()));
    const hsize_t start[1] = {oldSize};
    const hsize_t count[1] = {n};
    const hsize_t memoryDims[1] = {n};
    Space memorySpace(H5Screate_simple(1, memoryDims, nullptr));
    status = -1;
    if (fileSpace.valid() && memorySpace.valid()
        && H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0)
        status = H5Dwrite(dataset.get(), H5T_NATIVE_DOUBLE, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                          values.ptr<double>());
    if (status < 0) {
        // The failure is recorded before the column is cut back, because the next library call
        // clears the error stack that holds the reason.
        const bool result = fail(QStringLiteral("column \"%1\" cannot be written").arg(name), status);
        // Keep every column of the file at the length it had before this block.
        const hsize_t formerSize[1] = {oldSize};
        H5Dset_extent(dataset.get(), formerSize);
        return result;
    }
    return true;
}
