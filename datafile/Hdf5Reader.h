#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>

#include <functional>

// Reads the data file through the HDF5 C library. Stateless apart from the text of the
// last failure; returned identifiers belong to the caller.
class Hdf5Reader : public QObject
{
    Q_OBJECT

public:
    explicit Hdf5Reader(QObject* parent = nullptr);

    // Names of every link of the location (groups and datasets alike), in increasing
    // name order, decoded from UTF-8. Empty for an invalid location.
    QStringList getMemberNames(hid_t location);
    // The same; *complete false when the listing broke off (a damaged name index): the names
    // are then only those listed before.
    QStringList getMemberNames(hid_t location, bool* complete);
    QStringList getGroupNames(hid_t location);

    // The group under the location; negative when it is missing (nothing is created).
    hid_t openGroup(hid_t location, const QString& name);

    // Reads the whole dataset into buffer, converted to memoryType. capacity is the number
    // of elements the buffer holds: a dataset with more elements is not read (the file is
    // outside input). Returns false, leaving the buffer as it was, when nothing was read.
    bool readDataset(void* buffer, hid_t memoryType, const QString& name, hid_t location, hsize_t capacity);
    // The whole dataset as doubles, read as readDataset reads it, in storage of exactly its
    // elements that the reader allocates (at most capacity elements, and what one QVector
    // holds). The storage is not cleared first: the read writes every value of it. Empty and
    // *ok false, lastError saying why, when nothing was read.
    QVector<double> readDoubles(const QString& name, hid_t location, hsize_t capacity, bool* ok = nullptr);

    // The ceiling of every read from a file: the number of elements of the dataset when
    // reading them all as memoryType fits it, counted in 64 bits. The bytes the dataset
    // declares must lie in the file (a compressed dataset: within what its stored bytes can
    // unpack to), and the bytes read must fit the memory available (a read of up to 64 MiB
    // always does) and maxBytes (-1: no limit of the caller's own, such as a container's). Returns -1 when the dataset is
    // missing or unreadable (refusal empty) or over the ceiling (refusal says why).
    static qint64 readableElements(hid_t dataset, hid_t memoryType, qint64 maxBytes, QString* refusal);
    qint64 readableElements(const QString& name, hid_t location, hid_t memoryType, qint64 maxBytes, QString* refusal);
    // The most bytes a QByteArray, QVector or QString may hold.
    static constexpr qint64 containerBytes = (qint64(1) << 31) - 64;

    // Number of elements of the dataset; -1 when it cannot be opened.
    qint64 datasetSize(const QString& name, hid_t location);
    // The same as an int: -1 also for a dataset too large to count in an int.
    int getDatasetSize(const QString& name, hid_t location);

    // For each member of the location (increasing name order), the names of its own
    // members; a member that is no group has an empty list.
    QMap<QString, QStringList> getGroupTree(hid_t location);

    // The value of a scalar integer attribute, read as a native int; 0 (and *ok false)
    // when it is missing, not an integer or not a single value.
    int readIntAttribute(const QString& name, hid_t location, bool* ok = nullptr);

    // The value of a scalar variable-length string attribute; empty when it is missing
    // or of another kind.
    QString readStringAttribute(const QString& name, hid_t location);

    // Names are stored with "--" for "/".
    static QString unescapeName(const QString& name);

    QString lastError() const { return mLastError; }

private:
    bool fail(const QString& what);
    // The whole dataset into the storage `storage` hands out for its element count (null: none
    // to be had). `fresh`: that storage was never written (its pages not yet in memory).
    bool readWhole(hid_t memoryType, const QString& name, hid_t location, hsize_t capacity,
                   const std::function<void*(qint64 elements)>& storage, bool fresh);

    QString mLastError;
};
