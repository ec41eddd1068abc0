#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QVector>

#include "consoledevices/AbstractConsoleModel.h"

// The model of the electrophysiology console. On top of the console's devices it keeps what
// the two wireless-headstage antennas report between two display refreshes (the battery level
// and the summed radio signal strength of each), and answers the console's questions that need
// the device list: which data models a recording saves and in which order, whether the console
// has channels of its own besides the headstages, and the register values an Intan headstage
// gets at acquisition start.
//
// Antenna position 0 is antenna 1 (identifier 4), position 1 antenna 2 (identifier 5).
// GUI thread only; its one caller is the console controller.
class DAReruzozModel : public AbstractConsoleModel
{
    Q_OBJECT

public:
    explicit DAReruzozModel(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QObject* parent = nullptr);
    ~DAReruzozModel() override;

    // Both vectors get count entries, all 0.
    void initAntennaValues(int count);
    uchar getBatteryValueAtIndex(int index) const;
    // Adds a sample to the antenna's sum; a position above 1 is ignored.
    void addSignalStrengthValueAtIndex(int value, int index);
    uint getSignalStrengthValueAtIndex(int index) const;
    void setSignalStrengthValueAtIndex(int value, int index);

    // The console's data models, then the antennas'.
    QList<QSharedPointer<DataModel>> getDataModels() override;
    // The recorded models of that device kind (no filtered traces), ordered for saving.
    QList<QSharedPointer<DataModel>> getDataModelsForDevice(nsConsoleDevices::ConsoleDeviceIdentifier identifier) override;
    // The analog-in device's models, then those of the Intan headstage on the HDMI port.
    QList<QSharedPointer<DataModel>> getConsoleDataModels() const;
    // Antenna 1's models, then antenna 2's.
    QList<QSharedPointer<DataModel>> getAllAntennaDataModels() const;
    // The recorded models of one antenna (0 or 1), in the device's order; empty otherwise.
    QList<QSharedPointer<DataModel>> getAntennaDataModels(int antennaPosition) const;
    // Antennas: data index 1, 2, 3, 4, then 0 (others dropped); HDMI port: unchanged; any other
    // kind: channel 0 to 3 in turn (others dropped).
    static QList<QSharedPointer<DataModel>> orderDataModels(const QList<QSharedPointer<DataModel>>& models,
                                                            nsConsoleDevices::ConsoleDeviceIdentifier identifier);
    // Whether a real (not fake) channel exists outside the two antennas.
    bool hasNonHeadstageChannels() const;
    // The default RHD2000 register map: 18 registers, register number to value.
    static QMap<int, int> getDefaultIntanRegisterValues();

public slots:
    // A position above 1 is ignored.
    void setBatteryValueAtIndex(uchar value, int index) override;

private:
    QSharedPointer<TavoDevice> antennaAt(int antennaPosition) const;

    QVector<uchar> mBatteryValues;
    QVector<uint> mSignalStrengthValues;
};
