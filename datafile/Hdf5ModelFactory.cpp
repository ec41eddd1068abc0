/*
 * Converts signal settings between the program's objects and the flat records stored in HDF5 data
 * files, and builds the compound types that describe those records. Saving goes from
 * toSettingsRecord() through a fill step for the device into a zeroed SettingsRecord; loading goes
 * from toSignalSettings() back through the matching read step. One record layout serves the
 * different devices, and each type names just the members its device needs. Analog-input and Intan
 * records also carry console-wide values from mGlobals, and loading them changes mGlobals. Texts
 * in a record are malloc'ed copies that releaseRecordStrings() frees.
 */
#include "datafile/Hdf5ModelFactory.h"
#include "datafile/Hdf5VariableLength.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

namespace
{
// The box samples at the code, the program computes with the value: a stored pair is made one
// of the box's offered pairs. The value decides (earlier releases kept a stale code beside
// it); a value the box does not offer takes the rate of a known code, and a pair with neither
// known takes the default rate.
void makeRatePairAgree(AInGlobalSettings& global, quint16 rate, quint16 code)
{
    // If the offered pairs were (1000, 1) and (2000, 2), a stored 2000 with code 1 would become
    // (2000, 2), a stored 1500 with code 1 would become (1000, 1), and 1500 with code 9 would
    // become the default pair.
    const auto choices = HdmiGlobalSettings::acquisitionRateChoices();
    quint16 byCode = 0;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
        // A match by value returns at once, even when an earlier pair has already matched the
        // code, so the value wins whatever the order of the choices.
        if (it.key().first == rate) {
            global.setAcquisitionRate(rate);
            global.setAcquisitionRateCode(it.key().second);
            return;
        }
        if (it.key().second == code)
            byCode = it.key().first;
    }
    // byCode still at 0 means that no offered pair has this code. The defaults below then come
    // from a newly built AInGlobalSettings, not from what global held before.
    if (byCode != 0) {
        global.setAcquisitionRate(byCode);
        global.setAcquisitionRateCode(code);
        return;
    }
    AInGlobalSettings defaults;
    global.setAcquisitionRate(defaults.getAcquisitionRate());
    global.setAcquisitionRateCode(defaults.getAcquisitionRateCode());
}

// The value of an unused lock-in slot: the quiet NaN with the sign bit set, as every release
// has stored it.
double unusedSlotValue()
{
    const quint64 bits = Q_UINT64_C(0xFFF8000000000000);
    // Copying the bits keeps the exact pattern, sign included. A NaN is unequal to everything,
    // itself too, so such a slot has to be recognised with an isnan test and not with ==.
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Any non-zero byte counts as true, so a flag stored as something other than 1 still loads as set.
bool toBool(hbool8 value)
{
    return value != 0;
}

hbool8 toStoredBool(bool value)
{
    return value ? 1 : 0;
}

// Console outputs and the wireless headstage store the timing of a pulse programme in the
// same members.
template<typename Settings>
void storePulseTiming(SettingsRecord& record, const Settings& settings)
{
    // The list here and the one in loadPulseTiming() have to match one for one: a value stored but
    // not loaded would be lost on the way back without an error. Settings can be any class with
    // these getters, so OutputSettings and TavoSettings need no common base for it.
    record.startingDelayInMs = settings.getStartingDelayInMs();
    record.nbOfSequence = settings.getNbOfSequence();
    record.delayBetweenSequenceInMs = settings.getDelayBetweenSequenceInMs();
    record.nbPulsePerSequence = settings.getNbPulsePerSequence();
    record.frequencyInHz = settings.getFrequencyInHz();
    record.periodInMs = settings.getPeriodInMs();
    record.timeOnInMs = settings.getTimeOnInMs();
    record.dutyCycle = settings.getDutyCycle();
    record.isFrequency = toStoredBool(settings.isFrequency());
    record.isTimeOn = toStoredBool(settings.isTimeOn());
    record.totalTime = settings.getTotalTime();
}

// Frequency, period, time on and duty cycle are each passed on as stored; none is recomputed here
// from another, so the record has to hold values that agree.
template<typename Settings>
void loadPulseTiming(Settings& settings, const SettingsRecord& record)
{
    settings.setStartingDelayInMs(record.startingDelayInMs);
    settings.setNbOfSequence(record.nbOfSequence);
    settings.setDelayBetweenSequenceInMs(record.delayBetweenSequenceInMs);
    settings.setNbPulsePerSequence(record.nbPulsePerSequence);
    settings.setFrequencyInHz(record.frequencyInHz);
    settings.setPeriodInMs(record.periodInMs);
    settings.setTimeOnInMs(record.timeOnInMs);
    settings.setDutyCycle(record.dutyCycle);
    settings.setIsFrequency(toBool(record.isFrequency));
    settings.setIsTimeOn(toBool(record.isTimeOn));
    settings.setTotalTime(record.totalTime);
}

// first() needs a non-empty list, so a channel without filters gets a default-built
// DspFilterParams and its record still holds a complete filter.
DspFilterParams firstFilterOrDefault(const SignalSettings& settings)
{
    const QVector<DspFilterParams> filters = settings.getFilters();
    return filters.isEmpty() ? DspFilterParams() : filters.first();
}

// Files hold enumerators as plain numbers, which are cast back as they are. Renumbering an
// enumerator therefore changes the meaning of files already written.
template<typename Enum>
Enum toEnum(std::int32_t value)
{
    return static_cast<Enum>(value);
}
} // namespace

// analogIn() and intan() of these globals give shared pointers, and the read steps write through
// them. Loading a record thus changes console-wide settings besides returning an object.
Hdf5ModelFactory::Hdf5ModelFactory(const ConsoleGlobalSettings& globals, QObject* parent)
    : QObject(parent)
    , mGlobals(globals)
{
}

Hdf5ModelFactory::~Hdf5ModelFactory() = default;

// ---------------------------------------------------------------------------------------------
// Texts and empty records

char* Hdf5ModelFactory::toStoredTextVerbatim(const QString& text)
{
    // The buffer is sized in UTF-8 bytes, not characters: "µV" has 2 characters but 3 bytes, so 4
    // bytes are allocated with the terminator. An empty text gives a one-byte string, not null.
    const QByteArray bytes = text.toUtf8();
    // The memory must come from malloc, because releaseRecordStrings() gives it back with free().
    // When the allocation fails, the record simply gets a null text, which the readers take as
    // empty.
    char* stored = static_cast<char*>(std::malloc(static_cast<size_t>(bytes.size()) + 1));
    if (!stored)
        return nullptr;
    std::memcpy(stored, bytes.constData(), static_cast<size_t>(bytes.size()));
    stored[bytes.size()] = '\0';
    return stored;
}

char* Hdf5ModelFactory::toStoredText(const QString& text)
{
    // replace() changes the string in place, hence the copy. "In/Out" is stored as "In--Out", and
    // fromStoredText() turns it back.
    QString escaped = text;
    escaped.replace(QLatin1String("/"), QLatin1String("--"));
    return toStoredTextVerbatim(escaped);
}

// Null is an ordinary value here: a zeroed record has null texts for whatever its device does not
// fill.
QString Hdf5ModelFactory::fromStoredTextVerbatim(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Every "--" becomes "/", so a text stored with toStoredTextVerbatim() has to be read with the
// verbatim reader as well: "1--2" would come back from here as "1/2".
QString Hdf5ModelFactory::fromStoredText(const char* text)
{
    QString plain = fromStoredTextVerbatim(text);
    plain.replace(QLatin1String("--"), QLatin1String("/"));
    return plain;
}

namespace {
// Every byte zero: numbers 0, texts null, padding included (records are written byte for byte).
template <class Record>
Record zeroedRecord()
{
    // memset also clears the padding between members. It is valid only while the record types stay
    // plain data, so a QString or another member with a constructor must not be added to them.
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    return record;
}
} // namespace

// The starting point for the settings records built here. Fields a device does not use stay 0, and
// since free() accepts null, a partly filled record can be released like a full one.
SettingsRecord Hdf5ModelFactory::emptySettingsRecord()
{
    return zeroedRecord<SettingsRecord>();
}

GraphRecord Hdf5ModelFactory::emptyGraphRecord()
{
    GraphRecord record = zeroedRecord<GraphRecord>();
    // The one field whose blank value is not 0: a reader has to expect -1 where no channel was
    // set.
    record.associateGraphChannel = -1;
    return record;
}

NoteRecord Hdf5ModelFactory::emptyNoteRecord()
{
    return zeroedRecord<NoteRecord>();
}

namespace {
// Where one display filter is kept in a record: the analog input's single filter or one of an
// antenna's. Both store the same fields under the same member names, so one mapping serves the
// type, the writing and the reading of either.
template<typename Record>
struct FilterSlot
{
    // For a const record the fields become const references, so one slot type serves both reading
    // and writing. A slot holds nothing but references and must not outlive the record it was made
    // from.
    template<typename T>
    using Field = std::conditional_t<std::is_const<Record>::value, const T&, T&>;
    Field<hbool8> activated;
    Field<char*> name;
    Field<char*> type;
    Field<double> lowCutoff;
    Field<double> highCutoff;
    Field<std::int32_t> order;
    Field<double> passBandRipple;
    Field<double> stopBandRipple;
};

// The braces fill FilterSlot by position, so the order here must follow its member order. The two
// cutoffs are both double, and swapping them would still compile.
template<typename Record>
FilterSlot<Record> aInFilterSlot(Record& record)
{
    return {record.filterActivated,    record.filterName,         record.filterType,
            record.lowCutoffFreqPost,  record.highCutoffFreqPost, record.filterOrder,
            record.passBandRipple,     record.stopBandRipple};
}

// i is not checked here and must lie between 0 and TavoSettings::filterCount - 1; the callers keep
// to that through their loop bounds or by passing 0.
template<typename Record>
FilterSlot<Record> tavoFilterSlot(Record& record, int i)
{
    return {record.tavoFilterActivated[i],    record.tavoFilterName[i],
            record.tavoFilterType[i],         record.tavoLowCutoffFreqPost[i],
            record.tavoHighCutoffFreqPost[i], record.tavoFilterOrder[i],
            record.tavoPassBandRipple[i],     record.tavoStopBandRipple[i]};
}

// The members' types: single values for one filter, arrays of them for several.
struct FilterMemberTypes
{
    hid_t flag;
    hid_t text;
    hid_t real;
    hid_t whole;
};

// The offsets are those of the first slot's fields, so an array member starts at its first
// element as HDF5 expects.
void insertFilterMembers(hid_t type, const FilterSlot<const SettingsRecord>& first,
                         const SettingsRecord& origin, const FilterMemberTypes& types)
{
    // An offset is the distance of a field from the start of its record, as HOFFSET cannot name a
    // member reached through a reference. first must therefore refer into origin itself. The
    // lambda takes the field by reference because a copy would have an unrelated address.
    const auto at = [&origin](const auto& field) {
        return static_cast<size_t>(reinterpret_cast<const char*>(&field)
                                   - reinterpret_cast<const char*>(&origin));
    };
    // These names are the spelling used in the files, spaces and underscores included. HDF5
    // matches compound members by name, so renaming one here would stop its value from being read
    // out of existing files.
    H5Tinsert(type, "filterActivated", at(first.activated), types.flag);
    H5Tinsert(type, "filterName", at(first.name), types.text);
    H5Tinsert(type, "filterType", at(first.type), types.text);
    H5Tinsert(type, "lowCutoffFreq_post", at(first.lowCutoff), types.real);
    H5Tinsert(type, "highCutoffFreq_post", at(first.highCutoff), types.real);
    H5Tinsert(type, "order", at(first.order), types.whole);
    H5Tinsert(type, "passBand ripple", at(first.passBandRipple), types.real);
    H5Tinsert(type, "stopBand ripple", at(first.stopBandRipple), types.real);
}

void storeFilter(const FilterSlot<SettingsRecord>& slot, const DspFilterParams& filter)
{
    // The slot is const, but its members are references, so these assignments write into the
    // record. The text pointers are overwritten without being freed: the slot has to be blank
    // beforehand, or its old texts leak.
    slot.activated = toStoredBool(filter.isActivated);
    slot.name = Hdf5ModelFactory::toStoredText(filter.filterFamily);
    slot.type = Hdf5ModelFactory::toStoredText(filter.filterType);
    slot.lowCutoff = filter.lowCutoff;
    slot.highCutoff = filter.highCutoff;
    slot.order = filter.order;
    slot.passBandRipple = filter.passBandRipple;
    slot.stopBandRipple = filter.stopBandRipple;
}

// These filters are stored without a sampling rate.
DspFilterParams loadFilter(const FilterSlot<const SettingsRecord>& slot)
{
    // The texts are copied into the filter's own strings, so the record can be released once this
    // returns.
    DspFilterParams filter;
    filter.filterFamily = Hdf5ModelFactory::fromStoredText(slot.name);
    filter.filterType = Hdf5ModelFactory::fromStoredText(slot.type);
    filter.lowCutoff = slot.lowCutoff;
    filter.highCutoff = slot.highCutoff;
    filter.samplingRate = 0.0;
    filter.isActivated = toBool(slot.activated);
    filter.passBandRipple = slot.passBandRipple;
    filter.stopBandRipple = slot.stopBandRipple;
    filter.order = slot.order;
    return filter;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Types

hid_t Hdf5ModelFactory::createStringType()
{
    // The identifier belongs to the caller, who closes it with H5Tclose() after inserting the
    // members that use it.
    return hdf5vlen::stringType();
}

// Gives a one-dimensional array type of count elements. It does not take over base, so the caller
// closes both types, in either order.
hid_t Hdf5ModelFactory::createArrayType(hid_t base, hsize_t count)
{
    const hsize_t dims[1] = {count};
    return H5Tarray_create2(base, 1, dims);
}

// The name in the file and the member in the record are given separately because some differ:
// "maximumVoltage" is maxVoltage for a single lock-in and lockinMaximumVoltage for the arrays. The
// macro works for SettingsRecord only and is undefined after its last type.
#define ORVEX_INSERT(type, name, member, memberType) \
    H5Tinsert(type, name, HOFFSET(SettingsRecord, member), memberType)

// Members shared by the SettingsRecord types. channelIndex and the two decimation members are not
// among them, although fillCommonRecord() fills them for each device, so a new type has to insert
// those three itself.
void Hdf5ModelFactory::insertCommonMembers(hid_t type)
{
    ORVEX_INSERT(type, "deviceIdentifier", deviceIdentifier, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "isValid", isValid, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "isInput", isInput, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "needToAddView", needToAddView, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "isFakeSettings", isFakeSettings, H5T_NATIVE_HBOOL);
}

hid_t Hdf5ModelFactory::createOutputType()
{
    // The type is as large as the whole record although it names only some members. HDF5 steps
    // from record to record by this size and allows gaps between members, so the same struct can
    // serve each device.
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SettingsRecord));
    const hid_t text = createStringType();
    insertCommonMembers(type);
    ORVEX_INSERT(type, "decimationFactor", decimationFactor, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "isUsingDecimation", isUsingDecimation, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "channelIndex", channelIndex, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "startingDelayInMs", startingDelayInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "nbOfSequence", nbOfSequence, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "delayBetweenSequenceInMs", delayBetweenSequenceInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "nbPulsePerSequence", nbPulsePerSequence, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "frequencyInHz", frequencyInHz, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "periodInMs", periodInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "timeOnInMs", timeOnInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "dutyCycle", dutyCycle, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "maxVoltage", maxVoltage, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "minVoltage", minVoltage, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "isFrequency", isFrequency, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "isTimeOn", isTimeOn, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "totalTime", totalTime, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "mode", mode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerMode", triggerMode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerSource", triggerSource, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "modeName", modeName, text);
    ORVEX_INSERT(type, "triggerModeName", triggerModeName, text);
    ORVEX_INSERT(type, "triggerSourceName", triggerSourceName, text);
    // H5Tinsert() keeps its own copy of a member's type, so the string type can be closed here
    // while the compound goes on using it.
    H5Tclose(text);
    return type;
}

// A digital output needs nothing beyond the shared output members. Its record leaves phase at 0,
// and this type does not name it.
hid_t Hdf5ModelFactory::createTTLType()
{
    return createOutputType();
}

// Builds on the output type, so the two kinds of output differ in the file by this one member. The
// finished type is the caller's to close.
hid_t Hdf5ModelFactory::createAOutType()
{
    const hid_t type = createOutputType();
    ORVEX_INSERT(type, "phase", phase, H5T_NATIVE_INT);
    return type;
}

// Lock-in and filter members are left to the three functions that follow. bandpassRange is the
// exception: it is inserted here, although the lock-in steps fill and read it. The reverse holds
// for isLockinSoftware, which fillAInBaseRecord() fills but the lock-in arrays bring into the
// type.
void Hdf5ModelFactory::insertAInBaseMembers(hid_t type)
{
    const hid_t text = createStringType();
    insertCommonMembers(type);
    ORVEX_INSERT(type, "channelIndex", channelIndex, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "acquisitionMode", acquisitionMode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "interleavedChannel1", interleavedChannel1, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "interleavedChannel2", interleavedChannel2, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "interleavedPreconfiguration", interleavedPreconfiguration, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "bandpassRange", bandpassRange, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "cutoffFrequency", cutoffFrequency, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "deviceIndex", deviceIndex, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerMode", triggerMode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerSource", triggerSource, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "saturation", saturation, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "decimationFactor", decimationFactor, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "isUsingDecimation", isUsingDecimation, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "triggerModeName", triggerModeName, text);
    ORVEX_INSERT(type, "triggerSourceName", triggerSourceName, text);
    ORVEX_INSERT(type, "acquisitionRate", acquisitionRate, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "acquisitionRateCode", acquisitionRateCode, H5T_NATIVE_INT);
    H5Tclose(text);
}

// These four file names are used again by insertAInLockinArrayMembers(), there for arrays. A
// compound type cannot hold the same name twice, so a type takes either the single lock-in or the
// arrays, never both. The voltages share the record's maxVoltage and minVoltage with the outputs.
void Hdf5ModelFactory::insertAInSingleLockinMembers(hid_t type)
{
    ORVEX_INSERT(type, "maximumVoltage", maxVoltage, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "minimumVoltage", minVoltage, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "carrierChannel", singleCarrierChannel, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "referenceFrequency", singleReferenceFrequency, H5T_NATIVE_DOUBLE);
}

void Hdf5ModelFactory::insertAInLockinArrayMembers(hid_t type)
{
    // Each array has the full maxLockinCount elements whatever number of lock-ins is in use;
    // nbOfLockin says how many slots, counted from the first, hold real values.
    const hid_t doubles = createArrayType(H5T_NATIVE_DOUBLE, maxLockinCount);
    const hid_t ints = createArrayType(H5T_NATIVE_INT, maxLockinCount);
    ORVEX_INSERT(type, "isLockinSoftware", isLockinSoftware, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "nbOfLockin", nbOfLockin, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "maximumVoltage", lockinMaximumVoltage, doubles);
    ORVEX_INSERT(type, "minimumVoltage", lockinMinimumVoltage, doubles);
    ORVEX_INSERT(type, "carrierChannel", lockinCarrierChannel, ints);
    ORVEX_INSERT(type, "referenceFrequency", lockinReferenceFrequency, doubles);
    ORVEX_INSERT(type, "masterChannel", lockinMasterChannel, ints);
    H5Tclose(doubles);
    H5Tclose(ints);
}

void Hdf5ModelFactory::insertAInFilterMembers(hid_t type)
{
    const hid_t text = createStringType();
    // This blank record only provides addresses to measure the offsets from; none of its values
    // reach the type.
    const SettingsRecord origin = emptySettingsRecord();
    insertFilterMembers(type, aInFilterSlot(origin), origin,
                        {H5T_NATIVE_HBOOL, text, H5T_NATIVE_DOUBLE, H5T_NATIVE_INT});
    H5Tclose(text);
}

// Covers what fillTavoBaseRecord() writes and readTavoBase() reads. Filters, smoothed edges and
// spike removal each have an insert, a fill and a read function of their own, and the three belong
// together: a filled field that the type does not name never reaches the file.
void Hdf5ModelFactory::insertTavoBaseMembers(hid_t type)
{
    const hid_t text = createStringType();
    insertCommonMembers(type);
    ORVEX_INSERT(type, "decimationFactor", decimationFactor, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "isUsingDecimation", isUsingDecimation, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "channelIndex", channelIndex, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "mode", mode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerMode", triggerMode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerSource", triggerSource, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerModeName", triggerModeName, text);
    ORVEX_INSERT(type, "triggerSourceName", triggerSourceName, text);
    ORVEX_INSERT(type, "modeName", modeName, text);
    ORVEX_INSERT(type, "startingDelayInMs", startingDelayInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "nbOfSequence", nbOfSequence, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "delayBetweenSequenceInMs", delayBetweenSequenceInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "nbPulsePerSequence", nbPulsePerSequence, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "frequencyInHz", frequencyInHz, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "periodInMs", periodInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "timeOnInMs", timeOnInMs, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "dutyCycle", dutyCycle, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "isFrequency", isFrequency, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "isTimeOn", isTimeOn, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "phase", phase, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "totalTime", totalTime, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "nickname", nickname, text);
    ORVEX_INSERT(type, "ledTriggerType", ledTriggerType, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "voltThreshold", voltThreshold, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "pairingChannel", pairingChannel, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "maxCurrent", maxCurrent, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "minCurrent", minCurrent, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "lowPassIdx", lowPassIdx, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "highPassIdx", highPassIdx, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "probesUsedAsTrigger", probesUsedAsTrigger, text);
    H5Tclose(text);
}

void Hdf5ModelFactory::insertTavoFilterMembers(hid_t type)
{
    const hid_t text = createStringType();
    const hid_t bools = createArrayType(H5T_NATIVE_HBOOL, TavoSettings::filterCount);
    // The element type has to exist before the array of it, so the string type comes first. Each
    // slot of this array is a separate string with its own allocation.
    const hid_t texts = createArrayType(text, TavoSettings::filterCount);
    const hid_t doubles = createArrayType(H5T_NATIVE_DOUBLE, TavoSettings::filterCount);
    const hid_t ints = createArrayType(H5T_NATIVE_INT, TavoSettings::filterCount);
    const SettingsRecord origin = emptySettingsRecord();
    // Slot 0 gives the starting offsets, and each array member runs on from there over filterCount
    // elements. The file names are those of the analog input's single filter, so a type can take
    // only one of the two filter sets.
    insertFilterMembers(type, tavoFilterSlot(origin, 0), origin, {bools, texts, doubles, ints});
    H5Tclose(ints);
    H5Tclose(doubles);
    H5Tclose(texts);
    H5Tclose(bools);
    H5Tclose(text);
}

void Hdf5ModelFactory::insertTavoSmoothedEdgeMembers(hid_t type)
{
    ORVEX_INSERT(type, "isSmoothedEdges", isSmoothedEdges, H5T_NATIVE_HBOOL);
    // Declared as one double, it carries the rising and the falling edge as two int32.
    ORVEX_INSERT(type, "risingEdgeMs", risingEdgeMs, H5T_NATIVE_DOUBLE);
}

void Hdf5ModelFactory::insertTavoSpikeRemovalMembers(hid_t type)
{
    ORVEX_INSERT(type, "isRemoveLedSpikes", isRemoveLedSpikes, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "cutoffTime", cutoffTime, H5T_NATIVE_DOUBLE);
}

// Names the base members only. Of the lock-ins such a record carries just the bandpass range, and
// it carries no filter; toAInSettings() likewise stops at the base.
hid_t Hdf5ModelFactory::createAInType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SettingsRecord));
    insertAInBaseMembers(type);
    return type;
}

hid_t Hdf5ModelFactory::createTavoType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SettingsRecord));
    insertTavoBaseMembers(type);
    return type;
}

// The filter members are arrays with one element per electrode slot. They reuse the file names of
// the other devices' filters but have no order and no ripples, which is why toIntanSettings()
// takes those from a default filter. The rate is stored as sampleRate, without a code beside it.
hid_t Hdf5ModelFactory::createIntanType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SettingsRecord));
    const hid_t text = createStringType();
    const hid_t bools = createArrayType(H5T_NATIVE_HBOOL, IntanSettings::maxElectrodeCount);
    const hid_t texts = createArrayType(text, IntanSettings::maxElectrodeCount);
    const hid_t doubles = createArrayType(H5T_NATIVE_DOUBLE, IntanSettings::maxElectrodeCount);
    const hid_t ints = createArrayType(H5T_NATIVE_INT, IntanSettings::maxElectrodeCount);
    insertCommonMembers(type);
    ORVEX_INSERT(type, "decimationFactor", decimationFactor, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "isUsingDecimation", isUsingDecimation, H5T_NATIVE_HBOOL);
    ORVEX_INSERT(type, "channelIndex", channelIndex, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerMode", triggerMode, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerSource", triggerSource, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "numberOfChannelsActivated", numberOfChannelsActivated, H5T_NATIVE_INT);
    ORVEX_INSERT(type, "triggerModeName", triggerModeName, text);
    ORVEX_INSERT(type, "triggerSourceName", triggerSourceName, text);
    ORVEX_INSERT(type, "lowCutoffFreq_pre", lowCutoffFreqPre, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "highCutoffFreq_pre", highCutoffFreqPre, H5T_NATIVE_DOUBLE);
    ORVEX_INSERT(type, "filterActivated", intanFilterActivated, bools);
    ORVEX_INSERT(type, "filterName", intanFilterName, texts);
    ORVEX_INSERT(type, "filterType", intanFilterType, texts);
    ORVEX_INSERT(type, "lowCutoffFreq_post", intanLowCutoffFreqPost, doubles);
    ORVEX_INSERT(type, "highCutoffFreq_post", intanHighCutoffFreqPost, doubles);
    ORVEX_INSERT(type, "channelActivated", channelActivated, ints);
    ORVEX_INSERT(type, "sampleRate", sampleRate, H5T_NATIVE_INT);
    H5Tclose(ints);
    H5Tclose(doubles);
    H5Tclose(texts);
    H5Tclose(bools);
    H5Tclose(text);
    return type;
}

#undef ORVEX_INSERT

// HOFFSET is written out because these members belong to GraphRecord, which the macro above could
// not reach. graphName and graphColor are pointers in the record, and
// releaseRecordStrings(GraphRecord&) is what frees them.
hid_t Hdf5ModelFactory::createGraphType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(GraphRecord));
    const hid_t text = createStringType();
    H5Tinsert(type, "physicalDataModelIdx", HOFFSET(GraphRecord, physicalDataModelIdx), H5T_NATIVE_INT);
    H5Tinsert(type, "associateGraphChannel", HOFFSET(GraphRecord, associateGraphChannel), H5T_NATIVE_INT);
    H5Tinsert(type, "traceIdx", HOFFSET(GraphRecord, traceIdx), H5T_NATIVE_INT);
    H5Tinsert(type, "interleavedDataModelIdx", HOFFSET(GraphRecord, interleavedDataModelIdx), H5T_NATIVE_INT);
    H5Tinsert(type, "graphType", HOFFSET(GraphRecord, graphType), H5T_NATIVE_INT);
    H5Tinsert(type, "graphName", HOFFSET(GraphRecord, graphName), text);
    H5Tinsert(type, "graphColor", HOFFSET(GraphRecord, graphColor), text);
    H5Tinsert(type, "penSize", HOFFSET(GraphRecord, penSize), H5T_NATIVE_INT);
    H5Tinsert(type, "penStyle", HOFFSET(GraphRecord, penStyle), H5T_NATIVE_INT);
    H5Tinsert(type, "ptsStyle", HOFFSET(GraphRecord, ptsStyle), H5T_NATIVE_INT);
    H5Tinsert(type, "deviceIdentifier", HOFFSET(GraphRecord, deviceIdentifier), H5T_NATIVE_INT);
    H5Tinsert(type, "relatedInterDataModelIdxFirst", HOFFSET(GraphRecord, relatedInterDataModelIdxFirst),
              H5T_NATIVE_INT);
    H5Tinsert(type, "relatedInterDataModelIdxSecond", HOFFSET(GraphRecord, relatedInterDataModelIdxSecond),
              H5T_NATIVE_INT);
    H5Tclose(text);
    return type;
}

// The same type that HDF5NoteManager reads with. The NoteRecord used here must therefore keep its
// four char pointers at the offsets of HDF5NoteManager::RawNote: 0, 8, 16 and 24.
hid_t Hdf5ModelFactory::createNoteType()
{
    return hdf5vlen::noteType();
}

// Takes the same device identifiers as toSignalSettings(), so one number selects both the type and
// the conversion, and a new device needs a case in both. Any other number gives H5I_INVALID_HID,
// which the caller has to check for before using or closing the type.
hid_t Hdf5ModelFactory::createSettingsType(int kind)
{
    switch (kind) {
    case nsConsoleDevices::DigitalIO:
        return createTTLType();
    case nsConsoleDevices::Hdmi:
        return createIntanType();
    case nsConsoleDevices::AnalogOut:
        return createAOutType();
    case nsConsoleDevices::AnalogIn:
        return createAInType();
    case nsConsoleDevices::Antenna1:
    case nsConsoleDevices::Antenna2:
        return createTavoType();
    default:
        return H5I_INVALID_HID;
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch

SettingsRecord Hdf5ModelFactory::toSettingsRecord(QSharedPointer<SignalSettings> settings)
{
    // Each cast gives null unless the object is of that class, so the first match decides. A null
    // argument fails all five casts and ends at the fallback below.
    if (auto ttl = qSharedPointerDynamicCast<TTLSettings>(settings))
        return toTTLRecord(ttl);
    if (auto aout = qSharedPointerDynamicCast<AOutSettings>(settings))
        return toAOutRecord(aout);
    if (auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
        return toAInRecord(ain);
    if (auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings))
        return toTavoRecord(tavo);
    if (auto intan = qSharedPointerDynamicCast<IntanSettings>(settings))
        return toIntanRecord(intan);
    // Null, or settings of a class not handled above, give a blank record that is explicitly
    // marked Uninitialized instead of keeping the zeroed identifier. The record functions for the
    // single devices use this path for their own null arguments.
    SettingsRecord record = emptySettingsRecord();
    record.deviceIdentifier = nsConsoleDevices::Uninitialized;
    return record;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toSignalSettings(SettingsRecord record)
{
    // The record itself says which device it belongs to. It is passed by value, but its text
    // pointers are the same as in the caller's record, so the caller still has to release them,
    // once, after the conversion.
    switch (record.deviceIdentifier) {
    case nsConsoleDevices::DigitalIO:
        return toTTLSettings(record);
    case nsConsoleDevices::Hdmi:
        return toIntanSettings(record);
    case nsConsoleDevices::AnalogOut:
        return toAOutSettings(record);
    case nsConsoleDevices::AnalogIn:
        return toAInSettings(record);
    case nsConsoleDevices::Antenna1:
    case nsConsoleDevices::Antenna2:
        return toTavoSettings(record);
    default:
        // An identifier without a case here, such as one from a damaged file, gives a null
        // pointer, which callers must test for before use.
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Common members

void Hdf5ModelFactory::fillCommonRecord(SettingsRecord& record, const SignalSettings& settings)
{
    // Works through the SignalSettings base, so outputs, analog inputs and both headstages can
    // share it. It stores no texts and so allocates nothing that would need releasing.
    record.deviceIdentifier = settings.getDeviceIdentifier();
    record.channelIndex = settings.getChannelIndex();
    record.isValid = toStoredBool(settings.isValid());
    record.isInput = toStoredBool(settings.isInput());
    record.needToAddView = toStoredBool(settings.needToAddView());
    record.isFakeSettings = toStoredBool(settings.isFakeSettings());
    record.decimationFactor = settings.getDecimationFactor();
    record.isUsingDecimation = toStoredBool(settings.isUsingDecimation());
}

// ---------------------------------------------------------------------------------------------
// Outputs

SettingsRecord Hdf5ModelFactory::toOutputSettingsRecord(const OutputSettings& settings)
{
    // Each toStoredText() call allocates. Returning the record by value hands the pointers to the
    // caller, and as every copy of a record points at the same texts, they must be released
    // through one copy only.
    SettingsRecord record = emptySettingsRecord();
    fillCommonRecord(record, settings);
    storePulseTiming(record, settings);
    record.maxVoltage = settings.getMaxVoltage();
    record.minVoltage = settings.getMinVoltage();
    record.mode = settings.getMode();
    record.triggerMode = settings.getTriggerMode();
    record.triggerSource = settings.getTriggerSource();
    record.modeName = toStoredText(settings.getModeName());
    record.triggerModeName = toStoredText(settings.getTriggerModeName());
    record.triggerSourceName = toStoredText(settings.getTriggerSourceName());
    return record;
}

SettingsRecord Hdf5ModelFactory::toTTLRecord(QSharedPointer<TTLSettings> settings)
{
    // The empty braces pass a null pointer, which matches no class in toSettingsRecord(), so the
    // call cannot come back here. The result is the blank record marked Uninitialized.
    if (settings.isNull())
        return toSettingsRecord({});
    return toOutputSettingsRecord(*settings);
}

SettingsRecord Hdf5ModelFactory::toAOutRecord(QSharedPointer<AOutSettings> settings)
{
    if (settings.isNull())
        return toSettingsRecord({});
    SettingsRecord record = toOutputSettingsRecord(*settings);
    // The record was blank apart from the output members, so phase is the only thing left to add;
    // it pairs with the extra member in createAOutType().
    record.phase = settings->getPhase();
    return record;
}

QSharedPointer<OutputSettings> Hdf5ModelFactory::toOutputSettingsObject(const SettingsRecord& record)
{
    // Builds the plain OutputSettings from which toTTLSettings() and toAOutSettings() construct
    // their own class. The channel index is not set here: those two set it on the finished object.
    auto settings = QSharedPointer<OutputSettings>::create();
    settings->setDeviceIdentifier(toEnum<nsConsoleDevices::ConsoleDeviceIdentifier>(record.deviceIdentifier));
    settings->setIsFakeSettings(toBool(record.isFakeSettings));
    settings->setIsInput(toBool(record.isInput));
    settings->setNeedToAddView(toBool(record.needToAddView));
    settings->setIsValid(toBool(record.isValid));
    loadPulseTiming(*settings, record);
    settings->setMaxVoltage(record.maxVoltage);
    settings->setMinVoltage(record.minVoltage);
    settings->setDecimationFactor(record.decimationFactor);
    settings->setIsUsingDecimation(toBool(record.isUsingDecimation));
    settings->setMode(toEnum<nsConsoleDevices::ChannelModes>(record.mode));
    settings->setTriggerMode(toEnum<nsConsoleDevices::TriggerMode>(record.triggerMode));
    settings->setTriggerSource(toEnum<nsConsoleDevices::TriggerSource>(record.triggerSource));
    settings->setModeName(fromStoredText(record.modeName));
    settings->setTriggerModeName(fromStoredText(record.triggerModeName));
    settings->setTriggerSourceName(fromStoredText(record.triggerSourceName));
    return settings;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toTTLSettings(SettingsRecord record)
{
    const QSharedPointer<OutputSettings> output = toOutputSettingsObject(record);
    auto settings = QSharedPointer<TTLSettings>::create(*output);
    // The cast makes the name lookup start at SignalSettings, so the setter declared there is
    // chosen even if the derived class declares others under the same name.
    static_cast<SignalSettings&>(*settings).setChannelIndex(record.channelIndex);
    return settings;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toAOutSettings(SettingsRecord record)
{
    const QSharedPointer<OutputSettings> output = toOutputSettingsObject(record);
    auto settings = QSharedPointer<AOutSettings>::create(*output);
    static_cast<SignalSettings&>(*settings).setChannelIndex(record.channelIndex);
    settings->setPhase(record.phase);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// Analog input

void Hdf5ModelFactory::fillAInBaseRecord(SettingsRecord& record, const AInSettings& settings)
{
    // The bandpass range is not set here. fillAInLockinArrays() provides it, and without that step
    // the record would keep 0 instead of a range or the unused mark.
    fillCommonRecord(record, settings);
    record.acquisitionMode = settings.getAcquisitionMode();
    record.interleavedChannel1 = settings.getInterleavedChannel1();
    record.interleavedChannel2 = settings.getInterleavedChannel2();
    record.interleavedPreconfiguration = settings.getInterleavedPreconfiguration();
    record.cutoffFrequency = settings.getCutoffFrequency();
    record.deviceIndex = settings.getDeviceIndex();
    record.isLockinSoftware = toStoredBool(settings.isLockinSoftware());
    record.saturation = settings.getSaturationLevel();

    // Trigger and rate belong to the console and not to the channel, so the records of channels
    // stored under the same globals repeat the same values.
    const QSharedPointer<AInGlobalSettings> global = mGlobals.analogIn();
    record.triggerMode = global->getTriggerMode();
    record.triggerSource = global->getTriggerSource();
    record.triggerModeName = toStoredText(global->getTriggerModeName());
    record.triggerSourceName = toStoredText(global->getTriggerSourceName());
    record.acquisitionRate = global->getAcquisitionRate();
    record.acquisitionRateCode = global->getAcquisitionRateCode();
}

void Hdf5ModelFactory::fillAInLockinArrays(SettingsRecord& record, const AInSettings& settings)
{
    // Null entries are dropped before counting, so the used slots have no gaps and the dereference
    // in the loop always has an object. With six real lock-ins, count is 4 and the last two are
    // left out.
    QList<QSharedPointer<LockinSettings>> lockins = settings.getLockinSettings();
    lockins.removeAll(QSharedPointer<LockinSettings>());
    // The record has four slots; further lock-ins cannot be stored.
    const int count = qMin(lockins.size(), maxLockinCount);
    record.nbOfLockin = count;
    for (int i = 0; i < count; ++i) {
        const LockinSettings& lockin = *lockins.at(i);
        record.lockinCarrierChannel[i] = lockin.getCarrierChannel();
        record.lockinReferenceFrequency[i] = lockin.getReferenceFrequency();
        record.lockinMaximumVoltage[i] = lockin.getMaximumVoltage();
        record.lockinMinimumVoltage[i] = lockin.getMinimumVoltage();
        record.lockinMasterChannel[i] = lockin.getMasterChannel();
        // The record has one bandpass range for all lock-ins, so the last one stored decides. With
        // ranges of 10 and 12 the record keeps 12, and readAInLockinArrays() gives 12 to both.
        record.bandpassRange = lockin.getBandpassRange();
    }
    // With two lock-ins, slots 2 and 3 get channel -1 and NaN values. Left at zero they would look
    // like lock-ins on channel 0.
    for (int i = count; i < maxLockinCount; ++i) {
        record.lockinCarrierChannel[i] = -1;
        record.lockinMasterChannel[i] = -1;
        record.lockinReferenceFrequency[i] = unusedSlotValue();
        record.lockinMaximumVoltage[i] = unusedSlotValue();
        record.lockinMinimumVoltage[i] = unusedSlotValue();
    }
    // Without a lock-in the first loop never ran and the range is still 0, so it gets the same
    // unused mark as the slots.
    if (count == 0)
        record.bandpassRange = unusedSlotValue();
}

void Hdf5ModelFactory::fillAInFilter(SettingsRecord& record, const AInSettings& settings)
{
    // The record has room for one filter, so any after the first are not stored. The slot refers
    // to the record, and storeFilter() writes through it.
    storeFilter(aInFilterSlot(record), firstFilterOrDefault(settings));
}

SettingsRecord Hdf5ModelFactory::toAInRecord(QSharedPointer<AInSettings> settings)
{
    if (settings.isNull())
        return toSettingsRecord({});
    SettingsRecord record = emptySettingsRecord();
    // The filter is not part of this record: fillAInFilter() is a separate step for types that
    // insertAInFilterMembers() has extended. The base step comes before the lock-in arrays, which
    // complete it with the bandpass range.
    fillAInBaseRecord(record, *settings);
    fillAInLockinArrays(record, *settings);
    return record;
}

// Restores the channel's settings into a new object and, as a side effect, the trigger and rate
// into mGlobals. A field that the type used for reading did not name, such as isLockinSoftware
// with the base type, is taken as the record holds it, so the record should be blank before it is
// read into.
QSharedPointer<AInSettings> Hdf5ModelFactory::readAInBase(const SettingsRecord& record)
{
    auto settings = QSharedPointer<AInSettings>::create();
    static_cast<SignalSettings&>(*settings).setDeviceIdentifier(
        toEnum<nsConsoleDevices::ConsoleDeviceIdentifier>(record.deviceIdentifier));
    settings->setIsValid(toBool(record.isValid));
    settings->setIsInput(toBool(record.isInput));
    settings->setNeedToAddView(toBool(record.needToAddView));
    settings->setIsFakeSettings(toBool(record.isFakeSettings));
    settings->setChannelIndex(static_cast<int>(record.channelIndex));
    settings->setAcquisitionMode(record.acquisitionMode);
    settings->setInterleavedChannel1(record.interleavedChannel1);
    settings->setInterleavedChannel2(record.interleavedChannel2);
    settings->setInterleavedPreconfiguration(record.interleavedPreconfiguration);
    settings->setIsLockinSoftware(toBool(record.isLockinSoftware));
    settings->setCutoffFrequency(record.cutoffFrequency);
    settings->setDeviceIndex(record.deviceIndex);
    settings->setDecimationFactor(record.decimationFactor);
    settings->setIsUsingDecimation(toBool(record.isUsingDecimation));

    // Every analog-input record loaded writes its console's acquisition settings; the last wins.
    const QSharedPointer<AInGlobalSettings> global = mGlobals.analogIn();
    global->setTriggerMode(toEnum<nsConsoleDevices::TriggerMode>(record.triggerMode));
    global->setTriggerSource(toEnum<nsConsoleDevices::TriggerSource>(record.triggerSource));
    global->setTriggerModeName(fromStoredText(record.triggerModeName));
    global->setTriggerSourceName(fromStoredText(record.triggerSourceName));
    // The rates are held as 16-bit numbers, so the mask keeps the low 16 bits of the stored 32-bit
    // ones: 70000 would become 4464. Such a number still has to match an offered pair in
    // makeRatePairAgree() before it is used.
    makeRatePairAgree(*global, static_cast<quint16>(record.acquisitionRate & 0xFFFF),
                      static_cast<quint16>(record.acquisitionRateCode & 0xFFFF));

    // Old releases stored 0 or tiny values here; they mean the default level (NaN too).
    settings->setSaturationLevel(record.saturation > 0.1 ? record.saturation : 10.0);
    return settings;
}

// The counterpart of insertAInSingleLockinMembers(). It replaces the whole lock-in list with
// exactly one entry. The record has no master channel for it, so that keeps the value a new
// LockinSettings starts with.
void Hdf5ModelFactory::readAInSingleLockin(AInSettings& settings, const SettingsRecord& record)
{
    auto lockin = QSharedPointer<LockinSettings>::create();
    lockin->setCarrierChannel(record.singleCarrierChannel);
    lockin->setReferenceFrequency(record.singleReferenceFrequency);
    lockin->setBandpassRange(record.bandpassRange);
    lockin->setMaximumVoltage(record.maxVoltage);
    lockin->setMinimumVoltage(record.minVoltage);
    settings.setLockinSettings({lockin});
}

void Hdf5ModelFactory::readAInLockinArrays(AInSettings& settings, const SettingsRecord& record)
{
    // A count outside the four slots comes from a damaged file: keep to the slots that exist.
    const int count = qBound(0, static_cast<int>(record.nbOfLockin), maxLockinCount);
    // A stored count of -3 gives no lock-ins and one of 9 gives four. The list is set even when it
    // is empty, so lock-ins the object had before do not remain.
    QList<QSharedPointer<LockinSettings>> lockins;
    for (int i = 0; i < count; ++i) {
        auto lockin = QSharedPointer<LockinSettings>::create();
        lockin->setCarrierChannel(record.lockinCarrierChannel[i]);
        lockin->setReferenceFrequency(record.lockinReferenceFrequency[i]);
        lockin->setBandpassRange(record.bandpassRange);
        lockin->setMaximumVoltage(record.lockinMaximumVoltage[i]);
        lockin->setMinimumVoltage(record.lockinMinimumVoltage[i]);
        lockin->setMasterChannel(record.lockinMasterChannel[i]);
        lockins.append(lockin);
    }
    settings.setLockinSettings(lockins);
}

void Hdf5ModelFactory::readAInFilter(AInSettings& settings, const SettingsRecord& record)
{
    // Sets a list of exactly one filter, whether or not one was ever stored. From a blank record
    // it is an inactive filter with empty texts and zero cutoffs.
    settings.setFilters({loadFilter(aInFilterSlot(record))});
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toAInSettings(SettingsRecord record)
{
    // Lock-ins and filters stay as a new AInSettings has them; readAInSingleLockin() or
    // readAInLockinArrays(), and readAInFilter(), add them where the record carries those members.
    return readAInBase(record);
}

// ---------------------------------------------------------------------------------------------
// Wireless headstage

void Hdf5ModelFactory::fillTavoBaseRecord(SettingsRecord& record, const TavoSettings& settings)
{
    // Unlike the analog input and the Intan headstage, this device keeps its trigger in its own
    // settings, so mGlobals takes no part in storing or loading it.
    fillCommonRecord(record, settings);
    record.triggerMode = settings.getTriggerMode();
    record.triggerSource = settings.getTriggerSource();
    record.mode = settings.getMode();
    record.triggerModeName = toStoredText(settings.getTriggerModeName());
    record.triggerSourceName = toStoredText(settings.getTriggerSourceName());
    record.modeName = toStoredText(settings.getModeName());
    record.nickname = toStoredText(settings.getNickname());
    storePulseTiming(record, settings);
    record.phase = settings.getPhase();
    record.ledTriggerType = settings.getLedTriggerType();
    record.voltThreshold = settings.getVoltThreshold();
    record.pairingChannel = settings.getPairingChannel();
    record.maxCurrent = settings.getMaxCurrent();
    record.minCurrent = settings.getMinCurrent();
    record.lowPassIdx = settings.getLowPassIdx();
    record.highPassIdx = settings.getHighPassIdx();

    QStringList flags;
    const QByteArray probes = settings.getProbesUsedAsTrigger();
    // Each byte is written as an unsigned number, so the bytes 1, 0, 255 become the text
    // "1,0,255". Without the cast, 255 would be written as -1 where char is signed.
    for (const char flag : probes)
        flags << QString::number(static_cast<quint8>(flag));
    record.probesUsedAsTrigger = toStoredTextVerbatim(flags.join(QLatin1Char(',')));
}

void Hdf5ModelFactory::fillTavoFilters(SettingsRecord& record, const TavoSettings& settings)
{
    // Filters past filterCount are not stored. Slots past the last filter stay blank, with null
    // texts that can still be released.
    const QVector<DspFilterParams> filters = settings.getFilters();
    const int count = qMin(filters.size(), static_cast<int>(TavoSettings::filterCount));
    for (int i = 0; i < count; ++i)
        storeFilter(tavoFilterSlot(record, i), filters.at(i));
}

void Hdf5ModelFactory::fillTavoSmoothedEdges(SettingsRecord& record, const TavoSettings& settings)
{
    // The type has no member of its own for the falling edge: it travels in the second half of the
    // 8 bytes named risingEdgeMs. The two fields must stay next to each other in the record and be
    // filled together.
    record.isSmoothedEdges = toStoredBool(settings.isSmoothedEdges());
    record.risingEdgeMs = settings.getRisingEdgeMs();
    record.fallingEdgeMs = settings.getFallingEdgeMs();
}

void Hdf5ModelFactory::fillTavoSpikeRemoval(SettingsRecord& record, const TavoSettings& settings)
{
    record.isRemoveLedSpikes = toStoredBool(settings.isRemoveLedSpikes());
    record.cutoffTime = settings.getCutoffTime();
}

SettingsRecord Hdf5ModelFactory::toTavoRecord(QSharedPointer<TavoSettings> settings)
{
    if (settings.isNull())
        return toSettingsRecord({});
    // Base settings only, to match createTavoType(). Filters, smoothed edges and spike removal
    // stay at zero until their own fill steps are run on the record.
    SettingsRecord record = emptySettingsRecord();
    fillTavoBaseRecord(record, *settings);
    return record;
}

QSharedPointer<TavoSettings> Hdf5ModelFactory::readTavoBase(const SettingsRecord& record)
{
    auto settings = QSharedPointer<TavoSettings>::create();
    // Identifier and channel index are set through this base reference, which chooses the setters
    // declared in SignalSettings over any of the same name in TavoSettings.
    SignalSettings& base = *settings;
    base.setDeviceIdentifier(toEnum<nsConsoleDevices::ConsoleDeviceIdentifier>(record.deviceIdentifier));
    settings->setIsValid(toBool(record.isValid));
    settings->setIsInput(toBool(record.isInput));
    settings->setNeedToAddView(toBool(record.needToAddView));
    settings->setIsFakeSettings(toBool(record.isFakeSettings));
    base.setChannelIndex(record.channelIndex);

    loadPulseTiming(*settings, record);
    settings->setMaxCurrent(record.maxCurrent);
    settings->setMinCurrent(record.minCurrent);
    settings->setPhase(record.phase);
    settings->setDecimationFactor(record.decimationFactor);
    settings->setIsUsingDecimation(toBool(record.isUsingDecimation));
    settings->setMode(toEnum<nsConsoleDevices::ChannelModes>(record.mode));
    settings->setTriggerMode(toEnum<nsConsoleDevices::TriggerMode>(record.triggerMode));
    settings->setTriggerSource(toEnum<nsConsoleDevices::TriggerSource>(record.triggerSource));

    settings->setModeName(fromStoredText(record.modeName));
    settings->setTriggerModeName(fromStoredText(record.triggerModeName));
    settings->setTriggerSourceName(fromStoredText(record.triggerSourceName));

    settings->setNickname(fromStoredText(record.nickname));
    settings->setLedTriggerType(record.ledTriggerType);
    settings->setVoltThreshold(record.voltThreshold);
    settings->setPairingChannel(record.pairingChannel);
    settings->setLowPassIdx(record.lowPassIdx);
    settings->setHighPassIdx(record.highPassIdx);

    // One byte per comma-separated part: 1 for any non-zero number, else 0. Empty parts count.
    const QStringList parts = fromStoredTextVerbatim(record.probesUsedAsTrigger).split(QLatin1Char(','));
    // The text "1,0,255" gives the bytes 1, 0, 1, so the numbers come back as flags only. An empty
    // or null text still splits into one empty part and gives a single 0 byte. A part that is not
    // a number counts as 0, because toInt() returns 0 when it fails.
    QByteArray probes;
    probes.reserve(parts.size());
    for (const QString& part : parts)
        probes.append(part.toInt() != 0 ? char(1) : char(0));
    settings->setProbesUsedAsTrigger(probes);
    return settings;
}

void Hdf5ModelFactory::readTavoFilters(TavoSettings& settings, const SettingsRecord& record)
{
    QVector<DspFilterParams> filters;
    // Gives filterCount filters however many were stored. Blank slots come back as inactive
    // filters with empty texts, and each filter keeps its slot number as its place in the list.
    for (int i = 0; i < TavoSettings::filterCount; ++i)
        filters.append(loadFilter(tavoFilterSlot(record, i)));
    settings.setFilters(filters);
}

void Hdf5ModelFactory::readTavoSmoothedEdges(TavoSettings& settings, const SettingsRecord& record)
{
    settings.setIsSmoothedEdges(toBool(record.isSmoothedEdges));
    settings.setRisingEdgeMs(record.risingEdgeMs);
    settings.setFallingEdgeMs(record.fallingEdgeMs);
}

void Hdf5ModelFactory::readTavoSpikeRemoval(TavoSettings& settings, const SettingsRecord& record)
{
    settings.setIsRemoveLedSpikes(toBool(record.isRemoveLedSpikes));
    settings.setCutoffTime(record.cutoffTime);
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toTavoSettings(SettingsRecord record)
{
    return readTavoBase(record);
}

// ---------------------------------------------------------------------------------------------
// Intan headstage

SettingsRecord Hdf5ModelFactory::toIntanRecord(QSharedPointer<IntanSettings> settings)
{
    if (settings.isNull())
        return toSettingsRecord({});
    SettingsRecord record = emptySettingsRecord();
    fillCommonRecord(record, *settings);

    // Intan records take trigger and rate from intan() and not from analogIn(), so the two devices
    // can run with different values in the same file.
    const QSharedPointer<AInGlobalSettings> global = mGlobals.intan();
    record.triggerMode = global->getTriggerMode();
    record.triggerSource = global->getTriggerSource();
    record.triggerModeName = toStoredText(global->getTriggerModeName());
    record.triggerSourceName = toStoredText(global->getTriggerSourceName());
    record.sampleRate = global->getAcquisitionRate();

    const QList<int> electrodes = settings->getElectrodes();
    // The count is there for readers of the file. toIntanSettings() does not use it and rebuilds
    // the list from the channelActivated entries.
    record.numberOfChannelsActivated = electrodes.size();
    record.lowCutoffFreqPre = settings->getLowCutoffFreqPre();
    record.highCutoffFreqPre = settings->getHighCutoffFreqPre();

    const QVector<DspFilterParams> filters = settings->getFilters();
    for (int i = 0; i < IntanSettings::maxElectrodeCount; ++i) {
        // There may be fewer filters than slots. A slot without one stays zeroed and its null
        // texts load as empty ones, while its channelActivated entry is written in any case.
        if (i < filters.size()) {
            const DspFilterParams& filter = filters.at(i);
            record.intanFilterActivated[i] = toStoredBool(filter.isActivated);
            record.intanFilterName[i] = toStoredText(filter.filterFamily);
            record.intanFilterType[i] = toStoredText(filter.filterType);
            record.intanLowCutoffFreqPost[i] = filter.lowCutoff;
            record.intanHighCutoffFreqPost[i] = filter.highCutoff;
        }
        // Electrodes are packed from slot 0 and padded with -1: electrodes 3 and 7 give 3, 7, -1,
        // -1 and so on. The padding has to be written, because a zeroed entry would load as
        // electrode 0.
        record.channelActivated[i] = i < electrodes.size() ? electrodes.at(i) : -1;
    }
    return record;
}

QSharedPointer<SignalSettings> Hdf5ModelFactory::toIntanSettings(SettingsRecord record)
{
    auto settings = QSharedPointer<IntanSettings>::create();
    static_cast<SignalSettings&>(*settings).setDeviceIdentifier(
        toEnum<nsConsoleDevices::ConsoleDeviceIdentifier>(record.deviceIdentifier));
    settings->setIsValid(toBool(record.isValid));
    settings->setIsInput(toBool(record.isInput));
    settings->setNeedToAddView(toBool(record.needToAddView));
    settings->setIsFakeSettings(toBool(record.isFakeSettings));
    settings->setChannelIndex(static_cast<int>(record.channelIndex));
    settings->setHighCutoffFreqPre(record.highCutoffFreqPre);
    settings->setLowCutoffFreqPre(record.lowCutoffFreqPre);
    settings->setDecimationFactor(record.decimationFactor);
    settings->setIsUsingDecimation(toBool(record.isUsingDecimation));

    // The trigger goes back into the console-wide Intan settings, so with several Intan records
    // the last one loaded decides. The stored rate is not written there; it goes to the filters
    // below.
    const QSharedPointer<AInGlobalSettings> global = mGlobals.intan();
    global->setTriggerMode(toEnum<nsConsoleDevices::TriggerMode>(record.triggerMode));
    global->setTriggerSource(toEnum<nsConsoleDevices::TriggerSource>(record.triggerSource));
    global->setTriggerModeName(fromStoredText(record.triggerModeName));
    global->setTriggerSourceName(fromStoredText(record.triggerSourceName));

    QList<int> electrodes;
    // A slot with -1 is skipped and does not end the search, so electrodes after a gap are still
    // found and the list has no -1 in it.
    for (int i = 0; i < IntanSettings::maxElectrodeCount; ++i)
        if (record.channelActivated[i] != -1)
            electrodes.append(record.channelActivated[i]);
    settings->setElectrodes(electrodes);

    // The record keeps no ripples or order for these filters: they take the values every
    // electrode filter starts with, so a loaded Chebyshev design stays usable.
    const DspFilterParams defaults = IntanSettings::defaultElectrodeFilter();
    QVector<DspFilterParams> filters;
    for (int i = 0; i < IntanSettings::maxElectrodeCount; ++i) {
        // Filter i belongs to slot i even where that slot has no electrode, so the list has
        // maxElectrodeCount entries and can be longer than the electrode list. The default is
        // copied first, and then the stored fields replace theirs.
        DspFilterParams filter = defaults;
        filter.filterFamily = fromStoredText(record.intanFilterName[i]);
        filter.filterType = fromStoredText(record.intanFilterType[i]);
        filter.lowCutoff = record.intanLowCutoffFreqPost[i];
        filter.highCutoff = record.intanHighCutoffFreqPost[i];
        filter.isActivated = toBool(record.intanFilterActivated[i]);
        filter.samplingRate = static_cast<double>(record.sampleRate);
        filters.append(filter);
    }
    settings->setFilters(filters);
    return settings;
}

// ---------------------------------------------------------------------------------------------
// Record texts

void releaseRecordStrings(SettingsRecord& record)
{
    // Covers the texts of each device at once, so the caller need not know which one filled the
    // record: free() ignores the null pointers of unused fields. Setting them to null makes a
    // second call on the same record harmless, but another copy of the record would still point at
    // the freed memory.
    char** texts[] = {&record.modeName, &record.triggerModeName, &record.triggerSourceName,
                      &record.filterName, &record.filterType, &record.nickname, &record.probesUsedAsTrigger};
    for (char** text : texts) {
        std::free(*text);
        *text = nullptr;
    }
    // These limits must not fall below TavoSettings::filterCount, here 4, and
    // IntanSettings::maxElectrodeCount, here 16, or the texts of the last slots would not be
    // freed. They must not exceed the arrays in the record either.
    for (int i = 0; i < 4; ++i) {
        std::free(record.tavoFilterName[i]);
        std::free(record.tavoFilterType[i]);
        record.tavoFilterName[i] = nullptr;
        record.tavoFilterType[i] = nullptr;
    }
    for (int i = 0; i < 16; ++i) {
        std::free(record.intanFilterName[i]);
        std::free(record.intanFilterType[i]);
        record.intanFilterName[i] = nullptr;
        record.intanFilterType[i] = nullptr;
    }
}

// Frees the two members that createGraphType() declares as strings. A further text member in
// GraphRecord has to be added here too, or it would leak with each record.
void releaseRecordStrings(GraphRecord& record)
{
    std::free(record.graphName);
    std::free(record.graphColor);
    record.graphName = nullptr;
    record.graphColor = nullptr;
}

// The pointers must come from malloc, as those from toStoredText() do. A pointer borrowed from a
// QByteArray must not be put into a record that ends here, since its owner would free the memory
// again.
void releaseRecordStrings(NoteRecord& record)
{
    char** texts[] = {&record.title, &record.time, &record.text, &record.graphAssociated};
    for (char** text : texts) {
        std::free(*text);
        *text = nullptr;
    }
}
