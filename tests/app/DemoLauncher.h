#pragma once

// What the demo-mode program tests share: the main window's tab widget and the Device Manager's
// demo launcher driven as a user drives it.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzView.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "datafile/SavingMenu.h"
#include "datafile/SavingProperties.h"
#include "devices/AbstractChannelController.h"
#include "devices/AbstractDeviceController.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/ScopeChannelView.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKAView.h"
#include "pulsesettings/ZEKASettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "usb/UsbCommunicator.h"
#include "tests/app/ProgramWindow.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ScriptedPrompt.h"

namespace demolauncher {

inline QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

// The Device Manager's launcher: the kind and setting chosen, "Launch demo" pressed.
inline void launchFromDeviceManager(MainWindow& window, const QString& kind, const QString& option)
{
    QTimer::singleShot(0, &window, [kind, option] {
        auto* dialog = qobject_cast<HardwareInfoDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("comboBox_DemoDevice"));
        auto* options = dialog->findChild<QComboBox*>(QStringLiteral("comboBox_DemoSetting"));
        QVERIFY(kinds && options);
        kinds->setCurrentText(kind);
        QCOMPARE(kinds->currentText(), kind);
        options->setCurrentText(option);
        QCOMPARE(options->currentText(), option);
        dialog->findChild<QPushButton*>(QStringLiteral("pushButtonDemo"))->click();
    });
    window.findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger();
}

// The first channel controller of class T among the window's devices.
template <class T>
QSharedPointer<T> channelOf(MainWindow& window)
{
    if (!window.hardwareServer())
        return {};
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        for (const auto& channel : device->getChannelControllers())
            if (auto found = qSharedPointerObjectCast<T>(channel))
                return found;
    return {};
}

// The Device Manager's launcher starts a demo of `kind` with `option`: its first channel
// controller of class T (null after 10 s without).
template <class T>
QSharedPointer<T> launchChannel(MainWindow& window, const QString& kind, const QString& option)
{
    launchFromDeviceManager(window, kind, option);
    QSharedPointer<T> channel;
    // A channel that never came is the null returned.
    static_cast<void>(QTest::qWaitFor([&] { return bool(channel = channelOf<T>(window)); }, 10000));
    return channel;
}

// The window's first console of class Controller, once its window (of class View) shows in a tab
// (null after 10 s without).
template <class Controller, class View>
QSharedPointer<Controller> shownConsole(MainWindow& window, View** view)
{
    QSharedPointer<Controller> console;
    const bool shown = QTest::qWaitFor(
        [&] {
            console = channelOf<Controller>(window);
            *view = console ? qobject_cast<View*>(console->getConsoleView().data()) : nullptr;
            return *view && tabsOf(window)->indexOf(*view) >= 0;
        },
        10000);
    return shown ? console : QSharedPointer<Controller>();
}

// The Device Manager's launcher starts a console demo of `kind`: its controller, once its window
// shows in a tab (null after 10 s without).
template <class Controller, class View>
QSharedPointer<Controller> launchConsole(MainWindow& window, const QString& kind, View** view)
{
    launchFromDeviceManager(window, kind, QStringLiteral("None"));
    return shownConsole<Controller>(window, view);
}

// A console demo in a main window of its own shown at 1400 x 1000, the window's questions
// answered by the prompt made before it.
template <class Controller, class View>
struct ConsoleDemo
{
    ScriptedPrompt prompt;
    MainWindow window;
    View* view = nullptr;
    QSharedPointer<Controller> console;

    // The demo of `kind` launched from the Device Manager: true once its window shows in a tab.
    bool launch(const QString& kind)
    {
        if (!programwindow::showWindow(window, QSize(1400, 1000)))
            return false;
        console = launchConsole<Controller>(window, kind, &view);
        return console && view;
    }
};
using ElectrophysiologyDemo = ConsoleDemo<DAReruzozController, DAReruzozView>;
using PhotometryDemo = ConsoleDemo<VORuzurozController, VORuzurozView>;

// Run -> Start Demo Mode: the photometry demo console it starts, once its window shows in a tab
// (null after 10 s without).
inline QSharedPointer<VORuzurozController> startDemoMode(MainWindow& window, VORuzurozView** view)
{
    window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"))->trigger();
    return shownConsole<VORuzurozController>(window, view);
}

// The console's next recording goes to <folder>/<name>_0000.orvex, as the saving menu sets it.
using ::setRecordingTarget;

using ::savingDone;

// Records `ms` milliseconds of a console window to <folder>/<name>_0000.orvex; the file's path,
// or empty when the recording did not finish. With `stallMs`, the GUI thread is blocked that
// long halfway through (the recording then lasts `ms` + `stallMs`); `recordedMs` gets the time
// from the record button's press to its release.
inline QString recordConsole(AbstractConsoleView* view, AbstractChannelController* console, QToolButton* record,
                      QToolButton* live, const QString& folder, const QString& name, int ms, int stallMs = 0,
                      qint64* recordedMs = nullptr, const UsbCommunicator* communicator = nullptr)
{
    setRecordingTarget(view, folder, name);
    QSignalSpy status(console, &AbstractChannelController::statusChanged);
    QElapsedTimer recording;
    record->click();
    // The recording's time runs from when the box has all its start commands (they leave the
    // communicator 5 ms apart after the click).
    if (communicator)
        (void)QTest::qWaitFor([communicator] { return communicator->heldMessageCount() == 0; }, 10000);
    recording.start();
    if (stallMs > 0) {
        QTest::qWait(ms / 2);
        QThread::msleep(ulong(stallMs));
        QTest::qWait(ms - ms / 2);
    } else {
        QTest::qWait(ms);
    }
    record->click();
    if (recordedMs)
        *recordedMs = recording.elapsed();
    if (!QTest::qWaitFor([&status] { return savingDone(status); }, 60000)
        || !QTest::qWaitFor([live] { return live->isEnabled(); }, 20000))
        return {};
    return QDir(folder).filePath(name + QStringLiteral("_0000.orvex"));
}

// A plain analog input, as the add-channel dialog applies it.
inline QSharedPointer<AInSettings> analogIn(int channel)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(0);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// A wireless headstage on `antenna`, as the add-channel dialog applies it.
inline QSharedPointer<TavoSettings> headstage(nsConsoleDevices::ConsoleDeviceIdentifier antenna = nsConsoleDevices::Antenna1)
{
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(antenna);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// The Intan headstage with these electrodes, as the add-channel dialog applies it.
inline QSharedPointer<IntanSettings> intanElectrodes(const QList<int>& electrodes)
{
    auto s = QSharedPointer<IntanSettings>::create();
    s->setElectrodes(electrodes);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// Every headstage dock of the console's window paired as its pair button pairs it: true once
// there is one and each says it is paired (within 5 s each).
inline bool pairHeadstages(AbstractConsoleView* view)
{
    int paired = 0;
    for (const auto& widget : view->getChannelWidgets())
        if (auto* dock = qobject_cast<TavoChannelWidget*>(widget.data())) {
            if (!QMetaObject::invokeMethod(dock, "onPairingButtonClicked")
                || !QTest::qWaitFor([dock] { return dock->isPaired(); }, 5000))
                return false;
            ++paired;
        }
    return paired > 0;
}

// The photometry channels a newcomer tries, as the add-channel dialog applies them: a plain
// input 1, input 2 in lock-in on a carrier of output 1, digital line 1 playing a 2 Hz square of
// 100 ms and a continuous output 2, all on the manual trigger.
inline void addPhotometryChannels(AbstractConsoleView* view)
{
    emit view->sendNewSignalSettingsToDevices(analogIn(0));
    auto lockIn = analogIn(1);
    lockIn->setAcquisitionMode(2);
    lockIn->setIsLockinSoftware(true);
    auto carrier = QSharedPointer<LockinSettings>::create();
    carrier->setCarrierChannel(0);
    lockIn->setLockinSettings({carrier});
    emit view->sendNewSignalSettingsToDevices(lockIn);
    auto digital = QSharedPointer<TTLSettings>::create();
    digital->setChannelIndex(0);
    digital->setMode(nsConsoleDevices::SquareMode);
    digital->setModeName(QStringLiteral("Square"));
    digital->setFrequencyInHz(2.0);
    digital->setTimeOnInMs(100.0);
    digital->setNbOfSequence(1);
    digital->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    digital->setIsValid(true);
    digital->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(digital);
    auto output = QSharedPointer<AOutSettings>::create();
    output->setChannelIndex(1);
    output->setMode(nsConsoleDevices::ContinuousWaveMode);
    output->setModeName(QStringLiteral("CW"));
    output->setMaxVoltage(1.0);
    output->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    output->setIsValid(true);
    output->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(output);
}

// The Device Manager's launcher starts the camera-photometry demo: its controller once the demo
// camera is found and the tab is current (null after 10 s without).
inline QSharedPointer<CmosRyzController> launchPhotometryCameraDemo(MainWindow& window)
{
    const auto tab = launchChannel<CmosRyzController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("NQL"));
    if (!tab || !QTest::qWaitFor([&] { return !tab->getCameraServer()->getCameraSerials().isEmpty(); }, 10000))
        return {};
    tabsOf(window)->setCurrentWidget(tab->getViewObject());
    return tab;
}

// A set-up of one camera applied to the camera-photometry tab as the configuration dialog
// applies it (Y16 640x640, 20 samples/s, binning 2); true once the tab's frame feeds exist.
inline bool applyPhotometryCameraSetUp(CmosRyzController& tab, int excitations = 1, int cycles = 1)
{
    QSharedPointer<CmosRyzSettings> settings(new CmosRyzSettings(1, excitations, cycles));
    settings->setFormat(QStringLiteral("Y16 (640x640)"));
    settings->setSamplingRate(20);
    settings->setBinFactor(2);
    settings->setCameraSerials(tab.getCameraServer()->getCameraSerials());
    emit tab.getViewObject()->newCmosSettings(settings, true);
    return QTest::qWaitFor([&] { return !tab.getDataFeeds().isEmpty(); }, 10000);
}

// The pulse generator in recording mode at `rate` Hz, as its global form applies it.
inline void setRecordingRate(ZEKAController& controller, int rate)
{
    QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
    global->setGlobalMode(1);
    global->setSamplingFrequencyHz(rate);
    emit controller.sendNewGlobalSettingsToModel(global, false);
}

// The pulse generator's input 0 active, as its channel form applies it.
inline void activateInput(ZEKAController& controller)
{
    QSharedPointer<ZEKASettings> input(new ZEKASettings);
    input->setChannelIndex(0);
    input->setMode(nsZEKA::Input);
    input->setIsActive(true);
    emit controller.sendNewSettingsToModel(input, false);
}

// The pulse generator in recording mode at `rate` Hz with its input 0 active.
inline void recordInputAt(ZEKAController& controller, int rate)
{
    setRecordingRate(controller, rate);
    activateInput(controller);
}

// The pulse generator's saving menu on <folder>/<name> as the user fills it in, the file type
// picked from the saving options' list when `extension` is given; false with a reason in *why
// when the type is not offered or the Record button stays disabled.
inline bool setPulseRecordingTarget(ZEKAController& controller, const QString& folder, const QString& name,
                                    const QString& extension = QString(), QString* why = nullptr)
{
    SavingMenu* menu = controller.getSavingMenu();
    menu->setFilePath(QDir(folder).filePath(name + QStringLiteral(".orvex")));
    menu->setFileNameField(name);
    auto* type = menu->findChild<QComboBox*>(QStringLiteral("cb_extension"));
    if (!extension.isEmpty() && (!type || type->findText(extension) < 0)) {
        if (why)
            *why = QStringLiteral("no file type %1 in the saving options").arg(extension);
        return false;
    }
    if (!extension.isEmpty())
        type->setCurrentIndex(type->findText(extension));
    menu->updateProperties();
    const auto view = controller.getZEKAView();
    if (!QTest::qWaitFor([&] { return view->ui().tb_start_record->isEnabled(); }, 5000)) {
        if (why)
            *why = QStringLiteral("the Record button stays disabled");
        return false;
    }
    view->setSavingDirectory(folder);
    return true;
}

// The window's demo pulse generator (ZEKA-4) with input 0 configured, in recording mode at
// `rate` Hz, its saving dialog on folder/"rat"; null with a reason in *why.
inline QSharedPointer<ZEKAController> preparePulseGenerator(MainWindow& window, const QString& folder, int rate,
                                                           QString* why,
                                                           const QString& extension = QStringLiteral(".orvex"))
{
    window.hardwareServer()->createDemo(QStringLiteral("ZEKA/NQLX"), QStringLiteral("ZEKA-4"));
    QSharedPointer<ZEKAController> controller;
    if (!QTest::qWaitFor([&] { return bool(controller = channelOf<ZEKAController>(window)); }, 20000)) {
        *why = QStringLiteral("no demo pulse generator");
        return {};
    }
    const auto view = controller->getZEKAView();
    if (!QTest::qWaitFor([&] { return tabsOf(window)->indexOf(view.data()) >= 0; }, 20000)) {
        *why = QStringLiteral("no pulse-generator tab");
        return {};
    }
    tabsOf(window)->setCurrentWidget(view.data());
    recordInputAt(*controller, rate);
    if (!setPulseRecordingTarget(*controller, folder, QStringLiteral("rat"), extension, why))
        return {};
    return controller;
}

// The window's demo light source (Light Sources Driver) with its scope input set up at `rate`
// as the add-channel dialog applies it, its dock shown in the current tab; null with a reason
// in *why.
inline ScopeChannelView* prepareScopeInput(MainWindow& window, int rate, QSharedPointer<LightSourceController>* controller,
                                           QString* why)
{
    const auto driver = launchChannel<LightSourceController>(window, QStringLiteral("Light Sources Driver"),
                                                             QStringLiteral("None"));
    if (!driver) {
        *why = QStringLiteral("no demo light source");
        return nullptr;
    }
    *controller = driver;
    if (!QTest::qWaitFor([&driver] { return driver->getChannelCount() >= 2; }, 10000)) {
        *why = QStringLiteral("the demo box reported no channels");
        return nullptr;
    }
    QSharedPointer<LightSourceChannel> input;
    for (const auto& channel : driver->getLightChannels())
        if (channel->getGeneralType() == 4 && !input)
            input = channel;
    if (!input) {
        *why = QStringLiteral("no scope input");
        return nullptr;
    }
    auto settings = input->getSettings();
    settings.isValid = true;
    settings.generalType = 4;
    settings.mode = nsLightSources::ModeScopeAcquisition;
    settings.samplingRate = rate;
    emit driver->sendNewSettingToChannel(settings);
    ScopeChannelView* dock = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const auto docks = window.findChildren<ScopeChannelView*>();
            dock = docks.isEmpty() ? nullptr : docks.first();
            return dock != nullptr;
        },
        5000);
    if (!dock) {
        *why = QStringLiteral("no scope dock");
        return nullptr;
    }
    auto* tabs = tabsOf(window);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(dock))
            tabs->setCurrentIndex(i);
    return dock;
}

} // namespace demolauncher
