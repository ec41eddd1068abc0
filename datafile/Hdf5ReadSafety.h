#pragma once

#include <QString>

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
} // namespace hdf5readsafety
