// The microscope window: its form, the requests its controls make, the state the controller
// gives it, and the display of frames (routing, overlay, saturation, colour maps, ROIs, crop,
// binning, contrast, ROI plot). Screenshots with ORVEX_SCREENSHOT_DIR set, under Xvfb.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <opencv2/imgproc.hpp>

#include <memory>

#include "common/HasAccessToQtAwesome.h"
#include "widgets/QToggleSwitch.h"
#include "microscope/AlbumView.h"
#include "microscope/MicroscopeView.h"
#include "microscope/MicroscopeViewForm.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"
#include "image/RoiShapeItem.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"
#include "tests/support/Regions.h"

using Notification = QVariantList; // tag, value, sensor
Q_DECLARE_METATYPE(Notification)

namespace {

// The rows come first, as in OpenCV, so callers that start from a QSize pass the height before the
// width.
cv::Mat greyFrame(int rows, int cols, uchar level)
{
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(level));
}

// The pixels a viewer shows, as the user sees them.
QColor shownPixel(OpenCvGraphicsWidget* viewer, int x, int y)
{
    return viewer->imageItem()->pixmap().toImage().pixelColor(x, y);
}

// A viewer that has not drawn anything holds a null pixmap, which is how the tests tell "stored
// only" from "drawn".
bool hasPixmap(OpenCvGraphicsWidget* viewer)
{
    return !viewer->imageItem()->pixmap().isNull();
}

// Turns each recorded emission into a tag, value and sensor triple, so whole sequences can be
// compared at once. It fits only signals with at least three arguments.
QList<Notification> notifications(const QSignalSpy& spy)
{
    QList<Notification> list;
    for (const QList<QVariant>& args : spy)
        list.append(Notification{args.at(0), args.at(1), args.at(2)});
    return list;
}

// Records the order in which the view announces things.
struct Recorder : QObject
{
    QStringList events;
    // Recording starts when the object is built, so a test creates it after its set-up to leave
    // earlier events out. Since the recorder is the receiver, the connections end with it.
    explicit Recorder(MicroscopeView* view)
    {
        connect(view, &MicroscopeView::clearRoi, this, [this] { events << "clearRoi"; });
        connect(view, &MicroscopeView::resetCrop, this, [this] { events << "resetCrop"; });
        // The crop flag becomes part of the event text, so one comparison of the list checks both
        // the order and the kind of region reported.
        connect(view, &MicroscopeView::roiChanged, this,
                [this](Contour, bool forCrop) { events << (forCrop ? "roiChanged(crop)" : "roiChanged"); });
        connect(view, &MicroscopeView::binningChanged, this,
                [this](int f) { events << QStringLiteral("binningChanged(%1)").arg(f); });
    }
};

// The event only points to the mime data, so the caller has to keep the data alive until the event
// has been delivered. Both copy and link are offered, which leaves the choice of action to the
// view.
QDragEnterEvent dragOf(MicroscopeView& view, QMimeData* data)
{
    return QDragEnterEvent(view.rect().center(), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
}

} // namespace

class TestMicroscopeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // The form and its set-up.
    void formControls_data();
    void formControls();
    void viewerTabs_data();
    void viewerTabs();
    void roiShapeListNeedsViewers();
    void sensorTwoControls_data();
    void sensorTwoControls();
    void firmwareHiding_data();
    void firmwareHiding();

    // Requests and state.
    void exposure_data();
    void exposure();
    void gainAndPower();
    void lightSource_data();
    void lightSource();
    void shortLightSourceList_data();
    void shortLightSourceList();
    void sameLightSourceListKeepsTheChoice();
    void lens_data();
    void lens();
    void maskState_data();
    void maskState();
    void maskFileChosenWaitsForResult();
    void liveAndRecord();
    void recordIntoMissingFolder_data();
    void recordIntoMissingFolder();
    void recordingStopsWhenFolderVanished();
    void drags_data();
    void drags();
    void networkAndMisc();

    // Display.
    void frameRouting_data();
    void frameRouting();
    void framesWithoutViewerIgnored();
    void overlay_data();
    void overlay();
    void saturationAndColourMaps();
    void tabSwitchRedraws();
    void zoomLimits();
    void roisMirrored();
    void binningScalesRois();
    void cropSequence();
    void contrastControls_data();
    void contrastControls();
    void roiPlotFeed();

    void screenshots();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestMicroscopeView::initTestCase()
{
    qRegisterMetaType<Notification>();
    // The icon font is set up once before any view is built, and the whole run stops here if it
    // cannot be loaded.
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

void TestMicroscopeView::cleanupTestCase()
{
    // The icon font is reached through a static setter and so outlasts a single view; it is taken
    // back before the test object goes away.
    HasAccessToQtAwesome::setQtAwesome(nullptr);
}

// Each row names a control, one of its properties and the value a freshly built view must show.
// The names are object names in the form, so the table also guards against a control being
// renamed.
void TestMicroscopeView::formControls_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("exposure min") << "sb_exposure" << "minimum" << QVariant(22);
    QTest::newRow("exposure max") << "sb_exposure" << "maximum" << QVariant(1000);
    QTest::newRow("exposure value") << "sb_exposure" << "value" << QVariant(100);
    QTest::newRow("exposure tooltip")
        << "sb_exposure" << "toolTip"
        << QVariant("<html><head/><body><p>Set the camera exposure time in millisecond. Possible values are between "
                    "21 and 1000 ms.</p></body></html>");
    QTest::newRow("gain max") << "sb_gain" << "maximum" << QVariant(2);
    QTest::newRow("power max") << "sb_power_2" << "maximum" << QVariant(100);
    QTest::newRow("lens slider max") << "hs_lens" << "maximum" << QVariant(900);
    // The slider counts tenths of a micrometre from the lowest position: 900 steps span -45 to 45,
    // and step 450 is position 0.
    QTest::newRow("lens slider value") << "hs_lens" << "value" << QVariant(450);
    QTest::newRow("lens suffix") << "dsb_lens" << "suffix" << QVariant(QString::fromUtf8(" \xc2\xb5m"));
    QTest::newRow("lens min") << "dsb_lens" << "minimum" << QVariant(-45.0);
    QTest::newRow("zoom text") << "cb_zoom" << "currentText" << QVariant("100%");
    QTest::newRow("zoom data") << "cb_zoom" << "currentData" << QVariant(100);
    QTest::newRow("binning") << "cb_binning" << "currentText" << QVariant("No");
    QTest::newRow("pseudo colour") << "pseudoColor" << "currentText" << QVariant("Normal");
    QTest::newRow("status") << "status_capture" << "text" << QVariant("Stopped");
    QTest::newRow("image size") << "imageSize" << "text" << QVariant("630x630");
    QTest::newRow("bin factor") << "bin_Factor" << "text" << QVariant("No");
    QTest::newRow("contrast label") << "lb_contrast_1" << "text" << QVariant("1");
    QTest::newRow("max label") << "lb_max" << "text" << QVariant("1020");
    // The contrast sliders count tenths, so a slider at 10 goes with the label "1".
    QTest::newRow("contrast slider") << "hs_contrast" << "value" << QVariant(10);
    QTest::newRow("contrast slider max") << "hs_contrast_1" << "maximum" << QVariant(50);
    QTest::newRow("max slider") << "hs_max_1" << "value" << QVariant(1020);
    QTest::newRow("trigger button") << "pb_trigOpt" << "text" << QVariant("Trigger \nOptions");
    QTest::newRow("trigger checkable") << "pb_trigOpt" << "checkable" << QVariant(true);
    QTest::newRow("remember") << "cb_rememberip" << "text" << QVariant("Remember ");
    QTest::newRow("target") << "lb_target" << "text" << QVariant("TextLabel");
    QTest::newRow("sensor broken") << "sensorBroken" << "text" << QVariant("   LabelForSensor broken");
    QTest::newRow("refresh") << "pb_refresh" << "text" << QVariant("Refresh interfaces");
    QTest::newRow("crop disabled") << "tb_crop" << "enabled" << QVariant(false);
    QTest::newRow("lag text") << "le_lag" << "text" << QVariant("OK");
    QTest::newRow("screen dock") << "dockWidgetScreen" << "windowTitle" << QVariant("IMAGE VIEWER");
    QTest::newRow("roi dock") << "dockWidgetROI" << "windowTitle" << QVariant("ROI MANAGER");
    QTest::newRow("window title") << "MicroscopeView" << "windowTitle" << QVariant("Form");
}

void TestMicroscopeView::formControls()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    MicroscopeView view(1, 1);
    // findChild looks only below the view, so the view's own window title needs this separate
    // case.
    QObject* control = object == "MicroscopeView" ? &view : view.findChild<QObject*>(object);
    QVERIFY2(control, qPrintable(object));
    QVariant actual;
    if (property == "currentData")
        actual = qobject_cast<QComboBox*>(control)->currentData();
    else
        actual = control->property(qPrintable(property));
    QCOMPARE(actual, expected);

    // From here on the checks do not depend on the row and are repeated for each one.
    Ui::MicroscopeView* ui = view.form();
    QCOMPARE(ui->tw_control->count(), 5);
    const QStringList tabs = {"Capture", "Microscope settings", "Image settings", "View", "Ethernet"};
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(ui->tw_control->tabText(i), tabs.at(i));
    QCOMPARE(ui->tw_control->currentIndex(), 0);
    // The form comes without viewers; they appear only once createViewerTabs is called, which is
    // why the display tests call it first.
    QCOMPARE(ui->tw_viewer->count(), 0);
    QCOMPARE(ui->pseudoColor->count(), 13);
    // Each colour map entry carries the OpenCV code as its data, so the code does not have to
    // match the position in the list.
    QCOMPARE(ui->pseudoColor->itemData(3).toInt(), int(cv::COLORMAP_JET));
    QVERIFY(!ui->qcp_roi->isInScrollArea());
    QCOMPARE(ui->qcp_roi->graphCount(), 1);
    QCOMPARE(ui->qcp_roi->maxY(), 1025.0);
    // The spin box refuses what its tooltip names as the lowest value.
    ui->sb_exposure->setValue(21);
    QCOMPARE(ui->sb_exposure->value(), 22);
}

void TestMicroscopeView::viewerTabs_data()
{
    QTest::addColumn<int>("sensors");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("overlay");

    QTest::newRow("one sensor") << 1 << QStringList{"Sensor 1"} << false;
    QTest::newRow("two sensors") << 2 << QStringList{"Sensor 1", "Sensor 2", "Overlay"} << true;
}

void TestMicroscopeView::viewerTabs()
{
    QFETCH(int, sensors);
    QFETCH(QStringList, titles);
    QFETCH(bool, overlay);

    MicroscopeView view(sensors, 3);
    // Built twice: the second call replaces every viewer and tab.
    view.createViewerTabs(sensors);
    // A QPointer turns null when its object is deleted. It is checked without returning to the
    // event loop, so the old viewer must be gone by the end of the call and not merely taken out
    // of the tabs.
    QPointer<OpenCvGraphicsWidget> first = view.viewer(0);
    view.createViewerTabs(sensors);
    QVERIFY(first.isNull());
    QTabWidget* tabs = view.form()->tw_viewer;
    QCOMPARE(tabs->count(), titles.size());
    // Viewer number, tab position, tab title and object name all have to agree, because other code
    // picks a viewer by the current tab's index. With two sensors the overlay is number 2.
    for (int i = 0; i < titles.size(); ++i) {
        QCOMPARE(tabs->tabText(i), titles.at(i));
        QCOMPARE(view.viewer(i)->objectName(), titles.at(i));
        QCOMPARE(tabs->widget(i), view.viewer(i));
        QVERIFY(!view.viewer(i)->isMultiRoiMode());
        QVERIFY(view.viewer(i)->isRoiDrawingEnabled());
    }
    QCOMPARE(view.hasOverlay(), overlay);
    QComboBox* shapes = view.form()->cb_roiShape;
    // Still four shapes after two calls, so the list is refilled and not extended. The entry's
    // data is the shape's number and equals its position.
    QCOMPARE(shapes->count(), 4);
    QCOMPARE(shapes->itemText(3), QString("Square"));
    QCOMPARE(shapes->itemData(3).toInt(), 3);
    // The plot has one graph per sensor; the overlay tab does not get one.
    QCOMPARE(view.form()->qcp_roi->graphCount(), sensors);
}

void TestMicroscopeView::roiShapeListNeedsViewers()
{
    MicroscopeView view(2, 3);
    view.fillRoiShapeList();
    // Without viewers the list stays empty, and building the tabs fills it later.
    QCOMPARE(view.form()->cb_roiShape->count(), 0);
    view.createViewerTabs(2);
    // One list rules all the viewers: entry 2 sets the rectangle on both sensors and on the
    // overlay.
    view.form()->cb_roiShape->setCurrentIndex(2);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(view.viewer(i)->roiShape(), Rectangle);
}

void TestMicroscopeView::sensorTwoControls_data()
{
    QTest::addColumn<int>("sensors");
    QTest::addColumn<bool>("sensorTwoShown");
    QTest::addColumn<QString>("imageSize");

    QTest::newRow("one sensor") << 1 << false << "630x630";
    QTest::newRow("two sensors") << 2 << true << "600x600";
}

void TestMicroscopeView::sensorTwoControls()
{
    QFETCH(int, sensors);
    QFETCH(bool, sensorTwoShown);
    QFETCH(QString, imageSize);

    MicroscopeView view(sensors, 3);
    Ui::MicroscopeView* ui = view.form();
    // The window is not shown in this test, so isVisible would be false for every control.
    // isHidden tells whether a control was hidden on purpose.
    for (QWidget* w : QList<QWidget*>{ui->gb_sensor_2, ui->line_sensor_2, ui->cb_source, ui->lb_illumination_1,
                                      ui->line_sensor_3, ui->frame_sensor_2, ui->line_11, ui->label_gainTitle2,
                                      ui->status_gain_2, ui->line_gain_2})
        QVERIFY2(w->isHidden() == !sensorTwoShown, qPrintable(w->objectName()));
    // The text is a starting value chosen by the number of sensors; displayImage replaces it with
    // the size of the frame it draws.
    QCOMPARE(ui->imageSize->text(), imageSize);
    // The lens controls are hidden for either number of sensors until setLensAvailable turns them
    // on.
    for (QWidget* w : QList<QWidget*>{ui->hs_lens, ui->dsb_lens, ui->lb_lens, ui->le_lag, ui->label_26})
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
}

void TestMicroscopeView::firmwareHiding_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("triggerShown");
    QTest::addColumn<bool>("maskButtonShown");
    QTest::addColumn<bool>("sensorLabelShown");

    // A firmware version that could not be read is treated like version 1. Version 2 alone hides
    // the trigger button, while the mask button and the sensor label need version 2 or later.
    QTest::newRow("unreadable") << -1 << true << false << false;
    QTest::newRow("1") << 1 << true << false << false;
    QTest::newRow("2") << 2 << false << true << true;
    QTest::newRow("3") << 3 << true << true << true;
}

void TestMicroscopeView::firmwareHiding()
{
    QFETCH(int, major);
    QFETCH(bool, triggerShown);
    QFETCH(bool, maskButtonShown);
    QFETCH(bool, sensorLabelShown);

    // The number of sensors follows the version here: two from version 2 on, otherwise one.
    MicroscopeView view(major >= 2 ? 2 : 1, major);
    Ui::MicroscopeView* ui = view.form();
    QCOMPARE(!ui->pb_trigOpt->isHidden(), triggerShown);
    QCOMPARE(!ui->line_4->isHidden(), triggerShown);
    QCOMPARE(!ui->pb_selectMaskFile->isHidden(), maskButtonShown);
    QCOMPARE(!ui->sensorBroken->isHidden(), sensorLabelShown);
    if (sensorLabelShown) {
        // The idle text is a single space and not an empty string, so a comparison with an empty
        // text would fail.
        QCOMPARE(ui->sensorBroken->text(), QString(" "));
        // The sensor number counts from 0 and the message from 1, so 1 gives "Sensor 2"; -1 takes
        // the message away again.
        view.setSensorError(1);
        QCOMPARE(ui->sensorBroken->text(), QString("Sensor 2 stopped working correctly"));
        view.setSensorError(-1);
        QCOMPARE(ui->sensorBroken->text(), QString(" "));
    }
}

void TestMicroscopeView::exposure_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("fps");

    // Anything below the minimum ends at 22 ms, and the rate follows from the corrected exposure:
    // 1000 / 22 = 45.45.
    QTest::newRow("0") << 0 << 22 << "45.45";
    QTest::newRow("-5") << -5 << 22 << "45.45";
    QTest::newRow("100") << 100 << 100 << "10";
    // Rates are written with four significant digits and keep a trailing zero: 1000 / 33 = 30.303
    // becomes "30.30" and 1000 / 300 becomes "3.333". A whole rate such as 10 stays plain.
    QTest::newRow("33") << 33 << 33 << "30.30";
    QTest::newRow("300") << 300 << 300 << "3.333";
}

void TestMicroscopeView::exposure()
{
    QFETCH(int, value);
    QFETCH(int, shown);
    QFETCH(QString, fps);

    MicroscopeView view(1, 1);
    // Starting from 50, which is in none of the rows, makes every tested value a real change. The
    // spies come after it so that this first step is not counted.
    view.setExposure(50);
    QSignalSpy exposures(&view, &MicroscopeView::exposureStrChanged);
    QSignalSpy rates(&view, &MicroscopeView::fpsStrChanged);
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    view.setExposure(value);
    QCOMPARE(view.form()->sb_exposure->value(), shown);
    QVERIFY(!exposures.isEmpty());
    QCOMPARE(exposures.last().at(0).toString(), QStringLiteral("%1 ms").arg(shown));
    // The last emission counts, since the texts may be sent more than once while the value
    // settles.
    QCOMPARE(rates.last().at(0).toString(), fps);
    QCOMPARE(view.form()->status_exposure->text(), QStringLiteral("%1 ms").arg(shown));
    QCOMPARE(view.form()->status_fps->text(), fps);
    // The box changed, so the controller hears of it as of a user's change.
    QCOMPARE(notifications(notify), QList<Notification>({Notification{"exposure", shown, 0}}));
}

void TestMicroscopeView::gainAndPower()
{
    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    // One list collects both signals, so the check below covers their order and not only their
    // number.
    QStringList order;
    connect(&view, &MicroscopeView::notifyPropertyChanged, this,
            [&order](QString tag, int v, int s) { order << QStringLiteral("%1 %2 %3").arg(tag).arg(v).arg(s); });
    connect(&view, &MicroscopeView::gainStrChangedSensor1, this, [&order](QString t) { order << "gain1 " + t; });
    ui->sb_gain_2->setValue(2);
    // The property notification goes out before the text for the summary. Sensors count from 0 in
    // both, so the second gain box reports sensor 1.
    QCOMPARE(order, QStringList({"gain 2 1", "gain1 2"}));
    QCOMPARE(ui->status_gain_2->text(), QString("2"));

    // The value comes first and the sensor second. Setting it from code moves the box, and the
    // controller is notified just as after a change by the user.
    view.setGain(1, 0);
    QCOMPARE(ui->sb_gain->value(), 1);
    QCOMPARE(ui->status_gain->text(), QString("1"));
    QCOMPARE(notifications(notify).last(), Notification({"gain", 1, 0}));

    view.setPower(40, 1);
    QCOMPARE(ui->sb_power_2->value(), 40);
    QCOMPARE(notifications(notify).last(), Notification({"power", 40, 1}));
    view.setPower(40, 5); // no such sensor: nothing
    QCOMPARE(notifications(notify).last(), Notification({"power", 40, 1}));
}

void TestMicroscopeView::lightSource_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("index");
    QTest::addColumn<Notification>("expected");
    QTest::addColumn<bool>("powerZeroed");

    // The two boxes list different channels, so the same position means different things: position
    // 1 is channel 1 for the first sensor but channel 0 for the second. "No source" is reported as
    // -1 and also takes the power to 0.
    QTest::newRow("sensor 1, second channel") << 0 << 1 << Notification{"lightSource", 1, 0} << false;
    QTest::newRow("sensor 2, first channel") << 1 << 1 << Notification{"lightSource", 0, 1} << false;
    QTest::newRow("sensor 1, no source") << 0 << 0 << Notification{"lightSource", -1, 0} << true;
    QTest::newRow("sensor 2, no source") << 1 << 0 << Notification{"lightSource", -1, 1} << true;
}

void TestMicroscopeView::lightSource()
{
    QFETCH(int, box);
    QFETCH(int, index);
    QFETCH(Notification, expected);
    QFETCH(bool, powerZeroed);

    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    view.setLightSourceList({"No source", "Blue 470", "Lime 565"});
    // Of the names handed over, the second sensor's box takes the first channel after "No source"
    // and the first sensor's box takes the one after that.
    QCOMPARE(ui->cb_source->itemText(1), QString("Lime 565"));
    QCOMPARE(ui->cb_source_2->itemText(1), QString("Blue 470"));
    QComboBox* combo = box == 0 ? ui->cb_source : ui->cb_source_2;
    QSpinBox* power = box == 0 ? ui->sb_power : ui->sb_power_2;
    // Start from the other choice so that the index really changes.
    combo->setCurrentIndex(index == 0 ? 1 : 0);
    // The power is set after the starting choice, because choosing "No source" there would put it
    // back to 0 and hide the effect being tested.
    power->setValue(60);
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    combo->setCurrentIndex(index);
    QVERIFY(!notify.isEmpty());
    // Only the first notification is compared; when the power is zeroed, its own notification can
    // follow.
    QCOMPARE(notifications(notify).first(), expected);
    QCOMPARE(power->value(), powerZeroed ? 0 : 60);

    view.selectDefaultLightSources();
    QCOMPARE(ui->cb_source->currentIndex(), 1);
    QCOMPARE(ui->cb_source_2->currentIndex(), 1);
    // Channel -1 selects "No source", the entry at position 0.
    view.selectLightSource(-1, box);
    QCOMPARE(combo->currentIndex(), 0);
}

void TestMicroscopeView::shortLightSourceList_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<int>("secondCount");

    QTest::newRow("empty") << QStringList{} << 0 << 0;
    QTest::newRow("no channel") << QStringList{"No source"} << 1 << 1;
    // A single channel belongs to the second sensor's box, so the first sensor is left with "No
    // source" alone: 1 entry against 2.
    QTest::newRow("one channel") << QStringList{"No source", "Blue 470"} << 1 << 2;
    QTest::newRow("two channels") << QStringList{"No source", "Blue 470", "Lime 565"} << 2 << 2;
}

void TestMicroscopeView::shortLightSourceList()
{
    QFETCH(QStringList, names);
    QFETCH(int, firstCount);
    QFETCH(int, secondCount);

    MicroscopeView view(2, 3);
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    view.setLightSourceList(names);
    QCOMPARE(view.form()->cb_source->count(), firstCount);
    QCOMPARE(view.form()->cb_source_2->count(), secondCount);
    // Selecting channels the list does not have changes nothing and reports nothing odd.
    view.selectDefaultLightSources();
    // Channel 0 is not offered in the first sensor's box, so this asks for something that box
    // cannot select.
    view.selectLightSource(0, 0);
    for (const Notification& n : notifications(notify)) {
        QCOMPARE(n.at(0).toString(), QString("lightSource"));
        // Only -1 for no source and channels 0 and 1 can be reported; any other number would mean
        // that a list position slipped through unconverted.
        QVERIFY2(n.at(1).toInt() >= -1 && n.at(1).toInt() <= 1, qPrintable(n.at(1).toString()));
    }
}

// The microscope reports itself ready more than once while it sets up; the same list again
// keeps both boxes and their choice. Emptying them switched the light sources off, and the
// default choice after it on again, rebuilding their forms each time (a second and more of
// the GUI thread on a loaded computer, in which a recording started then waited).
void TestMicroscopeView::sameLightSourceListKeepsTheChoice()
{
    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    const QStringList names{"No source", "Blue 470", "Lime 565"};
    view.setLightSourceList(names);
    view.selectDefaultLightSources();
    QCOMPARE(ui->cb_source->currentIndex(), 1);
    QCOMPARE(ui->cb_source_2->currentIndex(), 1);
    // Listening starts after the default choice, so anything caught up to the next check comes
    // from the repeated list.
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    view.setLightSourceList(names);
    // Both value calls return a default when the index is missing, so the message can be built
    // even when nothing was recorded.
    QVERIFY2(notify.isEmpty(), qPrintable(notify.value(0).value(0).toString()));
    QCOMPARE(ui->cb_source->currentIndex(), 1);
    QCOMPARE(ui->cb_source_2->currentIndex(), 1);
    // Another list is taken afresh, from "No source".
    view.setLightSourceList({"No source", "Blue 470"});
    QCOMPARE(ui->cb_source->count(), 1);
    QCOMPARE(ui->cb_source_2->count(), 2);
    QCOMPARE(ui->cb_source_2->currentIndex(), 0);
    // Falling back from the default choice to "No source" is a real change, so the controller has
    // to hear of it.
    QVERIFY(!notify.isEmpty());
}

void TestMicroscopeView::lens_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("sliderMax");
    QTest::addColumn<int>("sliderAt");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<double>("movedPosition");
    QTest::addColumn<double>("typed");
    QTest::addColumn<int>("typedStep");

    // The step is (position - minimum) x 10. For -45 to 45, position 0 is step 450, and step 123
    // is -45 + 12.3 = -32.7.
    QTest::newRow("-45..45") << -45 << 45 << 0.0 << 900 << 450 << 123 << -32.7 << -32.7 << 123;
    QTest::newRow("0..100") << 0 << 100 << 50.0 << 1000 << 500 << 123 << 12.3 << 12.3 << 123;
    // Positions between steps are rounded: 2.3 has to land on step 23, and a typed 1.15 is 11.5
    // steps and ends on 12.
    QTest::newRow("0..100, binary-inexact") << 0 << 100 << 2.3 << 1000 << 23 << 1 << 0.1 << 1.15 << 12;
}

void TestMicroscopeView::lens()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(double, value);
    QFETCH(int, sliderMax);
    QFETCH(int, sliderAt);
    QFETCH(int, moveTo);
    QFETCH(double, movedPosition);
    QFETCH(double, typed);
    QFETCH(int, typedStep);

    MicroscopeView view(1, 1);
    QSignalSpy lens(&view, &MicroscopeView::lensPositionChanged);
    view.setLensAvailable(true);
    Ui::MicroscopeView* ui = view.form();
    QVERIFY(!ui->hs_lens->isHidden());
    QVERIFY(!ui->pb_selectMaskFile->isHidden());
    // Turning the lens on sends its position once, before any range has been given; that first
    // value is 0.
    QCOMPARE(lens.count(), 1);
    QCOMPARE(lens.last().at(0).value<MicroscopeView::LensParams>().value, 0.0);

    view.setLensParams({min, max, value});
    QCOMPARE(ui->hs_lens->maximum(), sliderMax);
    QCOMPARE(ui->hs_lens->value(), sliderAt);
    // Setting the range moves both the slider and the number box, yet only one signal may go out.
    // If either control echoed its change, the lens would be driven more than once.
    QCOMPARE(lens.count(), 2);
    auto params = lens.last().at(0).value<MicroscopeView::LensParams>();
    QCOMPARE(params.min, min);
    QCOMPARE(params.max, max);
    QCOMPARE(params.value, value);

    ui->hs_lens->setValue(moveTo);
    QCOMPARE(lens.count(), 3);
    params = lens.last().at(0).value<MicroscopeView::LensParams>();
    // Tenths have no exact binary form, so positions are compared within a small tolerance.
    QVERIFY2(qAbs(params.value - movedPosition) < 1e-9, qPrintable(QString::number(params.value)));
    QVERIFY(qAbs(ui->dsb_lens->value() - movedPosition) < 1e-9);

    ui->dsb_lens->setValue(typed);
    // setValue does not raise editingFinished, so the end of typing is signalled by hand. In the
    // first two rows the typed value is the one already shown, and the position is sent even then.
    emit ui->dsb_lens->editingFinished();
    QCOMPARE(lens.count(), 4);
    QCOMPARE(ui->hs_lens->value(), typedStep);

    view.setLensAvailable(false);
    QVERIFY(ui->hs_lens->isHidden());
}

void TestMicroscopeView::maskState_data()
{
    QTest::addColumn<int>("sensors");
    QTest::addColumn<bool>("lens");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<int>("tab");

    // The last column is the control tab expected afterwards: 0 once masks are loaded, 1 where
    // they are missing, and 2, the tab chosen at the start, where the microscope needs no masks.
    QTest::newRow("two sensors, loaded") << 2 << false << true << true << "Masks loaded for device MX-0042" << false << 0;
    QTest::newRow("two sensors, not loaded") << 2 << false << false << true << "No masks loaded" << true << 1;
    QTest::newRow("lens, loaded") << 1 << true << true << true << "Masks loaded for device MX-0042" << false << 0;
    QTest::newRow("one sensor, no lens") << 1 << false << false << false << "" << false << 2;
}

void TestMicroscopeView::maskState()
{
    QFETCH(int, sensors);
    QFETCH(bool, lens);
    QFETCH(bool, loaded);
    QFETCH(bool, shown);
    QFETCH(QString, label);
    QFETCH(bool, warned);
    QFETCH(int, tab);

    // Stands in for the dialogs and records what they would have asked, so a message box does not
    // block the run.
    ScriptedPrompt prompt;
    MicroscopeView view(sensors, sensors == 2 ? 3 : 1);
    if (lens)
        view.setLensAvailable(true);
    Ui::MicroscopeView* ui = view.form();
    // Tab 2 is neither of the two tabs the view may switch to, so both a switch and the absence of
    // one can be seen.
    ui->tw_control->setCurrentIndex(2);
    view.setMaskState(loaded, "MX-0042", sensors);
    QCOMPARE(!ui->l_maskFileName->isHidden(), shown);
    QCOMPARE(!ui->pb_selectMaskFile->isHidden(), shown);
    QCOMPARE(ui->tw_control->currentIndex(), tab);
    QCOMPARE(prompt.count("message"), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(prompt.asked().first().text, QString("<b>Please load the microscope mask file.</b>"));
        QCOMPARE(prompt.asked().first().informativeText,
                 QString("Microscope correction masks must be configured before starting an acquisition."));
        QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    }
    // Where masks are not needed, the label and button stay hidden and the remaining checks do not
    // apply.
    if (!shown)
        return;
    QCOMPARE(ui->l_maskFileName->text(), label);
    // The buttons that start an acquisition follow the mask state: all are enabled with masks and
    // all are locked without them.
    for (QWidget* w : QList<QWidget*>{ui->pb_record, ui->pb_start, ui->pb_snap, ui->pb_album, ui->pb_timeserie,
                                      ui->pb_trigOpt})
        QVERIFY2(w->isEnabled() == loaded, qPrintable(w->objectName()));
}

void TestMicroscopeView::maskFileChosenWaitsForResult()
{
    ScriptedPrompt prompt;
    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    view.setMaskState(false, "MX-0042", 2);
    // The call before already raised the missing-mask warning; clearing it makes the file dialog
    // the first entry recorded from here on.
    prompt.clear();

    // Cancelled: nothing changes.
    QSignalSpy selected(&view, &MicroscopeView::maskFileSelected);
    // No path has been queued, so the dialog returns nothing, as after Cancel.
    QTest::mouseClick(ui->pb_selectMaskFile, Qt::LeftButton);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(ui->l_maskFileName->text(), QString("No masks loaded"));
    QCOMPARE(prompt.asked().first().kind, QString("open"));
    // The first filter names the file for this very device, so the device name passed to
    // setMaskState decides what the dialog offers.
    QCOMPARE(prompt.asked().first().text,
             QString("Masks files (OrvexMaskFile_MX-0042.zip);;Zip files (*.zip);;All files (*)"));

    // Chosen: loading is shown, capture stays locked until the result comes.
    prompt.queuePath("/data/masks/OrvexMaskFile_MX-0042.zip");
    QTest::mouseClick(ui->pb_selectMaskFile, Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().at(0).toString(), QString("/data/masks/OrvexMaskFile_MX-0042.zip"));
    // The folder is remembered as soon as the file is chosen, without waiting for the load to
    // succeed.
    QCOMPARE(view.maskFolder(), QString("/data/masks"));
    QCOMPARE(ui->l_maskFileName->text(), QString("Loading masks..."));
    // The whole capture tab is locked while the masks load, not only its buttons. Only the next
    // setMaskState(true, ...) opens it again, so a load that does not report back would leave it
    // locked.
    QVERIFY(!ui->tab_capture->isEnabled());
    QVERIFY(!ui->pb_start->isEnabled());

    // A failed load: still no capture, and the user is told.
    view.setMaskState(false, "MX-0042", 2);
    QCOMPARE(ui->l_maskFileName->text(), QString("No masks loaded"));
    QVERIFY(!ui->pb_start->isEnabled());

    // A successful one.
    view.setMaskState(true, "MX-0042", 2);
    QCOMPARE(ui->l_maskFileName->text(), QString("Masks loaded for device MX-0042"));
    QVERIFY(ui->tab_capture->isEnabled());
    for (QWidget* w : QList<QWidget*>{ui->pb_record, ui->pb_start, ui->pb_snap, ui->pb_album, ui->pb_timeserie})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // The next dialog opens in the folder chosen before.
    prompt.clear();
    QTest::mouseClick(ui->pb_selectMaskFile, Qt::LeftButton);
    QCOMPARE(prompt.asked().first().dir, QString("/data/masks"));
}

void TestMicroscopeView::liveAndRecord()
{
    QTemporaryDir folder;
    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    QSignalSpy start(&view, &MicroscopeView::startCapture);
    QSignalSpy stop(&view, &MicroscopeView::stopCapture);
    QSignalSpy status(&view, &MicroscopeView::captureChanged);

    // One button serves both ways: the first click starts live view and turns its text to "Pause",
    // the next one stops it.
    QTest::mouseClick(ui->pb_start, Qt::LeftButton);
    QCOMPARE(start.count(), 1);
    QCOMPARE(start.first().at(0).toBool(), false);
    QCOMPARE(ui->status_capture->text(), QString("Live"));
    QCOMPARE(ui->pb_start->text(), QString("Pause"));
    QVERIFY(view.isLive() && view.isCapturing() && view.isAcquiring());
    // During live view, recording, movie saving and trigger options are locked, but crop and
    // binning stay open because both are applied to the running image.
    QVERIFY(!ui->pb_record->isEnabled() && !ui->pb_saveMovie->isEnabled() && !ui->pb_trigOpt->isEnabled());
    QVERIFY(ui->tb_crop->isEnabled() && ui->cb_binning->isEnabled());

    QTest::mouseClick(ui->pb_start, Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(stop.first().at(0).toBool(), false);
    QCOMPARE(ui->status_capture->text(), QString("Stopped"));
    QCOMPARE(ui->pb_start->text(), QString("Live"));
    QVERIFY(!view.isCapturing() && !view.isAcquiring());
    // One announcement for starting and one for stopping, so nothing is sent twice.
    QCOMPARE(status.count(), 2);

    // Recording into an existing folder empties the ROI plot.
    view.setSavingPath(folder.path());
    // A sample is put into the plot beforehand, so finding it empty later proves that the
    // recording cleared it.
    ui->qcp_roi->graph(0)->addData(3.0, 100.0);
    QSignalSpy startRec(&view, &MicroscopeView::startRecording);
    QSignalSpy stopRec(&view, &MicroscopeView::stopRecording);
    QTest::mouseClick(ui->pb_record, Qt::LeftButton);
    QCOMPARE(startRec.count(), 1);
    QCOMPARE(ui->status_capture->text(), QString("Recording"));
    QCOMPARE(ui->pb_record->text(), QString("Stop"));
    QVERIFY(ui->qcp_roi->graph(0)->data()->isEmpty());
    // Recording locks more than live view does: the live and snapshot buttons and the whole
    // settings tab.
    QVERIFY(!ui->pb_start->isEnabled() && !ui->pb_snap->isEnabled() && !ui->tab_settings->isEnabled());
    QTest::mouseClick(ui->pb_record, Qt::LeftButton);
    QCOMPARE(stopRec.count(), 1);
    QCOMPARE(ui->status_capture->text(), QString("Stopped"));
    QVERIFY(ui->pb_start->isEnabled());
}

void TestMicroscopeView::recordIntoMissingFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << "/nonexistent/orvex/recordings";
    QTest::newRow("no folder set") << "";
}

void TestMicroscopeView::recordIntoMissingFolder()
{
    QFETCH(QString, path);

    ScriptedPrompt prompt;
    MicroscopeView view(1, 1);
    view.setSavingPath(path);
    QSignalSpy startRec(&view, &MicroscopeView::startRecording);
    QSignalSpy stopRec(&view, &MicroscopeView::stopRecording);
    QSignalSpy status(&view, &MicroscopeView::captureChanged);
    QTest::mouseClick(view.form()->pb_record, Qt::LeftButton);
    // The check comes before anything is announced: one warning, then no start, no stop and no
    // change of state.
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QString("Warning"));
    QCOMPARE(prompt.asked().first().text, QString("<b>Filepath error.</b>"));
    QCOMPARE(prompt.asked().first().informativeText, QString("Selected filepath does not exist."));
    QCOMPARE(startRec.count() + stopRec.count() + status.count(), 0);
    QCOMPARE(view.form()->status_capture->text(), QString("Stopped"));
    // The button does not claim a recording that never started, so the next click asks again
    // instead of stopping nothing.
    QVERIFY(!view.form()->pb_record->isChecked());
    QTest::mouseClick(view.form()->pb_record, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 2);
    QCOMPARE(stopRec.count(), 0);
}

void TestMicroscopeView::recordingStopsWhenFolderVanished()
{
    ScriptedPrompt prompt;
    // Held by pointer so that the folder can be deleted halfway through the test, while the view
    // still has its path.
    auto folder = std::make_unique<QTemporaryDir>();
    MicroscopeView view(1, 1);
    view.setSavingPath(folder->path());
    QSignalSpy startRec(&view, &MicroscopeView::startRecording);
    QSignalSpy stopRec(&view, &MicroscopeView::stopRecording);
    QTest::mouseClick(view.form()->pb_record, Qt::LeftButton);
    QCOMPARE(startRec.count(), 1);
    folder.reset(); // the folder is removed while recording
    // The folder is checked on starting only. Checking it here too would leave the user with a
    // warning and a recording that cannot be stopped.
    QTest::mouseClick(view.form()->pb_record, Qt::LeftButton);
    QCOMPARE(stopRec.count(), 1);
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(view.form()->status_capture->text(), QString("Stopped"));
    QVERIFY(!view.form()->pb_record->isChecked());
}

void TestMicroscopeView::drags_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");

    // A drag is taken only when it holds exactly one file whose suffix is .orvex in small letters.
    QTest::newRow("one .orvex file") << QStringList{"/data/config/scope.orvex"} << true;
    QTest::newRow("capital suffix") << QStringList{"/data/config/scope.ORVEX"} << false;
    QTest::newRow("other suffix") << QStringList{"/data/config/scope.tif"} << false;
    QTest::newRow("two files") << QStringList{"/data/a.orvex", "/data/b.orvex"} << false;
    QTest::newRow("no file") << QStringList{} << false;
}

void TestMicroscopeView::drags()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);

    MicroscopeView view(1, 1);
    QVERIFY(view.acceptDrops());
    // Declared before the events that point to it, so it outlives both of them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    if (!urls.isEmpty())
        data.setUrls(urls);
    else
        data.setText("not a file");
    QDragEnterEvent enter = dragOf(view, &data);
    // The event starts out refused, so being accepted afterwards can only be the view's doing.
    enter.setAccepted(false);
    QApplication::sendEvent(&view, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted) {
        // The drag offers copy and link, and the view picks link, since the file is read and not
        // taken over.
        QCOMPARE(enter.dropAction(), Qt::LinkAction);
        QSignalSpy load(&view, &MicroscopeView::loadConfigurationFromFile);
        QDropEvent drop(view.rect().center(), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        QCOMPARE(load.count(), 1);
        // The signal carries a plain local path, converted back from the URL in the drag.
        QCOMPARE(load.first().at(0).toString(), files.first());
    }
}

void TestMicroscopeView::networkAndMisc()
{
    MicroscopeView view(2, 3);
    Ui::MicroscopeView* ui = view.form();
    QSignalSpy send(&view, &MicroscopeView::sendIpToDriver);
    QTest::mouseClick(ui->pb_send, Qt::LeftButton);
    // With no address in the list there is no selection, and the index goes out as -1 for the
    // receiver to handle.
    QCOMPARE(send.last().at(0).toInt(), -1);
    view.setIpAddressList({"eth0: 192.168.1.10", "eth1: 10.0.0.2"});
    view.setIpAddressIndex(1);
    QTest::mouseClick(ui->pb_send, Qt::LeftButton);
    QCOMPARE(send.last().at(0).toInt(), 1);
    // An index past the end is ignored and the choice stays at 1, whereas -1 is accepted and
    // clears it.
    view.setIpAddressIndex(5);
    QCOMPARE(ui->cb_addresses->currentIndex(), 1);
    view.setIpAddressIndex(-1);
    QCOMPARE(ui->cb_addresses->currentIndex(), -1);

    QSignalSpy remember(&view, &MicroscopeView::rememberIpClicked);
    // Setting the box from code sends the same signal as a click.
    view.setRememberIp(true);
    QCOMPARE(remember.count(), 1);
    QVERIFY(remember.first().at(0).toBool());
    view.showEthernetTab();
    QCOMPARE(ui->tw_control->currentWidget(), ui->tab_ethernet);

    QSignalSpy trigger(&view, &MicroscopeView::triggerOptionsToggled);
    view.setTriggerOptionsState(true);
    QCOMPARE(trigger.count(), 1);
    // With the trigger options open the lag field is emptied as well as locked; closing them
    // unlocks it.
    QVERIFY(!ui->le_lag->isEnabled());
    QVERIFY(ui->le_lag->text().isEmpty());
    view.setTriggerOptionsState(false);
    QVERIFY(ui->le_lag->isEnabled());

    view.setFilename("/data/rec/DefaultAcquisition_000.tif");
    QCOMPARE(ui->lb_target->text(), QString("/data/rec/DefaultAcquisition_000.tif"));
    view.disableTabs(true);
    QVERIFY(!ui->tab_ethernet->isEnabled() && !ui->tab_capture->isEnabled());
    view.disableTabs(false);
    // The Ethernet tab stays open while the others are locked, so the connection can still be set
    // up.
    view.disableTabsExceptEthernet(true);
    QVERIFY(ui->tab_ethernet->isEnabled() && !ui->tab_view->isEnabled());
}

void TestMicroscopeView::frameRouting_data()
{
    QTest::addColumn<int>("currentTab");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<bool>("drawn");

    // A frame is drawn only while its own sensor's tab is in front; otherwise it is just kept.
    QTest::newRow("sensor 1 on its tab") << 0 << 0 << true;
    QTest::newRow("sensor 1 with Sensor 2 current") << 1 << 0 << false;
    QTest::newRow("sensor 2 on its tab") << 1 << 1 << true;
    QTest::newRow("sensor 2 with Sensor 1 current") << 0 << 1 << false;
}

void TestMicroscopeView::frameRouting()
{
    QFETCH(int, currentTab);
    QFETCH(int, sensor);
    QFETCH(bool, drawn);

    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    view.setAcquiring(true);
    view.form()->tw_viewer->setCurrentIndex(currentTab);
    // The dash cannot come from a frame, so the label shows afterwards whether the call wrote to
    // it.
    view.form()->imageSize->setText("-");
    view.displayImage(greyFrame(600, 600, 80), sensor);
    QCOMPARE(hasPixmap(view.viewer(sensor)), drawn);
    QCOMPARE(view.form()->imageSize->text(), QString(drawn ? "600x600" : "-"));
    // Stored either way (a deep copy: the caller's frame may change afterwards).
    QCOMPARE(view.lastImage(sensor).rows, 600);
    // With two sensors, 1 - sensor is the other one, whose viewer must stay empty in every row.
    QCOMPARE(hasPixmap(view.viewer(1 - sensor)), false);
}

void TestMicroscopeView::framesWithoutViewerIgnored()
{
    // Before the viewer tabs exist, and for sensors the view has no viewer for.
    MicroscopeView view(2, 3);
    // Frames that arrive before the tabs exist are stored, although there is nothing to draw them
    // on yet.
    view.displayImage(greyFrame(64, 64, 10), 0);
    view.displayImage(greyFrame(64, 64, 10), 1);
    // An empty image does not replace the stored one, so the last image still has 64 rows below.
    view.displayImage(cv::Mat(), 0);
    QCOMPARE(view.lastImage(0).rows, 64);

    MicroscopeView single(1, 1);
    single.createViewerTabs(1);
    single.displayImage(greyFrame(64, 64, 10), 1); // no Sensor 2 tab
    single.displayImage(greyFrame(64, 64, 10), 7);
    single.displayImage(greyFrame(64, 64, 10), -1);
    QVERIFY(!hasPixmap(single.viewer(0)));

    MicroscopeView pair(2, 3);
    pair.createViewerTabs(2);
    // With the overlay in front, a frame of an unknown sensor must not set off a redraw of it
    // either.
    pair.form()->tw_viewer->setCurrentIndex(2);
    pair.displayImage(greyFrame(64, 64, 10), 5);
    QVERIFY(!hasPixmap(pair.viewer(2)));
}

void TestMicroscopeView::overlay_data()
{
    QTest::addColumn<QSize>("firstSize");
    QTest::addColumn<QSize>("secondSize");
    QTest::addColumn<bool>("drawn");

    // The overlay needs a stored image from both sensors, and both of the same size, because they
    // are combined pixel by pixel.
    QTest::newRow("both of one size") << QSize(64, 64) << QSize(64, 64) << true;
    QTest::newRow("only sensor 1") << QSize(64, 64) << QSize() << false;
    QTest::newRow("only sensor 2") << QSize() << QSize(64, 64) << false;
    QTest::newRow("sizes differ") << QSize(64, 64) << QSize(32, 32) << false;
}

void TestMicroscopeView::overlay()
{
    QFETCH(QSize, firstSize);
    QFETCH(QSize, secondSize);
    QFETCH(bool, drawn);

    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    view.setAcquiring(true);
    view.form()->tw_viewer->setCurrentIndex(2);
    view.form()->imageSize->setText("-");
    // An invalid size stands for a sensor that has not delivered a frame.
    if (firstSize.isValid())
        view.displayImage(greyFrame(firstSize.height(), firstSize.width(), 200), 0);
    if (secondSize.isValid())
        view.displayImage(greyFrame(secondSize.height(), secondSize.width(), 100), 1);
    QCOMPARE(hasPixmap(view.viewer(2)), drawn);
    // The sensor tabs are behind the overlay, so their frames are only stored. The size label is
    // left alone as well, even when the overlay is drawn.
    QVERIFY(!hasPixmap(view.viewer(0)) && !hasPixmap(view.viewer(1)));
    QCOMPARE(view.form()->imageSize->text(), QString("-"));
    if (drawn) {
        // Sensor 1 green, sensor 2 red.
        QCOMPARE(shownPixel(view.viewer(2), 5, 5), QColor(100, 200, 0));
        // Saturation marking and colour maps do not apply to the overlay.
        view.form()->pseudoColor->setCurrentText("Jet");
        // Only the first sensor gets a new frame; the second one's share, 100, comes from its
        // stored image. Marking would have turned the full level of 255 red, but it stays in the
        // green channel.
        view.displayImage(greyFrame(64, 64, 255), 0);
        QCOMPARE(shownPixel(view.viewer(2), 5, 5), QColor(100, 255, 0));
    }
}

void TestMicroscopeView::saturationAndColourMaps()
{
    MicroscopeView view(1, 1);
    view.createViewerTabs(1);
    view.setAcquiring(true);
    Ui::MicroscopeView* ui = view.form();
    cv::Mat frame = greyFrame(32, 32, 100);
    // OpenCV takes row and column while shownPixel takes x and y, so (0, 0) is the same pixel in
    // both, and (0, 1) here is x = 1, y = 0 below.
    frame.at<uchar>(0, 0) = 255;
    frame.at<uchar>(0, 1) = 254;

    ui->saturation->setChecked(true);
    QVERIFY(!ui->pseudoColor->isEnabled());
    view.displayImage(frame, 0);
    QCOMPARE(shownPixel(view.viewer(0), 0, 0), QColor(255, 0, 0));
    // One level below the top stays grey: only 255 itself counts as saturated.
    QCOMPARE(shownPixel(view.viewer(0), 1, 0), QColor(254, 254, 254));
    QCOMPARE(shownPixel(view.viewer(0), 5, 5), QColor(100, 100, 100));

    ui->saturation->setChecked(false);
    QVERIFY(ui->pseudoColor->isEnabled());
    ui->pseudoColor->setCurrentText("Jet");
    // Saturation marking and colour maps exclude each other, so whichever is in use locks the
    // other control.
    QVERIFY(!ui->saturation->isEnabled());
    QCOMPARE(view.colorMap(), int(cv::COLORMAP_JET));
    view.displayImage(frame, 0);
    cv::Mat reference;
    // OpenCV makes the reference from the same frame, so no colours have to be written down here.
    cv::applyColorMap(frame, reference, cv::COLORMAP_JET);
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(5, 5)}) {
        const cv::Vec3b bgr = reference.at<cv::Vec3b>(p.y(), p.x());
        // OpenCV keeps its colours as blue, green, red, so the indices run backwards for QColor.
        QCOMPARE(shownPixel(view.viewer(0), p.x(), p.y()), QColor(bgr[2], bgr[1], bgr[0]));
    }

    // Checking saturation returns the list to "Normal" and disables it.
    ui->pseudoColor->setCurrentIndex(0);
    ui->saturation->setChecked(true);
    ui->saturation->setChecked(false);
    // A round through both controls: each must unlock the other when it is switched back, or the
    // last step could not check saturation.
    ui->pseudoColor->setCurrentText("Hot");
    ui->pseudoColor->setCurrentIndex(0);
    QVERIFY(ui->saturation->isEnabled());
    ui->saturation->setChecked(true);
    QCOMPARE(ui->pseudoColor->currentText(), QString("Normal"));
    // 100 is what colorMap gives while the list stands at "Normal".
    QCOMPARE(view.colorMap(), 100);
}

void TestMicroscopeView::tabSwitchRedraws()
{
    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    Ui::MicroscopeView* ui = view.form();
    ui->tw_viewer->setCurrentIndex(0);
    // The two frames differ in size and level, so the label and the pixels tell later which of
    // them was drawn.
    view.displayImage(greyFrame(48, 48, 30), 0);
    view.displayImage(greyFrame(40, 40, 90), 1); // stored only
    QVERIFY(!hasPixmap(view.viewer(1)));

    // Acquiring: the next frame redraws, the tab change does not.
    view.setAcquiring(true);
    ui->tw_viewer->setCurrentIndex(1);
    QVERIFY(!hasPixmap(view.viewer(1)));

    // Stopped: the stored image of the new tab's sensor, with the current colour settings.
    view.setAcquiring(false);
    ui->tw_viewer->setCurrentIndex(0);
    // The setting is changed while the first tab is in front and has to apply to the second image
    // when that is redrawn.
    ui->saturation->setChecked(true);
    ui->tw_viewer->setCurrentIndex(1);
    QVERIFY(hasPixmap(view.viewer(1)));
    // Level 90 is below saturation, so the pixel stays grey with marking switched on.
    QCOMPARE(shownPixel(view.viewer(1), 3, 3), QColor(90, 90, 90));
    QCOMPARE(ui->imageSize->text(), QString("40x40"));
}

void TestMicroscopeView::zoomLimits()
{
    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    Ui::MicroscopeView* ui = view.form();
    ui->cb_zoom->setCurrentText("200%");
    QCOMPARE(view.getScaleFactor(), 2.0);
    // m11 is the horizontal scale of the viewer. The first tab is in front, so this shows that the
    // zoom reaches the viewers behind it too.
    QCOMPARE(view.viewer(1)->transform().m11(), 2.0);
    // 200% is the largest step and 50% the smallest, so the buttons do nothing there. From 50% one
    // step in gives 75%.
    QTest::mouseClick(ui->tb_zoomIn, Qt::LeftButton);
    QCOMPARE(ui->cb_zoom->currentText(), QString("200%"));
    ui->cb_zoom->setCurrentText("50%");
    QTest::mouseClick(ui->tb_zoomOut, Qt::LeftButton);
    QCOMPARE(ui->cb_zoom->currentText(), QString("50%"));
    QCOMPARE(view.getScaleFactor(), 0.5);
    QTest::mouseClick(ui->tb_zoomIn, Qt::LeftButton);
    QCOMPARE(ui->cb_zoom->currentText(), QString("75%"));
    QTest::mouseClick(ui->tb_resetZoom, Qt::LeftButton);
    QCOMPARE(ui->cb_zoom->currentText(), QString("100%"));
    QCOMPARE(view.viewer(0)->transform().m11(), 1.0);

    // Fitting the image to the window sets the scale by itself, so the manual zoom controls are
    // locked for as long as it is on.
    ui->cb_fitInView->setChecked(true);
    QVERIFY(!ui->cb_zoom->isEnabled() && !ui->tb_zoomIn->isEnabled() && !ui->tb_resetZoom->isEnabled());
    ui->cb_fitInView->setChecked(false);
    QVERIFY(ui->cb_zoom->isEnabled());
}

void TestMicroscopeView::roisMirrored()
{
    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    QSignalSpy changed(&view, &MicroscopeView::roiChanged);
    // Emitting the viewer's own signal takes the place of drawing with the mouse.
    emit view.viewer(1)->roiSet(squareRegion(10, 10, 20));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(view.viewer(i)->getRois().size(), 1);
        QCOMPARE(view.viewer(i)->getRois().first().boundingRect(), QRect(10, 10, 20, 20));
    }
    // All three viewers change, but the region is announced once. Copying it to the other viewers
    // must not make them report it as a new one.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(1).toBool(), false);

    // A new ROI replaces the previous one in every viewer.
    emit view.viewer(0)->roiSet(squareRegion(30, 30, 10));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(view.viewer(i)->getRois().first().boundingRect(), QRect(30, 30, 10, 10));

    // Moved in one viewer: the others follow.
    emit view.viewer(2)->changeRoi(squareRegion(5, 5, 10), 0);
    QCOMPARE(view.viewer(0)->getRois().first().boundingRect(), QRect(5, 5, 10, 10));
    QCOMPARE(view.viewer(1)->getRois().first().boundingRect(), QRect(5, 5, 10, 10));
    // Three actions so far, a first region, its replacement and a move, and one announcement for
    // each.
    QCOMPARE(changed.count(), 3);

    // The selection is mirrored too, by the positions in the list, so the region lists of the
    // viewers have to stay in the same order.
    emit view.viewer(0)->selectedRoisFromView({0});
    QVERIFY(view.viewer(1)->roiItems().first()->isSelected());

    QSignalSpy cleared(&view, &MicroscopeView::clearRoi);
    // Clearing the graph also removes the regions it was drawn from, in every viewer.
    QTest::mouseClick(view.form()->pb_cleargraph, Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(view.viewer(i)->getRois().isEmpty());
}

void TestMicroscopeView::binningScalesRois()
{
    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    Ui::MicroscopeView* ui = view.form();
    emit view.viewer(0)->roiSet(squareRegion(100, 60, 40));
    // Created after the region is set, so only the events of the binning changes are recorded.
    Recorder recorder(&view);

    ui->cb_binning->setCurrentText("2x2");
    QCOMPARE(ui->bin_Factor->text(), QString("2x2"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(view.viewer(i)->getRois().first().boundingRect(), QRect(50, 30, 20, 20));
    // The factor is kept per class and not per view, so it can be read without a view and is
    // shared by every view in the program.
    QCOMPARE(MicroscopeView::lastBinningFactor(), 2);

    ui->cb_binning->setCurrentText("No");
    // Back at full resolution; the far corner (139, 99) went to (69, 49) and comes back as
    // (138, 98): points are truncated to whole pixels.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(view.viewer(i)->getRois().first().boundingRect(), QRect(100, 60, 39, 39));
    // Each change is announced with its factor alone. Rescaling the regions sends no roiChanged;
    // the receiver has to scale its own copy.
    QCOMPARE(recorder.events, QStringList({"binningChanged(2)", "binningChanged(1)"}));
    // The scene size is left as it is until a frame of the new size arrives, and this flag
    // remembers that the adjustment is still due.
    QVERIFY(view.isSceneRefreshPending());

    view.setBinning(2);
    QCOMPARE(ui->cb_binning->currentText(), QString("2x2"));
    QCOMPARE(ui->bin_Factor->text(), QString("2x2"));
    // A factor that is not in the list falls back to "No", in both the box and the label.
    view.setBinning(5);
    QCOMPARE(ui->cb_binning->currentText(), QString("No"));
    QCOMPARE(ui->bin_Factor->text(), QString("No"));
}

void TestMicroscopeView::cropSequence()
{
    MicroscopeView view(2, 3);
    view.createViewerTabs(2);
    view.setAcquiring(true);
    Ui::MicroscopeView* ui = view.form();
    // The crop button is disabled in a fresh form and becomes available with live view.
    view.setLiveState(true);
    QVERIFY(ui->tb_crop->isEnabled());
    view.displayImage(greyFrame(200, 200, 50), 0);
    // The first frame has settled the scene size, so a pending refresh seen later comes from the
    // crop.
    QVERIFY(!view.isSceneRefreshPending());
    Recorder recorder(&view);

    // Turning crop mode on drops the old region and the old crop, so the new area is drawn on the
    // full image. The shape is fixed to a square and its list is locked for that time.
    ui->tb_crop->setChecked(true);
    QVERIFY(view.isCropMode());
    QCOMPARE(ui->cb_roiShape->currentData().toInt(), int(Square));
    QVERIFY(!ui->cb_roiShape->isEnabled());
    QCOMPARE(view.viewer(0)->roiShape(), Square);
    QCOMPARE(recorder.events, QStringList({"clearRoi", "resetCrop"}));
    QVERIFY(view.isSceneRefreshPending());

    recorder.events.clear();
    // The region is announced as a crop first and cleared afterwards; the other way round the
    // receiver would lose it. Crop mode ends by itself after one region.
    emit view.viewer(0)->roiSet(squareRegion(20, 20, 100));
    QCOMPARE(recorder.events, QStringList({"roiChanged(crop)", "clearRoi"}));
    QVERIFY(!ui->tb_crop->isChecked());
    QVERIFY(!view.isCropMode());
    QVERIFY(ui->cb_roiShape->isEnabled());
    QVERIFY(view.viewer(0)->getRois().isEmpty());
    QVERIFY(view.isSceneRefreshPending());

    // The next (cropped) frame sets the scenes to its size.
    view.displayImage(greyFrame(100, 100, 50), 0);
    // The frame belongs to the first sensor, yet the second viewer is checked: the new scene size
    // goes to all viewers together.
    QCOMPARE(view.viewer(1)->sceneRect(), QRectF(0, 0, 100, 100));
    QVERIFY(!view.isSceneRefreshPending());

    recorder.events.clear();
    QTest::mouseClick(ui->tb_resetcrop, Qt::LeftButton);
    // Resetting sends the same two events as entering crop mode, regions first, and again leaves
    // the scene size to the next frame.
    QCOMPARE(recorder.events, QStringList({"clearRoi", "resetCrop"}));
    QVERIFY(view.isSceneRefreshPending());
}

void TestMicroscopeView::contrastControls_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<Notification>("expected");

    // Contrast is handled in tenths: 15 is shown as "1.5" and 20 as plain "2", while the
    // notification carries the raw number.
    QTest::newRow("contrast 15, sensor 2") << "setContrast1" << 15 << "lb_contrast_1" << "1.5"
                                           << Notification{"contrast", 15, 1};
    QTest::newRow("contrast 20, sensor 1") << "setContrast" << 20 << "lb_contrast" << "2"
                                           << Notification{"contrast", 20, 0};
    QTest::newRow("min 12") << "setMin" << 12 << "lb_min" << "12" << Notification{"min", 12, 0};
    QTest::newRow("max 700, sensor 2") << "setMax1" << 700 << "lb_max_1" << "700" << Notification{"max", 700, 1};
    QTest::newRow("auto on") << "setAutoContrast" << 1 << "lb_autocontrast" << "On"
                             << Notification{"autocontrast", 1, 0};
    // Any number other than 0 means on and is passed on as 1, as the 3 here shows.
    QTest::newRow("auto on, sensor 2") << "setAutoContrast1" << 3 << "lb_autocontrast_1" << "On"
                                       << Notification{"autocontrast", 1, 1};
}

void TestMicroscopeView::contrastControls()
{
    QFETCH(QString, setter);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QFETCH(Notification, expected);

    MicroscopeView view(2, 3);
    QSignalSpy notify(&view, &MicroscopeView::notifyPropertyChanged);
    // The setter is looked up by name at run time, so it has to remain a slot with one int
    // argument; otherwise the call returns false.
    QVERIFY(QMetaObject::invokeMethod(&view, qPrintable(setter), Q_ARG(int, value)));
    QCOMPARE(view.findChild<QLabel*>(label)->text(), shown);
    // The wanted notification is searched for among all of them, as a setter may cause more than
    // one.
    QVERIFY(notifications(notify).contains(expected));

    // Sensor 2's reset puts its controls back; sensor 1's reset asks the controller.
    QSignalSpy reset(&view, &MicroscopeView::resetClicked);
    // The second sensor's controls go back to contrast 10, maximum 1020 and automatic off without
    // asking anyone; resetClicked is sent for the first sensor's button only.
    QTest::mouseClick(view.form()->pb_resetcontrast_1, Qt::LeftButton);
    QCOMPARE(view.form()->hs_contrast_1->value(), 10);
    QCOMPARE(view.form()->hs_max_1->value(), 1020);
    QCOMPARE(view.form()->lb_autocontrast_1->text(), QString("Off"));
    QCOMPARE(reset.count(), 0);
    QTest::mouseClick(view.form()->pb_resetcontrast, Qt::LeftButton);
    QCOMPARE(reset.count(), 1);
}

void TestMicroscopeView::roiPlotFeed()
{
    MicroscopeView view(2, 3);
    RoiPlot* plot = view.form()->qcp_roi;
    plot->setRangeX(QCPRange(0, 10));
    // A point beyond the right edge moves the edge to one second past it: 12.5 + 1 = 13.5. The
    // next point at 13.0 already fits, so the axis stays still.
    view.addPlotData(12.5, 300, 0);
    QCOMPARE(plot->xAxis->range().upper, 13.5);
    view.addPlotData(13.0, 250, 1);
    QCOMPARE(plot->xAxis->range().upper, 13.5);
    QCOMPARE(plot->graph(0)->dataCount(), 1);
    QCOMPARE(plot->graph(1)->dataCount(), 1);
    view.addPlotData(14.0, 250, 2); // no such sensor
    view.addPlotData(14.0, 250, -1);
    QCOMPARE(plot->xAxis->range().upper, 13.5);

    QTest::mouseClick(view.form()->pb_resetgraphzoom, Qt::LeftButton);
    // The reset shows everything from 0 to the newest point of either sensor, here 13.0, without
    // the extra second.
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 13.0));
    view.clearRoiPlot();
    QCOMPARE(plot->graph(0)->dataCount(), 0);
}

// The two-sensor view fed synthetic frames (overlay and ROI plot), and an album, saved as the
// user sees them.
void TestMicroscopeView::screenshots()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    // The pictures are an aid for looking at the window, so an ordinary run skips them.
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");

    MicroscopeView view(2, 3);
    view.resize(1513, 900);
    view.createViewerTabs(2);
    view.setMaskState(true, "MX-0042", 2);
    view.setLightSourceList({"No source", "Blue 470", "Lime 565"});
    view.selectDefaultLightSources();
    view.setExposure(33);
    view.setGain(1, 0);
    view.setGain(2, 1);
    view.setFilename("/data/rec/DefaultAcquisition_sensor1_000.orvex");
    view.move(0, 0);
    view.show();
    // Nothing useful can be grabbed until the window system has really put the window on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Two sensors seeing overlapping blobs that drift, with an intensity trace per sensor.
    auto blobs = [](int t, double cx, double cy) {
        cv::Mat m(600, 600, CV_8UC1);
        cv::randu(m, cv::Scalar(10), cv::Scalar(40));
        for (int k = 0; k < 6; ++k) {
            const cv::Point c(int(cx + 140 * std::cos(k + t * 0.02)), int(cy + 140 * std::sin(k * 1.7)));
            cv::circle(m, c, 40 + 8 * k, cv::Scalar(120 + 20 * k), cv::FILLED, cv::LINE_AA);
        }
        // With an empty kernel size OpenCV works the kernel out from the sigma of 6.
        cv::GaussianBlur(m, m, cv::Size(0, 0), 6);
        return m;
    };
    view.form()->tw_viewer->setCurrentIndex(2);
    view.setLiveState(true);
    QTest::qWait(1000); // the docks settle (animated)
    // 200 samples at 0.05 s apart give a trace of ten seconds for each sensor.
    for (int t = 0; t < 200; ++t) {
        const double seconds = t * 0.05;
        view.addPlotData(seconds, 400 + 150 * std::sin(seconds * 1.3) + 20 * std::sin(seconds * 9), 0);
        view.addPlotData(seconds, 250 + 90 * std::cos(seconds * 0.7) + 15 * std::sin(seconds * 11), 1);
    }
    // Both sensors need a frame of the same size before the overlay in front can be drawn.
    view.displayImage(blobs(0, 260, 280), 0);
    view.displayImage(blobs(40, 340, 320), 1);
    emit view.viewer(2)->roiSet(squareRegion(220, 220, 150));
    QTest::qWait(200);
    // The fit comes after the frames, so the picture shows the whole image at the size the docks
    // have settled to.
    view.form()->cb_fitInView->setChecked(true);
    view.form()->qcp_roi->resetZoom(false);
    view.form()->qcp_roi->rescaleAndReplot();
    QTest::qWait(300);
    QVERIFY(view.grab().save(dir + "/microscope_view_overlay.png"));
    // The screen as drawn, OpenGL viewports included.
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, view.width(), view.height())
        .save(dir + "/microscope_view_overlay_screen.png");

    view.form()->tw_viewer->setCurrentIndex(0);
    view.form()->tw_control->setCurrentIndex(3);
    view.form()->saturation->setChecked(true);
    cv::Mat bright = blobs(0, 260, 280);
    // This disc is drawn after the blur, so its inside stays at exactly 255 and is marked as
    // saturated.
    cv::circle(bright, cv::Point(300, 300), 60, cv::Scalar(255), cv::FILLED);
    view.displayImage(bright, 0);
    QTest::qWait(300);
    QVERIFY(view.grab().save(dir + "/microscope_view_saturation.png"));
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, view.width(), view.height())
        .save(dir + "/microscope_view_saturation_screen.png");

    view.form()->tw_control->setCurrentIndex(1);
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, view.width(), view.height())
        .save(dir + "/microscope_view_settings_screen.png");
    // Hidden so that it cannot cover the album in the next screen grab.
    view.hide();

    AlbumView album;
    album.setTitle("Sensor 1");
    for (int i = 0; i < 3; ++i) {
        cv::Mat m16;
        // The 8-bit frame is multiplied by 4 into 16 bits, so a full 255 would be 1020, the value
        // at which the maximum slider starts.
        blobs(i * 30, 300, 300).convertTo(m16, CV_16U, 4.0);
        Image image;
        image.setMat(m16);
        album.addImage(image);
    }
    album.move(0, 0);
    album.show();
    QVERIFY(QTest::qWaitForWindowExposed(&album));
    QTest::qWait(300);
    // Grabbed from the screen with the frame's size, so the title bar is part of the picture.
    QVERIFY(QGuiApplication::primaryScreen()
                ->grabWindow(0, album.x(), album.y(), album.frameGeometry().width(), album.frameGeometry().height())
                .save(dir + "/album.png"));
    album.setUnsavedImages(false);
}

QTEST_MAIN(TestMicroscopeView)
#include "test_microscopeview.moc"
