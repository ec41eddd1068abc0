#pragma once

#include "consoledevices/AbstractConsoleDevice.h"

class TTLSettings;
class AOutSettings;

// The digital I/O lines of a console box. They do not stream; each line is an input with a
// manual trigger until the user configures it as an output.
class DigitalIODevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    explicit DigitalIODevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                             QObject* parent = nullptr);

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    AbstractSettingsWidget* createEditSettingWidget(int channelIndex) override;
    void resetAcquisition() override {}
    bool isDataSourceFor(QSharedPointer<DataModel>) override { return false; }

    // Line index -> whether the line can trigger an output (free or used as an input).
    QMap<int, bool> getTriggerSourceChannels() const;

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addDataModel(QSharedPointer<DataModel>) override {}
    void removeDataModel(QSharedPointer<DataModel>) override {}
    void addNewDataPts(QVector<QVector<QPointF>>) override {}
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

protected:
    void initDevice() override;

private:
    static QSharedPointer<TTLSettings> createDefaultSettings();
};

// The analog outputs of a console box. They do not stream.
class AnalogOutDevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    explicit AnalogOutDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                             QObject* parent = nullptr);

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    AbstractSettingsWidget* createEditSettingWidget(int channelIndex) override;
    void resetAcquisition() override {}
    bool isDataSourceFor(QSharedPointer<DataModel>) override { return false; }

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addDataModel(QSharedPointer<DataModel>) override {}
    void removeDataModel(QSharedPointer<DataModel>) override {}
    void addNewDataPts(QVector<QVector<QPointF>>) override {}
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

protected:
    void initDevice() override;

private:
    static QSharedPointer<AOutSettings> createDefaultSettings();
};
