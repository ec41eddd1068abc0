#pragma once

#include <QString>

// Variable-length data (strings, sequences) lives in global heap collections: each element of
// an attribute or dataset holds a length and a heap id (the collection's address and an object
// index), and the library, reading it, copies the object as its collection says, trusting the
// collection's object sizes and the element's index and length without a check (a damaged size
// or index makes it copy past its buffers). The file checker therefore reads every element's
// heap id first, without the library touching the heap, and checks each collection those ids
// point to against the file before any read converts the data.
namespace hdf5globalheap
{
// The checker's check, before any of its reads: every attribute of every object and every
// dataset (of a dataset only the first block of rows when firstBlockOnly, as the checker's walk
// of a recording reads). Each stored record type has every member within its record (the
// library's conversion copies members from where the type says, unchecked); each string or
// sequence's heap id is checked against the collection it names: a collection there lying
// within the file, each of its objects' headers and sizes within it, the id's object present in
// it and as long as the element says (an id naming no collection at all the library refuses by
// itself, and the loader leaves that record out). Empty when all is sound (or the file cannot
// be opened: the loader then says why), else the reason, naming the object and the collection.
QString damageBeforeReads(const QString& path, bool firstBlockOnly);
} // namespace hdf5globalheap
