#pragma once

#include "consoledevices/AbstractConsoleDevice.h"

class TTLSettings;
class AOutSettings;
class OutputSettings;

// A console block whose lines do not stream (digital I/O, analog outputs): one record a line,
// a free line holding a placeholder of the block's kind, records of another kind ignored.
class OutputConsoleDevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    void resetAcquisition() override {}
    bool isDataSourceFor(QSharedPointer<DataModel>) override { return false; }

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addDataModel(QSharedPointer<DataModel>) override {}
    void removeDataModel(QSharedPointer<DataModel>) override {}
    void addNewDataPts(QVector<QVector<QPointF>>) override {}
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

public:
    // What the block is called and shows, and its identifier.
    struct Block
    {
        QString name;
        QString activeIcon;
        QString selectedIcon;
        nsConsoleDevices::ConsoleDeviceIdentifier identifier;
    };

protected:
    explicit OutputConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, const Block& block,
                                 QObject* parent);

    // Names the block, gives it its icon and identifier, and a placeholder record to every line;
    // each kind calls it from its own constructor, where its records can be made.
    void initDevice() override;
    // A record of the block's kind as a free line holds it, before its trigger is set.
    virtual QSharedPointer<OutputSettings> newRecord() const = 0;
    virtual bool isOwnKind(const QSharedPointer<SignalSettings>& settings) const = 0;

private:
    // The placeholder of a free line, waiting for the manual trigger; also the record a new
    // channel's page starts from.
    QSharedPointer<SignalSettings> createDefaultSettings() const;

    Block mBlock;
};

// The digital I/O lines of a console box. Each line is an input with a manual trigger until the
// user configures it as an output.
class DigitalIODevice : public OutputConsoleDevice
{
    Q_OBJECT

public:
    explicit DigitalIODevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                             QObject* parent = nullptr);

    // Line index -> whether the line can trigger an output (free or used as an input).
    QMap<int, bool> getTriggerSourceChannels() const;

protected:
    QSharedPointer<OutputSettings> newRecord() const override;
    bool isOwnKind(const QSharedPointer<SignalSettings>& settings) const override;
};

// The analog outputs of a console box.
class AnalogOutDevice : public OutputConsoleDevice
{
    Q_OBJECT

public:
    explicit AnalogOutDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                             QObject* parent = nullptr);

protected:
    QSharedPointer<OutputSettings> newRecord() const override;
    bool isOwnKind(const QSharedPointer<SignalSettings>& settings) const override;
};
