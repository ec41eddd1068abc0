#pragma once

// Small concrete console window, console model and controller for the tests of the console
// framework: the window builds a dock per channel the way the consoles do (plot, traces,
// real-time operations, data models to the devices, display timer, legend), and records what
// the controller asks of it.

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "consoledevices/AbstractConsoleModel.h"

// The photometry console's model: the analog inputs' data models, by device and channel.
class TestConsoleModel : public AbstractConsoleModel
{
    Q_OBJECT

public:
    using AbstractConsoleModel::AbstractConsoleModel;

    QList<QSharedPointer<DataModel>> getDataModels() override;
    QList<QSharedPointer<DataModel>> getDataModelsForDevice(nsConsoleDevices::ConsoleDeviceIdentifier identifier) override;
};

class TestConsoleView : public AbstractConsoleView
{
    Q_OBJECT

public:
    explicit TestConsoleView(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings());

    bool isRecordChecked() override { return recordChecked; }
    QMainWindow* getDockWindow() override { return this; }
    QByteArray saveWindowState() override { return saveState(); }
    void restoreWindowState(QByteArray state) override;
    void setDecimationLabel(bool enabled) override { decimationLabel = enabled; }

    // The dock a channel's settings get.
    QSharedPointer<AbstractChannelWidget> createChannel(QSharedPointer<SignalSettings> settings);

    // Protected members made reachable for the tests.
    using AbstractConsoleView::clearAll;
    using AbstractConsoleView::dragEnterEvent;
    using AbstractConsoleView::dropEvent;
    using AbstractConsoleView::mDisplayTickCount;
    using AbstractConsoleView::onExportDataClicked;
    using AbstractConsoleView::onLoadConfigurationClicked;
    using AbstractConsoleView::onClearViewClicked;
    using AbstractConsoleView::updateInstantValues;
    using AbstractConsoleView::onSavingPropertiesReceived;

    bool recordChecked = false;
    bool decimationLabel = false;
    QString targetFilename;
    QList<bool> blocked;
    int restoredStates = 0;
    int summaryStops = 0;
    int summaryRecords = 0;
    int devicesShown = 0;

public slots:
    void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                  QMap<int, bool> triggerSources) override;
    void blockView(bool needToBlock, QToolButton* sender) override;
    void setViewAfterSummaryStopAll() override { ++summaryStops; }
    void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) override;
    void onRecordToggled(bool isToggled) override { recordChecked = isToggled; }
    void onRecordToggledFromSummary() override { ++summaryRecords; }
    void updateConfig() override {}

protected slots:
    void onClosingLegendReceived() override {}
    void onClosingNoteViewerReceived() override {}
    void updateTargetFilename(QString targetFilename) override { this->targetFilename = targetFilename; }

protected:
    void setIcons() override {}
    void setupDocks() override {}
    void createDockWindow() override {}
};

// The console's recorder, counting the save requests it handles.
class TestRecorder : public ConsoleRecorder
{
    Q_OBJECT

public:
    using ConsoleRecorder::ConsoleRecorder;

    QList<int> savedRequests;

    void saveDataAndRemove(int n) override;
};

class TestConsole : public AbstractConsole
{
    Q_OBJECT

public:
    // Built as the consoles build themselves: window, model, encoder and recorder, wired.
    TestConsole();

    TestConsoleView* view() const { return static_cast<TestConsoleView*>(mView.data()); }
    TestConsoleModel* model() const { return static_cast<TestConsoleModel*>(mModel.data()); }
    TestRecorder& testRecorder() const { return static_cast<TestRecorder&>(recorder()); }

    using AbstractConsole::mAuxUSBEncoder;
    using AbstractConsole::mModel;
    using AbstractConsole::mUSBEncoder;
    using AbstractConsole::mView;

    // The closes that reached the console's release (right before the recording's end).
    int closeReleases = 0;

protected:
    void createViewAndModel() override;
    void initConnections() override;
    void releaseForClose() override { ++closeReleases; }
};
