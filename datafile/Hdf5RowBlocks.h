#pragma once

#include <QtGlobal>

#include <hdf5.h>

#include <algorithm>
#include <vector>

namespace hdf5rows
{
// Walks a dataset of the given extent in blocks of whole rows (first dimension) of at most
// blockBytes (at least one row a block; a scalar dataset is one block of one element), so
// that what a read holds at once stays bounded whatever the dataset declares. For each block,
// readBlock(memory, file, buffer) reads it with the two spaces given (H5S_ALL for a scalar)
// into the buffer of Element sized for the block, does its own work on it, and returns
// whether to go on. A block whose spaces cannot be made ends the walk. The spaces are closed
// here after each block. The caller has checked rank (0 to H5S_MAX_RANK), dims, and that the
// dataset's bytes are within its ceiling, so the products below cannot overflow.
template <typename Element, typename ReadBlock>
void readInRowBlocks(hid_t space, int rank, const hsize_t* dims, size_t elementBytes, qint64 blockBytes,
                     ReadBlock readBlock)
{
    qint64 rowElements = 1;
    for (int d = 1; d < rank; ++d)
        rowElements *= qint64(dims[d]);
    const qint64 rows = rank == 0 ? 1 : qint64(dims[0]);
    const qint64 rowBytes = rowElements * qint64(elementBytes);
    const qint64 perBlock = rank == 0 ? 1 : std::max<qint64>(1, blockBytes / std::max<qint64>(1, rowBytes));
    for (qint64 row = 0; row < rows; row += perBlock) {
        const qint64 count = std::min(perBlock, rows - row);
        std::vector<Element> buffer(size_t(count * rowElements) * elementBytes);
        hid_t memory = H5S_ALL;
        hid_t file = H5S_ALL;
        if (rank > 0) {
            hsize_t start[H5S_MAX_RANK] = {};
            hsize_t counts[H5S_MAX_RANK] = {};
            for (int d = 0; d < rank; ++d)
                counts[d] = dims[d];
            start[0] = hsize_t(row);
            counts[0] = hsize_t(count);
            file = H5Scopy(space);
            memory = H5Screate_simple(rank, counts, nullptr);
            if (file < 0 || memory < 0
                || H5Sselect_hyperslab(file, H5S_SELECT_SET, start, nullptr, counts, nullptr) < 0) {
                if (file >= 0)
                    H5Sclose(file);
                if (memory >= 0)
                    H5Sclose(memory);
                break;
            }
        }
        const bool goOn = readBlock(memory, file, buffer);
        if (rank > 0) {
            H5Sclose(file);
            H5Sclose(memory);
        }
        if (!goOn)
            break;
    }
}
} // namespace hdf5rows
