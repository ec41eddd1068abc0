/*
 * Describes the spike records to HDF5 as compound types and uses them to read one record from a
 * dataset. Each public reader builds its type, passes it to the shared template and closes it
 * whatever the outcome. The template checks the link, the stored class and the extent before it
 * reads, and changes the caller's record only after a successful read.
 */
#include "pluginframework/SpikeRecordTypes.h"

#include "datafile/Hdf5Errors.h"

#include <cstddef>
#include <vector>

// The coordinates are read as arrays of two doubles straight into SpikePoint, so padding or an
// extra field there would shift the values.
static_assert(sizeof(SpikePoint) == 2 * sizeof(double), "a coordinate is stored as two doubles");

namespace spikeRecordTypes
{
hid_t settingsType()
{
    // Size and offsets come from the compiler, so padding is covered: with 8-byte doubles
    // clusterCount lies at 32, and the size is usually 40, not 36. A field added to the struct is
    // not read until it is inserted here.
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SpikeFinderSettings));
    H5Tinsert(type, "discriminationFactor", offsetof(SpikeFinderSettings, discriminationFactor), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "windowAfter", offsetof(SpikeFinderSettings, windowAfter), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "windowBefore", offsetof(SpikeFinderSettings, windowBefore), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "minInterval", offsetof(SpikeFinderSettings, minInterval), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "clusterCount", offsetof(SpikeFinderSettings, clusterCount), H5T_NATIVE_INT32);
    return type;
}

hid_t propertiesType()
{
    const hsize_t two[1] = {2};
    const hid_t pair = H5Tarray_create2(H5T_NATIVE_DOUBLE, 1, two);
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SpikeProperties));
    H5Tinsert(type, "amplitude", offsetof(SpikeProperties, amplitude), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "duration", offsetof(SpikeProperties, duration), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "peakToPeakInterval", offsetof(SpikeProperties, peakToPeakInterval), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "pcaCoordinate", offsetof(SpikeProperties, pcaCoordinate), pair);
    H5Tinsert(type, "minCoordinate", offsetof(SpikeProperties, minCoordinate), pair);
    H5Tinsert(type, "maxCoordinate", offsetof(SpikeProperties, maxCoordinate), pair);
    H5Tinsert(type, "group", offsetof(SpikeProperties, group), H5T_NATIVE_INT32);
    // H5Tinsert keeps its own copy of the member type, so the array type can be closed before the
    // compound is used.
    H5Tclose(pair);
    return type;
}

namespace
{
// The first element of the dataset is read into the record (which keeps its current values
// for members the file lacks); the others are never read, so a dataset declaring any number
// of elements costs one record of memory.
template <typename Record>
bool readFirst(hid_t location, const char* name, hid_t memoryType, Record* record)
{
    if (location < 0 || !record)
        return false;
    hdf5errors::QuietErrors quiet;
    // The lookup gives 0 for a missing link and a negative value for an error; both end here.
    if (H5Lexists(location, name, H5P_DEFAULT) <= 0)
        return false;
    const hid_t dataset = H5Dopen2(location, name, H5P_DEFAULT);
    if (dataset < 0)
        return false;
    bool ok = false;
    const hid_t stored = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const hssize_t count = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    // A count of at least 1 rules out null and zero-length extents; rank 0 is a scalar dataset and
    // is allowed.
    if (stored >= 0 && H5Tget_class(stored) == H5T_COMPOUND && count >= 1 && rank >= 0 && rank <= H5S_MAX_RANK) {
        // One entry more than the rank keeps data() usable for a scalar. For a 3 x 4 dataset the
        // first two entries, start {0, 0} and count {1, 1}, select the element at (0, 0).
        const std::vector<hsize_t> start(size_t(rank) + 1, 0);
        const std::vector<hsize_t> one(size_t(rank) + 1, 1);
        const hsize_t single = 1;
        const hid_t memorySpace = H5Screate_simple(1, &single, nullptr);
        const bool selected = rank == 0 || H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr,
                                                               one.data(), nullptr) >= 0;
        // Reading into a copy that starts with the caller's values preserves members the file
        // lacks, and leaves the caller's record untouched if the read fails part way.
        Record first = *record;
        if (memorySpace >= 0 && selected
            && H5Dread(dataset, memoryType, memorySpace, rank == 0 ? H5S_ALL : space, H5P_DEFAULT, &first) >= 0) {
            *record = first;
            ok = true;
        }
        if (memorySpace >= 0)
            H5Sclose(memorySpace);
    }
    if (space >= 0)
        H5Sclose(space);
    if (stored >= 0)
        H5Tclose(stored);
    H5Dclose(dataset);
    return ok;
}
} // namespace

bool readSettings(hid_t location, const char* name, SpikeFinderSettings* record)
{
    const hid_t type = settingsType();
    const bool ok = readFirst(location, name, type, record);
    H5Tclose(type);
    return ok;
}

bool readProperties(hid_t location, const char* name, SpikeProperties* record)
{
    const hid_t type = propertiesType();
    const bool ok = readFirst(location, name, type, record);
    H5Tclose(type);
    return ok;
}
} // namespace spikeRecordTypes
