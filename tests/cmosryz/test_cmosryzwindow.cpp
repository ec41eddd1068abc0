// The photometry window end to end with the fake box and two synthetic cameras, as a user works
// it: "New / Edit" with a preset picked and OK, regions on the frames, "Live" with traces and an
// F2 tag, "Record" to a folder, and "Time Series". With ORVEX_SCREENSHOT_DIR set it saves
// pictures of the tab, the configuration dialog with its previews and the digital I/O docks.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzChannelConfigurationView.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzDeviceController.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzView.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consolewidgets/TimeSeries.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/PreviewPlot.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"
#include "tests/cmosryz/fakes/FakePhotometryBox.h"
#include "tests/cmosryz/fakes/PhotometryCameras.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"
#include "tests/support/Regions.h"

namespace Syn = DShowLib::Synthetic;

namespace {
void screenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(200);
    widget->grab().save(QDir(dir).filePath(name));
}

} // namespace

class TestCmosRyzWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void userSession();

private:
    QtAwesome* awesome = nullptr;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<FakePhotometryBox> box;
    std::unique_ptr<CmosRyzDeviceController> device;
    std::shared_ptr<Syn::Control> cameraOne;
    std::shared_ptr<Syn::Control> cameraTwo;
};

void TestCmosRyzWindow::initTestCase()
{
    DShowLib::InitLibrary();
    CmosRyzController::registerMetaTypes();
    initCommonResources();
    awesome = useIconFont(this);
    QVERIFY(awesome);
}

void TestCmosRyzWindow::init()
{
    prompt = std::make_unique<ScriptedPrompt>();
    box = std::make_unique<FakePhotometryBox>();
    cameraOne = Syn::registerCamera(photometryCamera(101));
    cameraTwo = Syn::registerCamera(photometryCamera(102));
    box->setCameras(cameraOne, cameraTwo);
    CmosRyzDeviceController::setCommunicatorFactory([this](QExplicitlySharedDataPointer<UsbProperties>) {
        auto* communicator = new PhotometryBoxCommunicator(box->usb(), QStringLiteral("NQLX-0007 V1.4"));
        return QSharedPointer<UsbCommunicator>(communicator);
    });
}

void TestCmosRyzWindow::cleanup()
{
    device.reset();
    box.reset();
    CmosRyzDeviceController::setCommunicatorFactory(nullptr);
    Syn::unregisterAll();
    prompt.reset();
}

void TestCmosRyzWindow::userSession()
{
    device = std::make_unique<CmosRyzDeviceController>(
        QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(device.get(), &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE_WITH_TIMEOUT(initialized.count(), 1, 20000);
    auto tab = device->getController();
    CmosRyzView* view = tab->getViewObject();
    QTemporaryDir folder;
    view->getSavingProperties()->folder = folder.path();
    view->resize(1500, 900);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view, 20000));
    QCOMPARE(view->getCameraSerials(), (QStringList{"101", "102"}));

    // New / Edit: two cameras, three excitations on two cycles, 640 x 640, binning 2 x 2, OK.
    bool dialogSeen = false;
    QTimer::singleShot(0, [&]() {
        auto dialog = view->getConfigurationDialog();
        QVERIFY(dialog && dialog->isVisible());
        dialog->resize(977, 900);
        auto form = dialog->getSettingsWidget();
        form->findChild<QComboBox*>("cb_presetOptions")->setCurrentIndex(1);
        form->findChild<QComboBox*>("cb_resolution")->setCurrentIndex(2);
        form->findChild<QRadioButton*>("rb_2x2")->setChecked(true);
        // The previews of the camera triggers and excitations come back from the model.
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<PreviewPlot*>("widget_preview")->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<PreviewPlot*>("widget_preview_1")->isVisible(), 20000);
        screenshot(dialog.data(), QStringLiteral("issue-39-configuration.png"));
        dialogSeen = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>("pb_ok"), Qt::LeftButton);
    });
    QTest::mouseClick(view->findChild<QToolButton*>("tb_newConfig"), Qt::LeftButton);
    QVERIFY(dialogSeen);
    QVERIFY(prompt->asked().isEmpty());
    CmosRyzChannelWidget* pane = view->getChannelWidget();
    QCOMPARE(pane->getVideoTabNames(), (QStringList{"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"}));
    QCOMPARE(view->getChannelDockTitles().size(), 5);
    // The new configuration's short light run has started and stopped: its delayed stop must
    // not fall after the Live click below (a loaded machine runs that timer late).
    QTRY_VERIFY_WITH_TIMEOUT(box->repliesSent(17) >= 1 && !box->isRunning(), 20000);

    // Live: frames reach the tabs.
    auto* live = view->findChild<QToolButton*>("tb_startAll");
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(live->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(box->isRunning(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->getLastFrame().empty(), 10000);
    QCOMPARE(pane->getLastFrame().cols, 320);

    // Regions: detection first, then the user draws one region per fibre.
    QTest::mouseClick(view->findChild<QToolButton*>("tb_autofind"), Qt::LeftButton);
    OpenCvGraphicsWidget* first = pane->getVideoViews().value(0);
    pane->clearRoi();
    // The synthetic fibre ends of a 320 x 320 binned frame (radius 20).
    for (const QPoint& c : {QPoint(100, 160), QPoint(160, 200), QPoint(220, 160)}) {
        const Contour roi = squareRegion(c.x() - 16, c.y() - 16, 32);
        first->addRoi(roi);
        emit first->roiSet(roi);
    }
    QCOMPARE(pane->getRoiPlots().size(), 3);
    // A short autoscroll window, typed in the "View" tab.
    view->findChild<QTabWidget*>("gb_configBox")->setCurrentIndex(3);
    auto* window = view->findChild<QDoubleSpinBox*>("dsb_autoscrollWindow");
    window->setFocus();
    window->selectAll();
    QTest::keyClicks(window, QStringLiteral("5"));
    QTest::keyClick(window, Qt::Key_Enter);
    QCOMPARE(pane->getAutoscrollWindow(), 5.0);
    QTRY_VERIFY_WITH_TIMEOUT(pane->getRoiPlots().first()->graph(0)->dataCount() > 10, 30000);
    // The user clicks into the window after the dialog closed.
    QApplication::setActiveWindow(view);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(view), 20000);
    QSignalSpy tags(view, &CmosRyzView::newTag);
    QTest::keyClick(view, Qt::Key_F2);
    QCOMPARE(tags.count(), 1);
    QTest::qWait(1500);
    QTest::keyClick(view, Qt::Key_F3);
    QTest::qWait(1500);
    view->findChild<QTabWidget*>("gb_configBox")->setCurrentIndex(1);
    QTest::qWait(1500);
    screenshot(view, QStringLiteral("issue-39-view-live.png"));
    view->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    screenshot(view, QStringLiteral("issue-39-digital-io.png"));
    view->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(0);
    QTest::mouseClick(live, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!box->isRunning(), 20000);

    // Record into the folder, then stop: the recording is closed.
    auto* record = view->findChild<QToolButton*>("tb_startRecord");
    QTRY_VERIFY_WITH_TIMEOUT(record->isEnabled(), 20000);
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(record->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(box->isRunning(), 20000);
    QTest::qWait(1500);
    QTest::keyClick(view, Qt::Key_F1);
    QTest::qWait(500);
    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!box->isRunning(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings(), 1, 30000);
    QVERIFY(prompt->asked().isEmpty());

    // Time Series: the dialog opens without blocking; closing it gives the controls back.
    auto* series = view->findChild<QToolButton*>("tb_timeseries");
    QTRY_VERIFY_WITH_TIMEOUT(series->isEnabled(), 20000);
    QTest::mouseClick(series, Qt::LeftButton);
    QVERIFY(view->getTimeSeries()->isVisible());
    QVERIFY(!view->findChild<QToolButton*>("tb_newConfig")->isEnabled());
    view->getTimeSeries()->reject();
    QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QToolButton*>("tb_newConfig")->isEnabled(), 20000);
    QVERIFY(!series->isChecked());
}

QTEST_MAIN(TestCmosRyzWindow)
#include "test_cmosryzwindow.moc"
