/*
 * Stores the settings of a pulse generator in an HDF5 configuration file and reads them back. Each
 * record goes from its settings object into a fixed byte buffer, then through an HDF5 compound
 * type built on the same offsets, into Channels/<name>/<name>; reading takes the same path in
 * reverse. readRecords only collects, while load applies the limits of the box and refuses the
 * whole file at the first bad value. saveWindowState and loadWindowState work on the file that is
 * open at the time, so saving or loading a configuration comes before them. handBack copies a
 * file's readable records, unchecked, into a new file.
 */
#include "pulsegen/HDF5ZEKAManager.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPair>

#include <array>
#include <cstdint>
#include <type_traits>

#include <cmath>
#include <cstring>

#include "common/Prompt.h"
#include "datafile/DataFileCheck.h"
#include "datafile/RecordBytes.h"

Q_LOGGING_CATEGORY(lcZekaFile, "orvex.pulsegen.datafile")

namespace {

const QString channelsGroup = QStringLiteral("Channels");
const QString configurationsGroup = QStringLiteral("Configurations");
const QString windowStateAttribute = QStringLiteral("WindowState");
// Tells the global record from the channels: readRecords takes a group of this name as global and
// the others as channels. saveConfiguration names the group after the object, so the global
// settings must carry this object name to be found again.
const QString globalSettingsName = QStringLiteral("ZEKA Global Settings");
const QString configurationErrorTitle = QStringLiteral("Configuration Error");

// The byte images of the two records. Offsets are the file format's; the buffers are filled
// member by member with memcpy, never through a C++ structure's layout.
namespace channelOffsets {
// Shared by channelRecord, fillChannel and createChannelType, so the bytes and the HDF5 type
// cannot drift apart. The doubles sit on multiples of 8, which leaves gaps: channelIndex at 0 is
// followed by startingDelayInMs at 8, and the three booleans at 72 to 74 by totalDuration at 80.
constexpr size_t channelIndex = 0, startingDelayInMs = 8, nbOfSequence = 16, delayBetweenSequenceInMs = 24,
                 nbPulsePerSequence = 32, frequencyInHz = 40, periodInMs = 48, timeOnInMs = 56, dutyCycle = 64,
                 isFrequency = 72, isTimeOn = 73, isInverted = 74, totalDuration = 80, mode = 88,
                 triggerMode = 92, triggerSource = 96;
}
namespace globalOffsets {
constexpr size_t samplingFrequencyHz = 0, globalMode = 4, globalTriggerSourceIndex = 8, startAllOnTrigger = 12;
}

using ChannelBytes = std::array<unsigned char, HDF5ZEKAManager::channelRecordSize>;
using GlobalBytes = std::array<unsigned char, HDF5ZEKAManager::globalRecordSize>;

using recordBytes::get;
using recordBytes::put;

// Booleans are stored as one byte (H5T_NATIVE_HBOOL); read back as bytes, never as bool.
using BoolByte = std::uint8_t;
// The booleans lie one byte apart. With a wider hbool_t, isFrequency at 72 would run into isTimeOn
// at 73.
static_assert(sizeof(hbool_t) == sizeof(BoolByte), "the native boolean of the data file is one byte");

BoolByte hbool(bool value)
{
    return value ? 1 : 0;
}

// Turns settings into the buffer that is written. readRecords also uses it on a new object, to
// fill the read buffer with defaults.
ChannelBytes channelRecord(const ZEKASettings& s)
{
    using namespace channelOffsets;
    // Zeroed, so the gaps between members, such as bytes 75 to 79, go into the file as zeros and
    // not as leftover memory.
    ChannelBytes b{};
    put<int>(b, channelIndex, s.getChannelIndex());
    put<double>(b, startingDelayInMs, s.getStartingDelayInMs());
    put<int>(b, nbOfSequence, s.getNbOfSequence());
    put<double>(b, delayBetweenSequenceInMs, s.getDelayBetweenSequenceInMs());
    put<int>(b, nbPulsePerSequence, s.getNbPulsePerSequence());
    put<double>(b, frequencyInHz, s.getFrequencyInHz());
    put<double>(b, periodInMs, s.getPeriodInMs());
    put<double>(b, timeOnInMs, s.getTimeOnInMs());
    put<double>(b, dutyCycle, s.getDutyCycle());
    put<BoolByte>(b, isFrequency, hbool(s.isFrequency()));
    put<BoolByte>(b, isTimeOn, hbool(s.isTimeOn()));
    put<BoolByte>(b, isInverted, hbool(s.isInverted()));
    put<double>(b, totalDuration, s.getTotalDuration());
    put<int>(b, mode, int(s.getMode()));
    put<int>(b, triggerMode, s.getTriggerMode());
    put<int>(b, triggerSource, s.getTriggerSource());
    return b;
}

// Fills a record from a read buffer; the mode is stored as read and checked afterwards.
void fillChannel(ZEKASettings& s, const ChannelBytes& b)
{
    using namespace channelOffsets;
    // Each get names the type that channelRecord put at that offset; a different one would take
    // the wrong number of bytes without any error.
    s.setChannelIndex(get<int>(b, channelIndex));
    s.setStartingDelayInMs(get<double>(b, startingDelayInMs));
    s.setNbOfSequence(get<int>(b, nbOfSequence));
    s.setDelayBetweenSequenceInMs(get<double>(b, delayBetweenSequenceInMs));
    s.setNbPulsePerSequence(get<int>(b, nbPulsePerSequence));
    s.setFrequencyInHz(get<double>(b, frequencyInHz));
    s.setPeriodInMs(get<double>(b, periodInMs));
    s.setTimeOnInMs(get<double>(b, timeOnInMs));
    s.setDutyCycle(get<double>(b, dutyCycle));
    // A file may hold any byte in a boolean: only 0 is false.
    s.setIsFrequency(get<BoolByte>(b, isFrequency) != 0);
    s.setIsTimeOn(get<BoolByte>(b, isTimeOn) != 0);
    s.setIsInverted(get<BoolByte>(b, isInverted) != 0);
    s.setTotalDuration(get<double>(b, totalDuration));
    s.setMode(nsZEKA::Mode(get<int>(b, mode)));
    s.setTriggerMode(get<int>(b, triggerMode));
    s.setTriggerSource(get<int>(b, triggerSource));
}

// Global counterpart of channelRecord, with the same two uses: writing, and defaults for reading.
GlobalBytes globalRecord(const ZEKAGlobalSettings& g)
{
    using namespace globalOffsets;
    GlobalBytes b{};
    put<int>(b, samplingFrequencyHz, g.getSamplingFrequencyHz());
    put<int>(b, globalMode, g.getGlobalMode());
    put<int>(b, globalTriggerSourceIndex, g.getGlobalTriggerSourceIndex());
    put<BoolByte>(b, startAllOnTrigger, hbool(g.isStartAllOnTrigger()));
    return b;
}

void fillGlobal(ZEKAGlobalSettings& g, const GlobalBytes& b)
{
    using namespace globalOffsets;
    g.setSamplingFrequencyHz(get<int>(b, samplingFrequencyHz));
    g.setGlobalMode(get<int>(b, globalMode));
    g.setGlobalTriggerSourceIndex(get<int>(b, globalTriggerSourceIndex));
    g.setStartAllOnTrigger(get<BoolByte>(b, startAllOnTrigger) != 0);
}

} // namespace

// Up to four channels give device type 5, more give 6; the type is handed over whenever a
// configuration file is created or opened. channelCount sets the limits for channel indexes and
// trigger sources in load.
HDF5ZEKAManager::HDF5ZEKAManager(int count, QObject* parent)
    : HDF5Manager(parent), channelCount(count), deviceType(count <= 4 ? 5 : 6)
{
    // The checker reads the records with this manager's reading and hands back what it read.
    setConfigurationCheckMode(QString::fromLatin1(dataFileCheck::pulseGeneratorConfigurationMode));
}

// Describes the buffer of channelRecord to HDF5. The caller owns the returned type and must close
// it with H5Tclose. HDF5 matches compound members by name, so renaming one here would leave its
// value in existing files unread.
hid_t HDF5ZEKAManager::createChannelType()
{
    using namespace channelOffsets;
    const hid_t type = H5Tcreate(H5T_COMPOUND, channelRecordSize);
    H5Tinsert(type, "channelIndex", channelIndex, H5T_NATIVE_INT);
    H5Tinsert(type, "startingDelayInMs", startingDelayInMs, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "nbOfSequence", nbOfSequence, H5T_NATIVE_INT);
    H5Tinsert(type, "delayBetweenSequenceInMs", delayBetweenSequenceInMs, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "nbPulsePerSequence", nbPulsePerSequence, H5T_NATIVE_INT);
    H5Tinsert(type, "frequencyInHz", frequencyInHz, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "periodInMs", periodInMs, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "timeOnInMs", timeOnInMs, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "dutyCycle", dutyCycle, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "isFrequency", isFrequency, H5T_NATIVE_HBOOL);
    H5Tinsert(type, "isTimeOn", isTimeOn, H5T_NATIVE_HBOOL);
    H5Tinsert(type, "isInverted", isInverted, H5T_NATIVE_HBOOL);
    H5Tinsert(type, "totalDuration", totalDuration, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "mode", mode, H5T_NATIVE_INT);
    H5Tinsert(type, "triggerMode", triggerMode, H5T_NATIVE_INT);
    H5Tinsert(type, "triggerSource", triggerSource, H5T_NATIVE_INT);
    return type;
}

// Describes the buffer of globalRecord; the caller closes it, and the member names are bound to
// existing files in the same way as those of a channel.
hid_t HDF5ZEKAManager::createGlobalType()
{
    using namespace globalOffsets;
    const hid_t type = H5Tcreate(H5T_COMPOUND, globalRecordSize);
    H5Tinsert(type, "samplingFrequencyHz", samplingFrequencyHz, H5T_NATIVE_INT);
    H5Tinsert(type, "globalMode", globalMode, H5T_NATIVE_INT);
    H5Tinsert(type, "globalTriggerSourceIndex", globalTriggerSourceIndex, H5T_NATIVE_INT);
    H5Tinsert(type, "startAllOnTrigger", startAllOnTrigger, H5T_NATIVE_HBOOL);
    return type;
}

// HDF5 takes "/" as a path separator, so a name such as "CH1/A" would point into a group CH1; it
// becomes "CH1-A". Names that differ only in these two characters end up the same.
QString HDF5ZEKAManager::recordName(const QObject& record)
{
    QString name = record.objectName();
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Gives the text for the first member outside its range, or an empty string when all of them fit.
// Both ends of a range are allowed.
QString HDF5ZEKAManager::rangeProblem(const ZEKASettings& s)
{
    // The ranges of the channel editors: the time fields end at 23:59:59.999, the frequency,
    // period and on-time fields and the counters at their spin boxes' ends. Nothing the program
    // saves lies outside them; a value beyond would run as another train, or be cut without a
    // word, in the box's frame fields. The total is what the editors' largest train lasts.
    constexpr double longestDelayMs = 86399999.0;
    constexpr double longestPeriodMs = 42949700.0;
    constexpr double mostCount = 999999.0;
    // One starting delay, the longest period for each pulse of each sequence, and a delay between
    // sequences, which occurs once less than there are sequences: three sequences have two gaps.
    constexpr double longestTotalMs =
        longestDelayMs + mostCount * mostCount * longestPeriodMs + (mostCount - 1) * longestDelayMs;
    // Each row pairs a member with its limits, under the name it has in the file. The counters are
    // widened to double, which holds an int exactly, so one loop can test them all.
    const struct
    {
        const char* member;
        double value;
        double least;
        double most;
    } ranges[] = {
        {"triggerMode", double(s.getTriggerMode()), 0, 1},
        {"startingDelayInMs", s.getStartingDelayInMs(), 0, longestDelayMs},
        {"delayBetweenSequenceInMs", s.getDelayBetweenSequenceInMs(), 0, longestDelayMs},
        {"nbOfSequence", double(s.getNbOfSequence()), 0, mostCount},
        {"nbPulsePerSequence", double(s.getNbPulsePerSequence()), 0, mostCount},
        {"frequencyInHz", s.getFrequencyInHz(), 0.001, 40000},
        {"periodInMs", s.getPeriodInMs(), 0, longestPeriodMs},
        {"timeOnInMs", s.getTimeOnInMs(), 0, longestDelayMs},
        {"dutyCycle", s.getDutyCycle(), 0, 100},
        {"totalDuration", s.getTotalDuration(), 0, longestTotalMs},
    };
    // A frequency of 50000 gives: "frequencyInHz" 50000 is outside 0.001 to 40000.
    for (const auto& range : ranges) {
        // Written so that a value that is not a number fails too.
        if (!(range.value >= range.least && range.value <= range.most))
            return QStringLiteral("\"%1\" %2 is outside %3 to %4.")
                .arg(QLatin1String(range.member))
                .arg(range.value, 0, 'g', 12)
                .arg(range.least, 0, 'g', 12)
                .arg(range.most, 0, 'g', 12);
    }
    return QString();
}

// Returns the first problem as a sentence for the user, or an empty string. The order matters:
// values that are not finite are sorted out before the sign tests, which a NaN would pass, and the
// frequency is known to be above 0 before it is divided by.
QString HDF5ZEKAManager::checkChannel(const ZEKASettings& s, int count)
{
    const QString name = s.objectName();
    // Indexes count from 0 and the message from 1: on a box of four channels index 4 is refused
    // and named channel 5.
    if (s.getChannelIndex() < 0 || s.getChannelIndex() >= count)
        return QStringLiteral("%1: channel %2 does not exist on a box of %3 channels.")
            .arg(name).arg(qint64(s.getChannelIndex()) + 1).arg(count); // any stored int, no overflow
    // Unlike the channel index, count itself is allowed here, so a box of four channels accepts
    // the sources 0 to 4.
    if (s.getTriggerSource() < 0 || s.getTriggerSource() > count)
        return QStringLiteral("%1: trigger source %2 does not exist on a box of %3 channels.")
            .arg(name).arg(s.getTriggerSource()).arg(count);
    // Compared as a number, because the file can hold any int. The test relies on CW being the
    // lowest mode and Input the highest, so a mode added outside these two would be refused.
    const int mode = int(s.getMode());
    if (mode < nsZEKA::CW || mode > nsZEKA::Input)
        return QStringLiteral("%1: mode %2 is unknown.").arg(name).arg(mode);
    const double times[] = {s.getStartingDelayInMs(), s.getDelayBetweenSequenceInMs(), s.getFrequencyInHz(),
                            s.getPeriodInMs(), s.getTimeOnInMs(), s.getDutyCycle(), s.getTotalDuration()};
    for (double t : times) {
        // Catches infinities as well as NaN, for the frequency and the duty cycle as much as for
        // the times.
        if (!std::isfinite(t))
            return QStringLiteral("%1: a time or frequency is not a number.").arg(name);
    }
    // Hand-edited values the box would run as something else: a negative count or time
    // wraps in its frame field, and a frequency of 0 has no period.
    if (s.getNbOfSequence() < 0)
        return QStringLiteral("%1: the number of sequences is %2; it cannot be negative.")
            .arg(name).arg(s.getNbOfSequence());
    if (s.getNbPulsePerSequence() < 0)
        return QStringLiteral("%1: the number of pulses per sequence is %2; it cannot be negative.")
            .arg(name).arg(s.getNbPulsePerSequence());
    const QList<QPair<QString, double>> lengths = {{QStringLiteral("starting delay"), s.getStartingDelayInMs()},
                                                   {QStringLiteral("delay between sequences"),
                                                    s.getDelayBetweenSequenceInMs()},
                                                   {QStringLiteral("period"), s.getPeriodInMs()},
                                                   {QStringLiteral("on time"), s.getTimeOnInMs()},
                                                   {QStringLiteral("duty cycle"), s.getDutyCycle()},
                                                   {QStringLiteral("total duration"), s.getTotalDuration()}};
    // rangeProblem would refuse a negative length too, but under its member name; this loop comes
    // first to say it in plain words.
    for (const auto& length : lengths) {
        if (length.second < 0)
            return QStringLiteral("%1: the %2 is %3; it cannot be negative.").arg(name, length.first).arg(length.second);
    }
    // Also guards the division further down, where the period is worked out as 1000 divided by the
    // frequency.
    if (!(s.getFrequencyInHz() > 0))
        return QStringLiteral("%1: the frequency is %2 Hz; it must be above 0.").arg(name).arg(s.getFrequencyInHz());
    // By now the signs are settled, so what this adds is the upper limits, the trigger mode and a
    // frequency above 0 but below 0.001.
    const QString outOfRange = rangeProblem(s);
    if (!outOfRange.isEmpty())
        return QStringLiteral("%1: %2").arg(name, outOfRange);
    const QString train = nsZEKA::pulseTrainProblem(s);
    if (!train.isEmpty())
        return QStringLiteral("%1: %2").arg(name, train);
    if (s.getMode() != nsZEKA::Input) {
        // The period comes from the field that isFrequency marks as the leading one. At 50 Hz it
        // is 1000 / 50 = 20 ms: an on time of 20 ms passes and one of 25 ms is refused. The other
        // field is not compared, so the two may disagree.
        const double period = s.isFrequency() ? 1000.0 / s.getFrequencyInHz() : s.getPeriodInMs();
        if (s.getTimeOnInMs() > period)
            return QStringLiteral("%1: the on time of %2 ms is longer than the period of %3 ms.")
                .arg(name).arg(s.getTimeOnInMs()).arg(period);
    }
    return QString();
}

// Same contract as checkChannel: the first problem as text, or an empty string.
QString HDF5ZEKAManager::checkGlobal(const ZEKAGlobalSettings& g, int count)
{
    if (!nsZEKA::samplingFrequencyCodes.contains(g.getSamplingFrequencyHz()))
        return QStringLiteral("Global settings: sampling frequency %1 Hz is not offered by the box.")
            .arg(g.getSamplingFrequencyHz());
    // -1 is accepted as well as the indexes 0 to count - 1. The message counts from 1, so index 4
    // on a box of four channels is named channel 5.
    if (g.getGlobalTriggerSourceIndex() < -1 || g.getGlobalTriggerSourceIndex() >= count)
        return QStringLiteral("Global settings: global trigger channel %1 does not exist on a box of %2 channels.")
            .arg(g.getGlobalTriggerSourceIndex() + 1).arg(count);
    return QString();
}

// Writes the record as a dataset named like the group that holds it; readRecords looks for it
// under the group's own name, so the two must stay equal.
void HDF5ZEKAManager::writeChannel(const ZEKASettings& settings, hid_t parent)
{
    const QString name = recordName(settings);
    const ChannelBytes bytes = channelRecord(settings);
    const hid_t type = createChannelType();
    writeRecord(bytes.data(), name, parent, type);
    H5Tclose(type);
}

// Writes a new file with one group per channel and one for the global settings, all under
// Channels. The file is not closed here, which lets saveWindowState add to it.
void HDF5ZEKAManager::saveConfiguration(QList<QSharedPointer<ZEKASettings>> settingsList,
                                        QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    // The global settings are tested before the file is created, so a call without them does not
    // touch an existing file.
    if (!globalSettings || !createConfigurationFile(deviceType, QString()))
        return;
    const hid_t channels = createGroup(channelsGroup);
    if (channels < 0)
        return;
    // A null entry, or a channel whose group cannot be made, is passed over and the remaining
    // channels are still written.
    for (const auto& settings : settingsList) {
        if (!settings)
            continue;
        const hid_t group = createSubGroup(recordName(*settings), channels);
        if (group < 0)
            continue;
        writeChannel(*settings, group);
        H5Gclose(group);
    }
    // The global record follows the layout of the channels, its group and its dataset sharing one
    // name, so a single loop can read both kinds.
    const QString globalName = recordName(*globalSettings);
    const hid_t group = createSubGroup(globalName, channels);
    if (group >= 0) {
        const GlobalBytes bytes = globalRecord(*globalSettings);
        const hid_t type = createGlobalType();
        writeRecord(bytes.data(), globalName, group, type);
        H5Tclose(type);
        H5Gclose(group);
    }
    H5Gclose(channels);
}

// Does nothing unless a file is open.
void HDF5ZEKAManager::saveWindowState(const QByteArray& state)
{
    if (!isFileOpen())
        return;
    const hid_t group = createGroup(channelsGroup);
    if (group < 0)
        return;
    // The state is binary and the attribute is text, so each byte is written as two hex digits: a
    // byte of 10 becomes "0a", and a zero byte cannot cut the text short.
    writeStringAttribute(windowStateAttribute, QString::fromLatin1(state.toHex()), group);
    H5Gclose(group);
}

// Gives an empty array when no file is open or the group cannot be opened, so the caller cannot
// tell these cases from a file without a stored state.
QByteArray HDF5ZEKAManager::loadWindowState()
{
    if (!isFileOpen())
        return QByteArray();
    const hid_t group = openGroup(channelsGroup);
    if (group < 0)
        return QByteArray();
    const QString text = readStringAttribute(windowStateAttribute, group);
    H5Gclose(group);
    return QByteArray::fromHex(text.toLatin1());
}

ZEKAConfiguration HDF5ZEKAManager::loadConfiguration()
{
    return load(QString());
}

ZEKAConfiguration HDF5ZEKAManager::loadConfigurationFromFile(const QString& fileName)
{
    return load(fileName);
}

// Collects what can be read and adds a line to leftOut for what cannot; values are not judged
// here. In the result, first is the global record, null when there is none, and second holds the
// channels. hasChannels tells a missing group from an empty one. leftOut and hasChannels must be
// given; names may be null.
ZEKAConfiguration HDF5ZEKAManager::readRecords(QStringList* leftOut, bool* hasChannels, QStringList* names)
{
    ZEKAConfiguration result;
    const hid_t channels = openGroup(channelsGroup);
    *hasChannels = channels >= 0;
    if (channels < 0)
        return result;
    // A list that breaks off (a damaged name index) is said, as the console loader says it: it
    // used to give no channel and no word.
    bool complete = true;
    // After a break the names found so far are still returned, and their records are read as
    // usual.
    const QStringList stored = reader()->getMemberNames(channels, &complete);
    if (!complete)
        *leftOut << QStringLiteral("%1: the list of channels breaks off after %2 of them").arg(channelsGroup).arg(stored.size());
    for (const QString& name : stored) {
        const hid_t group = openSubGroup(name, channels);
        if (group < 0) {
            *leftOut << QStringLiteral("%1: it is not a group").arg(name);
            // Nothing was opened for this name, so the H5Gclose at the end of the loop body is
            // skipped on purpose.
            continue;
        }
        if (name == globalSettingsName) {
            QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
            // Starts as the bytes of a default object and not as zeros: HDF5 leaves members that
            // the file lacks untouched in the buffer, so they keep their defaults.
            GlobalBytes bytes = globalRecord(*global);
            const hid_t type = createGlobalType();
            // Read as one element; a missing member keeps the default written into the buffer.
            if (readDataset(bytes.data(), type, name, group, 1)) {
                fillGlobal(*global, bytes);
                // Set only after a successful read. Otherwise first stays null, and load then
                // skips the global checks.
                result.first = global;
            } else {
                qCWarning(lcZekaFile) << "Global settings record skipped in" << getFilePath();
                *leftOut << QStringLiteral("%1: its record cannot be read").arg(name);
            }
            H5Tclose(type);
        } else {
            QSharedPointer<ZEKASettings> settings(new ZEKASettings);
            // Filled with defaults for the same reason as the global record: a file without, say,
            // triggerSource yields the default source and not a stray value.
            ChannelBytes bytes = channelRecord(*settings);
            const hid_t type = createChannelType();
            if (readDataset(bytes.data(), type, name, group, 1)) {
                fillChannel(*settings, bytes);
                // The record has no member for this flag, so each channel that was read is made
                // active here.
                settings->setIsActive(true);
                // The channel and its name are added together, and only after a good read, so
                // names.at(i) belongs to second.at(i) even when records in between were skipped.
                result.second.append(settings);
                if (names)
                    *names << name;
            } else {
                qCWarning(lcZekaFile) << "Channel record" << name << "skipped in" << getFilePath();
                *leftOut << QStringLiteral("%1: its record cannot be read").arg(name);
            }
            H5Tclose(type);
        }
        H5Gclose(group);
    }
    H5Gclose(channels);
    return result;
}

// Reads the file at path and writes the readable records to out. False means that there is no
// result to use; records that could not be read do not make it fail, they are listed in leftOut.
bool HDF5ZEKAManager::handBack(const QString& path, const QString& out, QStringList* leftOut)
{
    // The count of 4 does not limit which channels are copied: readRecords takes any stored index,
    // and the checks against a count are made in load.
    HDF5ZEKAManager reader(4);
    HDF5ZEKAManager writer(4);
    if (!beginHandBack(reader, path, writer, out))
        return false;
    bool hasChannels = false;
    QStringList names;
    const ZEKAConfiguration read = reader.readRecords(leftOut, &hasChannels, &names);
    // Must come before closeFile, since loadWindowState gives an empty array once the file is
    // closed.
    const QByteArray state = reader.loadWindowState();
    reader.closeFile();
    // The records as they were read, refused or not: the loader checks them in the program.
    if (hasChannels) {
        const hid_t channels = writer.createGroup(channelsGroup);
        if (channels < 0) {
            // Closed before it is removed, because some platforms do not delete an open file.
            // Removing it keeps a half-made output from being taken for a result.
            writer.closeFile();
            QFile::remove(out);
            return false;
        }
        // Under the names they had: the load names what it refuses by them.
        for (int i = 0; i < read.second.size(); ++i) {
            const hid_t group = writer.createSubGroup(names.at(i), channels);
            if (group >= 0) {
                // Written as a complete record: a member the source lacked comes out with the
                // default that readRecords kept for it.
                const ChannelBytes bytes = channelRecord(*read.second.at(i));
                const hid_t type = createChannelType();
                writer.writeRecord(bytes.data(), names.at(i), group, type);
                H5Tclose(type);
                H5Gclose(group);
            }
        }
        // Null when the source had no readable global record; the output then has none either, and
        // no defaults are made up for it.
        if (read.first) {
            const hid_t group = writer.createSubGroup(globalSettingsName, channels);
            if (group >= 0) {
                const GlobalBytes bytes = globalRecord(*read.first);
                const hid_t type = createGlobalType();
                writer.writeRecord(bytes.data(), globalSettingsName, group, type);
                H5Tclose(type);
                H5Gclose(group);
            }
        }
        if (!state.isEmpty())
            writer.writeStringAttribute(windowStateAttribute, QString::fromLatin1(state.toHex()), channels);
        H5Gclose(channels);
    }
    // A source without a Channels group gives an output without one and still counts as success;
    // load is what reports the missing group to the user.
    writer.closeFile();
    return true;
}

// Opens, reads, then judges. A record that cannot be read costs only that channel, but a record
// with a forbidden value refuses the whole file, and the caller gets an empty configuration.
ZEKAConfiguration HDF5ZEKAManager::load(const QString& fileName)
{
    if (!openConfigurationFile(deviceType, fileName))
        return ZEKAConfiguration();
    // What the checker left out, then what this reading leaves out: the user is told both.
    QStringList leftOut = checkerLeftOut();
    bool hasChannels = false;
    ZEKAConfiguration result = readRecords(&leftOut, &hasChannels);
    // A missing group is treated as an error of its own, while a group without channels goes on as
    // a valid, empty configuration.
    if (!hasChannels) {
        Prompt::warning(nullptr, configurationErrorTitle,
                        QStringLiteral("The configuration file %1 cannot be loaded.\nIts group \"%2\" cannot be read.")
                            .arg(QDir::toNativeSeparators(getFilePath()), channelsGroup));
        return ZEKAConfiguration();
    }

    // Holds the first problem found, the global settings coming before the channels; the loop
    // stops there, so the user reads one reason at a time.
    QString refusal;
    if (result.first)
        refusal = checkGlobal(*result.first, channelCount);
    for (const auto& settings : qAsConst(result.second)) {
        if (!refusal.isEmpty())
            break;
        refusal = checkChannel(*settings, channelCount);
    }

    if (!refusal.isEmpty()) {
        Prompt::warning(nullptr, configurationErrorTitle,
                        QStringLiteral("The configuration file %1 cannot be loaded.\n%2")
                            .arg(QDir::toNativeSeparators(getFilePath()), refusal));
        return ZEKAConfiguration();
    }
    // Placed after the refusal, so the user does not read that the other channels were loaded when
    // the file was in fact turned down.
    if (!leftOut.isEmpty()) {
        Prompt::warning(nullptr, configurationErrorTitle,
                        QStringLiteral("Some channels of %1 were not loaded:\n%2\n\nThe other channels were loaded.")
                            .arg(QDir::toNativeSeparators(getFilePath()), leftOut.join(QLatin1Char('\n'))));
    }
    return result;
}

// Stores one channel below a group the caller has open; that group stays open and remains the
// caller's to close. The record lies directly in Configurations, without a group of its own, and
// readRecords, which looks under Channels, does not pick it up.
bool HDF5ZEKAManager::saveChannelSettings(QSharedPointer<ZEKASettings> settings, hid_t group)
{
    if (!settings || group < 0)
        return false;
    const hid_t configurations = createSubGroup(configurationsGroup, group);
    if (configurations < 0)
        return false;
    const ChannelBytes bytes = channelRecord(*settings);
    const hid_t type = createChannelType();
    // The result is kept until the type and the subgroup are closed, so both are released whether
    // or not the write succeeded.
    const bool ok = writeRecord(bytes.data(), recordName(*settings), configurations, type);
    H5Tclose(type);
    H5Gclose(configurations);
    return ok;
}
