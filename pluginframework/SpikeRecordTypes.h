#pragma once

#include "pluginframework/SpikeRecords.h"

#include <hdf5.h>

// Memory types of the spike records for reading them from data files. Each compound has
// one member per record field, at that field's place in the record, and the record's size;
// HDF5 matches the stored members by name, so files that store them in another order, at
// other offsets or in single precision read the same. The caller closes the type.
namespace spikeRecordTypes
{
hid_t settingsType();   // SpikeFinderSettings
hid_t propertiesType(); // SpikeProperties: the three coordinates as arrays of 2 doubles

// Reads the first element of a compound dataset into record; the record keeps its values
// when the dataset is missing, empty or of another kind. The buffer is sized from the
// dataset, so a dataset of several elements yields its first.
bool readSettings(hid_t location, const char* name, SpikeFinderSettings* record);
bool readProperties(hid_t location, const char* name, SpikeProperties* record);
} // namespace spikeRecordTypes
