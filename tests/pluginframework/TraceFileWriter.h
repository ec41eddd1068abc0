#pragma once

// Writes trace, raster and spike-result fixtures through the plain HDF5 C API, independently
// of the program's writer: the layouts other programs produce, with the compound members
// stored in another order and at other offsets, coordinates in single precision, and
// numeric datasets in other types than double.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstring>
#include <hdf5.h>

namespace tracefile
{
inline hid_t create(const QString& path)
{
    return H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
}

inline void stringAttribute(hid_t object, const char* name, const QString& value)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    const QByteArray bytes = value.toUtf8();
    const char* text = bytes.constData();
    H5Awrite(attribute, type, &text);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

// A data-file header as the acquisition side writes it.
inline void header(hid_t file, const QString& fileType, const QString& device)
{
    stringAttribute(file, "FileType", fileType);
    stringAttribute(file, "Device", device);
    stringAttribute(file, "Software Name", QStringLiteral("Other writer"));
    stringAttribute(file, "Software Version", QStringLiteral("1.0"));
}

// Opens the group, or creates it and every missing parent; the caller closes it.
inline hid_t group(hid_t location, const char* path)
{
    htri_t exists = 0;
    H5E_BEGIN_TRY { exists = H5Lexists(location, path, H5P_DEFAULT); } H5E_END_TRY;
    if (exists > 0)
        return H5Gopen2(location, path, H5P_DEFAULT);
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    const hid_t g = H5Gcreate2(location, path, links, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(links);
    return g;
}

// A one-dimensional dataset of the values, stored as fileType from memory of memoryType.
template <typename T>
void numbers(hid_t location, const char* name, hid_t fileType, hid_t memoryType, const QVector<T>& values)
{
    const hsize_t dims[1] = {hsize_t(values.size())};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t d = H5Dcreate2(location, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (!values.isEmpty())
        H5Dwrite(d, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.constData());
    H5Dclose(d);
    H5Sclose(space);
}

inline void floats(hid_t location, const char* name, const QVector<float>& values)
{
    numbers(location, name, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, values);
}

inline void doubles(hid_t location, const char* name, const QVector<double>& values)
{
    numbers(location, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, values);
}

inline void shorts(hid_t location, const char* name, const QVector<qint16>& values)
{
    numbers(location, name, H5T_STD_I16LE, H5T_NATIVE_INT16, values);
}

// One dataset of doubles in the group at groupPath (made with its parents when missing).
inline void doublesIn(hid_t location, const char* groupPath, const char* name, const QVector<double>& values)
{
    const hid_t g = group(location, groupPath);
    doubles(g, name, values);
    H5Gclose(g);
}

// A trace as the recorders store it: the group `name` under location with its values as
// "Data" and its time axis named in "Time Axis Header".
inline void trace(hid_t location, const char* name, const QString& timeAxis, const QVector<double>& data)
{
    const hid_t g = group(location, name);
    stringAttribute(g, "Time Axis Header", timeAxis);
    doubles(g, "Data", data);
    H5Gclose(g);
}

// A compound dataset of `count` elements, each the given packed bytes.
inline void compound(hid_t location, const char* name, hid_t type, const QByteArray& element, int count = 1)
{
    const hsize_t dims[1] = {hsize_t(count)};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t d = H5Dcreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    QByteArray buffer;
    for (int i = 0; i < count; ++i)
        buffer += element;
    H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.constData());
    H5Dclose(d);
    H5Sclose(space);
}

template <typename T>
void put(QByteArray& bytes, int offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

struct Settings
{
    double discriminationFactor, windowAfter, windowBefore, minInterval;
    qint32 clusterCount;
};

// Spike-finder settings with the members in reverse order, packed (32 + 4 bytes).
// Without clusterCount when asked, as an older writer might store it.
inline void settings(hid_t location, const Settings& s, bool withClusterCount = true)
{
    const int base = withClusterCount ? 4 : 0;
    const hid_t type = H5Tcreate(H5T_COMPOUND, size_t(base + 32));
    if (withClusterCount)
        H5Tinsert(type, "clusterCount", 0, H5T_STD_I32LE);
    H5Tinsert(type, "minInterval", base + 0, H5T_IEEE_F64LE);
    H5Tinsert(type, "windowBefore", base + 8, H5T_IEEE_F64LE);
    H5Tinsert(type, "windowAfter", base + 16, H5T_IEEE_F64LE);
    H5Tinsert(type, "discriminationFactor", base + 24, H5T_IEEE_F64LE);
    QByteArray e(base + 32, '\0');
    if (withClusterCount)
        put(e, 0, s.clusterCount);
    put(e, base + 0, s.minInterval);
    put(e, base + 8, s.windowBefore);
    put(e, base + 16, s.windowAfter);
    put(e, base + 24, s.discriminationFactor);
    compound(location, "SpikeFinderSettings", type, e);
    H5Tclose(type);
}

struct Properties
{
    double amplitude, duration, peakToPeakInterval;
    float pca[2], min[2], max[2];
    qint32 group;
};

// Spike properties, packed in another order, the coordinates as arrays of 2 floats:
// group @0, max @4, min @12, pca @20, peakToPeakInterval @28, duration @36, amplitude @44.
inline void properties(hid_t location, const Properties& p, int count = 1)
{
    const hsize_t two[1] = {2};
    const hid_t pair = H5Tarray_create2(H5T_IEEE_F32LE, 1, two);
    const hid_t type = H5Tcreate(H5T_COMPOUND, 52);
    H5Tinsert(type, "group", 0, H5T_STD_I32LE);
    H5Tinsert(type, "maxCoordinate", 4, pair);
    H5Tinsert(type, "minCoordinate", 12, pair);
    H5Tinsert(type, "pcaCoordinate", 20, pair);
    H5Tinsert(type, "peakToPeakInterval", 28, H5T_IEEE_F64LE);
    H5Tinsert(type, "duration", 36, H5T_IEEE_F64LE);
    H5Tinsert(type, "amplitude", 44, H5T_IEEE_F64LE);
    QByteArray e(52, '\0');
    put(e, 0, p.group);
    std::memcpy(e.data() + 4, p.max, 8);
    std::memcpy(e.data() + 12, p.min, 8);
    std::memcpy(e.data() + 20, p.pca, 8);
    put(e, 28, p.peakToPeakInterval);
    put(e, 36, p.duration);
    put(e, 44, p.amplitude);
    compound(location, "Properties", type, e, count);
    H5Tclose(type);
    H5Tclose(pair);
}
} // namespace tracefile
