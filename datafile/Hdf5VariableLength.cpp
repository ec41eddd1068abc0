/*
 * Supplies the memory tracking and types for reading variable-length strings through HDF5.
 * ReadAllocations hooks its own allocator into a transfer list and frees the blocks still recorded
 * when it is destroyed, so strings read through that list must be copied before then. The type
 * functions build memory layouts, and hasMembersOf checks a stored compound against one.
 */
#include "datafile/Hdf5VariableLength.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace hdf5vlen
{
ReadAllocations::ReadAllocations()
{
    const hid_t list = H5Pcreate(H5P_DATASET_XFER);
    if (list < 0)
        return;
    // The list holds this pointer for its callbacks, so the object must keep its address while the
    // list is in use.
    if (H5Pset_vlen_mem_manager(list, &ReadAllocations::allocate, this, &ReadAllocations::release, this) < 0) {
        H5Pclose(list);
        return;
    }
    mTransfer = list;
}

ReadAllocations::~ReadAllocations()
{
    for (void* block : mBlocks)
        std::free(block);
    if (mTransfer != H5P_DEFAULT)
        H5Pclose(mTransfer);
}

void* ReadAllocations::allocate(size_t size, void* self)
{
    void* block = std::malloc(size);
    if (block) {
        try {
            // push_back may throw, and no exception may cross the C library; null reports the
            // failure instead.
            static_cast<ReadAllocations*>(self)->mBlocks.push_back(block);
        } catch (...) {
            std::free(block);
            return nullptr;
        }
    }
    return block;
}

void ReadAllocations::release(void* block, void* self)
{
    std::vector<void*>& blocks = static_cast<ReadAllocations*>(self)->mBlocks;
    const auto found = std::find(blocks.rbegin(), blocks.rend(), block);
    // base() lies one past the element: for b in {a, b, c}, found.base() is at c,
    // next(found).base() at b.
    if (found != blocks.rend())
        blocks.erase(std::next(found).base());
    std::free(block);
}

hid_t stringType()
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_strpad(type, H5T_STR_NULLTERM);
    return type;
}

static_assert(sizeof(char*) == 8, "a stored string is an 8-byte pointer");

hid_t noteType()
{
    const hid_t text = stringType();
    // Four 8-byte pointers at offsets 0, 8, 16 and 24 fill the 32 bytes.
    const hid_t type = H5Tcreate(H5T_COMPOUND, 32);
    H5Tinsert(type, "Title", 0, text);
    H5Tinsert(type, "Time (hh:mm:ss:zzz)", 8, text);
    H5Tinsert(type, "Text", 16, text);
    H5Tinsert(type, "Graph associated", 24, text);
    H5Tclose(text);
    return type;
}

bool hasMembersOf(hid_t stored, hid_t ours, QString* error)
{
    if (H5Tget_class(stored) != H5T_COMPOUND) {
        *error = QStringLiteral("the record is not a compound");
        return false;
    }
    const int count = H5Tget_nmembers(ours);
    for (int i = 0; i < count; ++i) {
        char* name = H5Tget_member_name(ours, unsigned(i));
        // Matching by name lets the stored record order its members differently or have more of
        // them.
        const int index = H5Tget_member_index(stored, name);
        const H5T_class_t wanted = H5Tget_member_class(ours, unsigned(i));
        bool ok = index >= 0 && H5Tget_member_class(stored, unsigned(index)) == wanted;
        if (ok && wanted == H5T_STRING) {
            const hid_t member = H5Tget_member_type(stored, unsigned(index));
            // Fixed-length strings share the class H5T_STRING, so the class test alone would let
            // them through.
            ok = H5Tis_variable_str(member) > 0;
            H5Tclose(member);
        }
        if (!ok)
            *error = QStringLiteral("member \"%1\" is missing or of another kind").arg(QString::fromUtf8(name));
        H5free_memory(name);
        if (!ok)
            return false;
    }
    return true;
}
} // namespace hdf5vlen
