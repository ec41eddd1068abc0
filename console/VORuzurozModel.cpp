/*
 * Answers each query from the analog-in device's current list and keeps no copy, so a result can
 * change between calls when the device's models do.
 */
#include "console/VORuzurozModel.h"

#include "consoledevices/StreamingDevices.h"

namespace
{
// The photometry box has four channels per block.
constexpr int channelCount = 4;
} // namespace

VORuzurozModel::VORuzurozModel(const ConsoleGlobalSettings& globals, QObject* parent)
    : AbstractConsoleModel(globals, parent) {}

QList<QSharedPointer<DataModel>> VORuzurozModel::getDataModels()
{
    const auto input = getAnalogInDevice();
    return input ? input->getDataModels() : QList<QSharedPointer<DataModel>>();
}

QList<QSharedPointer<DataModel>> VORuzurozModel::getDataModelsForDevice(
    nsConsoleDevices::ConsoleDeviceIdentifier identifier)
{
    const QList<QSharedPointer<DataModel>> all = getDataModels();
    QList<QSharedPointer<DataModel>> result;
    // The outer loop over channels sets the order: matching models on channels 2, 0, 2 come back
    // as 0, 2, 2, and one on channel 4 is never matched.
    for (int channel = 0; channel < channelCount; ++channel)
        for (const auto& model : all)
            if (model && model->getDeviceIdentifier() == identifier && model->getChannelIndex() == channel)
                result << model;
    return result;
}
