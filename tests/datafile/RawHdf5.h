#pragma once

// Reads the data file back through the plain HDF5 C API, independently of our reader,
// so that tests check what other programs will find in the file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>

#include <hdf5.h>

namespace raw
{
inline hid_t open(const QString& path)
{
    return H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
}

inline bool exists(hid_t file, const QString& path)
{
    const QByteArray p = path.toUtf8();
    // Walk the path so that a missing parent gives false rather than an error.
    QString sofar;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        if (H5Lexists(file, sofar.toUtf8().constData(), H5P_DEFAULT) <= 0)
            return false;
    }
    return true;
}

// Value of a scalar variable-length string attribute of the object at objectPath (relative to
// file, which may be any object: "." names it itself); "<absent>" when missing, "<not vlen>" for
// another type.
inline QString stringAttribute(hid_t file, const QString& objectPath, const QString& name)
{
    if (H5Aexists_by_name(file, objectPath.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT) <= 0)
        return QStringLiteral("<absent>");
    const hid_t a = H5Aopen_by_name(file, objectPath.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT,
                                    H5P_DEFAULT);
    const hid_t t = H5Aget_type(a);
    QString result = QStringLiteral("<not vlen>");
    if (H5Tget_class(t) == H5T_STRING && H5Tis_variable_str(t) > 0) {
        char* text = nullptr;
        const hid_t memoryType = H5Tcopy(H5T_C_S1);
        H5Tset_size(memoryType, H5T_VARIABLE);
        H5Aread(a, memoryType, &text);
        result = QString::fromUtf8(text);
        H5free_memory(text);
        H5Tclose(memoryType);
    }
    H5Tclose(t);
    H5Aclose(a);
    return result;
}

// Value of a scalar floating-point attribute of the object at objectPath; NaN when missing or
// of another type.
inline double doubleAttribute(hid_t file, const QString& objectPath, const QString& name)
{
    if (H5Aexists_by_name(file, objectPath.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT) <= 0)
        return std::nan("");
    const hid_t a = H5Aopen_by_name(file, objectPath.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT,
                                    H5P_DEFAULT);
    const hid_t t = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    double value = std::nan("");
    if (H5Tget_class(t) == H5T_FLOAT && H5Sget_simple_extent_npoints(space) == 1)
        H5Aread(a, H5T_NATIVE_DOUBLE, &value);
    H5Sclose(space);
    H5Tclose(t);
    H5Aclose(a);
    return value;
}

struct StringTypeInfo
{
    bool variable = false;
    H5T_str_t pad = H5T_STR_ERROR;
    H5T_cset_t cset = H5T_CSET_ERROR;
    H5S_class_t space = H5S_NO_CLASS;
};

inline StringTypeInfo stringAttributeType(hid_t file, const QString& objectPath, const QString& name)
{
    StringTypeInfo info;
    const hid_t a = H5Aopen_by_name(file, objectPath.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT,
                                    H5P_DEFAULT);
    const hid_t t = H5Aget_type(a);
    const hid_t s = H5Aget_space(a);
    info.variable = H5Tis_variable_str(t) > 0;
    info.pad = H5Tget_strpad(t);
    info.cset = H5Tget_cset(t);
    info.space = H5Sget_simple_extent_type(s);
    H5Sclose(s);
    H5Tclose(t);
    H5Aclose(a);
    return info;
}

inline QVector<double> doubles(hid_t file, const QString& path)
{
    QVector<double> values;
    const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (d < 0)
        return values;
    const hid_t s = H5Dget_space(d);
    values.resize(static_cast<int>(H5Sget_simple_extent_npoints(s)));
    if (!values.isEmpty())
        H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(s);
    H5Dclose(d);
    return values;
}

struct DatasetLayout
{
    int rank = -1;
    hsize_t size = 0;
    hsize_t maxSize = 0;
    H5D_layout_t layout = H5D_LAYOUT_ERROR;
    hsize_t chunk = 0;
    bool nativeDouble = false;
    int filters = -1;
};

inline DatasetLayout layout(hid_t file, const QString& path)
{
    DatasetLayout info;
    const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    const hid_t s = H5Dget_space(d);
    info.rank = H5Sget_simple_extent_ndims(s);
    if (info.rank == 1)
        H5Sget_simple_extent_dims(s, &info.size, &info.maxSize);
    const hid_t p = H5Dget_create_plist(d);
    info.layout = H5Pget_layout(p);
    if (info.layout == H5D_CHUNKED)
        H5Pget_chunk(p, 1, &info.chunk);
    info.filters = H5Pget_nfilters(p);
    const hid_t t = H5Dget_type(d);
    info.nativeDouble = H5Tequal(t, H5T_IEEE_F64LE) > 0;
    H5Tclose(t);
    H5Pclose(p);
    H5Sclose(s);
    H5Dclose(d);
    return info;
}

namespace detail
{
inline herr_t collect(hid_t, const char* name, const H5L_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    return 0;
}
} // namespace detail

inline QStringList members(hid_t file, const QString& groupPath)
{
    QStringList names;
    const hid_t g = H5Gopen2(file, groupPath.toUtf8().constData(), H5P_DEFAULT);
    if (g < 0)
        return names;
    H5Literate(g, H5_INDEX_NAME, H5_ITER_INC, nullptr, detail::collect, &names);
    H5Gclose(g);
    return names;
}

// The integer member `member` of every record of the compound dataset at `path` (empty when
// the dataset is not a compound with that member).
inline QVector<int> intMember(hid_t file, const QString& path, const char* member)
{
    QVector<int> values;
    const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (d < 0)
        return values;
    const hid_t stored = H5Dget_type(d);
    if (H5Tget_class(stored) == H5T_COMPOUND && H5Tget_member_index(stored, member) >= 0) {
        const hid_t s = H5Dget_space(d);
        const hssize_t n = H5Sget_simple_extent_npoints(s);
        if (n > 0 && n < (1 << 20)) {
            const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(int));
            H5Tinsert(memory, member, 0, H5T_NATIVE_INT);
            values.resize(int(n));
            if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
                values.clear();
            H5Tclose(memory);
        }
        H5Sclose(s);
    }
    H5Tclose(stored);
    H5Dclose(d);
    return values;
}

// The variable-length string member `member` of every element of a compound dataset.
inline QStringList stringMember(hid_t file, const QString& path, const char* member)
{
    QStringList values;
    const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (d < 0)
        return values;
    const hid_t stored = H5Dget_type(d);
    if (H5Tget_class(stored) == H5T_COMPOUND && H5Tget_member_index(stored, member) >= 0) {
        const hid_t s = H5Dget_space(d);
        const hssize_t n = H5Sget_simple_extent_npoints(s);
        if (n > 0 && n < (1 << 20)) {
            const hid_t text = H5Tcopy(H5T_C_S1);
            H5Tset_size(text, H5T_VARIABLE);
            H5Tset_cset(text, H5T_CSET_UTF8);
            const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(char*));
            H5Tinsert(memory, member, 0, text);
            QVector<char*> read(int(n), nullptr);
            if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, read.data()) >= 0)
                for (char* one : read) {
                    values << QString::fromUtf8(one ? one : "");
                    H5free_memory(one);
                }
            H5Tclose(memory);
            H5Tclose(text);
        }
        H5Sclose(s);
    }
    H5Tclose(stored);
    H5Dclose(d);
    return values;
}

// Paths of every dataset under a group, at any depth.
inline QStringList datasetsUnder(hid_t file, const QString& groupPath)
{
    QStringList paths;
    for (const QString& name : members(file, groupPath)) {
        const QString path = groupPath + QLatin1Char('/') + name;
        H5O_info_t info;
        if (H5Oget_info_by_name(file, path.toUtf8().constData(), &info, H5P_DEFAULT) < 0)
            continue;
        if (info.type == H5O_TYPE_DATASET)
            paths << path;
        else if (info.type == H5O_TYPE_GROUP)
            paths << datasetsUnder(file, path);
    }
    return paths;
}
} // namespace raw
