/*
 * Builds the HDF5 compound types and converts settings to and from records for successive ranges
 * of file layout. The 5000, 5310 and 5320 classes each extend the common base directly, while 5330
 * extends 5320 and 5400 extends 5330, so Tavo members accumulate along that chain. For a given
 * layout, the type creation, record filling and record reading must agree on the same members, so
 * a change to one usually needs the others changed as well.
 */
#include "signals/AInSettings.h"
#include "datafile/Hdf5ModelFactory.h"
#include "signals/TavoSettings.h"

// Each layout's operations run those of the layout they grew from, then add their own members.

// ---------------------------------------------------------------------------------------------
// 5309 and below

Hdf5ModelFactory5000::Hdf5ModelFactory5000(const ConsoleGlobalSettings& globals, QObject* parent)
    : Hdf5ModelFactory(globals, parent)
{
}

hid_t Hdf5ModelFactory5000::createAInType()
{
    const hid_t type = Hdf5ModelFactory::createAInType();
    // Members are added to the type the base made, and that same handle is returned. This layout
    // takes the single lock-in members where 5310 and 5320 take the arrays.
    insertAInSingleLockinMembers(type);
    return type;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5000::toAInSettings(SettingsRecord record)
{
    // readAInBase returns a pointer already typed as AInSettings, so the lock-in reader can take
    // the object without the cast that the Tavo readers need.
    const QSharedPointer<AInSettings> settings = readAInBase(record);
    readAInSingleLockin(*settings, record);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// 5310 to 5319

Hdf5ModelFactory5310::Hdf5ModelFactory5310(const ConsoleGlobalSettings& globals, QObject* parent)
    : Hdf5ModelFactory(globals, parent)
{
}

hid_t Hdf5ModelFactory5310::createAInType()
{
    const hid_t type = Hdf5ModelFactory::createAInType();
    insertAInLockinArrayMembers(type);
    return type;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5310::toAInSettings(SettingsRecord record)
{
    const QSharedPointer<AInSettings> settings = readAInBase(record);
    // Must match the array members inserted by createAInType above.
    readAInLockinArrays(*settings, record);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// 5320 to 5329

Hdf5ModelFactory5320::Hdf5ModelFactory5320(const ConsoleGlobalSettings& globals, QObject* parent)
    : Hdf5ModelFactory(globals, parent)
{
}

SettingsRecord Hdf5ModelFactory5320::toTavoRecord(QSharedPointer<TavoSettings> settings)
{
    // The class qualifier is needed: an unqualified call would select this same method and recurse
    // without end.
    SettingsRecord record = Hdf5ModelFactory::toTavoRecord(settings);
    // The base call is made even for null settings and its record is returned as it is; only the
    // filter step, which dereferences the pointer, is skipped.
    if (settings)
        fillTavoFilters(record, *settings);
    return record;
}

SettingsRecord Hdf5ModelFactory5320::toAInRecord(QSharedPointer<AInSettings> settings)
{
    SettingsRecord record = Hdf5ModelFactory::toAInRecord(settings);
    if (settings)
        fillAInFilter(record, *settings);
    return record;
}

hid_t Hdf5ModelFactory5320::createAInType()
{
    const hid_t type = Hdf5ModelFactory::createAInType();
    // This class does not derive from 5310, so the lock-in array members have to be inserted here
    // again before the filter members.
    insertAInLockinArrayMembers(type);
    insertAInFilterMembers(type);
    return type;
}

hid_t Hdf5ModelFactory5320::createTavoType()
{
    const hid_t type = Hdf5ModelFactory::createTavoType();
    insertTavoFilterMembers(type);
    return type;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5320::toAInSettings(SettingsRecord record)
{
    // Starts from the base fields and repeats the array reading of 5310 below for the same reason
    // as in createAInType. 5330 and 5400 do not override this, so they read AIn records through
    // it.
    const QSharedPointer<AInSettings> settings = readAInBase(record);
    readAInFilter(*settings, record);
    readAInLockinArrays(*settings, record);
    return settings;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5320::toTavoSettings(SettingsRecord record)
{
    const QSharedPointer<SignalSettings> settings = Hdf5ModelFactory::toTavoSettings(record);
    // The base returns the general SignalSettings type. The cast shares ownership of the same
    // object, so the filter values land in the settings returned below; if the object is null or
    // of another type, it is returned without them.
    if (auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings))
        readTavoFilters(*tavo, record);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// 5330 to 5399

Hdf5ModelFactory5330::Hdf5ModelFactory5330(const ConsoleGlobalSettings& globals, QObject* parent)
    : Hdf5ModelFactory5320(globals, parent)
{
}

SettingsRecord Hdf5ModelFactory5330::toTavoRecord(QSharedPointer<TavoSettings> settings)
{
    // Runs the 5320 step, which itself runs the base, so the filters are already filled when the
    // smoothed edges are added.
    SettingsRecord record = Hdf5ModelFactory5320::toTavoRecord(settings);
    if (settings)
        fillTavoSmoothedEdges(record, *settings);
    return record;
}

hid_t Hdf5ModelFactory5330::createTavoType()
{
    // Calling the base factory here instead would lose the filter members that this layout still
    // carries.
    const hid_t type = Hdf5ModelFactory5320::createTavoType();
    insertTavoSmoothedEdgeMembers(type);
    return type;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5330::toTavoSettings(SettingsRecord record)
{
    const QSharedPointer<SignalSettings> settings = Hdf5ModelFactory5320::toTavoSettings(record);
    if (auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings))
        readTavoSmoothedEdges(*tavo, record);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// 5400 and above: the current layout

Hdf5ModelFactory5400::Hdf5ModelFactory5400(const ConsoleGlobalSettings& globals, QObject* parent)
    : Hdf5ModelFactory5330(globals, parent)
{
}

SettingsRecord Hdf5ModelFactory5400::toTavoRecord(QSharedPointer<TavoSettings> settings)
{
    // For non-null settings the chain fills base fields, then filters, smoothed edges and finally
    // spike removal. Null settings pass through all the levels, each skipping its own step.
    SettingsRecord record = Hdf5ModelFactory5330::toTavoRecord(settings);
    if (settings)
        fillTavoSpikeRemoval(record, *settings);
    return record;
}

hid_t Hdf5ModelFactory5400::createTavoType()
{
    // The handle comes back with base, filter and smoothed edge members already inserted, and
    // spike removal goes in last.
    const hid_t type = Hdf5ModelFactory5330::createTavoType();
    insertTavoSpikeRemovalMembers(type);
    return type;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory5400::toTavoSettings(SettingsRecord record)
{
    const QSharedPointer<SignalSettings> settings = Hdf5ModelFactory5330::toTavoSettings(record);
    // Each level of the chain repeats this cast because the one below hands back only the general
    // type.
    if (auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings))
        readTavoSpikeRemoval(*tavo, record);
    return settings;
}
