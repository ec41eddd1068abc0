#pragma once

#include <QSharedPointer>
#include <QString>

#include <hdf5.h>

#include "cmosryz/CmosRyzSettings.h"

// The "NQLX Settings" record: the photometry driver's configuration as one 120-byte HDF5 compound
// in a configuration file (group "NQLX Settings", one group and dataset per settings object).
namespace cmosConfiguration
{

inline const QString settingsGroup = QStringLiteral("NQLX Settings");
constexpr std::size_t recordSize = 120;

// The compound type of the record (the caller closes it).
hid_t createType();

// The group and dataset name of a settings object: its name with every "/" made "-".
QString groupNameFor(const CmosRyzSettings& settings);

// Why the settings cannot be stored so that they can be restored, or empty: the camera-one serial
// must be a decimal number that fits the record's 4-byte integer.
QString storeError(const CmosRyzSettings& settings);

// Writes the record as the dataset `name` in group (opened or created). False with the reason.
bool write(hid_t group, const QString& name, const CmosRyzSettings& settings, QString* error);

// Reads the record `name` of group into new settings; null with the reason when the dataset is
// missing, not a one-element record of the members above, or holds settings that would be
// refused when applied.
QSharedPointer<CmosRyzSettings> read(hid_t group, const QString& name, QString* error);

} // namespace cmosConfiguration
