#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

#include "common/HasAccessToQtAwesome.h"

class QCloseEvent;
class QThread;
class QTimer;
class AbstractChannelController;
class AbstractDeviceController;
class FirmwareUpdater;
class HardwareInfoDialog;
class HardwareServer;

namespace Ui {
class MainWindow;
}

// The program's only top-level window: one tab per instrument channel and analyzer,
// the menus, the status bar, and the thread on which channel controllers save.
class MainWindow : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QSharedPointer<QThread> savingThread() const { return mSavingThread; }

    // Accepts one loaded plug-in root object when it is an analyzer module.
    void addAnalyzerPlugin(QObject* plugin);
    // The folder scanned for analyzer modules: "plugins" beside the program.
    static QString pluginFolderPath();
    // Where Help → User Manual looks for the user guide: doc/user-guide.html beside the program.
    static QString userGuidePath();

    // The current hardware server; none between a firmware update and the restart.
    HardwareServer* hardwareServer() const { return mHardwareServer; }
    HardwareInfoDialog* deviceManagerDialog() const { return mDeviceManagerDialog; }
    // Start All was clicked and its tabs are still being prepared; nothing has started yet.
    bool isPreparingStartAll() const { return mStartAllPreparing; }

signals:
    void maintenanceModeToggled();
    void updateCanBeMasterList();
    void startAll();
    void stopAll(bool isClosing);

public slots:
    void createDriverViewForDevice(AbstractDeviceController* device);
    void updateFinish();

private slots:
    void updateStatusBar(QString message, int timeout);
    void updateStatusBar(QString message);
    void destroyDriverViewAtIndex(QSharedPointer<AbstractDeviceController> drv);
    void setupActions();
    void Manual(bool isClicked);
    void quitAPP(bool isClicked);
    void deviceManager(bool isClicked);
    void aboutThis(bool isClicked);
    void closeEvent(QCloseEvent* event) override;
    // Waits, with a progress window, until stopped video recordings are in their files.
    void waitForVideoRecordings();
    // Menu entries have no status tips; the empty tip a menu sends on hover would wipe the
    // device status shown in the status bar.
    bool event(QEvent* event) override;
    // The demo photometry box of the demo communicator, as a device with its tabs.
    void startDemoMode(bool isClicked);
    // A demo device of a kind and setting of the Device Manager's launcher.
    void startDemo(const QString& kind, const QString& option);
    void setupDemoMenu();
    void actionHelp();
    void actionFan(bool state);
    void restartHardwareServer();
    void updateQXFUSB3(bool triggered);
    void searchNewInfo();
    void closeTab(int tabIndex);
    void loadPlugins();
    void toogleAnalysisTab(bool toggled);
    void saveConfigAs(bool isClicked);
    void loadConfig(bool isClicked);
    void onSummaryStartAll();
    void onStartAllTabPrepared();
    void updateMicroscope(bool clicked);
    void updateMicroscope2Color(bool clicked);
    void onCheckForUpdatesClicked(bool isClicked);
    void updateVORuzuroz(bool isClicked);
    void updateDAReruzoz(bool isClicked);
    void updateLightSource(bool isClicked);
    void updateZEKA(bool isClicked);

private:
    void closeOtherWindows();
    void applyLook();
    void startHardwareServer();
    // Asks the device whose tabs carry this title to close; its tabs go when the hardware
    // server reports it closed.
    void closeDeviceTab(const QString& title);
    // Ends the consoles' recordings of these devices (stopAll with isClosing) and waits, with a
    // progress window, until their final blocks are in their files.
    // Every console that Start All records on has a folder it can write to; a missing one is
    // reported and another may be chosen. False: nothing may start.
    bool checkStartAllTargets();
    // Start All in two steps: the tabs' preparations run (off the GUI thread) until every tab
    // is ready, then the preparations' questions and the disk forecast's are asked and every
    // device starts together. A refusal, a stop or a tab that went meanwhile starts nothing.
    bool anyChannelStarted() const;
    void prepareStartAllRound();
    void finishStartAll();
    void abandonStartAll(const QString& status);
    void finishConsoleRecordings(const QList<QSharedPointer<AbstractDeviceController>>& devices);
    // Hands the hardware over to a firmware updater and takes it back when it is gone.
    void runFirmwareUpdate(const std::function<FirmwareUpdater*()>& makeUpdater);
    // The disk forecast's warning while recordings run: a window that waits for no answer, so
    // that no click meant for a tab (Stop, Stop All) goes to it.
    void showDiskNotice(const QString& text);
    // Before a firmware update takes the instruments: asks when something records and, on
    // "Stop and keep", finishes every recording; false when the user keeps them recording.
    bool endRecordingsForUpdate();

    Ui::MainWindow* ui = nullptr;
    QSharedPointer<QThread> mSavingThread;

    HardwareServer* mHardwareServer = nullptr;
    QTimer* mRestartTimer = nullptr;
    bool mIsClosing = false;
    // Recordings are being finished (a close or a tab close waits for them).
    bool mFinishingRecordings = false;
    bool mClosePending = false;
    bool mIsRestarting = false;
    HardwareInfoDialog* mDeviceManagerDialog = nullptr;
    bool mStartAllPreparing = false;
    // Every tab of the devices Start All starts (with its title), and those still preparing.
    QList<QPair<QPointer<AbstractChannelController>, QString>> mStartAllTabs;
    QList<QPointer<AbstractChannelController>> mStartAllWaiting;
    QTimer* mDeviceInfoTimer = nullptr;
    QPointer<QMessageBox> mDiskNotice;
};
