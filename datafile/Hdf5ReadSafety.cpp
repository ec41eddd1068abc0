#include "datafile/Hdf5ReadSafety.h"

#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5RowBlocks.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <unistd.h>

namespace
{
// The memory type the elements' heap ids are read into: an opaque type of the stored element's
// size, tagged so that only the conversion below takes it.
const char* const kRawTag = "orvex raw heap id";

// The library converts a stored variable-length element (length, collection address, object
// index) into this opaque type of the same size by this function, which leaves the bytes as
// they are: the read hands back the stored heap ids and never opens a collection.
herr_t keepStoredHeapId(hid_t source, hid_t destination, H5T_cdata_t* data, size_t, size_t, size_t, void*, void*, hid_t)
{
    if (data->command != H5T_CONV_INIT)
        return 0;
    data->need_bkg = H5T_BKG_NO;
    if (H5Tget_class(destination) != H5T_OPAQUE)
        return -1;
    char* tag = H5Tget_tag(destination);
    const bool ours = tag && std::strcmp(tag, kRawTag) == 0;
    H5free_memory(tag);
    if (!ours || H5Tget_size(source) != H5Tget_size(destination))
        return -1;
    if (H5Tget_class(source) == H5T_STRING && H5Tis_variable_str(source) <= 0)
        return -1;
    return 0;
}

void registerConversions()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const hid_t opaque = H5Tcreate(H5T_OPAQUE, 1);
    const hid_t string = H5Tcopy(H5T_C_S1);
    H5Tset_size(string, H5T_VARIABLE);
    const hid_t sequence = H5Tvlen_create(H5T_NATIVE_UCHAR);
    H5Tregister(H5T_PERS_SOFT, "orvex stored string heap id", string, opaque, keepStoredHeapId);
    H5Tregister(H5T_PERS_SOFT, "orvex stored sequence heap id", sequence, opaque, keepStoredHeapId);
    H5Tclose(sequence);
    H5Tclose(string);
    H5Tclose(opaque);
}

// One variable-length member of an element of the read type.
struct Place
{
    size_t offset = 0;
    // Bytes per item as stored (1 for a string); 0 when the stored size of the sequence's base
    // cannot be told (then only the object's place is checked).
    size_t baseBytes = 0;
};

struct Layout
{
    // The read type: the stored type with each variable-length part replaced by the opaque
    // type above; -1 when the type holds none (nothing to check) or cannot be rebuilt.
    hid_t raw = -1;
    std::vector<Place> places;
    bool failed = false;
};

// A stored record type whose member lies partly outside the record: the library's conversion
// copies each member from its stored place without checking it against the record's size, and
// reads past its buffer. Empty when every member, at every depth, lies within its record.
QString unsoundLayout(hid_t type)
{
    switch (H5Tget_class(type)) {
    case H5T_COMPOUND: {
        const size_t size = H5Tget_size(type);
        const int members = H5Tget_nmembers(type);
        for (int m = 0; m < members; ++m) {
            const hid_t member = H5Tget_member_type(type, unsigned(m));
            if (member < 0)
                return QStringLiteral("its stored type cannot be read");
            const size_t offset = H5Tget_member_offset(type, unsigned(m));
            const size_t memberSize = H5Tget_size(member);
            QString why;
            if (offset > size || memberSize > size - offset) {
                char* name = H5Tget_member_name(type, unsigned(m));
                why = QStringLiteral("its stored type is damaged: member \"%1\" lies outside its record")
                          .arg(QString::fromUtf8(name ? name : ""));
                H5free_memory(name);
            } else {
                why = unsoundLayout(member);
            }
            H5Tclose(member);
            if (!why.isEmpty())
                return why;
        }
        return QString();
    }
    case H5T_ARRAY:
    case H5T_VLEN: {
        const hid_t base = H5Tget_super(type);
        if (base < 0)
            return QStringLiteral("its stored type cannot be read");
        const QString why = unsoundLayout(base);
        H5Tclose(base);
        return why;
    }
    default:
        return QString();
    }
}

bool holdsVariableLength(hid_t type)
{
    switch (H5Tget_class(type)) {
    case H5T_STRING:
        return H5Tis_variable_str(type) > 0;
    case H5T_VLEN:
        return true;
    case H5T_COMPOUND: {
        const int members = H5Tget_nmembers(type);
        for (int m = 0; m < members; ++m) {
            const hid_t member = H5Tget_member_type(type, unsigned(m));
            const bool holds = member >= 0 && holdsVariableLength(member);
            if (member >= 0)
                H5Tclose(member);
            if (holds)
                return true;
        }
        return false;
    }
    case H5T_ARRAY: {
        const hid_t base = H5Tget_super(type);
        const bool holds = base >= 0 && holdsVariableLength(base);
        if (base >= 0)
            H5Tclose(base);
        return holds;
    }
    default:
        return false;
    }
}

// The stored size of a type the library hands out with its variable-length parts in memory
// form: those are 4 + address size + 4 bytes in the file; 0 when unknown.
size_t storedBytes(hid_t type, size_t idBytes)
{
    switch (H5Tget_class(type)) {
    case H5T_STRING:
        return H5Tis_variable_str(type) > 0 ? idBytes : H5Tget_size(type);
    case H5T_VLEN:
        return idBytes;
    case H5T_COMPOUND: {
        // The library moved the members behind each variable-length one by its change in size.
        size_t total = H5Tget_size(type);
        const int members = H5Tget_nmembers(type);
        for (int m = 0; m < members; ++m) {
            const hid_t member = H5Tget_member_type(type, unsigned(m));
            if (member < 0)
                return 0;
            const size_t inMemory = H5Tget_size(member);
            const size_t stored = storedBytes(member, idBytes);
            H5Tclose(member);
            if (stored == 0 || total + stored < inMemory)
                return 0;
            total = total + stored - inMemory;
        }
        return total;
    }
    case H5T_ARRAY: {
        const hid_t base = H5Tget_super(type);
        if (base < 0)
            return 0;
        const size_t inMemory = H5Tget_size(base);
        const size_t stored = storedBytes(base, idBytes);
        H5Tclose(base);
        return inMemory == 0 || stored == 0 ? 0 : H5Tget_size(type) / inMemory * stored;
    }
    default:
        return H5Tget_size(type);
    }
}

// Builds the read type of `type` at `offset` of the element, adding its variable-length places.
hid_t rawTypeOf(hid_t type, size_t offset, size_t idBytes, std::vector<Place>* places)
{
    const H5T_class_t kind = H5Tget_class(type);
    if ((kind == H5T_STRING && H5Tis_variable_str(type) > 0) || kind == H5T_VLEN) {
        Place place;
        place.offset = offset;
        if (kind == H5T_STRING) {
            place.baseBytes = 1;
        } else {
            const hid_t base = H5Tget_super(type);
            place.baseBytes = base >= 0 ? storedBytes(base, idBytes) : 0;
            if (base >= 0)
                H5Tclose(base);
        }
        places->push_back(place);
        const hid_t opaque = H5Tcreate(H5T_OPAQUE, idBytes);
        if (opaque >= 0)
            H5Tset_tag(opaque, kRawTag);
        return opaque;
    }
    if (!holdsVariableLength(type))
        return H5Tcopy(type);
    if (kind == H5T_COMPOUND) {
        const int members = H5Tget_nmembers(type);
        std::vector<hid_t> parts;
        std::vector<char*> names;
        size_t at = 0;
        bool ok = members > 0;
        for (int m = 0; ok && m < members; ++m) {
            const hid_t member = H5Tget_member_type(type, unsigned(m));
            char* name = H5Tget_member_name(type, unsigned(m));
            const hid_t part = member >= 0 ? rawTypeOf(member, offset + at, idBytes, places) : -1;
            if (member >= 0)
                H5Tclose(member);
            ok = part >= 0 && name;
            if (part >= 0)
                parts.push_back(part);
            if (name)
                names.push_back(name);
            if (ok)
                at += H5Tget_size(part);
        }
        hid_t compound = ok ? H5Tcreate(H5T_COMPOUND, std::max<size_t>(at, 1)) : -1;
        size_t inserted = 0;
        for (size_t m = 0; compound >= 0 && m < parts.size(); ++m) {
            if (H5Tinsert(compound, names[m], inserted, parts[m]) < 0) {
                H5Tclose(compound);
                compound = -1;
                break;
            }
            inserted += H5Tget_size(parts[m]);
        }
        for (const hid_t part : parts)
            H5Tclose(part);
        for (char* name : names)
            H5free_memory(name);
        return compound;
    }
    if (kind == H5T_ARRAY) {
        const int rank = H5Tget_array_ndims(type);
        hsize_t dims[H5S_MAX_RANK] = {};
        if (rank <= 0 || rank > H5S_MAX_RANK || H5Tget_array_dims2(type, dims) != rank)
            return -1;
        hsize_t count = 1;
        for (int d = 0; d < rank; ++d)
            count *= dims[d];
        const hid_t base = H5Tget_super(type);
        std::vector<Place> one;
        const hid_t rawBase = base >= 0 ? rawTypeOf(base, 0, idBytes, &one) : -1;
        if (base >= 0)
            H5Tclose(base);
        if (rawBase < 0)
            return -1;
        const size_t step = H5Tget_size(rawBase);
        // An array type's element count is bounded by the library (a type fits in a header).
        for (hsize_t i = 0; i < count; ++i) {
            for (Place place : one) {
                place.offset += offset + size_t(i) * step;
                places->push_back(place);
            }
        }
        const hid_t array = H5Tarray_create2(rawBase, unsigned(rank), dims);
        H5Tclose(rawBase);
        return array;
    }
    return -1;
}

// `type` as the library hands it out (H5Aget_type, H5Dget_type).
Layout layoutOf(hid_t type, size_t idBytes)
{
    Layout layout;
    if (type < 0 || !holdsVariableLength(type))
        return layout;
    layout.raw = rawTypeOf(type, 0, idBytes, &layout.places);
    layout.failed = layout.raw < 0;
    return layout;
}

quint64 decode(const unsigned char* bytes, size_t count)
{
    quint64 value = 0;
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

quint64 alignedTo8(quint64 value)
{
    return (value + 7) / 8 * 8;
}

// count bytes at `offset` of the file into `into`; false when the file does not hold them all.
bool readExactly(int fd, quint64 fileSize, quint64 offset, quint64 count, void* into)
{
    if (offset > fileSize || count > fileSize - offset)
        return false;
    return hdf5readsafety::readAt(fd, offset, count, into) == 0;
}


// The address of a one-dimensional chunked dataset's chunk index, read from its object header
// (version 1, as files of the library's default format have them): its layout message of
// version 3 names the index, a version-1 B-tree. 0 when the header is of another kind. Every
// size in the header is checked against the file and the block it lies in.
quint64 chunkIndexAddress(int fd, quint64 fileSize, quint64 header)
{
    constexpr quint64 kMostBlockBytes = quint64(1) << 20;
    constexpr size_t kMostBlocks = 64;
    unsigned char prefix[16] = {};
    if (!readExactly(fd, fileSize, header, sizeof prefix, prefix) || prefix[0] != 1)
        return 0;
    std::vector<std::pair<quint64, quint64>> blocks{{header + 16, decode(prefix + 8, 4)}};
    for (size_t b = 0; b < blocks.size() && b < kMostBlocks; ++b) {
        const quint64 size = blocks[b].second;
        if (size > kMostBlockBytes)
            return 0;
        std::vector<unsigned char> block(static_cast<size_t>(size));
        if (!readExactly(fd, fileSize, blocks[b].first, size, block.data()))
            return 0;
        // Each message: its type (2 bytes), body size (2), flags and 3 reserved bytes, the body.
        for (quint64 at = 0; at + 8 <= size;) {
            const quint64 type = decode(&block[size_t(at)], 2);
            const quint64 bodyBytes = decode(&block[size_t(at) + 2], 2);
            if (bodyBytes > size - at - 8)
                return 0;
            const unsigned char* body = &block[size_t(at) + 8];
            if (type == 0x10 && bodyBytes >= 16) {
                blocks.emplace_back(decode(body, 8), decode(body + 8, 8));
            } else if (type == 0x08) {
                // Version 3, chunked, two dimensions (the rows and the element), the index.
                if (bodyBytes >= 11 && body[0] == 3 && body[1] == 2 && body[2] == 2)
                    return decode(body + 3, 8);
                return 0;
            }
            at += 8 + bodyBytes;
        }
    }
    return 0;
}

// Every chunk entry of the version-1 B-tree at `root` of a one-dimensional dataset, in row
// order: each node "TREE", of chunks (type 1), its level one below its parent's, its entries'
// keys (stored size, filter mask, first row, 0) around its children. False when a node is not
// one of these or does not lie whole in the file, or there are more than `most` entries.
bool collectIndexEntries(int fd, quint64 fileSize, quint64 root, qint64 most, std::vector<hdf5readsafety::ChunkEntry>* entries)
{
    constexpr quint64 kKeyBytes = 24; // 4 + 4 + 2 x 8
    constexpr quint64 kEntryBytes = kKeyBytes + 8;
    constexpr int kMostLevels = 32;
    struct Node
    {
        quint64 address;
        int level; // -1: the root's, any
    };
    std::vector<Node> pending{{root, -1}};
    qint64 nodes = 0;
    std::vector<unsigned char> body;
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        if (++nodes > most)
            return false;
        unsigned char head[24] = {};
        if (!readExactly(fd, fileSize, node.address, sizeof head, head) || std::memcmp(head, "TREE", 4) != 0
            || head[4] != 1)
            return false;
        const int level = head[5];
        const quint64 count = decode(head + 6, 2);
        if (level > kMostLevels || (node.level >= 0 && level != node.level) || count == 0)
            return false;
        body.resize(size_t(count * kEntryBytes + kKeyBytes));
        if (!readExactly(fd, fileSize, node.address + sizeof head, body.size(), body.data()))
            return false;
        if (level > 0) {
            for (quint64 i = count; i-- > 0;)
                pending.push_back(Node{decode(&body[size_t(i * kEntryBytes + kKeyBytes)], 8), level - 1});
            continue;
        }
        for (quint64 i = 0; i < count; ++i) {
            const unsigned char* key = &body[size_t(i * kEntryBytes)];
            if (qint64(entries->size()) >= most || decode(key + 16, 8) != 0)
                return false;
            entries->push_back(hdf5readsafety::ChunkEntry{decode(key + kKeyBytes, 8), decode(key, 4),
                                          decode(key + 4, 4), decode(key + 8, 8)});
        }
    }
    return true;
}

class HeapCheck
{
public:
    HeapCheck(QFile* file, quint64 base, size_t addressBytes, size_t lengthBytes)
        : mFile(file), mBase(base), mAddressBytes(addressBytes), mLengthBytes(lengthBytes)
        , mFileBytes(quint64(file->size()))
    {
    }

    size_t idBytes() const { return 4 + mAddressBytes + 4; }

    // Checks the elements' heap ids in `buffer` (elements of the layout's read type); the
    // reason for the first that is not sound, or empty.
    QString checkElements(const std::vector<unsigned char>& buffer, size_t elementBytes, const Layout& layout,
                          const QString& where)
    {
        for (size_t at = 0; at + elementBytes <= buffer.size(); at += elementBytes) {
            for (const Place& place : layout.places) {
                if (place.offset + idBytes() > elementBytes)
                    return QStringLiteral("%1: its type cannot be laid out").arg(where);
                const unsigned char* id = buffer.data() + at + place.offset;
                const quint64 length = decode(id, 4);
                const quint64 address = decode(id + 4, mAddressBytes);
                const quint64 index = decode(id + 4 + mAddressBytes, 4);
                // Address 0 is an absent string or sequence: the library reads nothing.
                if (address == 0)
                    continue;
                const QString why = checkId(length, address, index, place.baseBytes);
                if (!why.isEmpty())
                    return QStringLiteral("%1: %2").arg(where, why);
            }
        }
        return QString();
    }

    // Checks the attribute messages of the version-1 object header at `address` (version 2
    // headers carry checksums, which the library checks itself): the library decodes each
    // attribute message taking the sizes of its name, type and dataspace and the data they
    // imply on trust, and copies past the header when they add up to more than the message.
    // The reason for the first that does, or empty.
    // *names: the attributes' names in header order when the header is one of version 1 that
    // could be read through (else left empty and *listed false).
    QString checkAttributeMessages(quint64 address, const QString& where, std::vector<QByteArray>* names, bool* listed)
    {
        names->clear();
        *listed = false;
        const quint64 start = mBase + address;
        unsigned char prefix[16] = {};
        if (start < mBase || !readAt(start, prefix, sizeof prefix) || prefix[0] != 1)
            return QString();
        std::vector<std::pair<quint64, quint64>> chunks{{start + 16, decode(prefix + 8, 4)}};
        for (size_t c = 0; c < chunks.size() && c < kMostChunks; ++c) {
            const quint64 at = chunks[c].first;
            const quint64 size = chunks[c].second;
            std::vector<unsigned char> chunk;
            // A chunk the file cannot hold the library refuses when it reads the header.
            if (size > kMostChunkBytes || at > mFileBytes || size > mFileBytes - at)
                return QString();
            chunk.resize(size_t(size));
            if (!readAt(at, chunk.data(), size))
                return QString();
            for (quint64 p = 0; p + 8 <= size;) {
                const quint64 type = decode(&chunk[p], 2);
                const quint64 bodyBytes = decode(&chunk[p + 2], 2);
                const unsigned flags = chunk[p + 4];
                // Past its chunk: the library refuses the header as corrupt.
                if (bodyBytes > size - p - 8)
                    return QString();
                const unsigned char* body = &chunk[p + 8];
                if (type == 0x10 && bodyBytes >= mAddressBytes + mLengthBytes) {
                    // A continuation: the next chunk of the header.
                    chunks.emplace_back(mBase + decode(body, mAddressBytes), decode(body + mAddressBytes, mLengthBytes));
                } else if (type == 0x0C && !(flags & 0x02)) {
                    const QString why = attributeMessageDamage(body, bodyBytes);
                    if (!why.isEmpty())
                        return QStringLiteral("%1: its attribute message at byte %2 is damaged: %3")
                            .arg(where)
                            .arg(at + p)
                            .arg(why);
                    // Known versions only (the rest the library refuses): the name's size at byte 2,
                    // the name from byte 8 (9 in version 3), ending in its zero byte (checked above).
                    if (body[0] >= 1 && body[0] <= 3) {
                        const quint64 nameBytes = decode(body + 2, 2);
                        names->emplace_back(reinterpret_cast<const char*>(body + (body[0] == 3 ? 9 : 8)),
                                            int(nameBytes - 1));
                    }
                } else if (type == 0x0C) {
                    return QString(); // a shared attribute: listed by the library only
                }
                p += 8 + bodyBytes;
            }
        }
        if (chunks.size() > kMostChunks)
            return QString();
        *listed = true;
        return QString();
    }

private:
    static constexpr size_t kMostChunks = 4096;
    static constexpr quint64 kMostChunkBytes = quint64(64) << 20;

    // An attribute message: version, flags, the sizes of name, type and dataspace (version 3
    // adds the name's encoding), then the three, padded to 8 bytes in version 1, then the data.
    QString attributeMessageDamage(const unsigned char* body, quint64 bytes) const
    {
        if (bytes < 8)
            return QStringLiteral("it is %1 bytes long").arg(bytes);
        const unsigned version = body[0];
        if (version < 1 || version > 3)
            return QString(); // the library refuses an unknown version itself
        const unsigned sharedParts = version >= 2 ? body[1] : 0;
        const quint64 nameBytes = decode(body + 2, 2);
        const quint64 typeBytes = decode(body + 4, 2);
        const quint64 spaceBytes = decode(body + 6, 2);
        const auto padded = [version](quint64 n) { return version == 1 ? alignedTo8(n) : n; };
        const quint64 name = version == 3 ? 9 : 8;
        const quint64 type = name + padded(nameBytes);
        const quint64 space = type + padded(typeBytes);
        const quint64 data = space + padded(spaceBytes);
        if (data > bytes)
            return QStringLiteral("its name, type and dataspace take %1 bytes, the message has %2").arg(data).arg(bytes);
        if (nameBytes == 0 || body[name + nameBytes - 1] != 0)
            return QStringLiteral("its name does not end within its %1 bytes").arg(nameBytes);
        // A shared type or dataspace is a reference here: its sizes are elsewhere.
        if (sharedParts & 0x03)
            return QString();
        if (typeBytes < 8)
            return QStringLiteral("its type takes %1 bytes").arg(typeBytes);
        const quint64 elementBytes = decode(body + type + 4, 4);
        // Dataspace: version, rank, flags, then (version 1) 5 reserved bytes or (version 2) the
        // kind (scalar, simple, null), then the dimensions.
        const unsigned char* dataspace = body + space;
        if (spaceBytes < 4)
            return QStringLiteral("its dataspace takes %1 bytes").arg(spaceBytes);
        const unsigned spaceVersion = dataspace[0];
        const quint64 rank = dataspace[1];
        if ((spaceVersion != 1 && spaceVersion != 2) || rank > H5S_MAX_RANK)
            return QString(); // refused by the library itself
        const quint64 dimensionsAt = spaceVersion == 1 ? 8 : 4;
        // The maximum dimensions follow when the flags say so.
        const quint64 dimensionSets = (dataspace[2] & 0x01) ? 2 : 1;
        if (dimensionsAt + dimensionSets * rank * mLengthBytes > spaceBytes)
            return QStringLiteral("its dataspace of rank %1 takes %2 bytes").arg(rank).arg(spaceBytes);
        quint64 points = spaceVersion == 2 && dataspace[3] == 2 ? 0 : 1; // a null dataspace holds nothing
        for (quint64 d = 0; d < rank && points > 0; ++d) {
            const quint64 extent = decode(dataspace + dimensionsAt + d * mLengthBytes, mLengthBytes);
            if (extent != 0 && points > (bytes - data) / extent)
                return QStringLiteral("its dataspace holds more elements than fit in the %1 bytes left of it")
                    .arg(bytes - data);
            points *= extent;
        }
        if (elementBytes != 0 && points > (bytes - data) / elementBytes)
            return QStringLiteral("its data (%1 x %2 bytes) does not fit in the %3 bytes left of it")
                .arg(points)
                .arg(elementBytes)
                .arg(bytes - data);
        return QString();
    }

    struct Collection
    {
        QString damage;
        // No collection there (see collectionAt).
        bool absent = false;
        // Object index -> its size.
        std::map<quint64, quint64> objects;
    };

    QString checkId(quint64 length, quint64 address, quint64 index, size_t baseBytes)
    {
        const Collection& collection = collectionAt(address);
        if (!collection.damage.isEmpty())
            return collection.damage;
        if (collection.absent)
            return QString();
        const auto object = collection.objects.find(index);
        if (index == 0 || object == collection.objects.end())
            return QStringLiteral("its data is object %1 of the global heap collection at byte %2, which holds no such object")
                .arg(index)
                .arg(address);
        // The library copies the whole object into a buffer of the element's length.
        if (baseBytes > 0 && object->second != length * baseBytes)
            return QStringLiteral("its data is object %1 of the global heap collection at byte %2, of %3 bytes, but the "
                                  "element says %4 bytes")
                .arg(index)
                .arg(address)
                .arg(object->second)
                .arg(length * baseBytes);
        return QString();
    }

    bool readAt(quint64 offset, unsigned char* into, quint64 count)
    {
        if (offset > mFileBytes || count > mFileBytes - offset || !mFile->seek(qint64(offset)))
            return false;
        return mFile->read(reinterpret_cast<char*>(into), qint64(count)) == qint64(count);
    }

    const Collection& collectionAt(quint64 address)
    {
        const auto known = mCollections.find(address);
        if (known != mCollections.end())
            return known->second;
        Collection& collection = mCollections[address];
        const QString named = QStringLiteral("the global heap collection at byte %1").arg(address);
        // Header: "GCOL", version, 3 reserved bytes, collection size; padded to 8 bytes. Each
        // object: index (2), reference count (2), 4 reserved, size, then its data padded to 8.
        const quint64 headerBytes = alignedTo8(8 + mLengthBytes);
        const quint64 objectHeaderBytes = 8 + mLengthBytes;
        unsigned char header[8 + 16] = {};
        const quint64 start = mBase + address;
        if (start < mBase || !readAt(start, header, 8 + mLengthBytes) || std::memcmp(header, "GCOL", 4) != 0
            || header[4] != 1) {
            // The library checks these itself and fails that read alone: the loader then leaves
            // out only the record that holds it, and says so.
            collection.absent = true;
            return collection;
        }
        const quint64 size = decode(header + 8, mLengthBytes);
        if (size < headerBytes || start > mFileBytes || size > mFileBytes - start) {
            collection.damage = QStringLiteral("%1 is damaged: it says it has %2 bytes, the file has %3 bytes from there")
                                    .arg(named)
                                    .arg(size)
                                    .arg(start > mFileBytes ? 0 : mFileBytes - start);
            return collection;
        }
        // The objects as the library walks them when it loads the collection.
        quint64 at = headerBytes;
        while (at < size) {
            if (at + objectHeaderBytes > size)
                break; // too small a rest for an object: free space
            unsigned char object[8 + 16] = {};
            if (!readAt(start + at, object, objectHeaderBytes)) {
                collection.damage = QStringLiteral("%1 cannot be read").arg(named);
                return collection;
            }
            const quint64 index = decode(object, 2);
            const quint64 objectSize = decode(object + 8, mLengthBytes);
            const quint64 room = size - at;
            if (index == 0) {
                // Free space: its size counts its own header.
                if (objectSize < objectHeaderBytes || objectSize > room) {
                    collection.damage = QStringLiteral("%1 is damaged: its free space at byte %2 says %3 bytes, "
                                                       "the collection has %4 bytes from there")
                                            .arg(named)
                                            .arg(at)
                                            .arg(objectSize)
                                            .arg(room);
                    return collection;
                }
                at += objectSize;
                continue;
            }
            if (objectSize > room - objectHeaderBytes || alignedTo8(objectSize) > room - objectHeaderBytes) {
                collection.damage = QStringLiteral("%1 is damaged: its object %2 at byte %3 says %4 bytes, the "
                                                   "collection has %5 bytes from there")
                                        .arg(named)
                                        .arg(index)
                                        .arg(at)
                                        .arg(objectSize)
                                        .arg(room - objectHeaderBytes);
                return collection;
            }
            collection.objects[index] = objectSize;
            at += objectHeaderBytes + alignedTo8(objectSize);
        }
        return collection;
    }

    QFile* mFile;
    quint64 mBase;
    size_t mAddressBytes;
    size_t mLengthBytes;
    quint64 mFileBytes;
    std::map<quint64, Collection> mCollections;
};

// Elements read at once from a dataset: within the checker's memory ceiling.
constexpr qint64 kBlockBytes = qint64(16) << 20;
constexpr qint64 kFirstBlockBytes = qint64(64) << 10;

struct Visit
{
    HeapCheck* heaps = nullptr;
    qint64 fileBytes = 0;
    bool firstBlockOnly = false;
    QString damage;
};

// Closes what a check of an attribute or a dataset opened: the memory type its layout made, its
// space and its stored type (any of them may have failed to open).
void closeOpened(const Layout& layout, hid_t space, hid_t type)
{
    if (layout.raw >= 0)
        H5Tclose(layout.raw);
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
}

QString checkAttribute(hid_t object, const char* name, const QString& where, Visit* visit)
{
    const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
    if (attribute < 0)
        return QString();
    QString damage;
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    const Layout layout = layoutOf(type, visit->heaps->idBytes());
    const hssize_t elements = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const QString named = QStringLiteral("%1, attribute \"%2\"").arg(where, QString::fromUtf8(name));
    const QString unsound = type >= 0 ? unsoundLayout(type) : QString();
    if (!unsound.isEmpty()) {
        damage = QStringLiteral("%1: %2").arg(named, unsound);
    } else if (layout.failed) {
        damage = QStringLiteral("%1: its type cannot be laid out").arg(named);
    } else if (layout.raw >= 0 && elements > 0) {
        const size_t size = H5Tget_size(layout.raw);
        // An attribute lives in its object's header: never more than the file holds. Larger
        // ones the checker's reads refuse before they read.
        if (size > 0 && qint64(elements) <= visit->fileBytes / qint64(size)) {
            std::vector<unsigned char> buffer(size_t(elements) * size);
            if (H5Aread(attribute, layout.raw, buffer.data()) >= 0)
                damage = visit->heaps->checkElements(buffer, size, layout, named);
        }
    }
    closeOpened(layout, space, type);
    H5Aclose(attribute);
    return damage;
}

QString checkDataset(hid_t dataset, const QString& where, Visit* visit)
{
    QString damage;
    const hid_t type = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const Layout layout = layoutOf(type, visit->heaps->idBytes());
    const QString unsound = type >= 0 ? unsoundLayout(type) : QString();
    if (!unsound.isEmpty()) {
        damage = QStringLiteral("%1: %2").arg(where, unsound);
    } else if (layout.failed) {
        damage = QStringLiteral("%1: its type cannot be laid out").arg(where);
    } else if (layout.raw >= 0 && space >= 0) {
        const size_t size = H5Tget_size(layout.raw);
        const int rank = H5Sget_simple_extent_ndims(space);
        hsize_t dims[H5S_MAX_RANK] = {};
        const hssize_t elements = H5Sget_simple_extent_npoints(space);
        // Within the file: what declares more elements than the file holds, the reads refuse.
        if (size > 0 && elements > 0 && rank >= 0 && rank <= H5S_MAX_RANK
            && H5Sget_simple_extent_dims(space, dims, nullptr) == rank
            && qint64(elements) <= visit->fileBytes / qint64(size)) {
            const qint64 blockBytes = visit->firstBlockOnly ? kFirstBlockBytes : kBlockBytes;
            hdf5rows::readInRowBlocks<unsigned char>(
                space, rank, dims, size, blockBytes,
                [&](hid_t memory, hid_t file, std::vector<unsigned char>& buffer) {
                    const bool read = H5Dread(dataset, layout.raw, memory, file, H5P_DEFAULT, buffer.data()) >= 0;
                    if (read)
                        damage = visit->heaps->checkElements(buffer, size, layout, where);
                    // The first damage is the answer; so is the first block, where that is all we look at.
                    return read && damage.isEmpty() && !visit->firstBlockOnly;
                });
        }
    }
    closeOpened(layout, space, type);
    return damage;
}

struct AttributeVisit
{
    Visit* visit;
    QString where;
};

herr_t visitAttribute(hid_t object, const char* name, const H5A_info_t*, void* data)
{
    AttributeVisit* attributes = static_cast<AttributeVisit*>(data);
    attributes->visit->damage = checkAttribute(object, name, attributes->where, attributes->visit);
    return attributes->visit->damage.isEmpty() ? 0 : 1;
}

herr_t visitObject(hid_t root, const char* name, const H5O_info_t* info, void* data)
{
    Visit* visit = static_cast<Visit*>(data);
    const hid_t object = H5Oopen(root, name, H5P_DEFAULT);
    if (object < 0)
        return 0;
    const QString where = std::strcmp(name, ".") == 0 ? QStringLiteral("/") : QLatin1Char('/') + QString::fromUtf8(name);
    // Every attribute message as the library will decode it, before it decodes any.
    std::vector<QByteArray> names;
    bool listed = false;
    if (info)
        visit->damage = visit->heaps->checkAttributeMessages(quint64(info->addr), where, &names, &listed);
    if (visit->damage.isEmpty() && listed) {
        // Opened by name, each as the loaders open them. The library's listing builds a table of
        // all of them first and, when one fails to decode, frees slots of it it never filled
        // (a crash): so every attribute must open by name before anything lists them.
        std::sort(names.begin(), names.end());
        for (size_t n = 0; n < names.size() && visit->damage.isEmpty(); ++n) {
            const QString named = QStringLiteral("%1, attribute \"%2\"").arg(where, QString::fromUtf8(names[n]));
            if (n > 0 && names[n] == names[n - 1]) {
                visit->damage = QStringLiteral("%1: the object has two attributes of that name").arg(named);
            } else if (H5Aexists(object, names[n].constData()) <= 0) {
                visit->damage = QStringLiteral("%1: it cannot be read").arg(named);
            } else {
                visit->damage = checkAttribute(object, names[n].constData(), where, visit);
            }
        }
    } else if (visit->damage.isEmpty()) {
        AttributeVisit attributes{visit, where};
        hsize_t index = 0;
        H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_INC, &index, visitAttribute, &attributes);
    }
    if (visit->damage.isEmpty() && info && info->type == H5O_TYPE_DATASET)
        visit->damage = checkDataset(object, where, visit);
    H5Oclose(object);
    return visit->damage.isEmpty() ? 0 : 1;
}
} // namespace

namespace
{
herr_t collectHardLink(hid_t, const char* name, const H5L_info_t* link, void* data)
{
    if (link && link->type == H5L_TYPE_HARD)
        static_cast<std::vector<QByteArray>*>(data)->push_back(QByteArray(name));
    return 0;
}

// Returns the first non-zero answer of `visit`, 0 when it had none.
herr_t visitBelow(hid_t file, const QByteArray& group, H5O_iterate_t visit, void* data, std::set<haddr_t>* seen)
{
    std::vector<QByteArray> names;
    {
        hdf5errors::QuietErrors quiet;
        hsize_t index = 0;
        H5Literate_by_name(file, group.constData(), H5_INDEX_NAME, H5_ITER_INC, &index, collectHardLink, &names,
                           H5P_DEFAULT);
    }
    for (const QByteArray& name : names) {
        const QByteArray path = group == "." ? name : group + '/' + name;
        H5O_info_t info;
        herr_t known = -1;
        {
            hdf5errors::QuietErrors quiet;
            known = H5Oget_info_by_name(file, path.constData(), &info, H5P_DEFAULT);
        }
        if (known < 0 || !seen->insert(info.addr).second)
            continue;
        if (const herr_t answer = visit(file, path.constData(), &info, data))
            return answer;
        if (info.type == H5O_TYPE_GROUP)
            if (const herr_t answer = visitBelow(file, path, visit, data, seen))
                return answer;
    }
    return 0;
}
} // namespace

namespace hdf5readsafety
{
int readAt(int fd, quint64 offset, quint64 count, void* into)
{
    for (quint64 done = 0; done < count;) {
        const ssize_t got = ::pread(fd, static_cast<char*>(into) + done, size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return -1;
        done += quint64(got);
    }
    return 0;
}

bool chunkIndexEntries(int fd, quint64 fileBytes, quint64 header, qint64 most, std::vector<ChunkEntry>* entries)
{
    const quint64 root = chunkIndexAddress(fd, fileBytes, header);
    return root != 0 && collectIndexEntries(fd, fileBytes, root, most, entries);
}

void visitEveryObject(hid_t file, H5O_iterate_t visit, void* data)
{
    H5O_info_t root;
    {
        hdf5errors::QuietErrors quiet;
        if (H5Oget_info(file, &root) < 0)
            return;
    }
    std::set<haddr_t> seen{root.addr};
    if (visit(file, ".", &root, data) == 0)
        visitBelow(file, QByteArrayLiteral("."), visit, data, &seen);
}

QString damageBeforeReads(const QString& path, bool firstBlockOnly)
{
    hdf5errors::QuietErrors quiet;
    registerConversions();
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return QString();
    QString damage;
    size_t addressBytes = 0;
    size_t lengthBytes = 0;
    hsize_t userBlock = 0;
    const hid_t creation = H5Fget_create_plist(file);
    const bool sized = creation >= 0 && H5Pget_sizes(creation, &addressBytes, &lengthBytes) >= 0
        && H5Pget_userblock(creation, &userBlock) >= 0;
    if (creation >= 0)
        H5Pclose(creation);
    QFile bytes(path);
    // Sizes the library accepts: 2, 4, 8 or 16 bytes.
    if (sized && addressBytes >= 2 && addressBytes <= 16 && lengthBytes >= 2 && lengthBytes <= 16
        && bytes.open(QIODevice::ReadOnly)) {
        HeapCheck heaps(&bytes, quint64(userBlock), addressBytes, lengthBytes);
        Visit visit;
        visit.heaps = &heaps;
        visit.fileBytes = bytes.size();
        visit.firstBlockOnly = firstBlockOnly;
        visitEveryObject(file, visitObject, &visit);
        damage = visit.damage;
    }
    H5Fclose(file);
    return damage;
}
} // namespace hdf5readsafety
