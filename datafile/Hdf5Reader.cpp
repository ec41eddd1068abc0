#include "datafile/Hdf5Reader.h"

#include "datafile/FileConstants.h"
#include "common/StorageNotCleared.h"
#include "common/SystemMemory.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5ReadSafety.h"
#include "datafile/Hdf5VariableLength.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>
#include "common/LogCategories.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
// Closes an identifier that was opened (a failed open gave a negative one) with its own close.
void closeIfOpen(hid_t id, herr_t (*close)(hid_t))
{
    if (id >= 0)
        close(id);
}

// Hands each link name to the list and lets the iteration go on.
herr_t collectMemberName(hid_t, const char* name, const H5L_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    return 0;
}

bool linkExists(hid_t location, const QByteArray& name)
{
    if (location < 0 || name.isEmpty())
        return false;
    hdf5errors::QuietErrors quiet;
    return H5Lexists(location, name.constData(), H5P_DEFAULT) > 0;
}
// Below this a column is read by the library alone: a few chunks, its own read is as quick.
constexpr qint64 kDirectFromBytes = qint64(1) << 20;
// The most chunks of a column read this way (a day at 10 kHz in 64 KiB chunks is about 100 000);
// a column of more is read by the library.
constexpr qint64 kMostDirectChunks = qint64(1) << 20;
// The system is told of the chunks this far ahead of the read (in bytes of the file's order).
constexpr qint64 kAdviseAheadBytes = qint64(64) << 20;
// From this size on a column is read by two threads.
constexpr qint64 kTwoReadersFromBytes = qint64(16) << 20;

enum class DirectRead { NotTaken, Done, Refused };

struct ChunkPlace
{
    qint64 row;
    qint64 address;
    qint64 bytes;
};

// A long recording's column lies in chunks spread over the file between the other columns'
// chunks. The library reads them chunk after chunk in row order, each one a small read the
// system does not see coming, and looks each up by walking the chunk index from its start, at a
// fraction of the disk's speed. A column stored plainly (chunks of its own type, no filters, a
// file opened for reading only by the default driver) is instead read here: the chunks' places
// come from one walk of the index, are checked against the file, and the chunks are read in
// file order straight into the buffer, neighbouring ones in one read, with the system told of
// them ahead. The bytes are those the library's read would copy (no conversion applies).
// Anything else, or a chunk never written (the library fills it in), is left to the library's
// read (NotTaken); a chunk whose place or size the file cannot hold, or two chunks sharing
// bytes, is damage, refused with the reason (the library would read the wrong bytes or past
// its chunk).
DirectRead readChunksDirectly(hid_t dataset, hid_t space, hid_t memoryType, qint64 elements, void* buffer,
                              QString* refusal)
{
#if defined(__linux__)
    hdf5errors::QuietErrors quiet;
    const qint64 elementBytes = qint64(H5Tget_size(memoryType));
    if (elements <= 0 || elementBytes <= 0 || elements > std::numeric_limits<qint64>::max() / elementBytes
        || elements * elementBytes < kDirectFromBytes || H5Sget_simple_extent_ndims(space) != 1)
        return DirectRead::NotTaken;

    // The stored type must be the memory type itself: then the library's read is a copy.
    const hid_t type = H5Dget_type(dataset);
    const H5T_class_t typeClass = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
    const bool sameType = (typeClass == H5T_INTEGER || typeClass == H5T_FLOAT) && H5Tequal(type, memoryType) > 0;
    if (type >= 0)
        H5Tclose(type);
    if (!sameType)
        return DirectRead::NotTaken;

    const hid_t create = H5Dget_create_plist(dataset);
    hsize_t chunkRows = 0;
    const bool plain = create >= 0 && H5Pget_layout(create) == H5D_CHUNKED && H5Pget_chunk(create, 1, &chunkRows) == 1
                       && H5Pget_nfilters(create) == 0;
    if (create >= 0)
        H5Pclose(create);
    if (!plain || chunkRows == 0 || chunkRows > hsize_t(std::numeric_limits<qint64>::max() / elementBytes))
        return DirectRead::NotTaken;
    const qint64 rowsPerChunk = qint64(chunkRows);
    const qint64 chunkBytes = rowsPerChunk * elementBytes;
    const qint64 chunkCount = (elements - 1) / rowsPerChunk + 1;
    if (chunkCount > kMostDirectChunks)
        return DirectRead::NotTaken;

    // Only a file the library reads with its default driver, opened for reading only (nothing
    // of it waits in the library's caches to be written), without a block of the user's in
    // front (addresses count from the file's start), with addresses and lengths of 8 bytes,
    // whose descriptor it hands out.
    const hid_t file = H5Iget_file_id(dataset);
    if (file < 0)
        return DirectRead::NotTaken;
    unsigned intent = 0;
    hsize_t userBlock = 1;
    hsize_t fileSize = 0;
    void* handle = nullptr;
    const hid_t access = H5Fget_access_plist(file);
    const hid_t fileCreate = H5Fget_create_plist(file);
    size_t addressBytes = 0;
    size_t lengthBytes = 0;
    const bool readable = access >= 0 && H5Pget_driver(access) == H5FD_SEC2 && fileCreate >= 0
                          && H5Pget_userblock(fileCreate, &userBlock) >= 0 && userBlock == 0
                          && H5Pget_sizes(fileCreate, &addressBytes, &lengthBytes) >= 0 && addressBytes == 8
                          && lengthBytes == 8
                          && H5Fget_intent(file, &intent) >= 0 && (intent & H5F_ACC_RDWR) == 0
                          && H5Fget_filesize(file, &fileSize) >= 0
                          && fileSize <= hsize_t(std::numeric_limits<qint64>::max())
                          && H5Fget_vfd_handle(file, access, &handle) >= 0 && handle;
    if (fileCreate >= 0)
        H5Pclose(fileCreate);
    if (access >= 0)
        H5Pclose(access);
    H5Fclose(file);
    if (!readable)
        return DirectRead::NotTaken;
    const int fd = *static_cast<const int*>(handle);

    const auto refuse = [refusal](const QString& why) {
        *refusal = why;
        return DirectRead::Refused;
    };
    // The chunks' places from the index itself, in one walk (the library looks each chunk up
    // by walking its index from the start). Whatever is not read as expected goes to the
    // library's read, as does an index that disagrees with the library's own look-up of the
    // first and the last chunk.
    H5O_info_t info;
    if (H5Oget_info2(dataset, &info, H5O_INFO_BASIC) < 0)
        return DirectRead::NotTaken;
    std::vector<hdf5readsafety::ChunkEntry> entries;
    if (!hdf5readsafety::chunkIndexEntries(fd, quint64(fileSize), quint64(info.addr), chunkCount, &entries)
        || qint64(entries.size()) != chunkCount)
        return DirectRead::NotTaken;
    for (const qint64 chunk : {qint64(0), chunkCount - 1}) {
        const hsize_t offset = hsize_t(chunk * rowsPerChunk);
        unsigned filterMask = 0;
        haddr_t address = HADDR_UNDEF;
        hsize_t bytes = 0;
        const hdf5readsafety::ChunkEntry& entry = entries[size_t(chunk)];
        if (H5Dget_chunk_info_by_coord(dataset, &offset, &filterMask, &address, &bytes) < 0
            || address != haddr_t(entry.address) || bytes != hsize_t(entry.bytes) || entry.row != quint64(offset))
            return DirectRead::NotTaken;
    }
    std::vector<ChunkPlace> places;
    places.reserve(size_t(chunkCount));
    for (qint64 chunk = 0; chunk < chunkCount; ++chunk) {
        const hdf5readsafety::ChunkEntry& entry = entries[size_t(chunk)];
        const qint64 row = chunk * rowsPerChunk;
        // Rows in order, each chunk once: else some chunk was never written (the library fills it).
        if (entry.row != quint64(row) || entry.filterMask != 0)
            return DirectRead::NotTaken;
        if (entry.bytes != quint64(chunkBytes))
            return refuse(QStringLiteral("its chunk at row %1 is stored as %2 bytes, not the %3 of its %4 rows")
                              .arg(row)
                              .arg(entry.bytes)
                              .arg(chunkBytes)
                              .arg(rowsPerChunk));
        if (entry.address > quint64(fileSize) || quint64(chunkBytes) > quint64(fileSize) - entry.address)
            return refuse(QStringLiteral("its chunk at row %1 lies at byte %2, beyond the file of %3 bytes")
                              .arg(row)
                              .arg(entry.address)
                              .arg(fileSize));
        places.push_back(ChunkPlace{row, qint64(entry.address), chunkBytes});
    }
    std::sort(places.begin(), places.end(),
              [](const ChunkPlace& a, const ChunkPlace& b) { return a.address < b.address; });
    for (size_t i = 1; i < places.size(); ++i)
        if (places[i].address < places[i - 1].address + places[i - 1].bytes)
            return refuse(QStringLiteral("its chunks at rows %1 and %2 overlap in the file")
                              .arg(std::min(places[i - 1].row, places[i].row))
                              .arg(std::max(places[i - 1].row, places[i].row)));

    // Runs of chunks neighbours both in the file and in the column: one read each.
    struct Run
    {
        qint64 row;
        qint64 address;
        qint64 bytes; // of the column's rows, the last chunk's rows past the end left out
    };
    std::vector<Run> runs;
    for (const ChunkPlace& place : places) {
        const qint64 bytes = std::min(rowsPerChunk, elements - place.row) * elementBytes;
        if (!runs.empty() && runs.back().address + runs.back().bytes == place.address
            && runs.back().row * elementBytes + runs.back().bytes == place.row * elementBytes)
            runs.back().bytes += bytes;
        else
            runs.push_back(Run{place.row, place.address, bytes});
    }

    // The system is told of the runs a stretch ahead of the read, so that it fetches them while
    // the ones before are copied; all at once it would first queue the whole column. A long
    // column is read in two halves of the file at once, the second on a thread of its own that
    // only reads the file (the library is not called there): copying from the system's cache
    // is as much of the time as waiting for the disk.
    char* destination = static_cast<char*>(buffer);
    const auto readRuns = [&runs, fd, destination, elementBytes](size_t first, size_t end) -> QString {
        size_t advised = first;
        for (size_t i = first; i < end; ++i) {
            const qint64 horizon = runs[i].address + kAdviseAheadBytes;
            for (; advised < end && (advised <= i || runs[advised].address < horizon); ++advised)
                (void)::posix_fadvise(fd, off_t(runs[advised].address), off_t(runs[advised].bytes),
                                      POSIX_FADV_WILLNEED);
            const Run& run = runs[i];
            const int error = hdf5readsafety::readAt(fd, quint64(run.address), quint64(run.bytes),
                                                     destination + run.row * elementBytes);
            if (error < 0)
                return QStringLiteral("its chunk at row %1 ends before its bytes do").arg(run.row);
            if (error > 0)
                return QStringLiteral("its chunks at row %1 cannot be read: %2")
                    .arg(run.row)
                    .arg(QString::fromLocal8Bit(std::strerror(error)));
        }
        return QString();
    };
    const size_t half = elements * elementBytes >= kTwoReadersFromBytes ? runs.size() / 2 : runs.size();
    QString secondFailure;
    std::thread second;
    if (half < runs.size()) {
        try {
            second = std::thread([&] { secondFailure = readRuns(half, runs.size()); });
        } catch (const std::system_error&) {
            // No thread to be had: this one reads it all.
        }
    }
    const QString firstFailure = readRuns(0, second.joinable() ? half : runs.size());
    if (second.joinable())
        second.join();
    if (!firstFailure.isEmpty())
        return refuse(firstFailure);
    if (!secondFailure.isEmpty())
        return refuse(secondFailure);
    return DirectRead::Done;
#else
    Q_UNUSED(dataset);
    Q_UNUSED(space);
    Q_UNUSED(memoryType);
    Q_UNUSED(elements);
    Q_UNUSED(buffer);
    Q_UNUSED(refusal);
    return DirectRead::NotTaken;
#endif
}
} // namespace

Hdf5Reader::Hdf5Reader(QObject* parent) : QObject(parent)
{
}

QString Hdf5Reader::unescapeName(const QString& name)
{
    QString plain = name;
    return plain.replace(dataFileVocabulary::storedSlash, QStringLiteral("/"));
}

bool Hdf5Reader::fail(const QString& what)
{
    const QString reason = hdf5errors::lastErrorText();
    mLastError = reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reason);
    qCDebug(lcDataFile) << Q_FUNC_INFO << mLastError;
    return false;
}

QStringList Hdf5Reader::getMemberNames(hid_t location)
{
    bool complete = true;
    return getMemberNames(location, &complete);
}

QStringList Hdf5Reader::getMemberNames(hid_t location, bool* complete)
{
    QStringList names;
    *complete = location >= 0;
    if (location < 0)
        return names;
    hsize_t index = 0;
    if (H5Literate(location, H5_INDEX_NAME, H5_ITER_INC, &index, collectMemberName, &names) < 0) {
        *complete = false;
        fail(QStringLiteral("the members of a group cannot be listed"));
    }
    return names;
}

QStringList Hdf5Reader::getGroupNames(hid_t location)
{
    return getMemberNames(location);
}

hid_t Hdf5Reader::openGroup(hid_t location, const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    if (!linkExists(location, bytes))
        return -1;
    const hid_t group = H5Gopen2(location, bytes.constData(), H5P_DEFAULT);
    if (group < 0)
        fail(QStringLiteral("group \"%1\" cannot be opened").arg(name));
    return group;
}

qint64 Hdf5Reader::datasetSize(const QString& name, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (!linkExists(location, bytes))
        return -1;
    const hid_t dataset = H5Dopen2(location, bytes.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return -1;
    qint64 size = -1;
    const hid_t space = H5Dget_space(dataset);
    if (space >= 0) {
        size = H5Sget_simple_extent_npoints(space);
        H5Sclose(space);
    }
    H5Dclose(dataset);
    return size;
}

namespace
{
// Deflate, the strongest filter a data file may carry, unpacks one byte to at most 1032.
constexpr qint64 kMostUnpackedPerStoredByte = 1032;
// Reads this small are never refused for the memory figure (the partitioned loads of a
// nearly full machine read frame by frame).
constexpr qint64 kAlwaysInMemory = 64LL << 20;

// a * b, or -1 when the product leaves the 63 bits.
qint64 product(qint64 a, qint64 b)
{
    if (a < 0 || b < 0)
        return -1;
    if (a != 0 && b > std::numeric_limits<qint64>::max() / a)
        return -1;
    return a * b;
}
} // namespace

qint64 Hdf5Reader::readableElements(hid_t dataset, hid_t memoryType, qint64 maxBytes, QString* refusal)
{
    if (refusal)
        refusal->clear();
    if (dataset < 0 || memoryType < 0)
        return -1;
    hdf5errors::QuietErrors quiet;
    const hid_t space = H5Dget_space(dataset);
    const hid_t type = H5Dget_type(dataset);
    const hid_t creation = H5Dget_create_plist(dataset);
    const hid_t file = H5Iget_file_id(dataset);
    const hssize_t elements = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const qint64 storedElementBytes = type >= 0 ? qint64(H5Tget_size(type)) : 0;
    const qint64 memoryElementBytes = qint64(H5Tget_size(memoryType));
    const int filters = creation >= 0 ? H5Pget_nfilters(creation) : -1;
    hsize_t fileBytes = 0;
    const bool fileSizeKnown = file >= 0 && H5Fget_filesize(file, &fileBytes) >= 0;
    const qint64 storedBytes = qint64(H5Dget_storage_size(dataset));
    closeIfOpen(file, H5Fclose);
    closeIfOpen(creation, H5Pclose);
    closeIfOpen(type, H5Tclose);
    closeIfOpen(space, H5Sclose);
    if (elements < 0 || storedElementBytes <= 0 || memoryElementBytes <= 0 || filters < 0 || !fileSizeKnown)
        return -1;

    const auto refuse = [refusal](const QString& why) {
        if (refusal)
            *refusal = why;
        return qint64(-1);
    };
    const qint64 declared = product(elements, storedElementBytes);
    const qint64 needed = product(elements, memoryElementBytes);
    if (declared < 0 || needed < 0)
        return refuse(QStringLiteral("it declares %1 elements, more than can be counted").arg(elements));
    const qint64 inFile = filters == 0 ? qint64(fileBytes) : product(storedBytes, kMostUnpackedPerStoredByte);
    if (declared > inFile || inFile < 0)
        return refuse(QStringLiteral("it declares %1 elements (%2 bytes), more than the file of %3 bytes holds")
                          .arg(elements)
                          .arg(declared)
                          .arg(qint64(fileBytes)));
    if (maxBytes >= 0 && needed > maxBytes)
        return refuse(QStringLiteral("its %1 elements (%2 bytes) are more than one buffer holds (%3 bytes)")
                          .arg(elements)
                          .arg(needed)
                          .arg(maxBytes));
    const qint64 available = SystemMemory::availableBytes();
    if (needed > kAlwaysInMemory && available >= 0 && needed > available)
        return refuse(QStringLiteral("its %1 elements need %2 bytes, more than the %3 bytes of memory available")
                          .arg(elements)
                          .arg(needed)
                          .arg(available));
    return elements;
}

qint64 Hdf5Reader::readableElements(const QString& name, hid_t location, hid_t memoryType, qint64 maxBytes,
                                    QString* refusal)
{
    if (refusal)
        refusal->clear();
    const QByteArray bytes = name.toUtf8();
    if (!linkExists(location, bytes))
        return -1;
    hid_t dataset = -1;
    {
        hdf5errors::QuietErrors quiet;
        dataset = H5Dopen2(location, bytes.constData(), H5P_DEFAULT);
    }
    if (dataset < 0)
        return -1;
    QString why;
    const qint64 elements = readableElements(dataset, memoryType, maxBytes, &why);
    H5Dclose(dataset);
    if (!why.isEmpty()) {
        why = QStringLiteral("dataset \"%1\": %2").arg(name, why);
        mLastError = why;
        if (refusal)
            *refusal = why;
    }
    return elements;
}

int Hdf5Reader::getDatasetSize(const QString& name, hid_t location)
{
    const qint64 size = datasetSize(name, location);
    return size > std::numeric_limits<int>::max() ? -1 : static_cast<int>(size);
}

QMap<QString, QStringList> Hdf5Reader::getGroupTree(hid_t location)
{
    QMap<QString, QStringList> tree;
    for (const QString& name : getMemberNames(location)) {
        QStringList members;
        const QByteArray bytes = name.toUtf8();
        H5O_info_t info;
        bool isGroup = false;
        {
            hdf5errors::QuietErrors quiet;
            isGroup = H5Oget_info_by_name(location, bytes.constData(), &info, H5P_DEFAULT) >= 0
                      && info.type == H5O_TYPE_GROUP;
        }
        if (isGroup) {
            const hid_t group = H5Gopen2(location, bytes.constData(), H5P_DEFAULT);
            if (group >= 0) {
                members = getMemberNames(group);
                H5Gclose(group);
            }
        }
        tree.insert(name, members);
    }
    return tree;
}

int Hdf5Reader::readIntAttribute(const QString& name, hid_t location, bool* ok)
{
    if (ok)
        *ok = false;
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return 0;
    {
        hdf5errors::QuietErrors quiet;
        if (H5Aexists(location, bytes.constData()) <= 0)
            return 0;
    }
    const hid_t attribute = H5Aopen(location, bytes.constData(), H5P_DEFAULT);
    if (attribute < 0)
        return 0;
    int value = 0;
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    if (type >= 0 && space >= 0 && H5Tget_class(type) == H5T_INTEGER && H5Sget_simple_extent_npoints(space) == 1) {
        if (H5Aread(attribute, H5T_NATIVE_INT, &value) >= 0) {
            if (ok)
                *ok = true;
        } else {
            value = 0;
            fail(QStringLiteral("attribute \"%1\" cannot be read").arg(name));
        }
    }
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
    H5Aclose(attribute);
    return value;
}

namespace
{
QVector<double> doublesNotCleared(qint64 count)
{
    if (count > Hdf5Reader::containerBytes / qint64(sizeof(double)))
        return {};
    return storageNotCleared<double>(count);
}
} // namespace

bool Hdf5Reader::readDataset(void* buffer, hid_t memoryType, const QString& name, hid_t location, hsize_t capacity)
{
    if (!buffer || memoryType < 0) {
        mLastError = QStringLiteral("dataset \"%1\": invalid arguments").arg(name);
        return false;
    }
    return readWhole(memoryType, name, location, capacity, [buffer](qint64) { return buffer; }, false);
}

QVector<double> Hdf5Reader::readDoubles(const QString& name, hid_t location, hsize_t capacity, bool* ok)
{
    QVector<double> values;
    const bool read = readWhole(
        H5T_NATIVE_DOUBLE, name, location, capacity,
        [&values, &name, this](qint64 elements) -> void* {
            values = doublesNotCleared(elements);
            if (!values.isEmpty())
                return values.data();
            mLastError = QStringLiteral("dataset \"%1\": no storage for its %2 values").arg(name).arg(elements);
            return nullptr;
        },
        true);
    if (ok)
        *ok = read;
    if (!read)
        return {};
    return values;
}

bool Hdf5Reader::readWhole(hid_t memoryType, const QString& name, hid_t location, hsize_t capacity,
                           const std::function<void*(qint64 elements)>& storage, bool fresh)
{
    const QByteArray bytes = name.toUtf8();
    if (!linkExists(location, bytes)) {
        mLastError = QStringLiteral("dataset \"%1\" does not exist").arg(name);
        return false;
    }
    const hid_t dataset = H5Dopen2(location, bytes.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return fail(QStringLiteral("dataset \"%1\" cannot be opened").arg(name));
    bool ok = false;
    const hid_t space = H5Dget_space(dataset);
    const hssize_t elements = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    void* buffer = nullptr;
    if (elements < 0)
        fail(QStringLiteral("dataset \"%1\" has no readable shape").arg(name));
    else if (static_cast<hsize_t>(elements) > capacity)
        fail(QStringLiteral("dataset \"%1\" holds %2 elements, more than the %3 expected")
                 .arg(name, QString::number(elements), QString::number(capacity)));
    else if (elements == 0 && fresh)
        ok = true; // nothing to read, and no storage for it
    else if ((buffer = storage(qint64(elements))) != nullptr) {
        QString refusal;
        const DirectRead direct =
            readChunksDirectly(dataset, space, memoryType, qint64(elements), buffer, &refusal);
        // Strings a failed read had allocated are freed here (the caller gets none back).
        hdf5vlen::ReadAllocations allocations;
        if (direct == DirectRead::Done) {
            ok = true;
        } else if (direct == DirectRead::Refused) {
            mLastError = QStringLiteral("dataset \"%1\" cannot be read: %2").arg(name, refusal);
            qCDebug(lcDataFile) << Q_FUNC_INFO << mLastError;
        } else {
            // The library leaves the values of a chunk never written as they were when the file
            // says so (no fill value, or fill values never written): new storage reads as zeros
            // there, as a cleared one always did, not as what the memory held before.
            if (fresh)
                std::memset(buffer, 0, size_t(elements) * H5Tget_size(memoryType));
            if (H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, allocations.transfer(), buffer) < 0) {
                fail(QStringLiteral("dataset \"%1\" cannot be read").arg(name));
            } else {
                allocations.keep();
                ok = true;
            }
        }
    }
    if (space >= 0)
        H5Sclose(space);
    H5Dclose(dataset);
    return ok;
}

QString Hdf5Reader::readStringAttribute(const QString& name, hid_t location)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return QString();
    {
        hdf5errors::QuietErrors quiet;
        if (H5Aexists(location, bytes.constData()) <= 0)
            return QString();
    }
    const hid_t attribute = H5Aopen(location, bytes.constData(), H5P_DEFAULT);
    if (attribute < 0) {
        fail(QStringLiteral("attribute \"%1\" cannot be opened").arg(name));
        return QString();
    }
    QString value;
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    // Only one variable-length string is read: an array would not fit the single pointer.
    if (type >= 0 && space >= 0 && H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0
        && H5Sget_simple_extent_npoints(space) == 1) {
        // Read into a type of our own, one pointer: the stored type is the file's and may be
        // damaged (its size or its base), and reading with it writes what it says.
        const H5T_cset_t cset = H5Tget_cset(type);
        const hid_t memory = H5Tcopy(H5T_C_S1);
        const bool memoryOk = memory >= 0 && H5Tset_size(memory, H5T_VARIABLE) >= 0
                              && (cset == H5T_CSET_ASCII || cset == H5T_CSET_UTF8) && H5Tset_cset(memory, cset) >= 0
                              && H5Tget_size(memory) == sizeof(char*);
        char* text = nullptr;
        if (memoryOk && H5Aread(attribute, memory, &text) >= 0) {
            value = text ? QString::fromUtf8(text) : QString();
            if (text)
                H5free_memory(text);
        } else {
            fail(QStringLiteral("attribute \"%1\" cannot be read").arg(name));
        }
        closeIfOpen(memory, H5Tclose);
    }
    closeIfOpen(space, H5Sclose);
    closeIfOpen(type, H5Tclose);
    H5Aclose(attribute);
    return value;
}
