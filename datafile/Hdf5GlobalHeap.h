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
// The checker's check: every attribute of every object and every dataset holding strings or
// sequences (of a dataset only the first block of rows when firstBlockOnly, as the checker's
// walk of a recording reads), each heap id against the collection it names: a collection there
// ("GCOL", version 1) lying within the file, each of its objects' headers and sizes within it,
// the id's object present in it and as long as the element says. Empty when all are sound (or
// the file cannot be opened: the loader then says why), else the reason, naming the collection.
QString damageInVariableLengthData(const QString& path, bool firstBlockOnly);
} // namespace hdf5globalheap
