/*
 * Turns the contents of an HDF5 file into Qt values that tests can compare. A test gets a file
 * handle from open(), passes it to the helpers with a path, and closes it with H5Fclose; the
 * helpers close the handles they open themselves. The other route is fields(), which takes a file
 * name, walks the whole tree through detail::collectFields and gives a map of texts, two of which
 * differences() compares. Missing things mostly come back as empty lists, NaN or a marker in angle
 * brackets, so a test has to check for these.
 */
#pragma once

// Reads the data file back through the plain HDF5 C API, independently of our reader,
// so that tests check what other programs will find in the file.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>

#include <hdf5.h>

namespace raw
{
// Gives a negative handle when the file cannot be opened; otherwise the caller owns the handle and
// has to close it.
inline hid_t open(const QString& path)
{
    return H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
}

inline bool exists(hid_t file, const QString& path)
{
    const QByteArray p = path.toUtf8();
    // Walk the path so that a missing parent gives false rather than an error.
    QString sofar;
    // "/A/B" is looked up as "/A" and then "/A/B". A path without parts, such as "/", gives true
    // without asking the file.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        // H5Lexists gives 0 for an absent link and a negative value on an error; both count as not
        // there. It tests the link only, not whether its target can be opened.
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
    // Asking first keeps a missing attribute apart from one of another type, and avoids an HDF5
    // error for a case that tests expect.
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
        // H5Aread allocated this text inside the library, so the library has to free it; another
        // allocator's free could corrupt the heap. The QString made before holds its own copy.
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
    // Stays NaN unless the read below takes place. NaN is unequal to itself, so callers have to
    // test with std::isnan rather than ==.
    double value = std::nan("");
    // The read writes into one double, so anything but exactly one element is refused. A stored
    // 4-byte float passes too and is widened by HDF5.
    if (H5Tget_class(t) == H5T_FLOAT && H5Sget_simple_extent_npoints(space) == 1)
        H5Aread(a, H5T_NATIVE_DOUBLE, &value);
    H5Sclose(space);
    H5Tclose(t);
    H5Aclose(a);
    return value;
}

// How a string attribute is stored, as opposed to what it says. The enum fields start at HDF5's
// error values, so a field that was not filled in cannot pass for a valid setting.
struct StringTypeInfo
{
    bool variable = false;
    H5T_str_t pad = H5T_STR_ERROR;
    H5T_cset_t cset = H5T_CSET_ERROR;
    H5S_class_t space = H5S_NO_CLASS;
};

// Does not ask first whether the attribute exists. When it is missing, the queries fail and return
// the same error values as the defaults.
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
    // Tells a true scalar (H5S_SCALAR) from a one-element array (H5S_SIMPLE), which a count of
    // elements would not.
    info.space = H5Sget_simple_extent_type(s);
    H5Sclose(s);
    H5Tclose(t);
    H5Aclose(a);
    return info;
}

// All elements in one flat list, converted to double from the stored number type; a dataset of
// several dimensions comes row by row. A dataset that cannot be opened gives the same empty list
// as one without elements, so use exists() to tell them apart.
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

// Storage properties of a dataset. A rank or filters of -1 cannot come from a readable dataset,
// whereas 0 filters is a real answer: stored without compression or checksum.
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
    // HDF5 writes one number per dimension, and size and maxSize have room for one each, so they
    // stay 0 for other ranks. maxSize is H5S_UNLIMITED when the dataset can grow without bound.
    if (info.rank == 1)
        H5Sget_simple_extent_dims(s, &info.size, &info.maxSize);
    const hid_t p = H5Dget_create_plist(d);
    info.layout = H5Pget_layout(p);
    // Only a chunked layout has a chunk size to ask for. The 1 limits the answer to the first
    // dimension, which is all that chunk can hold.
    if (info.layout == H5D_CHUNKED)
        H5Pget_chunk(p, 1, &info.chunk);
    info.filters = H5Pget_nfilters(p);
    const hid_t t = H5Dget_type(d);
    // Compares with little-endian 64-bit IEEE as stored in the file, whatever the byte order of
    // the machine running the test.
    info.nativeDouble = H5Tequal(t, H5T_IEEE_F64LE) > 0;
    H5Tclose(t);
    H5Pclose(p);
    H5Sclose(s);
    H5Dclose(d);
    return info;
}

// A member of a stored compound type, as the file has it.
struct CompoundMember
{
    QString name;
    // Bytes from the start of the stored record, which may differ from the offset in a C++ struct
    // with the same members.
    size_t offset;
    // Only the broad kind, such as integer or float; a 4-byte and an 8-byte integer differ in size
    // alone.
    H5T_class_t typeClass;
    size_t size;
};

// Lists the members in the order of their index in the type. The type still belongs to the caller;
// only the handles and names obtained here are released.
inline QList<CompoundMember> compoundMembers(hid_t type)
{
    QList<CompoundMember> list;
    for (int i = 0; i < H5Tget_nmembers(type); ++i) {
        char* name = H5Tget_member_name(type, unsigned(i));
        const hid_t memberType = H5Tget_member_type(type, unsigned(i));
        list << CompoundMember{QString::fromUtf8(name), H5Tget_member_offset(type, unsigned(i)),
                               H5Tget_class(memberType), H5Tget_size(memberType)};
        H5Tclose(memberType);
        H5free_memory(name);
    }
    return list;
}

namespace detail
{
inline herr_t collect(hid_t, const char* name, const H5L_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    // Zero tells H5Literate to go on; a positive value would end the listing early and a negative
    // one would report an error.
    return 0;
}
} // namespace detail

// Names of the direct children only, in increasing order of name. The order is that of text, so
// "10" comes before "2" unless numbers are padded with zeros. A group that cannot be opened gives
// an empty list, as an empty group does.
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

// The compound dataset at `path` when it has the member `member`: `read` is given the dataset
// and its number of elements when that is from 1 to 2^20 - 1 (else nothing is read).
template <class Read>
void readCompoundMember(hid_t file, const QString& path, const char* member, Read read)
{
    const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (d < 0)
        return;
    const hid_t stored = H5Dget_type(d);
    // The class is tested first because a member index can only be asked of a compound (or enum)
    // type.
    if (H5Tget_class(stored) == H5T_COMPOUND && H5Tget_member_index(stored, member) >= 0) {
        const hid_t s = H5Dget_space(d);
        // Negative when the count cannot be had, which the lower bound below rejects along with an
        // empty dataset. The upper bound also keeps the cast to int within range.
        const hssize_t n = H5Sget_simple_extent_npoints(s);
        if (n > 0 && n < (1 << 20))
            read(d, int(n));
        H5Sclose(s);
    }
    H5Tclose(stored);
    H5Dclose(d);
}

// The integer member `member` of every record of the compound dataset at `path` (empty when
// the dataset is not a compound with that member).
inline QVector<int> intMember(hid_t file, const QString& path, const char* member)
{
    QVector<int> values;
    readCompoundMember(file, path, member, [&](hid_t d, int n) {
        // HDF5 matches compound members by name, so a memory type with this one member reads only
        // that column and packs it tightly: 3 records fill 12 bytes with a 4-byte int, whatever
        // the size of the stored record.
        const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(int));
        H5Tinsert(memory, member, 0, H5T_NATIVE_INT);
        values.resize(n);
        // values already holds n zeros, which would look like data; emptying it makes a failed
        // read visible.
        if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
            values.clear();
        H5Tclose(memory);
    });
    return values;
}

// The variable-length string member `member` of the `n` elements of the open compound dataset
// `d`, read in the character set it is stored in (empty when it does not read).
inline QStringList stringsOfMember(hid_t d, int n, const char* member)
{
    QStringList values;
    H5T_cset_t cset = H5T_CSET_UTF8;
    const hid_t stored = H5Dget_type(d);
    const int index = stored >= 0 ? H5Tget_member_index(stored, member) : -1;
    if (index >= 0) {
        const hid_t memberType = H5Tget_member_type(stored, unsigned(index));
        // HDF5 does not convert variable-length strings between ASCII and UTF-8, so a memory type
        // with the wrong character set would make the read below fail.
        if (memberType >= 0 && H5Tget_cset(memberType) == H5T_CSET_ASCII)
            cset = H5T_CSET_ASCII;
        if (memberType >= 0)
            H5Tclose(memberType);
    }
    if (stored >= 0)
        H5Tclose(stored);
    const hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, H5T_VARIABLE);
    H5Tset_cset(text, cset);
    // Each record in memory is a single pointer, which matches the layout of the QVector<char*>
    // that receives them.
    const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(char*));
    H5Tinsert(memory, member, 0, text);
    QVector<char*> read(n, nullptr);
    if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, read.data()) >= 0)
        for (char* one : read) {
            // A null string becomes an empty entry rather than being left out, so entry k still
            // belongs to record k, as in intMember.
            values << QString::fromUtf8(one ? one : "");
            H5free_memory(one);
        }
    H5Tclose(memory);
    H5Tclose(text);
    return values;
}

// The variable-length string member `member` of every element of a compound dataset.
inline QStringList stringMember(hid_t file, const QString& path, const char* member)
{
    QStringList values;
    // The callback is not called for a missing dataset, a missing member or a size out of bounds,
    // and the list then stays empty.
    readCompoundMember(file, path, member, [&](hid_t d, int n) { values = stringsOfMember(d, n, member); });
    return values;
}

// Paths of every dataset under a group, at any depth.
inline QStringList datasetsUnder(hid_t file, const QString& groupPath)
{
    // Goes depth first, in the name order of members(), and each path starts with groupPath as it
    // was passed: "/Images" leads to "/Images/feed/x".
    QStringList paths;
    for (const QString& name : members(file, groupPath)) {
        const QString path = groupPath + QLatin1Char('/') + name;
        H5O_info_t info;
        // A link whose target cannot be reached, such as a dangling soft link, is passed over
        // without ending the search.
        if (H5Oget_info_by_name(file, path.toUtf8().constData(), &info, H5P_DEFAULT) < 0)
            continue;
        if (info.type == H5O_TYPE_DATASET)
            paths << path;
        else if (info.type == H5O_TYPE_GROUP)
            paths << datasetsUnder(file, path);
    }
    return paths;
}
namespace detail
{
// The text of one stored element of type `type` at `at` (read in that type's native form).
inline QString elementText(hid_t type, const char* at)
{
    // Nested types are handled by recursion, each level moving `at` to the part concerned. A
    // compound of an integer and an array becomes {a=1, b=[2, 3]}. The bytes have to be in native
    // form, since they are read by plain pointer casts.
    switch (H5Tget_class(type)) {
    case H5T_INTEGER:
    // An enum is shown by its number, not by the name of its value.
    case H5T_ENUM: {
        const size_t size = H5Tget_size(type);
        const bool isSigned = H5Tget_sign(type) == H5T_SGN_2;
        qint64 value = 0;
        if (size == 1)
            value = isSigned ? qint64(*reinterpret_cast<const qint8*>(at)) : qint64(*reinterpret_cast<const quint8*>(at));
        else if (size == 2)
            value = isSigned ? qint64(*reinterpret_cast<const qint16*>(at)) : qint64(*reinterpret_cast<const quint16*>(at));
        else if (size == 4)
            value = isSigned ? qint64(*reinterpret_cast<const qint32*>(at)) : qint64(*reinterpret_cast<const quint32*>(at));
        else if (size == 8)
            value = *reinterpret_cast<const qint64*>(at);
        return QString::number(value);
    }
    case H5T_FLOAT:
        // 9 digits for a float and 17 for a double are enough to tell any two different values
        // apart, so differences() does not miss a change in the last bit.
        return H5Tget_size(type) == 4 ? QString::number(double(*reinterpret_cast<const float*>(at)), 'g', 9)
                                      : QString::number(*reinterpret_cast<const double*>(at), 'g', 17);
    case H5T_STRING:
        if (H5Tis_variable_str(type) > 0) {
            // The buffer holds a pointer to the text, not the text itself; a null pointer is shown
            // as an empty string.
            const char* text = *reinterpret_cast<char* const*>(at);
            return QLatin1Char('"') + QString::fromUtf8(text ? text : "") + QLatin1Char('"');
        }
        // A fixed-length string fills its whole size, so the text is cut at the first zero byte: 8
        // bytes holding "abc" and zeros give "abc". Padding with spaces would remain.
        return QLatin1Char('"') + QString::fromUtf8(QByteArray(at, int(H5Tget_size(type))).split('\0').value(0))
               + QLatin1Char('"');
    case H5T_COMPOUND: {
        QStringList members;
        for (int m = 0; m < H5Tget_nmembers(type); ++m) {
            char* name = H5Tget_member_name(type, unsigned(m));
            const hid_t member = H5Tget_member_type(type, unsigned(m));
            members << QString::fromUtf8(name) + QLatin1Char('=')
                           + elementText(member, at + H5Tget_member_offset(type, unsigned(m)));
            H5Tclose(member);
            H5free_memory(name);
        }
        return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case H5T_ARRAY: {
        const hid_t base = H5Tget_super(type);
        // The count follows from the sizes: 24 bytes of 8-byte doubles give 3. Several dimensions
        // are shown as one flat list. The max avoids a division by zero if the base size cannot be
        // had.
        const size_t count = H5Tget_size(type) / std::max<size_t>(1, H5Tget_size(base));
        QStringList items;
        for (size_t k = 0; k < count; ++k)
            items << elementText(base, at + k * H5Tget_size(base));
        H5Tclose(base);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case H5T_VLEN: {
        const hid_t base = H5Tget_super(type);
        // A variable-length element is a length and a pointer to data outside the buffer; length 0
        // gives "[]".
        const auto* sequence = reinterpret_cast<const hvl_t*>(at);
        QStringList items;
        for (size_t k = 0; k < sequence->len; ++k)
            items << elementText(base, static_cast<const char*>(sequence->p) + k * H5Tget_size(base));
        H5Tclose(base);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default:
        // Other classes, such as opaque data or references, are shown by class number only, so a
        // change in their contents does not show in the text.
        return QStringLiteral("<class %1>").arg(int(H5Tget_class(type)));
    }
}

// Every element of a dataset (dataset true) or attribute, as text; reads at most 1 << 20 elements.
inline QString contentsText(hid_t object, bool dataset)
{
    const hid_t stored = dataset ? H5Dget_type(object) : H5Aget_type(object);
    const hid_t space = dataset ? H5Dget_space(object) : H5Aget_space(object);
    // The native type has the byte order, sizes and alignment of this machine, which is what lets
    // elementText cast the bytes directly.
    const hid_t native = H5Tget_native_type(stored, H5T_DIR_ASCEND);
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    QString text;
    // Above the limit only the count is given, so two large datasets of equal length compare as
    // equal whatever they hold. Exactly 1 << 20 elements are still read.
    if (n < 0 || n > (1 << 20)) {
        text = QStringLiteral("<%1 elements>").arg(n);
    } else {
        QByteArray buffer(int(size_t(n) * H5Tget_size(native)), '\0');
        // With no elements there is nothing to read, and the result is an empty text rather than
        // an error.
        const herr_t read = n == 0 ? 0
                            : dataset ? H5Dread(object, native, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data())
                                      : H5Aread(object, native, buffer.data());
        if (read < 0) {
            text = QStringLiteral("<unreadable>");
        } else {
            QStringList items;
            for (hssize_t k = 0; k < n; ++k)
                items << elementText(native, buffer.constData() + size_t(k) * H5Tget_size(native));
            text = items.join(QStringLiteral("; "));
            // Strings and sequences in the buffer point to memory allocated by the read. It may be
            // released only now, after elementText has followed those pointers, and before the
            // type and space that describe it are closed.
            if (n > 0)
                H5Dvlen_reclaim(native, space, H5P_DEFAULT, buffer.data());
        }
    }
    H5Tclose(native);
    H5Sclose(space);
    H5Tclose(stored);
    return text;
}

inline herr_t collectAttributeName(hid_t, const char* name, const H5A_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    return 0;
}

// Adds one object with its attributes to the map and then goes into its children if it is a group.
// A committed datatype has no contents entry, only its attributes.
inline void collectFields(hid_t file, const QString& path, QMap<QString, QString>* fields)
{
    const hid_t object = H5Oopen(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (object < 0) {
        // Recorded rather than skipped, so that a broken link still shows up when two files are
        // compared.
        fields->insert(path, QStringLiteral("<cannot be opened>"));
        return;
    }
    QStringList attributes;
    hsize_t index = 0;
    // The names are gathered first and the attributes opened afterwards, which keeps the callback
    // to a simple append.
    H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_INC, &index, collectAttributeName, &attributes);
    for (const QString& name : qAsConst(attributes)) {
        const hid_t a = H5Aopen(object, name.toUtf8().constData(), H5P_DEFAULT);
        fields->insert(path + QStringLiteral(" @") + name, a < 0 ? QStringLiteral("<cannot be opened>") : contentsText(a, false));
        if (a >= 0)
            H5Aclose(a);
    }
    H5O_info_t info;
    H5Oget_info(object, &info);
    if (info.type == H5O_TYPE_DATASET) {
        fields->insert(path, contentsText(object, true));
    } else if (info.type == H5O_TYPE_GROUP) {
        // Gives the group an entry of its own, without which an empty group would leave no trace
        // in the map.
        fields->insert(path, QStringLiteral("<group>"));
        // The root already ends in a slash; adding another would give keys such as "//Images"
        // instead of "/Images".
        for (const QString& name : members(file, path))
            collectFields(file, path == QLatin1String("/") ? path + name : path + QLatin1Char('/') + name, fields);
    }
    H5Oclose(object);
}
} // namespace detail

// Every group, dataset and attribute of a file, each with its contents as text, by path
// ("/Group/Dataset", "/Group @Attribute"); empty when the file cannot be opened.
inline QMap<QString, QString> fields(const QString& path)
{
    QMap<QString, QString> result;
    const hid_t file = open(path);
    if (file < 0)
        return result;
    detail::collectFields(file, QStringLiteral("/"), &result);
    H5Fclose(file);
    return result;
}
// What differs between two files' fields (see fields()): each path whose contents differ or
// that only one holds, with both contents.
inline QStringList differences(const QMap<QString, QString>& first, const QMap<QString, QString>& second)
{
    // Stands in for a path the second map lacks. It differs from the texts made by contentsText,
    // so such a path is reported by the first loop.
    const QString absent = QStringLiteral("<absent>");
    QStringList found;
    // With "/A" = 1 and "/B" = 2 against "/A" = 1 and "/C" = 3, this loop reports "/B: 2, then
    // <absent>" and the next one "/C: only then, 3". The three texts go into one arg() call, so a
    // "%1" inside the contents is not replaced again.
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        if (second.value(it.key(), absent) != it.value())
            found << QStringLiteral("%1: %2, then %3").arg(it.key(), it.value(), second.value(it.key(), absent));
    // Only paths the first map lacks are left to report; leaving out that test would list changed
    // paths twice.
    for (auto it = second.cbegin(); it != second.cend(); ++it)
        if (!first.contains(it.key()))
            found << QStringLiteral("%1: only then, %2").arg(it.key(), it.value());
    return found;
}
} // namespace raw
