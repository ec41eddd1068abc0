// The photometry view, clicked and typed as a user: its controls after construction, camera
// exposure, gain and offsets, the camera swap, region and display controls, the configuration
// dialog flow, the digital-I/O docks (applying, deleting, releasing triggered channels), runs
// refused or started with their button states, and the target file.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "cmosryz/CmosRyzChannelConfigurationView.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzSavingMenu.h"
#include "cmosryz/CmosRyzView.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/RoiPlot.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ProgramLook.h"

namespace {
// A trigger source other than 0 also sets trigger mode 1, so that a triggered channel is told
// apart from a free one by both fields. deletingExcitationReleasesTriggered checks that both go
// back to 0.
QSharedPointer<ZEKASettings> channel(int index, int triggerSource = 0, nsZEKA::Mode mode = nsZEKA::Square)
{
    QSharedPointer<ZEKASettings> s(new ZEKASettings());
    s->setChannelIndex(index);
    s->setMode(mode);
    s->setTriggerSource(triggerSource);
    s->setTriggerMode(triggerSource ? 1 : 0);
    s->setIsActive(true);
    return s;
}

// Adds docks the way the view gets them in use, through the slot for new channel settings. The
// null data pointer means that no preview curve comes with them.
void addDocks(CmosRyzView& view, QList<int> indices)
{
    for (int i : indices)
        view.onNewZEKASettingReceived(channel(i), QSharedPointer<QCPGraphDataContainer>());
}

QStringList dockTitles(const CmosRyzView& view)
{
    return view.getChannelDockTitles();
}
} // namespace

// Every test starts with a new view and a new scripted prompt, made in init() and dropped in
// cleanup(). The prompt stands in for message boxes: it records what was asked and answers with
// the buttons queued beforehand, so a click that would open a box does not block. Tests click or
// type into widgets found by name and watch the view's signals with QSignalSpy, since no
// controller is connected. Slots that are not public are reached by name through invokeMethod().
class TestCmosRyzView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void constructionState();
    void buttonTexts_data();
    void buttonTexts();
    void exposureAndGain();
    void noCameraSendsNothing();
    void autoCentre_data();
    void autoCentre();
    void gainRange();
    void cameraLabelsFromFewerValues();
    void cameraSwap();
    void roiScaleUnchecksSync();
    void lockButton();
    void zoomReset();
    void titles_data();
    void titles();
    void runsRefusedWithoutDock_data();
    void runsRefusedWithoutDock();
    void recordRefusedWithoutFolder();
    void liveStopReEnablesAfterDelay();
    void applyConfigurationKeepsDigitalDocks();
    void deletingExcitationReleasesTriggered();
    void loadWithNoKeepsDocks();
    void channelStoppedByItselfResetsLive();
    void targetFile();
    void blankPackages();

private:
    QtAwesome* awesome = nullptr;
    std::unique_ptr<ScriptedPrompt> prompt;
    // Declared after the prompt, so that it is destroyed before it even if cleanup() has not run.
    std::unique_ptr<CmosRyzView> view;
};

void TestCmosRyzView::initTestCase()
{
    // Runs once, before the first test. The icon font has to be in place before a view is built,
    // because buttonTexts expects every listed button to have an icon. If a check fails here, Qt
    // Test skips all the test functions.
    initCommonResources();
    awesome = useIconFont(this);
    QVERIFY(awesome);
}

void TestCmosRyzView::init()
{
    // The prompt comes first so that a message raised while the view is being built would already
    // be caught.
    prompt = std::make_unique<ScriptedPrompt>();
    view = std::make_unique<CmosRyzView>(ZEKADeviceDescription());
}

void TestCmosRyzView::cleanup()
{
    // Reverse order of init(): the view goes while the prompt is still there to answer it.
    view.reset();
    prompt.reset();
}

void TestCmosRyzView::constructionState()
{
    CmosRyzView* v = view.get();
    QCOMPARE(v->objectName(), QStringLiteral("CmosRyzView"));
    // The tab index is checked along with its text, so moving the tabs around shows up here.
    QCOMPARE(child<QTabWidget>(v, "gb_configBox")->currentIndex(), 2);
    QCOMPARE(child<QTabWidget>(v, "gb_configBox")->tabText(2), QStringLiteral("ROI"));
    QCOMPARE(child<QComboBox>(v, "cb_zoom")->currentText(), QStringLiteral("50 %"));
    QVERIFY(!child<QComboBox>(v, "cb_zoom")->isEnabled());
    QVERIFY(!child<QToolButton>(v, "tb_resetZoom")->isEnabled());
    // 21 ms is the longest exposure of a 1-2-2 record at 20 Hz: 50 / 2 - 4. The slider counts in
    // whole ms and starts at its maximum.
    QCOMPARE(child<QLabel>(v, "lb_exposure")->text(), QStringLiteral("21 ms"));
    QCOMPARE(child<QLabel>(v, "lb_exposure_2")->text(), QStringLiteral("21 ms"));
    QCOMPARE(child<QSlider>(v, "hs_exposure")->maximum(), 21);
    QCOMPARE(child<QSlider>(v, "hs_exposure")->value(), 21);
    // The starting text has "db"; the texts written later by the gain slider and setCameraLabels()
    // have "dB".
    QCOMPARE(child<QLabel>(v, "lb_gain")->text(), QStringLiteral("0 db"));
    // The view starts with one camera, so the controls of the second are hidden. isHidden() is
    // used because the view is not shown in this test, which makes isVisible() false for
    // everything.
    for (const char* name : {"hs_exposure_2", "hs_gain_2", "lb_camera2", "cb_autocenter", "sb_xoffset", "hs_yoffset",
                             "sep_cam", "cb_syncRoi", "dsb_roiCamTwoScale", "lb_Cam2Scale"})
        QVERIFY2(child<QWidget>(v, name)->isHidden(), name);
    for (const char* name : {"hs_xoffset", "hs_yoffset", "hs_xoffsetCam1", "hs_yoffsetCam1"})
        QVERIFY2(!child<QWidget>(v, name)->isEnabled(), name);
    // The offset can go as far as the format leaves room: 896 + 1024 = 1920 across and 176 + 1024
    // = 1200 down. With 640x640 the same area gives 1280 and 560, as
    // applyConfigurationKeepsDigitalDocks checks.
    QCOMPARE(child<QSlider>(v, "hs_xoffsetCam1")->maximum(), 896);
    QCOMPARE(child<QSlider>(v, "hs_yoffsetCam1")->maximum(), 176);
    QCOMPARE(child<QSpinBox>(v, "sb_xoffsetCam1")->maximum(), 99);
    // A QSpinBox shows its special text in place of its minimum, so offset 0 reads "Auto" while
    // centring is automatic.
    QCOMPARE(child<QSpinBox>(v, "sb_xoffsetCam1")->specialValueText(), QStringLiteral("Auto"));
    QVERIFY(child<QToolButton>(v, "tb_autoscroll")->isChecked());
    QVERIFY(v->getChannelWidget()->isAutoscroll());
    QCOMPARE(v->getChannelWidget()->getAutoscrollWindow(), 60.0);
    auto* window = child<QDoubleSpinBox>(v, "dsb_autoscrollWindow");
    QCOMPARE(window->value(), 60.0);
    QCOMPARE(window->suffix(), QStringLiteral(" s."));
    auto* scale = child<QDoubleSpinBox>(v, "dsb_roiCamTwoScale");
    QCOMPARE(scale->minimum(), 0.1);
    QCOMPARE(scale->maximum(), 150.0);
    // 100 is the value at which regions of both cameras can stay in step; see
    // roiScaleUnchecksSync.
    QCOMPARE(scale->value(), 100.0);
    QCOMPARE(child<QLabel>(v, "lb_targetfileinfo")->styleSheet(), QStringLiteral("color: #3d8ec9"));
    QVERIFY(child<QLineEdit>(v, "le_targetfile")->isReadOnly());
    QCOMPARE(v->getChannelWidget()->objectName(), QStringLiteral("CmosRyzChannel"));
    QCOMPARE(child<QTabWidget>(v, "tabWidget")->tabText(1), QStringLiteral("Digital I/Os"));
    QCOMPARE(v->getGlobalSettings()->getGlobalMode(), 1);
    QCOMPARE(v->getCmosSettings()->getNbOfCamera(), 1);
    QVERIFY(!v->isConfiguring());
    QVERIFY(!v->isRunning());
}

// The line breaks and trailing spaces are part of the texts and are compared exactly. The
// checkable buttons hold a state, such as a run in progress, which the view also has to reset when
// a run is refused.
void TestCmosRyzView::buttonTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("live") << "tb_startAll" << "Live" << true;
    QTest::newRow("record") << "tb_startRecord" << "Record" << true;
    QTest::newRow("series") << "tb_timeseries" << "Time Series" << true;
    QTest::newRow("saving") << "tb_savingOptions" << "Saving \n Options" << false;
    QTest::newRow("new") << "tb_newConfig" << "New / Edit " << false;
    QTest::newRow("digital") << "tb_addChannel" << "Digital I/O" << false;
    QTest::newRow("auto") << "tb_autofind" << "Auto Detect" << false;
    QTest::newRow("lock") << "tb_lockRoiEdit" << "Editing Unlocked" << true;
    QTest::newRow("reset video") << "tb_resetZoom" << "Reset Zoom \n Video" << false;
    QTest::newRow("reset graphs") << "tb_resetZoomGraphs" << "Reset Zoom \n Graphs" << false;
}

void TestCmosRyzView::buttonTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, checkable);
    auto* b = child<QToolButton>(view.get(), name);
    QCOMPARE(b->text(), text);
    QCOMPARE(b->isCheckable(), checkable);
    QCOMPARE(b->iconSize(), QSize(32, 32));
    // An icon without an image gives a null pixmap, which is what a button would have if the icon
    // font were not loaded.
    QVERIFY(!b->icon().pixmap(32, 32).isNull());
}

void TestCmosRyzView::exposureAndGain()
{
    CmosRyzView* v = view.get();
    v->addCameraSerials({"A", "B"});
    QSignalSpy exposure(v, &CmosRyzView::exposureChanged);
    QSignalSpy gain(v, &CmosRyzView::gainChanged);
    // The slider counts in ms but the signal carries seconds, so 15 goes out as 0.015, along with
    // the serial of the camera on that side.
    child<QSlider>(v, "hs_exposure")->setValue(15);
    QCOMPARE(child<QLabel>(v, "lb_exposure")->text(), QStringLiteral("15 ms"));
    QCOMPARE(exposure.count(), 1);
    QCOMPARE(exposure.first().at(0).toDouble(), 0.015);
    QCOMPARE(exposure.first().at(1).toString(), QStringLiteral("A"));
    auto* gainTwo = child<QSlider>(v, "hs_gain_2");
    // A slider cuts a value down to its maximum, so the maximum has to be raised before 125 is
    // set. The gain slider counts in tenths of a dB: 125 is 12.5 dB, and 480 would be 48 dB.
    gainTwo->setMaximum(480);
    gainTwo->setValue(125);
    QCOMPARE(child<QLabel>(v, "lb_gain_2")->text(), QStringLiteral("12.5 dB"));
    QCOMPARE(gain.last().at(0).toDouble(), 12.5);
    QCOMPARE(gain.last().at(1).toString(), QStringLiteral("B"));
    // One camera: both sides address it.
    v->addCameraSerials({"C"});
    gainTwo->setValue(20);
    QCOMPARE(gain.last().at(1).toString(), QStringLiteral("C"));
}

void TestCmosRyzView::noCameraSendsNothing()
{
    // No serials are given to the view, so there is no camera to address. The controls still work
    // and the label follows the slider, but nothing is sent, not even when emitCameraSettings() is
    // called outright.
    CmosRyzView* v = view.get();
    QSignalSpy exposure(v, &CmosRyzView::exposureChanged);
    QSignalSpy offset(v, &CmosRyzView::partialScanChanged);
    QSignalSpy centred(v, &CmosRyzView::autoCenteredOffsetChanged);
    child<QSlider>(v, "hs_exposure")->setValue(10);
    QTest::mouseClick(child<QCheckBox>(v, "cb_autocenterCam1"), Qt::LeftButton);
    v->emitCameraSettings();
    QCOMPARE(exposure.count(), 0);
    QCOMPARE(offset.count(), 0);
    QCOMPARE(centred.count(), 0);
    QCOMPARE(child<QLabel>(v, "lb_exposure")->text(), QStringLiteral("10 ms"));
}

// The centre is half the room the format leaves in 1920 by 1200: (1920 - 640) / 2 = 640 and (1200
// - 640) / 2 = 280. A format that is not known counts as size 0, which gives 960 and 600.
void TestCmosRyzView::autoCentre_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("640") << "Y16 (640x640)" << QPoint(640, 280);
    QTest::newRow("1024") << "Y16 (1024x1024)" << QPoint(448, 88);
    QTest::newRow("unknown") << "Y800 (2x2)" << QPoint(960, 600);
}

void TestCmosRyzView::autoCentre()
{
    QFETCH(QString, format);
    QFETCH(QPoint, offset);
    CmosRyzView* v = view.get();
    v->addCameraSerials({"A", "B"});
    // The controls used here belong to the second camera and are hidden until this call.
    v->onSecondCameraSettingsVisible(true);
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(2, 3, 2));
    s->setFormat(format);
    // The format has to be loaded before the box is clicked, since the centre is worked out from
    // it.
    v->loadCmosSettings(s);
    QVERIFY(child<QCheckBox>(v, "cb_autocenter")->isChecked());
    // The spies start after loading, so that the single centring signal counted below is the one
    // from the click.
    QSignalSpy offsets(v, &CmosRyzView::partialScanChanged);
    QSignalSpy centred(v, &CmosRyzView::autoCenteredOffsetChanged);
    v->show();
    QTest::mouseClick(child<QCheckBox>(v, "cb_autocenter"), Qt::LeftButton);
    QCOMPARE(child<QSpinBox>(v, "sb_xoffset")->value(), offset.x());
    QCOMPARE(child<QSpinBox>(v, "sb_yoffset")->value(), offset.y());
    QCOMPARE(child<QSlider>(v, "hs_xoffset")->value(), offset.x());
    QVERIFY(child<QSlider>(v, "hs_xoffset")->isEnabled());
    // With manual offsets 0 is an ordinary value, so the special text is removed and the box shows
    // the number.
    QCOMPARE(child<QSpinBox>(v, "sb_xoffset")->specialValueText(), QString());
    QCOMPARE(offsets.last().at(0).toPoint(), offset);
    QCOMPARE(offsets.last().at(1).toString(), QStringLiteral("B"));
    QCOMPARE(centred.count(), 1);
    QVERIFY(!centred.first().at(0).toBool());
    // Typing a value moves the slider and sends the offset.
    auto* box = child<QSpinBox>(v, "sb_xoffset");
    box->setFocus();
    box->selectAll();
    // Selecting the old number first makes the typed digits replace it. The box can report a
    // change after each key, 1 and then 12, which is why the last signal is read and not the
    // number of signals.
    QTest::keyClicks(box, QStringLiteral("12"));
    QCOMPARE(child<QSlider>(v, "hs_xoffset")->value(), 12);
    // The offset goes out as a pair: changing x sends the current y along with it.
    QCOMPARE(offsets.last().at(0).toPoint(), QPoint(12, offset.y()));
    // Back to auto: both at 0, shown as "Auto".
    QTest::mouseClick(child<QCheckBox>(v, "cb_autocenter"), Qt::LeftButton);
    QCOMPARE(child<QSpinBox>(v, "sb_xoffset")->text(), QStringLiteral("Auto"));
    QVERIFY(!child<QSlider>(v, "hs_xoffset")->isEnabled());
}

void TestCmosRyzView::gainRange()
{
    CmosRyzView* v = view.get();
    v->addCameraSerials({"A"});
    QSignalSpy gain(v, &CmosRyzView::gainChanged);
    // The arguments are minimum, maximum and current gain in dB. The sliders hold tenths, so 0, 48
    // and 10 become 0, 480 and 100.
    v->setGainRange(0, 48, 10);
    for (const char* name : {"hs_gain", "hs_gain_2"}) {
        auto* s = child<QSlider>(v, name);
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), 480);
        QCOMPARE(s->value(), 100);
    }
    QCOMPARE(child<QLabel>(v, "lb_gain")->text(), QStringLiteral("10 dB"));
    QCOMPARE(child<QLabel>(v, "lb_gain_2")->text(), QStringLiteral("10 dB"));
    // With one camera both sliders address it, so a single call may send the gain more than once.
    QVERIFY(gain.count() >= 1);
    QCOMPARE(gain.last().at(0).toDouble(), 10.0);
}

void TestCmosRyzView::cameraLabelsFromFewerValues()
{
    CmosRyzView* v = view.get();
    // The first entry of each list is for camera one and the second for camera two, with exposures
    // in seconds. A missing entry leaves its label as it was, so short or empty lists must not be
    // read past their end.
    v->setCameraLabels({0.004}, {});
    QCOMPARE(child<QLabel>(v, "lb_exposure")->text(), QStringLiteral("4 ms"));
    QCOMPARE(child<QLabel>(v, "lb_exposure_2")->text(), QStringLiteral("21 ms"));
    QCOMPARE(child<QLabel>(v, "lb_gain")->text(), QStringLiteral("0 db"));
    v->setCameraLabels({}, {});
    v->setCameraLabels({0.0125, 0.006}, {3.5, 12});
    QCOMPARE(child<QLabel>(v, "lb_exposure")->text(), QStringLiteral("12.5 ms"));
    QCOMPARE(child<QLabel>(v, "lb_gain_2")->text(), QStringLiteral("12 dB"));
    QCOMPARE(child<QSlider>(v, "hs_exposure")->value(), 21); // labels only
}

void TestCmosRyzView::cameraSwap()
{
    CmosRyzView* v = view.get();
    v->addCameraSerials({"A", "B"});
    QCOMPARE(child<QLabel>(v, "lb_camera1")->text(), QStringLiteral("Camera 1 (A)"));
    QCOMPARE(child<QLabel>(v, "lb_camera2")->text(), QStringLiteral("Camera 2 (B)"));
    // Choosing the camera that is already first must not swap anything; without that check, a
    // repeated signal from the list would undo the order.
    QMetaObject::invokeMethod(v, "onCameraOneChanged", Q_ARG(QString, QStringLiteral("A")));
    QCOMPARE(v->getCameraSerials(), (QStringList{"A", "B"}));
    // The list order decides which camera each side of the view addresses, so the swap changes the
    // serials and both labels together.
    QMetaObject::invokeMethod(v, "onCameraOneChanged", Q_ARG(QString, QStringLiteral("B")));
    QCOMPARE(v->getCameraSerials(), (QStringList{"B", "A"}));
    QCOMPARE(child<QLabel>(v, "lb_camera1")->text(), QStringLiteral("Camera 1 (B)"));
    QCOMPARE(child<QLabel>(v, "lb_camera2")->text(), QStringLiteral("Camera 2 (A)"));
    // An empty list is never taken: the labels and cameras stay.
    v->addCameraSerials({});
    QCOMPARE(v->getCameraSerials(), (QStringList{"B", "A"}));
}

void TestCmosRyzView::roiScaleUnchecksSync()
{
    CmosRyzView* v = view.get();
    auto* scale = child<QDoubleSpinBox>(v, "dsb_roiCamTwoScale");
    auto* sync = child<QCheckBox>(v, "cb_syncRoi");
    // A scale other than 100 makes the second camera's regions differ from the first's, so
    // synchronising is switched off, in the check box and in the channel widget.
    scale->setValue(99.9);
    QVERIFY(!sync->isChecked());
    QVERIFY(!v->getChannelWidget()->isSyncRoi());
    sync->setChecked(true);
    // Going back to 100 leaves the check box alone, so synchronising that was switched on by hand
    // stays on.
    scale->setValue(100);
    QVERIFY(sync->isChecked());
    QVERIFY(v->getChannelWidget()->isSyncRoi());
}

void TestCmosRyzView::lockButton()
{
    CmosRyzView* v = view.get();
    v->show();
    auto* lock = child<QToolButton>(v, "tb_lockRoiEdit");
    // The button's text, its checked state and the lock in the channel widget have to change
    // together; a second click takes all of them back.
    QTest::mouseClick(lock, Qt::LeftButton);
    QCOMPARE(lock->text(), QStringLiteral("Editing Locked"));
    QVERIFY(v->getChannelWidget()->isRoiLocked());
    QTest::mouseClick(lock, Qt::LeftButton);
    QCOMPARE(lock->text(), QStringLiteral("Editing Unlocked"));
    QVERIFY(!v->getChannelWidget()->isRoiLocked());
}

void TestCmosRyzView::zoomReset()
{
    CmosRyzView* v = view.get();
    v->show();
    auto* fit = child<QCheckBox>(v, "cb_fitInView");
    // At construction the zoom list and the reset button are both disabled, and a click on a
    // disabled button does nothing. Fit-in-view therefore has to be clicked before the reset.
    QTest::mouseClick(fit, Qt::LeftButton);
    QVERIFY(child<QComboBox>(v, "cb_zoom")->isEnabled());
    QTest::mouseClick(child<QToolButton>(v, "tb_resetZoom"), Qt::LeftButton);
    QCOMPARE(child<QComboBox>(v, "cb_zoom")->currentText(), QStringLiteral("100 %"));
}

// The index counts channels from 0: 0 is the first camera, 1 to 3 the excitations, 4 the second
// camera and 5 to 7 the digital lines. The second camera comes after the excitations, so the
// number in a title cannot be had from the index by one sum.
void TestCmosRyzView::titles_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::newRow("0") << 0 << "CAM #1";
    QTest::newRow("3") << 3 << "EXC #3";
    QTest::newRow("4") << 4 << "CAM #2";
    QTest::newRow("5") << 5 << "DI/O #1";
    QTest::newRow("7") << 7 << "DI/O #3";
}

void TestCmosRyzView::titles()
{
    QFETCH(int, index);
    QFETCH(QString, title);
    QCOMPARE(CmosRyzView::channelTitle(index), title);
    QCOMPARE(CmosRyzView::buildVideoTabTitles(3, 1), (QStringList{"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 1 EXC 3"}));
    // With two cameras the third excitation is seen by camera 2, while the first two stay with
    // camera 1.
    QCOMPARE(CmosRyzView::buildVideoTabTitles(3, 2), (QStringList{"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"}));
}

void TestCmosRyzView::runsRefusedWithoutDock_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("live") << "tb_startAll";
    QTest::newRow("record") << "tb_startRecord";
    QTest::newRow("time series") << "tb_timeseries";
}

void TestCmosRyzView::runsRefusedWithoutDock()
{
    QFETCH(QString, button);
    CmosRyzView* v = view.get();
    v->show();
    QSignalSpy started(v, &CmosRyzView::startPressed);
    auto* b = child<QToolButton>(v, button);
    // The click itself checks the button, since it is checkable. A refused run has to uncheck it
    // again, or the button would show a run that never began and the next click would act as a
    // stop.
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!b->isChecked());
    QCOMPARE(started.count(), 0);
    // Exactly one message: the refusal must not lead to a second question about folders or files.
    QCOMPARE(prompt->count("message"), 1);
    const auto asked = prompt->asked().first();
    QCOMPARE(asked.title, QStringLiteral("Acquisition Error"));
    QVERIFY(asked.text.contains(QStringLiteral("Cannot start acquisition.")));
    QCOMPARE(asked.informativeText,
             QStringLiteral("At least one channel must be configured before starting an acquisition."));
    QCOMPARE(asked.icon, QMessageBox::Warning);
}

void TestCmosRyzView::recordRefusedWithoutFolder()
{
    CmosRyzView* v = view.get();
    v->show();
    // One dock gets the click past the check for configured channels, so that the folder is what
    // the run is refused for.
    addDocks(*v, {5});
    QTemporaryDir dir;
    // The properties are shared with the view, so writing the field here is enough for the next
    // click to see it. The directory itself exists, but this subfolder was never created.
    v->getSavingProperties()->folder = dir.path() + QStringLiteral("/removed");
    QSignalSpy started(v, &CmosRyzView::startPressed);
    auto* record = child<QToolButton>(v, "tb_startRecord");
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    QCOMPARE(started.count(), 0);
    QCOMPARE(prompt->asked().last().title, QStringLiteral("Warning"));
    QCOMPARE(prompt->asked().last().informativeText, QStringLiteral("Selected filepath does not exist."));
    // Into a folder that exists it starts; stopping is never refused.
    v->getSavingProperties()->folder = dir.path();
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(record->isChecked());
    QCOMPARE(started.count(), 1);
    // The arguments are whether the run starts and whether it records: {true, true} starts a
    // recording, {true, false} a live run.
    QCOMPARE(started.last(), (QList<QVariant>{true, true}));
    QVERIFY(!child<QSlider>(v, "hs_exposure")->isEnabled());
    QVERIFY(!child<QToolButton>(v, "tb_lockRoiEdit")->isEnabled());
    // The regions are locked for the length of the run, and the lock button is disabled so that
    // they cannot be unlocked by hand.
    QVERIFY(v->getChannelWidget()->isRoiLocked());
    // The folder is made invalid again during the run, so the next click would be refused if
    // stopping went through the same check as starting.
    v->getSavingProperties()->folder = dir.path() + QStringLiteral("/removed");
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    QCOMPARE(started.last(), (QList<QVariant>{false, true}));
    // Still the one message from the first click.
    QCOMPARE(prompt->count("message"), 1);
}

void TestCmosRyzView::liveStopReEnablesAfterDelay()
{
    CmosRyzView* v = view.get();
    v->show();
    addDocks(*v, {1, 5});
    QSignalSpy started(v, &CmosRyzView::startPressed);
    auto* live = child<QToolButton>(v, "tb_startAll");
    auto* record = child<QToolButton>(v, "tb_startRecord");
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(v->isRunning());
    // Of the run buttons, the one that started the run stays enabled, since it is also the way to
    // stop it.
    QVERIFY(live->isEnabled());
    QVERIFY(!record->isEnabled());
    QVERIFY(!child<QToolButton>(v, "tb_newConfig")->isEnabled());
    QCOMPARE(started.last(), (QList<QVariant>{true, false}));
    QTest::mouseClick(live, Qt::LeftButton);
    QCOMPARE(started.last(), (QList<QVariant>{false, false}));
    // After a stop no run can be started for a moment, not even by the button just used. Both come
    // back together once the delay is over.
    QVERIFY(!live->isEnabled());
    QVERIFY(!record->isEnabled());
    QElapsedTimer clock;
    // The clock starts after the click has been handled and so reads slightly less than the view's
    // own delay. The lower bound of 450 ms leaves room for that, and the 3 s limit is there for
    // slow machines.
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(live->isEnabled() && record->isEnabled(), 3000);
    QVERIFY(clock.elapsed() >= 450);
    QVERIFY(child<QToolButton>(v, "tb_newConfig")->isEnabled());
}

void TestCmosRyzView::applyConfigurationKeepsDigitalDocks()
{
    CmosRyzView* v = view.get();
    v->addCameraSerials({"A", "B"});
    addDocks(*v, {0, 1, 2, 3, 4, 5, 6, 7});
    QCOMPARE(dockTitles(*v).size(), 8);
    QSignalSpy settings(v, &CmosRyzView::newCmosSettings);
    QSignalSpy deleted(v, &CmosRyzView::sendDeleteSettingsToModel);
    QSignalSpy asked(v, &CmosRyzView::askForAvailableSettings);
    // The user opens "New / Edit", picks a preset and presses OK.
    QTimer::singleShot(0, [v]() {
        auto* dialog = v->getConfigurationDialog().data();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(v->isConfiguring());
        auto form = dialog->getSettingsWidget();
        // Row 2 of the preset list is 2 CAM - 3 EXC / 3 Cycles, which the record numbers as preset
        // 4; row 2 of the resolutions is 640x640.
        form->findChild<QComboBox*>("cb_presetOptions")->setCurrentIndex(2);
        form->findChild<QComboBox*>("cb_resolution")->setCurrentIndex(2);
        QTest::mouseClick(dialog->findChild<QPushButton*>("pb_ok"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QToolButton>(v, "tb_newConfig"), Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    QVERIFY(!v->isConfiguring());
    QCOMPARE(dockTitles(*v), (QStringList{"DI/O #1", "DI/O #2", "DI/O #3"}));
    QCOMPARE(deleted.count(), 5);
    QVERIFY(!settings.isEmpty());
    // The second argument says whether the record is to be applied. Changes in the form send it
    // with false, for previews, and OK sends it with true.
    QVERIFY(!settings.first().at(1).toBool()); // the preview first
    QVERIFY(settings.last().at(1).toBool());
    const auto applied = settings.last().at(0).value<QSharedPointer<CmosRyzSettings>>();
    QCOMPARE(applied->getSettingPreset(), 4);
    QCOMPARE(v->getCmosSettings(), applied);
    QCOMPARE(child<QSpinBox>(v, "sb_xoffset")->maximum(), 1280);
    QCOMPARE(child<QSlider>(v, "hs_yoffsetCam1")->maximum(), 560);
    QCOMPARE(v->getGlobalSettings()->getSamplingFrequencyHz(), 500);
    // getMaxExposure() is in seconds and the slider counts whole ms, so the fraction is cut off
    // and the slider cannot go past the longest exposure.
    QCOMPARE(child<QSlider>(v, "hs_exposure")->maximum(), int(applied->getMaxExposure() * 1000));
    // The controller's answer builds the tabs.
    v->applyCmosSettings(applied);
    QCOMPARE(v->getVideoTabNames(), (QStringList{"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"}));
    QCOMPARE(child<QComboBox>(v, "cb_zoom")->currentIndex(), 0);
}

void TestCmosRyzView::deletingExcitationReleasesTriggered()
{
    CmosRyzView* v = view.get();
    v->onNewZEKASettingReceived(channel(1), {});
    // A trigger source is the triggering channel's index plus 1: source 2 means channel 1, and
    // source 1 means channel 0. Source 0 means no trigger.
    v->onNewZEKASettingReceived(channel(5, 2), {});                 // triggered by EXC #1
    v->onNewZEKASettingReceived(channel(6, 2, nsZEKA::Input), {});  // an input keeps its trigger
    v->onNewZEKASettingReceived(channel(7, 1), {});                 // triggered by CAM #1
    ZEKAChannelWidget* exc = nullptr;
    ZEKAChannelWidget* triggered = nullptr;
    for (ZEKAChannelWidget* d : v->getChannelDocks()) {
        if (d->windowTitle() == QLatin1String("EXC #1"))
            exc = d;
        if (d->windowTitle() == QLatin1String("DI/O #1"))
            triggered = d;
    }
    QVERIFY(exc && triggered);
    // The channel is started so that the test can see it being stopped when the channel that
    // triggers it goes away.
    triggered->onStartToggled(true);
    QVERIFY(triggered->isRunning());
    // A QPointer turns null when its object is deleted, so it can tell whether the dock is still
    // alive without touching freed memory.
    QPointer<ZEKAChannelWidget> watch(exc);
    QSignalSpy deleted(v, &CmosRyzView::sendDeleteSettingsToModel);
    // The dock asks for its own deletion; it must survive its own signal.
    emit exc->sendDeleteChannelWidget(1);
    // The dock leaves the list at once, but the object has to live on until its own signal has
    // returned. Deleting it directly would send control back into a destroyed object.
    QVERIFY(watch);
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toInt(), 1);
    QCOMPARE(dockTitles(*v), (QStringList{"DI/O #1", "DI/O #2", "DI/O #3"}));
    QVERIFY(!triggered->isRunning());
    // Source and mode are both reset, so the channel does not go on waiting for a trigger that can
    // no longer come.
    QCOMPARE(triggered->getSettings()->getTriggerSource(), 0);
    QCOMPARE(triggered->getSettings()->getTriggerMode(), 0);
    for (ZEKAChannelWidget* d : v->getChannelDocks()) {
        if (d->windowTitle() == QLatin1String("DI/O #2"))
            QCOMPARE(d->getSettings()->getTriggerSource(), 2);
        if (d->windowTitle() == QLatin1String("DI/O #3"))
            QCOMPARE(d->getSettings()->getTriggerSource(), 1);
    }
    // The deletion happens once the event loop runs, which this macro lets it do while waiting.
    QTRY_VERIFY(!watch);
}

void TestCmosRyzView::loadWithNoKeepsDocks()
{
    CmosRyzView* v = view.get();
    v->show();
    addDocks(*v, {0, 5});
    QSignalSpy load(v, &CmosRyzView::loadSettingsClicked);
    QSignalSpy cleared(v, &CmosRyzView::clearAllSettings);
    // The answer has to be queued before the click, because the question is asked and answered
    // while the click is being handled.
    prompt->queueButton(QMessageBox::No);
    QTest::mouseClick(child<QToolButton>(v, "tb_loadconfig"), Qt::LeftButton);
    // "No" keeps the docks but does not call off the load: the signal is still sent.
    QCOMPARE(load.count(), 1);
    QCOMPARE(dockTitles(*v).size(), 2);
    QCOMPARE(prompt->asked().last().title, QStringLiteral("Clear Configuration"));
    QCOMPARE(prompt->asked().last().informativeText, QStringLiteral("Every channel will be reinitialized."));
    prompt->queueButton(QMessageBox::Yes);
    QTest::mouseClick(child<QToolButton>(v, "tb_clearConfigurations"), Qt::LeftButton);
    QVERIFY(dockTitles(*v).isEmpty());
    QCOMPARE(cleared.count(), 1);
    // Without docks or a configuration there is nothing to load regions into, so that button is
    // disabled as well.
    QVERIFY(!child<QToolButton>(v, "tb_loadRoi")->isEnabled());
}

void TestCmosRyzView::channelStoppedByItselfResetsLive()
{
    CmosRyzView* v = view.get();
    v->show();
    addDocks(*v, {5});
    auto* live = child<QToolButton>(v, "tb_startAll");
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(live->isChecked());
    // The spies are made after the live run has begun, so the signal from its start is not
    // counted.
    QSignalSpy started(v, &CmosRyzView::startPressed);
    QSignalSpy channelStart(v, &CmosRyzView::sendStartChannel);
    ZEKAChannelWidget* dock = v->getChannelDocks().first();
    dock->onStartToggled(false);
    // The slot is called by name with the dock's own settings, as if the channel had reported its
    // stop. It was the one running channel, so the live button has to come back up.
    QMetaObject::invokeMethod(v, "onChannelStarted", Q_ARG(QSharedPointer<ZEKASettings>, dock->getSettings()),
                              Q_ARG(bool, false));
    QVERIFY(!live->isChecked());
    // The button is reset without sending startPressed, which would ask for a stop of a run that
    // has already ended. The channel's own message is still passed on, once.
    QCOMPARE(started.count(), 0);
    QCOMPARE(channelStart.count(), 1);
}

void TestCmosRyzView::targetFile()
{
    CmosRyzView* v = view.get();
    QTemporaryDir dir;
    auto p = v->getSavingProperties();
    p->folder = dir.path();
    p->fileName = QStringLiteral("N");
    p->fileIndex = 7;
    p->extension = 1;
    QSignalSpy verify(v, &CmosRyzView::verifyTempFile);
    QSignalSpy forwarded(v, &CmosRyzView::sendSavingProperties);
    // The fields are written directly, which sends no signal, so the view has to be told to read
    // them again.
    v->emitSavingProperties();
    QCOMPARE(child<QLineEdit>(v, "le_targetfile")->text(), dir.path() + QStringLiteral("/N_0007.csv"));
    // The base path has the plain index, 7, and no extension, while the target file shows it
    // padded to four digits. The two must not be used for one another.
    QCOMPARE(v->getBasePath(), dir.path() + QStringLiteral("/N_7"));
    QCOMPARE(verify.count(), 1);
    QCOMPARE(forwarded.count(), 1);
    p->extension = 0;
    // The view raises the index itself and refreshes the shown path, with no further call to
    // emitSavingProperties().
    emit v->incrementIdxForFileName();
    QCOMPARE(child<QLineEdit>(v, "le_targetfile")->text(), dir.path() + QStringLiteral("/N_0008.orvex"));
}

void TestCmosRyzView::blankPackages()
{
    CmosRyzView* v = view.get();
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(1, 1, 1));
    v->applyCmosSettings(s);
    // Each call makes a new package. It has one region, whose value blank() sets to 0 while its
    // index stays.
    auto blank = [] {
        QSharedPointer<CmosRyzData> d(new CmosRyzData());
        d->setTimestamp(1.0);
        d->addRoiValue(5);
        d->addRoiIndex(0);
        d->blank();
        return d;
    };
    // The tests compare the change in the number of points, so points that are there from the
    // start do not matter.
    const int before = v->getChannelWidget()->getTimeAxisPlot()->graph(0)->dataCount();
    v->showData(blank()); // live: shown
    QCOMPARE(v->getChannelWidget()->getTimeAxisPlot()->graph(0)->dataCount(), before + 1);
    // The slot is called directly because the view has no dock here, and a click on the button
    // would be refused.
    QMetaObject::invokeMethod(v, "onStartTimeSeries", Q_ARG(bool, true));
    QVERIFY(v->isTimeSeries());
    QVERIFY(v->getChannelWidget()->isRoiLocked());
    const int during = v->getChannelWidget()->getTimeAxisPlot()->graph(0)->dataCount();
    // The same kind of package adds no point now, so the gaps of a time series do not show up in
    // the curve as zeros.
    v->showData(blank()); // time series: dropped
    QCOMPARE(v->getChannelWidget()->getTimeAxisPlot()->graph(0)->dataCount(), during);
}

QTEST_MAIN(TestCmosRyzView)
#include "test_cmosryzview.moc"
