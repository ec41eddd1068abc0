#include "pluginframework/SpikeRecordTypes.h"

#include "datafile/Hdf5Errors.h"

#include <cstddef>
#include <vector>

static_assert(sizeof(SpikePoint) == 2 * sizeof(double), "a coordinate is stored as two doubles");

namespace spikeRecordTypes
{
hid_t settingsType()
{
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
    H5Tclose(pair);
    return type;
}

namespace
{
// Elements of the dataset are read into a buffer of as many records (pre-filled with the
// record's current values, so members the file lacks keep them), and the first is kept.
template <typename Record>
bool readFirst(hid_t location, const char* name, hid_t memoryType, Record* record)
{
    if (location < 0 || !record)
        return false;
    hdf5errors::QuietErrors quiet;
    if (H5Lexists(location, name, H5P_DEFAULT) <= 0)
        return false;
    const hid_t dataset = H5Dopen2(location, name, H5P_DEFAULT);
    if (dataset < 0)
        return false;
    bool ok = false;
    const hid_t stored = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const hssize_t count = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    // A compound only, and a bounded count: the file is outside input.
    if (stored >= 0 && H5Tget_class(stored) == H5T_COMPOUND && count >= 1 && count <= (1 << 20)) {
        std::vector<Record> buffer(static_cast<size_t>(count), *record);
        if (H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0) {
            *record = buffer.front();
            ok = true;
        }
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
