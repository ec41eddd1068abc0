#pragma once

// What the program tests that record with each instrument of demo mode share: the instrument
// brought up in the main window, set to record as a user sets it (its forms, its saving menu),
// with its Record button at hand.

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraView.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzView.h"
#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "datafile/SavingMenu.h"
#include "image/OpenCvGraphicsWidget.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "microscope/MicroscopeView.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/DiskShortage.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"

namespace instruments {

inline int tabShowing(QTabWidget* tabs, QWidget* view)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == view)
            return i;
    return -1;
}

// ---- Consoles

inline QToolButton* consoleRecordButton(AbstractConsoleView* view)
{
    if (auto* photometry = qobject_cast<VORuzurozView*>(view))
        return photometry->form().tb_record;
    if (auto* ephys = qobject_cast<DAReruzozView*>(view))
        return ephys->form().tb_record;
    return nullptr;
}

// A console of the kind whose tab shows in the window, set up as its docks set it: one analog
// input (demodulated in software against the carrier of analog output 1 with lockIn), a display
// window of displaySeconds, on the electrophysiology console a headstage paired on antenna 1, and
// its saving menu on folder/"rat"; false with a reason in *why.
inline bool setUpConsoleRecording(AbstractConsole& console, const QString& kind, const QString& folder,
                                  double displaySeconds, QString* why, bool lockIn = false)
{
    QElapsedTimer clock;
    clock.start();
    AbstractConsoleView* view = console.getConsoleView().data();
    const auto input = demolauncher::analogIn(0);
    if (lockIn) {
        input->setAcquisitionMode(2);
        input->setIsLockinSoftware(true);
        auto reference = QSharedPointer<LockinSettings>::create();
        reference->setCarrierChannel(0);
        reference->setReferenceFrequency(208.616);
        input->setLockinSettings({reference});
    }
    emit view->sendNewSignalSettingsToDevices(input);
    const auto device = console.getModel()->getAnalogInDevice();
    if (!device) {
        *why = QStringLiteral("no analog inputs");
        return false;
    }
    const int rate = console.globalSettings().analogIn()->getAcquisitionRate();
    device->getDataPingPong()->setPointsToKeep(int(displaySeconds * rate));
    if (kind == QLatin1String("Electrophysiology Console")) {
        // A wireless headstage on antenna 1, paired as its dock's pair button does.
        emit view->sendNewSignalSettingsToDevices(demolauncher::headstage());
        TavoChannelWidget* dock = nullptr;
        for (const auto& widget : view->getChannelWidgets())
            if (auto* found = qobject_cast<TavoChannelWidget*>(widget.data()))
                dock = found;
        if (!dock || !QMetaObject::invokeMethod(dock, "onPairingButtonClicked")) {
            *why = QStringLiteral("no headstage dock");
            return false;
        }
        while (!dock->isPaired() && clock.elapsed() < 25000)
            QTest::qWait(50);
        if (!dock->isPaired()) {
            *why = QStringLiteral("the headstage did not pair");
            return false;
        }
        auto antenna = qSharedPointerObjectCast<StreamingConsoleDevice>(
            console.getModel()->getConsoleDevice(nsConsoleDevices::Antenna1));
        if (!antenna) {
            *why = QStringLiteral("no antenna");
            return false;
        }
        // At least displaySeconds of the antenna's stream (about 14 000 points a second).
        antenna->getDataPingPong()->setPointsToKeep(int(displaySeconds * 20000));
    }
    demolauncher::setRecordingTarget(view, folder, QStringLiteral("rat"));
    return true;
}

// ---- Light-source scope

// The time of the last point the dock shows (-1 before any).
inline double lastShown(ScopeChannelView* dock)
{
    QCPGraph* curve = dock->plot()->graph(0);
    if (!curve || curve->data()->isEmpty())
        return -1;
    return (curve->data()->constEnd() - 1)->key;
}

// The home folder is the test's own while an object lives (the scope records there).
class HomeFolder
{
public:
    explicit HomeFolder(const QString& folder) : mFormer(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(folder)); }
    ~HomeFolder() { qputenv("HOME", mFormer); }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

private:
    QByteArray mFormer;
};

// The demo light source started from the Device Manager with a scope input at `rate` points/s
// recording to a new file in the home folder; null with a reason in *why.
// With a prompt, the dock's Record is first pressed on a disk that would not last, and the
// forecast's question answered No (nothing may record); then on the real disk.
inline ScopeChannelView* startScopeRecording(MainWindow& window, QSharedPointer<LightSourceController>* controller,
                                             double rate, QString* why, ScriptedPrompt* prompt = nullptr)
{
    ScopeChannelView* dock = demolauncher::prepareScopeInput(window, int(rate), controller, why);
    if (!dock)
        return nullptr;
    const auto driver = *controller;
    if (prompt) {
        const QString refused =
            recordRefusedOnAFullDisk(*prompt, dock->recordButton(), [&driver] { return driver->isRecording(); });
        if (!refused.isEmpty()) {
            *why = QStringLiteral("Record on a full disk: ") + refused;
            return nullptr;
        }
    }
    dock->recordButton()->click();
    if (!driver->isRecording()) {
        *why = QStringLiteral("not recording");
        return nullptr;
    }
    if (!QTest::qWaitFor([dock] { return lastShown(dock) > 0.1; }, 10000)) {
        *why = QStringLiteral("no scope points");
        return nullptr;
    }
    return dock;
}

// ---- Microscope

inline QList<MicroscopeDeviceController*> microscopesOf(MainWindow& window)
{
    QList<MicroscopeDeviceController*> found;
    if (!window.hardwareServer())
        return found;
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        if (auto* microscope = qobject_cast<MicroscopeDeviceController*>(device.data()))
            found << microscope;
    return found;
}

inline MicroscopeDeviceController* demoMicroscopeOf(MainWindow& window)
{
    for (MicroscopeDeviceController* device : microscopesOf(window))
        if (device->demoMicroscope())
            return device;
    return nullptr;
}

// The demo microscope's tab, once started, ready for Live and Record (null when it did not
// come up).
inline MicroscopeController* readyDemoMicroscopeTab(MainWindow& window)
{
    if (!QTest::qWaitFor([&] { return demoMicroscopeOf(window) != nullptr; }, 10000))
        return nullptr;
    MicroscopeDeviceController* demo = demoMicroscopeOf(window);
    if (!QTest::qWaitFor([&] { return demo->channelController() && demo->channelController()->view(); }, 15000))
        return nullptr;
    MicroscopeController* tab = demo->channelController().data();
    if (!QTest::qWaitFor([&] { return demolauncher::tabsOf(window)->indexOf(tab->view()) >= 0; }, 10000))
        return nullptr;
    demolauncher::tabsOf(window)->setCurrentWidget(tab->view());
    if (!QTest::qWaitFor([&] { return tab->view()->isEnabled() && tab->isDeviceReady(); }, 15000))
        return nullptr;
    return tab;
}

// ---- Behaviour camera

// The behaviour camera of demo mode as launched in a window: its channel, its device once the
// camera is there, and the camera's tab.
struct DemoCamera
{
    QSharedPointer<CameraController> tab;
    QSharedPointer<CameraDeviceController> device;
    CameraView* view = nullptr;
};

// The Device Manager's launcher starts the behaviour camera; false with a reason in *why.
inline bool openDemoCamera(MainWindow& window, DemoCamera* camera, QString* why)
{
    camera->tab = demolauncher::launchChannel<CameraController>(window, QStringLiteral("Behavior Tracking Camera"),
                                                                QStringLiteral("None"));
    if (!camera->tab) {
        *why = QStringLiteral("no demo camera");
        return false;
    }
    for (const auto& d : window.hardwareServer()->getDeviceControllers())
        if (auto c = qSharedPointerObjectCast<CameraDeviceController>(d))
            camera->device = c;
    if (!camera->device || !QTest::qWaitFor([camera] { return bool(camera->device->getCamera()); }, 5000)) {
        *why = QStringLiteral("no camera device");
        return false;
    }
    auto* tabs = demolauncher::tabsOf(window);
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* v = qobject_cast<CameraView*>(tabs->widget(i)))
            camera->view = v;
    if (!camera->view) {
        *why = QStringLiteral("no camera tab");
        return false;
    }
    return true;
}

// The camera tab's next video goes to <folder>/<name>0000<extension>, as its saving menu sets it.
inline void setVideoTarget(CameraView* view, const QString& folder, const QString& name,
                           const QString& extension = QStringLiteral(".mp4"))
{
    CodecParameters params = view->getCodecParameters();
    params.filepath = folder;
    params.filename = name;
    params.fileExtension = extension;
    view->setCodecParameters(params);
}

// ---- Camera photometry

// The camera-photometry demo at 20 frames/s with one excitation, as the configuration dialog
// applies it, one region drawn on its image, the table only in folder/"rat" (no video, no box
// inputs): its tab, ready for Record (null with a reason in *why).
inline QSharedPointer<CmosRyzController> prepareCameraPhotometryTable(MainWindow& window, const QString& folder,
                                                                      QString* why)
{
    const auto tab = demolauncher::launchPhotometryCameraDemo(window);
    if (!tab) {
        *why = QStringLiteral("no demo photometry camera");
        return {};
    }
    CmosRyzView* view = tab->getViewObject();
    if (!demolauncher::applyPhotometryCameraSetUp(*tab)) {
        *why = QStringLiteral("no frame feed");
        return {};
    }
    QTest::qWait(1000);
    OpenCvGraphicsWidget* image = view->getChannelWidget()->getVideoViews().value(0);
    if (!image) {
        *why = QStringLiteral("no video tab");
        return {};
    }
    Contour region;
    region.setFromRect(QRect(20, 20, 40, 40));
    image->addRoi(region);
    emit image->roiSet(region);
    auto properties = view->getSavingProperties();
    properties->folder = folder;
    properties->fileName = QStringLiteral("rat");
    properties->saveVideo = false;
    properties->saveDriverIoA = false;
    properties->saveDriverIoB = false;
    return tab;
}

} // namespace instruments
