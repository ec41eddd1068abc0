#include "datafile/Hdf5VariableLength.h"

#include <algorithm>
#include <cstdlib>

namespace hdf5vlen
{
ReadAllocations::ReadAllocations()
{
    const hid_t list = H5Pcreate(H5P_DATASET_XFER);
    if (list < 0)
        return;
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
    if (found != blocks.rend())
        blocks.erase(std::next(found).base());
    std::free(block);
}
} // namespace hdf5vlen
