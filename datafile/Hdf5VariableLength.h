#pragma once

#include <hdf5.h>

#include <vector>

class QString;

namespace hdf5vlen
{
// A read of data with variable-length members (strings in a record) has the library allocate
// each member as it converts it, first in a conversion buffer of its own. A read that fails part
// way (a damaged string further on) never hands back the members it had allocated and frees
// none of them: the caller has nothing to reclaim. A read given transfer() as its transfer
// property list allocates through this object, which frees those members when it goes unless
// keep() was called after a read that succeeded; the caller then reclaims them as before
// (H5Dvlen_reclaim with the default list: they are plain malloc blocks). After a failed read the
// buffer's variable-length members are neither used nor reclaimed.
class ReadAllocations
{
public:
    ReadAllocations();
    ~ReadAllocations();
    ReadAllocations(const ReadAllocations&) = delete;
    ReadAllocations& operator=(const ReadAllocations&) = delete;

    // H5P_DEFAULT if the list could not be made (the read then behaves as before).
    hid_t transfer() const { return mTransfer; }
    // The read succeeded: what it allocated is the caller's.
    void keep() { mBlocks.clear(); }

private:
    static void* allocate(size_t size, void* self);
    static void release(void* block, void* self);

    hid_t mTransfer = H5P_DEFAULT;
    std::vector<void*> mBlocks;
};

// A variable-length, NUL-terminated string; the caller closes it.
hid_t stringType();

// The stored note: four variable-length strings "Title", "Time (hh:mm:ss:zzz)", "Text" and
// "Graph associated", in a 32-byte record; the caller closes it.
hid_t noteType();

// Whether a stored compound carries every member of ours, each of the same class (a string
// member a variable-length one); false, with the member named in `error`, when one is missing
// or of another kind.
bool hasMembersOf(hid_t stored, hid_t ours, QString* error);
} // namespace hdf5vlen
