#pragma once

#include "consoledevices/AbstractConsoleModel.h"

// The model of the fiber-photometry console. Every trace it records comes from the analog-in
// device: the inputs and what is derived from them (demodulated, de-interleaved, filtered),
// each data model tagged with the device kind and channel it stands for.
class VORuzurozModel : public AbstractConsoleModel
{
    Q_OBJECT

public:
    explicit VORuzurozModel(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QObject* parent = nullptr);

    // The analog-in device's data models in its order; empty without that device.
    QList<QSharedPointer<DataModel>> getDataModels() override;
    // The models of getDataModels tagged with the identifier, channel 0 to 3 in turn, each
    // channel's in the order of getDataModels; models of other channels are left out.
    QList<QSharedPointer<DataModel>> getDataModelsForDevice(nsConsoleDevices::ConsoleDeviceIdentifier identifier) override;
};
