#pragma once

#include <QString>

#include <vector>

#include <hdf5.h>

// The library (1.10) decodes parts of a file on trust that a damaged file gets wrong, and then
// copies past its buffers or frees what it never allocated, inside the checker: attribute
// messages whose parts add up to more than the message; its table of an object's attributes,
// freed in part unfilled when one fails to decode; stored record types with a member outside the
// record; and variable-length data (strings, sequences), kept in global heap collections, where
// it copies each object as long as its collection says, to the index and length the element
// gives. The file checker therefore checks these against the file before any read of its own.
namespace hdf5readsafety
{
// count bytes at `offset` of the open file `fd` into `into`, through interruptions: 0 when all
// were read, -1 when the file ends first, else the system's error number.
int readAt(int fd, quint64 offset, quint64 count, void* into);

// The checker's check, before any of its reads: every attribute of every object and every
// dataset (of a dataset only the first block of rows when firstBlockOnly, as the checker's walk
// of a recording reads). In each version-1 object header every attribute message's parts fit
// in the message, and every attribute opens by name (version-2 headers carry checksums the
// library checks itself). Each stored record type has every member within its record (the
// library's conversion copies members from where the type says, unchecked); each string or
// sequence's heap id is checked against the collection it names: a collection there lying
// within the file, each of its objects' headers and sizes within it, the id's object present in
// it and as long as the element says (an id naming no collection at all the library refuses by
// itself, and the loader leaves that record out). Empty when all is sound (or the file cannot
// be opened: the loader then says why), else the reason, naming the object and the collection.
QString damageBeforeReads(const QString& path, bool firstBlockOnly);

// Calls `visit` for every object of the file, each once, reached through hard links from the
// root in name order ("." first), as H5Ovisit does, stopping where `visit` returns non-zero.
// An object whose header the library cannot load is passed over and the walk goes on: H5Ovisit
// gives up at the first one, so that every object after it went unchecked while the loaders,
// which open their objects by name, still read them. A group whose listing breaks off is
// walked as far as it lists.
void visitEveryObject(hid_t file, H5O_iterate_t visit, void* data);

// A chunk of a one-dimensional dataset as its chunk index lists it: where it lies, its stored
// size and filter mask, its first row.
struct ChunkEntry
{
    quint64 address;
    quint64 bytes;
    quint64 filterMask;
    quint64 row;
};

// The entries of the chunk index of the one-dimensional chunked dataset whose object header is
// at `header`, read in one walk from the file open as `fd` (`fileBytes` long, no block of the
// user's in front), appended in row order. Only for the library's default format: a version-1
// object header, a version-3 layout message, a version-1 B-tree, addresses and lengths of 8
// bytes. Every part is checked to lie in the file and to be of that kind; false when one is not
// (nothing is then known of the chunks) or there are more than `most` nodes or entries. What
// the entries say (places, sizes) is not checked here.
bool chunkIndexEntries(int fd, quint64 fileBytes, quint64 header, qint64 most, std::vector<ChunkEntry>* entries);
} // namespace hdf5readsafety
