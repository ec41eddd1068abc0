/*
 * Keeps two small per-antenna arrays and builds lists of data models from the console's devices.
 * Values are written by position and read back with 0 as the fallback, so an unsized array loses
 * writes quietly instead of failing. Model lists are gathered afresh from the devices on each
 * call; a recording's list is first filtered by device, then put in column order. The channel
 * check and the register map use neither array.
 */
#include "console/DAReruzozModel.h"

#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "common/TraceKinds.h"

namespace
{
// The antennas stream up to four traces each (data index 1 to 4) plus their filtered or
// auxiliary trace under index 0; the console's own blocks have four channels.
constexpr int kAntennaDataIndexCount = 4;
constexpr int kConsoleChannelCount = 4;
constexpr int kAntennaCount = 2;

bool isAntenna(int identifier)
{
    return identifier == nsConsoleDevices::Antenna1 || identifier == nsConsoleDevices::Antenna2;
}
} // namespace

DAReruzozModel::DAReruzozModel(const ConsoleGlobalSettings& globals, QObject* parent)
    : AbstractConsoleModel(globals, parent) {}

DAReruzozModel::~DAReruzozModel() = default;

// Until this runs both arrays are empty: setters drop their values and getters return 0. Calling
// it again clears what was gathered. A negative count becomes 0, since a vector can't have a
// negative size.
void DAReruzozModel::initAntennaValues(int count)
{
    const int n = qMax(0, count);
    mBatteryValues = QVector<uchar>(n, 0);
    mSignalStrengthValues = QVector<uint>(n, 0);
}

void DAReruzozModel::setBatteryValueAtIndex(uchar value, int index)
{
    if (index < 0 || index >= kAntennaCount || index >= mBatteryValues.size())
        return;
    mBatteryValues[index] = value;
}

uchar DAReruzozModel::getBatteryValueAtIndex(int index) const
{
    // value() covers a negative or too large index by returning the 0 given here, so no range test
    // is needed.
    return mBatteryValues.value(index, 0);
}

void DAReruzozModel::addSignalStrengthValueAtIndex(int value, int index)
{
    if (index < 0 || index >= kAntennaCount || index >= mSignalStrengthValues.size())
        return;
    // Clamp before the cast: -5 turned into uint would wrap and pull the sum down by 5. A negative
    // sample therefore adds nothing.
    mSignalStrengthValues[index] += uint(qMax(0, value));
}

uint DAReruzozModel::getSignalStrengthValueAtIndex(int index) const
{
    return mSignalStrengthValues.value(index, 0);
}

// Replaces the sum rather than adding to it, so passing 0 starts a new one. Negative values are
// stored as 0.
void DAReruzozModel::setSignalStrengthValueAtIndex(int value, int index)
{
    if (index < 0 || index >= mSignalStrengthValues.size())
        return;
    mSignalStrengthValues[index] = uint(qMax(0, value));
}

QSharedPointer<TavoDevice> DAReruzozModel::antennaAt(int antennaPosition) const
{
    if (antennaPosition < 0 || antennaPosition >= kAntennaCount)
        return {};
    // A position without a device gives a null pointer, which callers test before use.
    return getAntennaDevices().value(antennaPosition);
}

QList<QSharedPointer<DataModel>> DAReruzozModel::getConsoleDataModels() const
{
    QList<QSharedPointer<DataModel>> models;
    if (const auto input = getAnalogInDevice())
        models << input->getDataModels();
    if (const auto intan = getIntanDevice())
        models << intan->getDataModels();
    return models;
}

QList<QSharedPointer<DataModel>> DAReruzozModel::getAllAntennaDataModels() const
{
    QList<QSharedPointer<DataModel>> models;
    for (int position = 0; position < kAntennaCount; ++position)
        if (const auto antenna = antennaAt(position))
            models << antenna->getDataModels();
    return models;
}

QList<QSharedPointer<DataModel>> DAReruzozModel::getDataModels()
{
    // Filtered traces stay in this list; the recorder walks it to trim the ones it never saves.
    return getConsoleDataModels() + getAllAntennaDataModels();
}

QList<QSharedPointer<DataModel>> DAReruzozModel::getAntennaDataModels(int antennaPosition) const
{
    QList<QSharedPointer<DataModel>> models;
    const auto antenna = antennaAt(antennaPosition);
    if (!antenna)
        return models;
    for (const auto& model : antenna->getDataModels())
        if (model && model->getGraphType() != nsTraceKinds::Filtered)
            models << model;
    return models;
}

QList<QSharedPointer<DataModel>> DAReruzozModel::getDataModelsForDevice(
    nsConsoleDevices::ConsoleDeviceIdentifier identifier)
{
    QList<QSharedPointer<DataModel>> kept;
    // Filtering keeps the order of getDataModels(), and the ordering step relies on that for
    // models that share an index.
    for (const auto& model : getDataModels())
        if (model && model->getDeviceIdentifier() == identifier && model->getGraphType() != nsTraceKinds::Filtered)
            kept << model;
    return orderDataModels(kept, identifier);
}

QList<QSharedPointer<DataModel>> DAReruzozModel::orderDataModels(const QList<QSharedPointer<DataModel>>& models,
                                                                 nsConsoleDevices::ConsoleDeviceIdentifier identifier)
{
    QList<QSharedPointer<DataModel>> ordered;
    if (identifier == nsConsoleDevices::Hdmi) {
        for (const auto& model : models)
            if (model)
                ordered << model;
        return ordered;
    }
    if (isAntenna(identifier)) {
        // The headstage's traces first, its index-0 trace last.
        for (int dataIndex = 1; dataIndex <= kAntennaDataIndexCount; ++dataIndex)
            for (const auto& model : models)
                if (model && model->getDataIndex() == dataIndex)
                    ordered << model;
        for (const auto& model : models)
            if (model && model->getDataIndex() == 0)
                ordered << model;
        return ordered;
    }
    // Channels 2, 0, 5 come out as 0, 2.
    for (int channel = 0; channel < kConsoleChannelCount; ++channel)
        for (const auto& model : models)
            if (model && model->getChannelIndex() == channel)
                ordered << model;
    return ordered;
}

// The antenna test looks at each record's own identifier, not its device's, and excludes only the
// two antennas, so a valid HDMI record counts. The first match ends the search.
bool DAReruzozModel::hasNonHeadstageChannels() const
{
    // The devices keep a placeholder record for every free channel; only a configured record
    // (valid) that is not the stand-in of an acquisition clock counts as a channel.
    for (const auto& device : mConsoleDevices) {
        if (!device)
            continue;
        for (const auto& settings : device->getSettingsList())
            if (settings && !isAntenna(settings->getDeviceIdentifier()) && !settings->isFakeSettings()
                && settings->isValid())
                return true;
    }
    return false;
}

QMap<int, int> DAReruzozModel::getDefaultIntanRegisterValues()
{
    QMap<int, int> registers;
    // Every key from 0 to 17 exists before the overrides below, so registers not set there, such
    // as 5 or 17, are still present with 0.
    for (int r = 0; r < 18; ++r)
        registers.insert(r, 0);
    // ADC and amplifier configuration, biases, output format.
    registers[0] = 0xDE;
    registers[1] = 0x20;
    registers[2] = 0x28;
    registers[3] = 1;
    registers[4] = 0xDD;
    // Amplifier bandwidth (upper and lower cut-off).
    registers[8] = 22;
    registers[10] = 23;
    registers[12] = 11;
    // Amplifier power (the sixteen amplifiers the headstage wires).
    registers[15] = 255;
    registers[16] = 255;
    return registers;
}
