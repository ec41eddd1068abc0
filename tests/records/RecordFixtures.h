#pragma once

// Small helpers for the record tests: writing a record into a file with a chosen type and
// reading the layout and raw bytes back through the plain HDF5 C API, so that the tests check
// what other programs will find in the file.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <hdf5.h>

#include <cstring>

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "datafile/HDF5Manager.h"

namespace fixtures
{
struct Member
{
    const char* name;
    size_t offset;
    size_t size;
    H5T_class_t typeClass;
};

inline hid_t createPlainFile(const QString& path)
{
    return H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
}

// Writes one element of the given type as the dataset name under the location.
inline bool writeOne(hid_t location, const QString& name, hid_t type, const void* buffer)
{
    const hsize_t one[1] = {1};
    const hid_t space = H5Screate_simple(1, one, nullptr);
    const hid_t dataset =
        H5Dcreate2(location, name.toUtf8().constData(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const bool ok = dataset >= 0 && H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer) >= 0;
    if (dataset >= 0)
        H5Dclose(dataset);
    H5Sclose(space);
    return ok;
}

// The stored datatype of a dataset (caller closes it); negative when missing.
inline hid_t storedType(hid_t file, const QString& path)
{
    const hid_t dataset = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (dataset < 0)
        return -1;
    const hid_t type = H5Dget_type(dataset);
    H5Dclose(dataset);
    return type;
}

// The bytes of a one-element dataset read with a given memory type (the type it was written
// with reads it unchanged). The texts it points to are released with the object.
class RawRecord
{
public:
    RawRecord(hid_t file, const QString& path, hid_t memoryType, size_t size)
        : mBytes(int(size), '\0')
        , mType(H5Tcopy(memoryType))
    {
        const hid_t dataset = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
        if (dataset < 0)
            return;
        mRead = H5Dread(dataset, mType, H5S_ALL, H5S_ALL, H5P_DEFAULT, mBytes.data()) >= 0;
        H5Dclose(dataset);
    }
    ~RawRecord()
    {
        if (mRead) {
            const hsize_t one[1] = {1};
            const hid_t space = H5Screate_simple(1, one, nullptr);
            H5Dvlen_reclaim(mType, space, H5P_DEFAULT, mBytes.data());
            H5Sclose(space);
        }
        H5Tclose(mType);
    }
    RawRecord(const RawRecord&) = delete;
    RawRecord& operator=(const RawRecord&) = delete;
    bool isRead() const { return mRead; }
    const QByteArray& bytes() const { return mBytes; }

private:
    QByteArray mBytes;
    hid_t mType;
    bool mRead = false;
};

inline quint64 bitsAt(const QByteArray& bytes, int offset)
{
    quint64 bits = 0;
    std::memcpy(&bits, bytes.constData() + offset, sizeof(bits));
    return bits;
}

inline qint32 intAt(const QByteArray& bytes, int offset)
{
    qint32 value = 0;
    std::memcpy(&value, bytes.constData() + offset, sizeof(value));
    return value;
}

inline QString textAt(const QByteArray& bytes, int offset)
{
    const char* text = nullptr;
    std::memcpy(&text, bytes.constData() + offset, sizeof(text));
    return text ? QString::fromUtf8(text) : QStringLiteral("<null>");
}

// A configuration file as a console of the given release would have written it: its header
// with that "Software Version" (an empty version leaves the attribute out) and an empty
// "Channels" group. Returns the open file (caller closes it) and the "Channels" group.
struct ConfigurationFile
{
    hid_t file = -1;
    hid_t channels = -1;
    ~ConfigurationFile()
    {
        if (channels >= 0)
            H5Gclose(channels);
        if (file >= 0)
            H5Fclose(file);
    }
};

inline void writeStringAttribute(hid_t location, const QString& name, const QString& value)
{
    Hdf5Writer writer;
    writer.writeStringAttribute(name, value, location);
}

inline void openConfigurationFile(ConfigurationFile& out, const QString& path, const QString& version,
                                  int deviceType = nsHDF5::VORuzuroz)
{
    out.file = createPlainFile(path);
    writeStringAttribute(out.file, dataFileVocabulary::fileTypeAttribute, QStringLiteral("Configuration"));
    writeStringAttribute(out.file, dataFileVocabulary::deviceAttribute, nsHDF5::deviceTypeNames.value(deviceType));
    if (!version.isEmpty())
        writeStringAttribute(out.file, dataFileVocabulary::softwareVersionAttribute, version);
    out.channels = H5Gcreate2(out.file, "Channels", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
}

// One channel group: the "deviceIdentifier" attribute and one record under "Settings".
inline bool addChannel(hid_t channels, const QString& name, const QString& kindText, hid_t type, const void* record)
{
    const hid_t channel = H5Gcreate2(channels, name.toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeStringAttribute(channel, dataFileVocabulary::deviceIdentifierAttribute, kindText);
    const hid_t settings = H5Gcreate2(channel, "Settings", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const bool ok = writeOne(settings, name, type, record);
    H5Gclose(settings);
    H5Gclose(channel);
    return ok;
}
} // namespace fixtures
