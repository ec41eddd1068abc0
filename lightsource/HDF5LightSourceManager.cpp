/*
 * Saves the light source's channels to an HDF5 file and loads them. A setting or pulse block is
 * packed into a fixed byte record, stored under a compound type that names its members, so the
 * offsets used for packing and for building the type must agree. Saving makes one group per valid
 * channel; scope inputs get no pulse blocks. Loading lays the stored members over defaults and
 * checks the result, takes the channel whole or notes in mRefused why not, and load() shows those
 * notes. handBack() runs the same reading and writing from one file into another.
 */
#include "lightsource/HDF5LightSourceManager.h"

#include <QDir>
#include <QLoggingCategory>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/Constants.h"
#include "common/Prompt.h"
#include "lightsource/LightSourceTexts.h"
#include "datafile/DataFileCheck.h"
#include "datafile/Hdf5Errors.h"

Q_LOGGING_CATEGORY(lcLightSourceFile, "orvex.lightsource.file")

using namespace lightSourceFileVocabulary;

namespace lightSourceRecords
{
namespace
{
// Byte offsets of the stored members. Stored files depend on them: never change them.
namespace settingOffset
{
// createSettingType repeats these numbers for the stored type. The four flags fill bytes 28 to 31,
// and the last integer ends at 36 + 4 = 40.
constexpr size_t lightType = 0, generalType = 4, mode = 8, triggerMode = 12, channelIndex = 16, maxCurrent = 20,
                 current = 24, valid = 28, ttlOutput = 29, overdrive = 30, lowPower = 31, totalDuration = 32,
                 samplingRate = 36;
}
namespace modulationOffset
{
// Bytes 2 and 3 belong to no member and stay 0; the four doubles take 8 bytes each from 40 to 71,
// and the last integer ends at 76.
constexpr size_t valid = 0, smoothed = 1, risingTime = 4, fallingTime = 8, pulseType = 12, maxCurrent = 16,
                 current = 20, startingDelay = 24, sequences = 28, delayBetweenSequences = 32,
                 pulsesPerSequence = 36, frequency = 40, timeOn = 48, dutyCycle = 56, period = 64,
                 totalDuration = 72;
}

// No range check: offset + 4 must not pass N. The byte order is fixed here, so the record does not
// depend on the host's.
template<size_t N>
void putInt(std::array<quint8, N>& bytes, size_t offset, qint32 value)
{
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

// The byte-order helper is used on an integer, so the double's bits are copied into one first; the
// value is stored bit for bit, with no rounding.
template<size_t N>
void putDouble(std::array<quint8, N>& bytes, size_t offset, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, bytes.data() + offset);
}

template<size_t N>
qint32 getInt(const std::array<quint8, N>& bytes, size_t offset)
{
    return qFromLittleEndian<qint32>(bytes.data() + offset);
}

// Reverses putDouble: the order is restored on the integer, then the bits become the double again,
// NaN included, which checkPulse must refuse.
template<size_t N>
double getDouble(const std::array<quint8, N>& bytes, size_t offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(bytes.data() + offset);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Cuts toward zero: 1000.9 gives 1000. NaN and infinities give 0 and 3e9 gives 2147483647, because
// converting an out-of-range double to an integer is undefined in C++.
qint32 truncatedRate(double rate)
{
    if (!std::isfinite(rate))
        return 0;
    const double truncated = std::trunc(rate);
    if (truncated >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (truncated <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(truncated);
}

// Closed lists: a light type of 9 or a mode of 7 refuses the channel in checkSetting, so a new
// value must be added here before files with it load.
const QList<int> knownLightTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 19, 20};
const QList<int> knownModes = {0, 1, 2, 3, 4, 5, 6, 10};

// Returns the first problem found, with where in front of it, or an empty text. Signs are tested
// before upper limits, so a negative value is reported as such.
QString checkPulse(const nsLightSources::PulseSettings& p, const QString& where)
{
    if (p.pulseType < nsLightSources::SquarePulse || p.pulseType > nsLightSources::CwPulse)
        return QStringLiteral("%1: pulse type %2 is unknown").arg(where).arg(p.pulseType);
    const int counts[] = {p.risingTimeInMs,   p.fallingTimeInMs,          p.maxCurrent,        p.current,
                          p.startingDelayInMs, p.nbOfSequence,            p.delayBetweenSequenceInMs,
                          p.nbPulsePerSequence, p.totalDurationInMs};
    for (int value : counts)
        if (value < 0)
            return QStringLiteral("%1: a time, count or current is negative (%2)").arg(where).arg(value);
    // NaN has to be caught here: it compares false with everything, so neither the test below 0
    // nor the upper limits would stop it.
    const double reals[] = {p.frequencyInHz, p.timeOnInMs, p.dutyCycle, p.periodInMs};
    for (double value : reals)
        if (!std::isfinite(value) || value < 0)
            return QStringLiteral("%1: a frequency or time is negative or not a number (%2)").arg(where).arg(value);
    // The largest value the square-train or the complex-row editors take: above it, no setting
    // the program would have saved (the time editors end at 23:59:59.999).
    constexpr double kLongestDelayMs = 86399999.0;
    // Currents and the total duration have no upper limit here. The names go into the message, as
    // in: complex row 2: "dutyCycle" 120 is above 100.
    const struct
    {
        const char* member;
        double value;
        double most;
    } ranges[] = {
        {"risingTime", double(p.risingTimeInMs), kLongestDelayMs},
        {"fallingTime", double(p.fallingTimeInMs), kLongestDelayMs},
        {"startingDelay", double(p.startingDelayInMs), kLongestDelayMs},
        {"delayBetweenSequences", double(p.delayBetweenSequenceInMs), kLongestDelayMs},
        {"pulsesPerSequence", double(p.nbPulsePerSequence), 16680000},
        {"sequences", double(p.nbOfSequence), 2147480000},
        {"frequency", p.frequencyInHz, 65535},
        {"period", p.periodInMs, kLongestDelayMs},
        {"timeOn", p.timeOnInMs, kLongestDelayMs},
        {"dutyCycle", p.dutyCycle, 100},
    };
    // Twelve significant digits print 86399999 in full, where the default six would give 8.64e+07.
    for (const auto& range : ranges)
        if (range.value > range.most)
            return QStringLiteral("%1: \"%2\" %3 is above %4")
                .arg(where, QLatin1String(range.member))
                .arg(range.value, 0, 'g', 12)
                .arg(range.most, 0, 'g', 12);
    return QString();
}
} // namespace

// Holds the channel's own members; the pulse block and the complex rows are packed apart by
// packModulation.
SettingBytes packSetting(const nsLightSources::Settings& s)
{
    using namespace settingOffset;
    SettingBytes bytes{};
    putInt(bytes, lightType, s.lightType);
    putInt(bytes, generalType, s.generalType);
    putInt(bytes, mode, s.mode);
    putInt(bytes, triggerMode, s.triggerMode);
    putInt(bytes, channelIndex, s.channelIndex);
    putInt(bytes, maxCurrent, s.maxCurrent);
    putInt(bytes, current, s.current);
    bytes[valid] = s.isValid ? 1 : 0;
    bytes[ttlOutput] = s.ttlOutput ? 1 : 0;
    bytes[overdrive] = s.overdrive ? 1 : 0;
    bytes[lowPower] = s.isLowPower ? 1 : 0;
    putInt(bytes, totalDuration, s.totalDurationInMs);
    // The rate loses its fraction in the file: 44100.5 comes back as 44100.
    putInt(bytes, samplingRate, truncatedRate(s.samplingRate));
    return bytes;
}

// Writes into an existing setting and leaves its pulse and sequences alone; readChannel fills
// those from their own groups.
void unpackSetting(const SettingBytes& bytes, nsLightSources::Settings& s, bool takeSamplingRate)
{
    using namespace settingOffset;
    s.lightType = getInt(bytes, lightType);
    s.generalType = getInt(bytes, generalType);
    s.mode = getInt(bytes, mode);
    s.triggerMode = getInt(bytes, triggerMode);
    s.channelIndex = getInt(bytes, channelIndex);
    s.maxCurrent = getInt(bytes, maxCurrent);
    s.current = getInt(bytes, current);
    // Any non-zero byte is true, as for the library's boolean.
    s.isValid = bytes[valid] != 0;
    s.ttlOutput = bytes[ttlOutput] != 0;
    s.overdrive = bytes[overdrive] != 0;
    s.isLowPower = bytes[lowPower] != 0;
    s.totalDurationInMs = getInt(bytes, totalDuration);
    if (takeSamplingRate)
        s.samplingRate = double(getInt(bytes, samplingRate));
}

ModulationBytes packModulation(const nsLightSources::PulseSettings& p)
{
    using namespace modulationOffset;
    // Starts at zero so that the bytes between members do not carry stray memory into the file.
    ModulationBytes bytes{};
    bytes[valid] = p.isValid ? 1 : 0;
    bytes[smoothed] = p.isSmoothed ? 1 : 0;
    putInt(bytes, risingTime, p.risingTimeInMs);
    putInt(bytes, fallingTime, p.fallingTimeInMs);
    putInt(bytes, pulseType, p.pulseType);
    putInt(bytes, maxCurrent, p.maxCurrent);
    putInt(bytes, current, p.current);
    putInt(bytes, startingDelay, p.startingDelayInMs);
    putInt(bytes, sequences, p.nbOfSequence);
    putInt(bytes, delayBetweenSequences, p.delayBetweenSequenceInMs);
    putInt(bytes, pulsesPerSequence, p.nbPulsePerSequence);
    putDouble(bytes, frequency, p.frequencyInHz);
    putDouble(bytes, timeOn, p.timeOnInMs);
    putDouble(bytes, dutyCycle, p.dutyCycle);
    putDouble(bytes, period, p.periodInMs);
    putInt(bytes, totalDuration, p.totalDurationInMs);
    return bytes;
}

nsLightSources::PulseSettings unpackModulation(const ModulationBytes& bytes)
{
    using namespace modulationOffset;
    nsLightSources::PulseSettings p;
    p.isValid = bytes[valid] != 0;
    p.isSmoothed = bytes[smoothed] != 0;
    p.risingTimeInMs = getInt(bytes, risingTime);
    p.fallingTimeInMs = getInt(bytes, fallingTime);
    p.pulseType = getInt(bytes, pulseType);
    p.maxCurrent = getInt(bytes, maxCurrent);
    p.current = getInt(bytes, current);
    p.startingDelayInMs = getInt(bytes, startingDelay);
    p.nbOfSequence = getInt(bytes, sequences);
    p.delayBetweenSequenceInMs = getInt(bytes, delayBetweenSequences);
    p.nbPulsePerSequence = getInt(bytes, pulsesPerSequence);
    p.frequencyInHz = getDouble(bytes, frequency);
    p.timeOnInMs = getDouble(bytes, timeOn);
    p.dutyCycle = getDouble(bytes, dutyCycle);
    p.periodInMs = getDouble(bytes, period);
    p.totalDurationInMs = getInt(bytes, totalDuration);
    return p;
}

// Empty text means the setting may be used, otherwise it is the reason shown to the user. The
// first failed test decides.
QString checkSetting(const nsLightSources::Settings& s)
{
    if (!knownLightTypes.contains(s.lightType))
        return QStringLiteral("light type %1 is unknown").arg(s.lightType);
    if (s.generalType < 0 || s.generalType > 4)
        return QStringLiteral("general type %1 is unknown").arg(s.generalType);
    if (!knownModes.contains(s.mode))
        return QStringLiteral("mode %1 is unknown").arg(s.mode);
    if (s.triggerMode < 0 || s.triggerMode > 2)
        return QStringLiteral("trigger mode %1 is unknown").arg(s.triggerMode);
    const int values[] = {s.channelIndex, s.maxCurrent, s.current, s.totalDurationInMs};
    for (int value : values)
        if (value < 0)
            return QStringLiteral("a channel index, current or time is negative (%1)").arg(value);
    // A channel is addressed by one byte in every command: a larger index would reach another.
    if (s.channelIndex > 255)
        return QStringLiteral("\"channelIndex\" %1 is above 255").arg(s.channelIndex);
    if (!std::isfinite(s.samplingRate) || s.samplingRate < 0)
        return QStringLiteral("the sampling rate is negative (%1)").arg(s.samplingRate);
    // The square train is checked in whatever mode the channel is, so a bad train refuses a
    // channel that runs another mode too.
    QString why = checkPulse(s.pulse, QStringLiteral("square train"));
    // Stops at the first bad row and counts rows from 1: index 2 is reported as complex row 3.
    for (int row = 0; why.isEmpty() && row < s.sequences.size(); ++row)
        why = checkPulse(s.sequences.at(row), QStringLiteral("complex row %1").arg(row + 1));
    return why;
}
} // namespace lightSourceRecords

namespace
{
using namespace lightSourceRecords;

constexpr size_t maxStoredElementSize = 64 * 1024;

bool insert(hid_t type, const QString& name, size_t offset, hid_t member)
{
    return H5Tinsert(type, name.toUtf8().constData(), offset, member) >= 0;
}

// Closes an identifier of the library when it goes.
struct Id
{
    hid_t id = -1;
    herr_t (*close)(hid_t) = nullptr;
    Id(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
    // HDF5 marks a failed open with a negative identifier, which must not be closed.
    ~Id()
    {
        if (id >= 0 && close)
            close(id);
    }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    bool valid() const { return id >= 0; }
};

// Tells about the link, not what it leads to: opening can still fail. An error or an invalid group
// counts as no link.
bool linkExists(hid_t group, const QString& name)
{
    hdf5errors::QuietErrors quiet;
    return group >= 0 && H5Lexists(group, name.toUtf8().constData(), H5P_DEFAULT) > 0;
}

// Missing and Refused are kept apart because the callers differ: a channel needs its setting
// record, but may lack its train or its rows.
enum class Read
{
    Missing, // no such dataset: the defaults stay
    Done,
    Refused, // the dataset is not what it should be; reason says why
};

// Reads the elements of a stored one-dimensional compound dataset into records of
// recordSize bytes. records holds the defaults on entry: members the file lacks keep them.
// The dataset must be a compound whose members of our names have our member classes, with
// between minRows and maxRows elements. A dataset of exactly our type is read byte for byte.
Read readRecords(hid_t group, const QString& name, hid_t memoryType, size_t recordSize, hsize_t minRows,
                 hsize_t maxRows, std::vector<quint8>& records, const std::vector<quint8>& defaultRecord,
                 QString* reason)
{
    if (!linkExists(group, name))
        return Read::Missing;
    // Starts invalid so that the quiet scope can end right after the open while the dataset stays
    // owned until the return.
    Id dataset(-1, H5Dclose);
    {
        hdf5errors::QuietErrors quiet;
        dataset.id = H5Dopen2(group, name.toUtf8().constData(), H5P_DEFAULT);
    }
    if (!dataset.valid()) {
        *reason = QStringLiteral("\"%1\" is not a dataset").arg(name);
        return Read::Refused;
    }
    Id fileType(H5Dget_type(dataset.id), H5Tclose);
    if (!fileType.valid() || H5Tget_class(fileType.id) != H5T_COMPOUND) {
        *reason = QStringLiteral("\"%1\" does not hold records").arg(name);
        return Read::Refused;
    }
    if (H5Tget_size(fileType.id) > maxStoredElementSize) {
        *reason = QStringLiteral("the records of \"%1\" are too large").arg(name);
        return Read::Refused;
    }
    // Walks our members, not the file's, so extra members in the file are ignored.
    const int members = H5Tget_nmembers(memoryType);
    for (int i = 0; i < members; ++i) {
        char* memberName = H5Tget_member_name(memoryType, unsigned(i));
        if (!memberName)
            continue;
        int fileIndex = -1;
        {
            hdf5errors::QuietErrors quiet;
            fileIndex = H5Tget_member_index(fileType.id, memberName);
        }
        const QString text = QString::fromUtf8(memberName);
        // The library allocated the name and must free it; the copy in text serves the messages
        // below.
        H5free_memory(memberName);
        if (fileIndex < 0)
            continue; // a missing member keeps its default
        // Classes are compared, not sizes: an integer of another width passes and H5Dread converts
        // it, while a floating-point number in an integer's place is refused.
        if (H5Tget_member_class(fileType.id, unsigned(fileIndex)) != H5Tget_member_class(memoryType, unsigned(i))) {
            *reason = QStringLiteral("member \"%1\" of \"%2\" has the wrong type").arg(text, name);
            return Read::Refused;
        }
    }
    Id space(H5Dget_space(dataset.id), H5Sclose);
    // The rank must be 1 before the extent is fetched: H5Sget_simple_extent_dims writes one number
    // per dimension, and rows has room for one.
    if (!space.valid() || H5Sget_simple_extent_type(space.id) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space.id) != 1) {
        *reason = QStringLiteral("\"%1\" is not a list of records").arg(name);
        return Read::Refused;
    }
    hsize_t rows = 0;
    H5Sget_simple_extent_dims(space.id, &rows, nullptr);
    // Tested before the buffer below is sized from it, so a huge count in the file does not ask
    // for the memory.
    if (rows < minRows || rows > maxRows) {
        *reason = minRows == maxRows
                      ? QStringLiteral("\"%1\" holds %2 records instead of %3").arg(name).arg(rows).arg(minRows)
                      : QStringLiteral("\"%1\" holds %2 records, more than %3").arg(name).arg(rows).arg(maxRows);
        return Read::Refused;
    }
    // Row r starts at r * recordSize, so recordSize must equal the size of memoryType, by which
    // H5Dread steps.
    records.assign(size_t(rows) * recordSize, 0);
    for (hsize_t r = 0; r < rows; ++r)
        std::memcpy(records.data() + r * recordSize, defaultRecord.data(), recordSize);
    if (rows == 0)
        return Read::Done;
    if (H5Dread(dataset.id, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data()) < 0) {
        *reason = QStringLiteral("\"%1\" cannot be read (%2)").arg(name, hdf5errors::lastErrorText());
        return Read::Refused;
    }
    return Read::Done;
}

template<size_t N>
std::vector<quint8> asVector(const std::array<quint8, N>& bytes)
{
    return std::vector<quint8>(bytes.begin(), bytes.end());
}
} // namespace

HDF5LightSourceManager::HDF5LightSourceManager() : HDF5Manager(nullptr)
{
    nsLightSources::registerLightSourceMetaTypes();
    // The checker reads the channels with this manager's reading and hands back what it read.
    setConfigurationCheckMode(QString::fromLatin1(dataFileCheck::lightSourceConfigurationMode));
}

HDF5LightSourceManager::~HDF5LightSourceManager() = default;

// The caller owns the returned type and closes it, as the Id wrappers do here; a negative value
// means failure.
hid_t HDF5LightSourceManager::createSettingType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, settingSize);
    if (type < 0)
        return type;
    // Member types as they have always been stored: the rate is a 32-bit integer.
    bool ok = insert(type, lightTypeField, 0, H5T_NATIVE_INT) && insert(type, generalTypeField, 4, H5T_NATIVE_INT)
              && insert(type, modeField, 8, H5T_NATIVE_INT) && insert(type, triggerModeField, 12, H5T_NATIVE_INT)
              && insert(type, channelIndexField, 16, H5T_NATIVE_INT)
              && insert(type, maxCurrentField, 20, H5T_NATIVE_INT) && insert(type, currentField, 24, H5T_NATIVE_INT)
              && insert(type, validField, 28, H5T_NATIVE_HBOOL) && insert(type, ttlOutputField, 29, H5T_NATIVE_HBOOL)
              && insert(type, overdriveField, 30, H5T_NATIVE_HBOOL)
              && insert(type, lowPowerField, 31, H5T_NATIVE_HBOOL)
              && insert(type, totalDurationField, 32, H5T_NATIVE_INT)
              && insert(type, samplingRateField, 36, H5T_NATIVE_INT);
    // The chain stops at the first insert that fails; the half-built type is closed rather than
    // leaked.
    if (!ok) {
        H5Tclose(type);
        return -1;
    }
    return type;
}

// Repeats modulationOffset number for number; a change on one side alone would store values under
// the wrong names.
hid_t HDF5LightSourceManager::createModulationType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, modulationSize);
    if (type < 0)
        return type;
    // Three members are declared narrower than what they carry (a 1-byte boolean over the
    // 4-byte pulse count, 4-byte integers over the 8-byte on time and period). Files in use
    // depend on it: the values pass whole only because elements move byte for byte.
    bool ok = insert(type, validField, 0, H5T_NATIVE_HBOOL) && insert(type, smoothedField, 1, H5T_NATIVE_HBOOL)
              && insert(type, risingTimeField, 4, H5T_NATIVE_INT) && insert(type, fallingTimeField, 8, H5T_NATIVE_INT)
              && insert(type, pulseTypeField, 12, H5T_NATIVE_INT) && insert(type, maxCurrentField, 16, H5T_NATIVE_INT)
              && insert(type, currentField, 20, H5T_NATIVE_INT)
              && insert(type, startingDelayField, 24, H5T_NATIVE_INT)
              && insert(type, numberOfSequencesField, 28, H5T_NATIVE_INT)
              && insert(type, delayBetweenSequencesField, 32, H5T_NATIVE_INT)
              && insert(type, pulsesPerSequenceField, 36, H5T_NATIVE_HBOOL)
              && insert(type, frequencyField, 40, H5T_NATIVE_DOUBLE) && insert(type, timeOnField, 48, H5T_NATIVE_INT)
              && insert(type, dutyCycleField, 56, H5T_NATIVE_DOUBLE) && insert(type, periodField, 64, H5T_NATIVE_INT)
              && insert(type, totalDurationField, 72, H5T_NATIVE_INT);
    if (!ok) {
        H5Tclose(type);
        return -1;
    }
    return type;
}

bool HDF5LightSourceManager::writeSetting(const nsLightSources::Settings& settings, hid_t group)
{
    const SettingBytes bytes = packSetting(settings);
    // Without a valid type nothing is written and the result is false; the type is closed after
    // the write.
    Id type(createSettingType(), H5Tclose);
    return type.valid() && writeRecord(bytes.data(), settingDataset, group, type.id);
}

bool HDF5LightSourceManager::writeModulation(const nsLightSources::PulseSettings& pulse, hid_t group)
{
    const ModulationBytes bytes = packModulation(pulse);
    Id type(createModulationType(), H5Tclose);
    return type.valid() && writeRecord(bytes.data(), modulationDataset, group, type.id);
}

bool HDF5LightSourceManager::writeModulationSequence(const QList<nsLightSources::PulseSettings>& rows, hid_t group)
{
    // The rows lie end to end, as H5Dread will expect them: row 2 begins at 2 * modulationSize.
    std::vector<quint8> records(size_t(rows.size()) * modulationSize, 0);
    for (int r = 0; r < rows.size(); ++r) {
        const ModulationBytes bytes = packModulation(rows.at(r));
        std::memcpy(records.data() + size_t(r) * modulationSize, bytes.data(), modulationSize);
    }
    Id type(createModulationType(), H5Tclose);
    // The write is called for an empty list too, with a null pointer and a count of 0; readChannel
    // accepts zero rows.
    return type.valid()
           && writeDataset(records.empty() ? nullptr : records.data(), rows.size(), modulationDataset, group, type.id);
}

bool HDF5LightSourceManager::writeChannel(const QString& name, const nsLightSources::Settings& settings, hid_t root)
{
    const bool isScope = settings.generalType == 4;
    Id channel(createSubGroup(name, root), H5Gclose);
    bool ok = channel.valid() && writeSetting(settings, channel.id);
    // A scope input, general type 4, gets no pulse groups; readChannel takes their absence without
    // complaint.
    if (channel.valid() && !isScope) {
        Id square(createSubGroup(squareTrainGroup, channel.id), H5Gclose);
        Id complex(createSubGroup(complexRowsGroup, channel.id), H5Gclose);
        // The write stands left of ok, so a failed setting does not keep the pulse blocks from
        // being tried, and one failure still makes the result false.
        ok = square.valid() && writeModulation(settings.pulse, square.id) && ok;
        ok = complex.valid() && writeModulationSequence(settings.sequences, complex.id) && ok;
    }
    return ok;
}

bool HDF5LightSourceManager::saveConfiguration(QList<nsLightSources::Settings> settingsList)
{
    if (!createConfigurationFile(nsHDF5::LightSourceDriver, QString()))
        return false;
    Id root(createGroup(settingsGroup), H5Gclose);
    if (!root.valid())
        return false;
    bool ok = true;
    // Counts valid channels of both kinds together: with a valid light, an invalid one and a valid
    // scope input, the names get 1 and 2.
    int n = 1;
    for (const nsLightSources::Settings& settings : settingsList) {
        if (!settings.isValid)
            continue;
        const bool isScope = settings.generalType == 4;
        ok = writeChannel((isScope ? scopeChannelGroupFormat : lightChannelGroupFormat).arg(n), settings, root.id) && ok;
        ++n;
    }
    // A write may sit in the library's cache until the flush, so a flush that fails makes the save
    // fail. The file stays open for saveWindowState().
    if (ok && H5Fflush(mFileId, H5F_SCOPE_LOCAL) < 0)
        ok = false;
    if (!ok) {
        const QString status = lightSourceFileTexts::saveFailedStatus.arg(QDir::toNativeSeparators(mFilePath),
                                                                           mWriter->lastError());
        qCWarning(lcLightSourceFile) << status;
        emit statusChanged(status, 0);
    }
    return ok;
}

// Needs the file that saveConfiguration left open; with none it does nothing.
void HDF5LightSourceManager::saveWindowState(const QByteArray& state)
{
    if (!isFileOpen())
        return;
    hid_t group = createGroup(settingsGroup);
    if (group < 0)
        group = createGroup(settingsGroup);
    if (group < 0)
        return;
    // Hex keeps zero bytes and bytes above 127 whole in a text attribute: the bytes 0A FF are
    // stored as 0aff.
    writeStringAttribute(windowStateAttribute, QString::fromLatin1(state.toHex()), group);
    H5Gclose(group);
}

// Call it while the loaded file is still open; no file, no group or no text gives an empty array.
QByteArray HDF5LightSourceManager::loadWindowState()
{
    if (!isFileOpen())
        return QByteArray();
    Id group(openGroup(settingsGroup), H5Gclose);
    if (!group.valid())
        return QByteArray();
    const QString text = readStringAttribute(windowStateAttribute, group.id);
    return QByteArray::fromHex(text.toLatin1());
}

QList<nsLightSources::Settings> HDF5LightSourceManager::loadConfiguration()
{
    return load(QString(), true);
}

QList<nsLightSources::Settings> HDF5LightSourceManager::loadConfigurationFromFile(const QString& fileName)
{
    // Stopped here because load() with an empty name means what loadConfiguration() asks for, not
    // a missing file.
    if (fileName.isEmpty())
        return {};
    // A dropped configuration is the same configuration as a loaded one: its scope rate too.
    return load(fileName, true);
}

// Expects the defaults in settings. After a false result settings may be half filled, so the
// caller must drop it; reason then says why.
bool HDF5LightSourceManager::readChannel(hid_t channelGroup, nsLightSources::Settings& settings,
                                         bool takeSamplingRate, QString* reason)
{
    Id settingType(createSettingType(), H5Tclose);
    Id modulationType(createModulationType(), H5Tclose);
    if (!settingType.valid() || !modulationType.valid()) {
        *reason = QStringLiteral("the record types cannot be built");
        return false;
    }

    // One buffer serves all three reads, so it is to be looked at only after Done: other results
    // can leave the previous dataset's bytes in it.
    std::vector<quint8> records;
    const Read setting = readRecords(channelGroup, settingDataset, settingType.id, settingSize, 1, 1, records,
                                     asVector(packSetting(settings)), reason);
    if (setting == Read::Refused)
        return false;
    // A channel without its settings is no channel of the file: it would load as a default LED.
    if (setting == Read::Missing) {
        *reason = QStringLiteral("its \"%1\" dataset is missing").arg(settingDataset);
        return false;
    }
    if (setting == Read::Done) {
        SettingBytes bytes;
        std::memcpy(bytes.data(), records.data(), settingSize);
        unpackSetting(bytes, settings, takeSamplingRate);
    }

    // Without its block the train keeps the defaults; without its rows the list ends empty.
    settings.sequences.clear();
    if (linkExists(channelGroup, squareTrainGroup)) {
        Id square(openSubGroup(squareTrainGroup, channelGroup), H5Gclose);
        if (square.valid()) {
            const Read read = readRecords(square.id, modulationDataset, modulationType.id, modulationSize, 1, 1,
                                          records, asVector(packModulation(settings.pulse)), reason);
            if (read == Read::Refused)
                return false;
            if (read == Read::Done) {
                ModulationBytes bytes;
                std::memcpy(bytes.data(), records.data(), modulationSize);
                settings.pulse = unpackModulation(bytes);
            }
        }
    }
    if (linkExists(channelGroup, complexRowsGroup)) {
        Id complex(openSubGroup(complexRowsGroup, channelGroup), H5Gclose);
        if (complex.valid()) {
            // Zero rows are fine here, more than maxComplexRows are not. A row's missing members
            // take the values of a default PulseSettings.
            const Read read = readRecords(complex.id, modulationDataset, modulationType.id, modulationSize, 0,
                                          maxComplexRows, records, asVector(packModulation({})), reason);
            if (read == Read::Refused)
                return false;
            // Without the test for Done, a missing dataset would turn the square train's leftover
            // bytes into a first row.
            for (size_t offset = 0; read == Read::Done && offset < records.size(); offset += modulationSize) {
                ModulationBytes bytes;
                std::memcpy(bytes.data(), records.data() + offset, modulationSize);
                settings.sequences.append(unpackModulation(bytes));
            }
        }
    }
    *reason = checkSetting(settings);
    // The check sees the complete channel, defaults included, and its text is both the reason and
    // the verdict.
    return reason->isEmpty();
}

// names, when given, runs parallel to the result: entry i is the group of channel i, and a refused
// channel appears in neither.
QList<nsLightSources::Settings> HDF5LightSourceManager::readChannels(bool takeSamplingRate, QStringList* names)
{
    QList<nsLightSources::Settings> result;
    Id root(openGroup(settingsGroup), H5Gclose);
    if (!root.valid()) {
        // No channel can be read: said, never an empty load without a word.
        mRefused << lightSourceFileTexts::refusedChannelLine.arg(settingsGroup, QStringLiteral("the group cannot be read"));
        return result;
    }
    // Byte-wise name order: light channels 1, 10, 11, …, 2, …, then the scope inputs.
    bool complete = true;
    const QStringList stored = reader()->getMemberNames(root.id, &complete);
    // A list that breaks off is noted, and the channels it did give are still read.
    if (!complete)
        mRefused << lightSourceFileTexts::refusedChannelLine.arg(
            settingsGroup, QStringLiteral("the list of channels breaks off after %1 of them").arg(stored.size()));
    for (const QString& name : stored) {
        Id channel(-1, H5Gclose);
        {
            // A member that is no group is expected here and reported below in our own words, so
            // the library's messages are held back.
            hdf5errors::QuietErrors quiet;
            channel.id = openSubGroup(name, root.id);
        }
        if (!channel.valid()) {
            mRefused << lightSourceFileTexts::refusedChannelLine.arg(name, QStringLiteral("it is not a group"));
            continue;
        }
        // Fresh for each name, so nothing of a refused channel reaches the next.
        nsLightSources::Settings settings;
        QString reason;
        if (readChannel(channel.id, settings, takeSamplingRate, &reason)) {
            result.append(settings);
            if (names)
                *names << name;
        } else {
            mRefused << lightSourceFileTexts::refusedChannelLine.arg(name, reason);
        }
    }
    return result;
}

// Copies what this manager's reading accepts from path into out, and adds to leftOut what it
// refused. Channels and window state are held in memory between the two.
bool HDF5LightSourceManager::handBack(const QString& path, const QString& out, QStringList* leftOut)
{
    HDF5LightSourceManager reader;
    HDF5LightSourceManager writer;
    if (!beginHandBack(reader, path, writer, out))
        return false;
    QStringList names;
    const QList<nsLightSources::Settings> channels = reader.readChannels(true, &names);
    const QByteArray state = reader.loadWindowState();
    {
        hdf5errors::QuietErrors quiet;
        const bool hasRoot = H5Lexists(reader.mFileId, settingsGroup.toUtf8().constData(), H5P_DEFAULT) > 0;
        // Without the group the handed-back file has none either, and the load says so itself.
        if (hasRoot)
            *leftOut << reader.mRefused;
        // All reading is done by now; the source is closed before the copy is written.
        reader.closeFile();
        if (hasRoot) {
            Id root(writer.createGroup(settingsGroup), H5Gclose);
            // Under the names they had: the load names what it leaves out by them.
            for (int i = 0; root.valid() && i < channels.size(); ++i)
                writer.writeChannel(names.at(i), channels.at(i), root.id);
        }
    }
    // saveWindowState would create the settings group. A source without the group gives an empty
    // state, so the copy stays without it too.
    if (!state.isEmpty())
        writer.saveWindowState(state);
    writer.closeFile();
    return true;
}

QList<nsLightSources::Settings> HDF5LightSourceManager::load(const QString& fileName, bool takeSamplingRate)
{
    // Clears the last load's notes even when the open below fails; past it they are replaced
    // anyway.
    mRefused.clear();
    if (!openConfigurationFile(nsHDF5::LightSourceDriver, fileName))
        return {};
    // What the checker left out, then what this reading leaves out: the user is told both.
    mRefused = checkerLeftOut();
    // mRefused already holds the checker's lines, and readChannels appends to them.
    const QList<nsLightSources::Settings> result = readChannels(takeSamplingRate);
    // The channels that passed are returned all the same; the user gets one message for the whole
    // file.
    if (!mRefused.isEmpty()) {
        qCWarning(lcLightSourceFile) << "channels refused in" << mFilePath << mRefused;
        // Escaping comes before the line breaks are replaced: done afterwards, it would show the
        // br tags as text, and names from the file must not act as markup.
        Prompt::warning(nullptr, lightSourceFileTexts::refusedTitle,
                        lightSourceFileTexts::refusedText.arg(QDir::toNativeSeparators(mFilePath).toHtmlEscaped(),
                                                              mRefused.join(QStringLiteral("\n")).toHtmlEscaped().replace(
                                                                  QStringLiteral("\n"), QStringLiteral("<br>"))));
    }
    return result;
}
