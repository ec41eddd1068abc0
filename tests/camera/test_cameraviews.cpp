// The behaviour camera's model, codec parameters, saving dialog, view and summary panel,
// built for real and driven as a user would (clicks, slider moves, list refills, drops);
// message boxes and folder choosers answered through the scripted prompt.

#include "camera/CameraModel.h"
#include "camera/CameraSavingMenu.h"
#include "camera/CameraSummaryView.h"
#include "camera/CameraView.h"
#include "camera/CodecParameters.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/DropFile.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ProgramLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>


namespace {

} // namespace

// Drives the camera model, codec record, saving dialog, view and summary panel through Qt Test and
// checks displayed texts, emitted signals and the codec record that results. A test builds the
// objects it needs on its own stack, so no widget state passes from one slot to the next; what
// they share is the meta types and icon font set up once by initTestCase. Slots with a matching
// _data function run once per row and fetch its columns by name. Inner widgets are looked up by
// object name, so renaming one shows up as a failure at run time and not at compile time.
class TestCameraViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void freshModel();
    void modelListSignals();
    void triggerModeTexts_data();
    void triggerModeTexts();
    void colourRules_data();
    void colourRules();
    void indexPastList();

    void codecDefaults();
    void codecTargetNeverCut();

    void dialogDefaults();
    void dialogClampsFileIndex();
    void dialogKeepsUnknownExtension();
    void dialogPullsQuantizersBack();
    void dialogThreadCountAuto();
    void dialogPagePerExtension_data();
    void dialogPagePerExtension();
    void dialogFolderChooser();

    void exposureTexts_data();
    void exposureTexts();
    void gainText();
    void fpsRaiseClampsExposure_data();
    void fpsRaiseClampsExposure();
    void triggerModeChangeOrder();
    void fpsListRounding();
    void fpsListSingleEntry();
    void fpsListRefillSelectsMiddle();
    void fpsExactRateReachesCodec();
    void zoomLimits();
    void dragAndDrop_data();
    void dragAndDrop();
    void targetFileComposition();
    void viewClampsFileIndex();
    void selectFormat();
    void formatListKeepsSelection();
    void recordWithoutFolderWarns();
    void liveAndRecordDisableControls();

    void summaryPanel();

    void screenshots();

private:
    // Null until initTestCase has run; this class only checks that the font was obtained.
    QtAwesome* mAwesome = nullptr;
};

// Qt Test calls this slot by its name before the first test, and a failed check in here keeps the
// other slots from running.
void TestCameraViews::initTestCase()
{
    // QSignalSpy can record only argument types known to the meta-object system, so registration
    // has to come before a spy is built on a signal carrying one of these. The name strings should
    // match the spelling in the signal signatures.
    qRegisterMetaType<CodecParameters>("CodecParameters");
    qRegisterMetaType<QList<std::string>>("QList<std::string>");
    qRegisterMetaType<std::string>("std::string");
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

// ---- Model.

void TestCameraViews::freshModel()
{
    // A model that has been given no lists answers with zeros and empty strings, so callers can
    // read it before a camera is chosen.
    CameraModel model;
    QCOMPARE(model.getCurrentFps(), 0.0);
    QVERIFY(model.getCurrentFormat().empty());
    QVERIFY(model.getCurrentFpsName().empty());
    QVERIFY(model.getDevice().empty());
    QCOMPARE(model.getTriggerMode(), QStringLiteral("Manual"));
    // The order is part of the contract, because the mode is set by index: 0, 1 and 2 in
    // triggerModeTexts_data map to these three texts.
    QCOMPARE(model.getTriggerModes(), (QStringList{"Manual", "Internal", "External"}));
    for (const Camera::Property& p : {model.getGain(), model.getExposure()}) {
        QCOMPARE(p.minimum, 0.0);
        QCOMPARE(p.maximum, 0.0);
        QCOMPARE(p.value, 0.0);
        QCOMPARE(p.isAuto, false);
    }
    QCOMPARE(model.getShouldRecord(), false);
}

void TestCameraViews::modelListSignals()
{
    CameraModel model;
    QSignalSpy formats(&model, &CameraModel::formatListChanged);
    QSignalSpy rates(&model, &CameraModel::fpsListChanged);
    QSignalSpy device(&model, &CameraModel::deviceChanged);
    // Setting an equal format list a second time is silent, hence one signal for two calls. The
    // rate list and the device below signal on every call, two for two, so their listeners must
    // cope with being told the same thing again.
    model.setFormatList(QList<std::string>({"RGB32 (640x480)", "RGB32 (1280x960)"}));
    model.setFormatList(QList<std::string>({"RGB32 (640x480)", "RGB32 (1280x960)"}));
    QCOMPARE(formats.count(), 1);
    model.setFpsList(QList<std::string>({"15.000000", "30.000000"}));
    model.setFpsList(QList<std::string>({"15.000000", "30.000000"}));
    QCOMPARE(rates.count(), 2);
    model.setDevice("DFK 33UX290");
    model.setDevice("DFK 33UX290");
    QCOMPARE(device.count(), 2);
    // The setters take a position in the list and the getters return the entry there: index 1 of
    // 15 and 30 gives the number 30.0 and the untouched text "30.000000".
    model.setCurrentFps(1);
    model.setCurrentFormat(1);
    QCOMPARE(model.getCurrentFps(), 30.0);
    QCOMPARE(model.getCurrentFpsName(), std::string("30.000000"));
    QCOMPARE(model.getCurrentFormat(), std::string("RGB32 (1280x960)"));
}

void TestCameraViews::triggerModeTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 manual") << 0 << "Manual";
    QTest::newRow("1 external trigger is stored as Internal") << 1 << "Internal";
    QTest::newRow("2 only from a file") << 2 << "External";
    // The two rows outside 0 to 2 expect an empty text, not a fallback to Manual.
    QTest::newRow("-1") << -1 << "";
    QTest::newRow("3") << 3 << "";
}

void TestCameraViews::triggerModeTexts()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    CameraModel model;
    model.setTriggerModeIndex(index);
    QCOMPARE(model.getTriggerMode(), text);
    // The index comes back exactly as it was set, even -1 or 3, so a returned index must not be
    // used on the mode list without a range check.
    QCOMPARE(model.getTriggerModeIndex(), index);
}

void TestCameraViews::colourRules_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<bool>("rgb24");
    QTest::newRow("DMK 33UX249") << "DMK 33UX249" << false << false;
    QTest::newRow("USB39 UX290 M") << "USB39 UX290 M" << false << false;
    // Colour and RGB24 are separate answers: this device is a colour camera without being an RGB24
    // one, while the 33GX236 below is both.
    QTest::newRow("DFK 33UX290") << "DFK 33UX290" << true << false;
    // One trailing blank turns the answer from mono to colour compared with the row two above,
    // which shows that the device name is judged untrimmed.
    QTest::newRow("USB39 UX290 M and a blank") << "USB39 UX290 M " << true << false;
    QTest::newRow("DFK 33GX236") << "DFK 33GX236" << true << true;
}

void TestCameraViews::colourRules()
{
    QFETCH(QString, device);
    QFETCH(bool, colour);
    QFETCH(bool, rgb24);
    CameraModel model;
    model.setDevice(device.toStdString());
    QCOMPARE(model.isColor(), colour);
    QCOMPARE(model.isRgb24Camera(), rgb24);
}

void TestCameraViews::indexPastList()
{
    CameraModel model;
    // Three entries make 0 to 2 the valid positions. Index 5 must read as no rate, 0.0 with an
    // empty name, and must not touch the list out of range.
    model.setFpsList(QList<std::string>({"15.000000", "30.000000", "60.000000"}));
    model.setCurrentFps(5);
    QCOMPARE(model.getCurrentFps(), 0.0);
    QVERIFY(model.getCurrentFpsName().empty());
    // A combo box reports -1 when it is cleared, as formatListKeepsSelection shows, so the model
    // has to accept that value as "nothing selected".
    model.setCurrentFormat(-1);
    QVERIFY(model.getCurrentFormat().empty());
}

// ---- Codec parameters.

void TestCameraViews::codecDefaults()
{
    const CodecParameters p;
    QCOMPARE(p.bitrateKbps, 8000);
    QCOMPARE(p.crf, 23);
    QCOMPARE(p.quantizerMax, 15);
    QCOMPARE(p.quantizerMin, 1);
    QCOMPARE(p.quantizerDiff, 1);
    QCOMPARE(p.threadCount, 0);  // as many encoder threads as cores
    QCOMPARE(p.speedPreset, QStringLiteral("veryfast"));
    QCOMPARE(p.fileExtension, QStringLiteral(".avi"));
    QCOMPARE(p.fileIndex, 0);
    QCOMPARE(p.fps, 30.0);
    QCOMPARE(p.frameSize, QSize(620, 480));
    QCOMPARE(p.filename, QStringLiteral("defaultVideo_"));
    // The desktop folder differs between machines and users, so the expected path is asked from Qt
    // instead of being written out.
    const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first();
    QCOMPARE(p.filepath, desktop);
    // A plain record does not know its target path. composeTargetFile works it out from folder,
    // name, index and extension and returns it, leaving the record it is given unchanged; index 0
    // is padded to 0000.
    QVERIFY(p.targetFile.isEmpty());
    QCOMPARE(CodecParameters::composeTargetFile(p), desktop + "/defaultVideo_0000.avi");
}

void TestCameraViews::codecTargetNeverCut()
{
    CodecParameters p;
    // Four digits are a minimum width and not a limit, so 12345 appears in full. The limit of 9999
    // is applied by the dialog and the view, not by the composing function.
    p.fileIndex = 12345;
    QVERIFY(CodecParameters::composeTargetFile(p).endsWith("/defaultVideo_12345.avi"));
    // Taken before p changes, the copy must keep the old name and index, which proves that records
    // can be passed around by value without affecting each other.
    const CodecParameters copy = p;
    p.filename = "other_";
    p.fileIndex = 1;
    QCOMPARE(copy.filename, QStringLiteral("defaultVideo_"));
    QCOMPARE(copy.fileIndex, 12345);
}

// ---- Saving dialog.

void TestCameraViews::dialogDefaults()
{
    CameraSavingMenu menu;
    QCOMPARE(menu.windowTitle(), QStringLiteral("Saving Menu"));
    QCOMPARE(menu.minimumSize(), QSize(550, 390));
    const CodecParameters p = menu.getCodecParameters();
    // The default record has an empty targetFile, so the dialog must have composed the path itself
    // while being built.
    QCOMPARE(p.targetFile, CodecParameters::composeTargetFile(CodecParameters()));
    QCOMPARE(child<QLineEdit>(&menu, "le_targetFile")->text(), p.targetFile);
    // The path is shown for information and cannot be typed over; it changes through the parts it
    // is composed from.
    QVERIFY(!child<QLineEdit>(&menu, "le_targetFile")->isEnabled());
    QCOMPARE(comboTexts(child<QComboBox>(&menu, "cb_extension")), (QStringList{".mp4", ".mkv", ".avi"}));
    QComboBox* speed = child<QComboBox>(&menu, "cb_encodeSpeed");
    QCOMPARE(speed->count(), 9);
    // The item text is for the user and the item data is what the codec record carries: "Very
    // Fast" stands for "veryfast". The positions are checked too, so reordering the presets fails
    // here.
    QCOMPARE(speed->itemText(2), QStringLiteral("Very Fast"));
    QCOMPARE(speed->itemData(8).toString(), QStringLiteral("veryslow"));
    QCOMPARE(speed->currentData().toString(), QStringLiteral("veryfast"));
    // The style sheet is compared as a whole string, so even a change of spacing or line break in
    // it fails this check.
    QCOMPARE(child<QPushButton>(&menu, "pb_ok")->styleSheet(),
             QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    QCOMPARE(child<QSpinBox>(&menu, "sb_bitrate")->suffix(), QStringLiteral(" Kbps"));
    QVERIFY(child<QSlider>(&menu, "slider_bitrate")->invertedAppearance());
}

void TestCameraViews::dialogClampsFileIndex()
{
    CameraSavingMenu menu;
    CodecParameters p;
    p.fileIndex = 12345;
    // The index is limited before the path is composed, otherwise the record would hold 9999 while
    // the file name still said 12345.
    menu.setCodecParameters(p);
    QCOMPARE(menu.getCodecParameters().fileIndex, 9999);
    QVERIFY(menu.getCodecParameters().targetFile.endsWith("defaultVideo_9999.avi"));
    // Already showing 9999, the box reports no change: the record still takes the limit.
    p.fileIndex = 20000;
    menu.setCodecParameters(p);
    QCOMPARE(menu.getCodecParameters().fileIndex, 9999);
}

void TestCameraViews::dialogKeepsUnknownExtension()
{
    CameraSavingMenu menu;
    CodecParameters p;
    // The extension box offers no such entry, so the record must hold the extension by itself.
    // Taking it from the box's current entry would silently turn .mpeg into one of the offered
    // formats.
    p.fileExtension = ".mpeg";
    menu.setCodecParameters(p);
    QCOMPARE(menu.getCodecParameters().fileExtension, QStringLiteral(".mpeg"));
    QVERIFY(menu.getCodecParameters().targetFile.endsWith("defaultVideo_0000.mpeg"));
    QCOMPARE(child<QComboBox>(&menu, "cb_extension")->findData(".mpeg"), -1);
}

void TestCameraViews::dialogPullsQuantizersBack()
{
    CameraSavingMenu menu;
    // A lower quantizer means better quality, so the "best" box feeds quantizerMin and the "worst"
    // box quantizerMax. The rule kept is min <= max, and the control just moved is the one that
    // gives way.
    QSpinBox* best = child<QSpinBox>(&menu, "sb_qualityBest");
    QSpinBox* worst = child<QSpinBox>(&menu, "sb_qualityWorst");
    QSlider* bestSlider = child<QSlider>(&menu, "slider_qualityBest");
    bestSlider->setValue(20);  // above the worst, 15
    // The slider was moved, yet the spin box and the record must both show the corrected value: 20
    // is pulled back to 15.
    QCOMPARE(best->value(), 15);
    QCOMPARE(menu.getCodecParameters().quantizerMin, 15);
    best->setValue(5);
    worst->setValue(3);  // below the best, 5
    QCOMPARE(worst->value(), 5);
    QCOMPARE(menu.getCodecParameters().quantizerMax, 5);
    // The best value stays at 5: a worst of 3 is raised to meet it, and the best is not lowered to
    // 3.
    QCOMPARE(menu.getCodecParameters().quantizerMin, 5);
    // A record with them the wrong way round comes out consistent.
    CodecParameters p;
    p.quantizerMin = 25;
    p.quantizerMax = 10;
    menu.setCodecParameters(p);
    // Only the order is checked for 25 and 10; which of the two numbers gives way is left open.
    QVERIFY(menu.getCodecParameters().quantizerMin <= menu.getCodecParameters().quantizerMax);
}

void TestCameraViews::dialogThreadCountAuto()
{
    CameraSavingMenu menu;
    QSpinBox* threads = child<QSpinBox>(&menu, "sb_threadCount");
    threads->setValue(0);
    // Zero is a real setting here, shown as a word to the user but stored as 0, the same value a
    // default record has.
    QCOMPARE(threads->text(), QStringLiteral("Auto"));
    QCOMPARE(menu.getCodecParameters().threadCount, 0);
}

void TestCameraViews::dialogPagePerExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("page");
    // The page numbers are positions in the stacked widget: .mp4 and .mkv share page 0 and .avi
    // has page 1, so reordering the pages breaks these rows.
    QTest::newRow(".avi") << ".avi" << 1;
    QTest::newRow(".mp4") << ".mp4" << 0;
    QTest::newRow(".mkv") << ".mkv" << 0;
}

void TestCameraViews::dialogPagePerExtension()
{
    QFETCH(QString, extension);
    QFETCH(int, page);
    CameraSavingMenu menu;
    QComboBox* box = child<QComboBox>(&menu, "cb_extension");
    // A fresh record already holds .avi, so the .mp4 and .mkv rows are the ones where the page,
    // the extension and the target path all have to follow a change.
    box->setCurrentIndex(box->findText(extension));
    QCOMPARE(child<QStackedWidget>(&menu, "stackedWidget")->currentIndex(), page);
    QCOMPARE(menu.getCodecParameters().fileExtension, extension);
    QVERIFY(menu.getCodecParameters().targetFile.endsWith(extension));
}

void TestCameraViews::dialogFolderChooser()
{
    // The prompt answers in place of the real folder chooser, which would otherwise wait for a
    // user. With nothing queued the first click counts as cancelled and the folder must stay as it
    // was.
    ScriptedPrompt prompt;
    CameraSavingMenu menu;
    const QString before = menu.getCodecParameters().filepath;
    QTest::mouseClick(child<QPushButton>(&menu, "pb_browse"), Qt::LeftButton);  // cancelled
    QCOMPARE(menu.getCodecParameters().filepath, before);
    prompt.queuePath("/data/videos");
    QTest::mouseClick(child<QPushButton>(&menu, "pb_browse"), Qt::LeftButton);
    // The cancelled question counts as well, which makes two in all and puts the second one at
    // index 1.
    QCOMPARE(prompt.count("directory"), 2);
    QCOMPARE(prompt.asked().at(1).title, QStringLiteral("Choose File Directory"));
    // A chosen folder reaches the composed path at once, without a separate step to confirm the
    // dialog.
    QCOMPARE(menu.getCodecParameters().targetFile, QStringLiteral("/data/videos/defaultVideo_0000.avi"));
}

// ---- View.

void TestCameraViews::exposureTexts_data()
{
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    // The slider counts microseconds and the signals carry seconds, so 20 becomes 2e-05.
    QTest::newRow("20 us") << 20 << "2e-05 s" << 2e-05;
    // The text is shorter than the value: 33333 us shows as 0.033 s while the number sent stays
    // 0.033333. The digits are cut, not rounded, as 16666 us showing as 0.016 s in
    // fpsRaiseClampsExposure_data confirms.
    QTest::newRow("33,333 us") << 33333 << "0.033 s" << 0.033333;
    QTest::newRow("1 s") << 1000000 << "1 s" << 1.0;
}

void TestCameraViews::exposureTexts()
{
    QFETCH(int, micros);
    QFETCH(QString, text);
    QFETCH(double, seconds);
    CameraView view;
    // exposureChanged exists once with a text and once with a number, so QOverload has to say
    // which one each spy watches.
    QSignalSpy texts(&view, QOverload<QString>::of(&CameraView::exposureChanged));
    QSignalSpy values(&view, QOverload<double>::of(&CameraView::exposureChanged));
    QSlider* slider = child<QSlider>(&view, "hs_exposure");
    // QSlider emits nothing when it is set to the value it already has. Moving to a different
    // value first, 21 for the 20 row and 20 for the others, makes sure the next line is a real
    // change.
    slider->setValue(micros == 20 ? 21 : 20);
    slider->setValue(micros);
    QCOMPARE(texts.last().at(0).toString(), text);
    QCOMPARE(values.last().at(0).toDouble(), seconds);
    QCOMPARE(child<QLabel>(&view, "lb_exposure")->text(), text);
}

void TestCameraViews::gainText()
{
    CameraView view;
    QSignalSpy texts(&view, QOverload<QString>::of(&CameraView::gainChanged));
    view.setGain(Camera::Property{0.0, 48.0, 4.0, false});
    // The gain slider works in tenths of a decibel, so position 125 reads 12.5 dB.
    child<QSlider>(&view, "hs_gain")->setValue(125);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("12.5 dB"));
    QCOMPARE(child<QLabel>(&view, "lb_gain")->text(), QStringLiteral("12.5 dB"));
}

void TestCameraViews::fpsRaiseClampsExposure_data()
{
    QTest::addColumn<int>("triggerMode");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("text");
    // An exposure must fit in one frame: 1,000,000 us / 30 gives 33333.
    QTest::newRow("manual") << 0 << 33333 << "0.033 s";
    // In this mode the limit is worked out at double the rate: 1,000,000 us / 60 gives 16666, half
    // of the manual limit.
    QTest::newRow("external: twice the rate") << 1 << 16666 << "0.016 s";
}

void TestCameraViews::fpsRaiseClampsExposure()
{
    QFETCH(int, triggerMode);
    QFETCH(int, maximum);
    QFETCH(QString, text);
    CameraView view;
    view.setFpsList(QList<std::string>({"10.000000", "30.000000"}));
    QComboBox* fps = child<QComboBox>(&view, "cb_fps");
    fps->setCurrentIndex(0);
    child<QComboBox>(&view, "cb_triggerMode")->setCurrentIndex(triggerMode);
    QSlider* slider = child<QSlider>(&view, "hs_exposure");
    // The maximum is set by hand so that 100000 us, one full frame at 10 fps, is accepted in both
    // rows whatever limit the view had before.
    slider->setMaximum(1000000);
    slider->setValue(100000);
    // The spies start after the preparation, so the counts below cover only the change of rate.
    QSignalSpy texts(&view, QOverload<QString>::of(&CameraView::exposureChanged));
    QSignalSpy values(&view, QOverload<double>::of(&CameraView::exposureChanged));
    QSignalSpy rates(&view, &CameraView::fpsChanged);
    fps->setCurrentIndex(1);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), maximum);
    // Lowering the maximum moves the slider once, from 100000 to the new limit, and the exposure
    // must be announced just that once.
    QCOMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toString(), text);
    QCOMPARE(values.at(0).at(0).toDouble(), maximum / 1e6);
    QCOMPARE(rates.count(), 1);
    // fpsChanged carries the position in the list and not the rate; the rate itself is found in
    // the codec record.
    QCOMPARE(rates.at(0).at(0).toInt(), 1);
    QCOMPARE(view.getCodecParameters().fps, 30.0);
}

void TestCameraViews::triggerModeChangeOrder()
{
    CameraView view;
    view.setFpsList(QList<std::string>({"15.000000", "30.000000"}));
    const int maximum = child<QSlider>(&view, "hs_exposure")->maximum();
    QStringList order;
    // The three signals write into one list because separate spies would give counts but not the
    // order between signals.
    connect(&view, &CameraView::triggerModeChanged, this, [&] { order << "trigger"; });
    connect(&view, &CameraView::fpsChanged, this, [&] { order << "fps"; });
    connect(&view, &CameraView::sendCodecParameters, this, [&] { order << "codec"; });
    child<QComboBox>(&view, "cb_triggerMode")->setCurrentIndex(1);
    QCOMPARE(order, (QStringList{"trigger", "fps", "codec"}));
    // Switching the mode alone leaves the exposure limit as it was; the mode's factor comes into
    // play when the rate changes, as in fpsRaiseClampsExposure.
    QCOMPARE(child<QSlider>(&view, "hs_exposure")->maximum(), maximum);
    // The view is never shown in this test, so isVisible would be false for any child. isHidden
    // tells whether the label itself was hidden.
    QVERIFY(!child<QLabel>(&view, "lb_external")->isHidden());
    child<QComboBox>(&view, "cb_triggerMode")->setCurrentIndex(0);
    QVERIFY(child<QLabel>(&view, "lb_external")->isHidden());
}

void TestCameraViews::fpsListRounding()
{
    CameraView view;
    view.setFpsList(QList<std::string>({"7.460000", "30.000000", "59.940000", "120.000000"}));
    // Rates are shown with at most one decimal and no trailing zero: 7.46 becomes 7.5 and
    // 30.000000 becomes 30. The rate of 120 is left out, as is 60.5 in fpsExactRateReachesCodec,
    // so the box can be shorter than the list passed in.
    QCOMPARE(comboTexts(child<QComboBox>(&view, "cb_fps")), (QStringList{"7.5", "30", "59.9"}));
}

void TestCameraViews::fpsListSingleEntry()
{
    CameraView view;
    QSignalSpy rates(&view, &CameraView::fpsChanged);
    view.setFpsList(QList<std::string>({"30.000000"}));
    QCOMPARE(child<QComboBox>(&view, "cb_fps")->currentIndex(), 0);
    // The only entry is selected without an fpsChanged, so a listener cannot count on a signal to
    // learn the rate of a one-entry list.
    QCOMPARE(rates.count(), 0);
}

void TestCameraViews::fpsListRefillSelectsMiddle()
{
    CameraView view;
    QComboBox* fps = child<QComboBox>(&view, "cb_fps");
    view.setFpsList(QList<std::string>({"15.000000", "30.000000", "45.000000", "60.000000"}));
    fps->setCurrentIndex(0);
    QSignalSpy rates(&view, &CameraView::fpsChanged);
    view.setFpsList(QList<std::string>({"10.000000", "15.000000", "30.000000", "45.000000", "60.000000"}));
    // With the first entry selected before the refill, the view goes to the middle: five entries,
    // position 2, which is 30 fps.
    QCOMPARE(fps->currentIndex(), 2);
    // One signal for the whole refill means that the clearing and refilling steps in between are
    // not passed on, unlike the format list in formatListKeepsSelection.
    QCOMPARE(rates.count(), 1);
    // A remembered entry inside the new list is kept.
    fps->setCurrentIndex(3);
    view.setFpsList(QList<std::string>({"10.000000", "15.000000", "30.000000", "45.000000", "60.000000"}));
    QCOMPARE(fps->currentIndex(), 3);
}

void TestCameraViews::fpsExactRateReachesCodec()
{
    CameraView view;
    QSignalSpy rates(&view, &CameraView::fpsChanged);
    view.setFpsList(QList<std::string>({"7.500000", "29.970030", "59.940000", "60.500000"}));
    QComboBox* fps = child<QComboBox>(&view, "cb_fps");
    QCOMPARE(comboTexts(fps), (QStringList{"7.5", "30", "59.9"}));
    fps->setCurrentIndex(2);
    // The video takes the camera's rate, not the one-decimal text.
    QCOMPARE(view.getCodecParameters().fps, 59.94);
    // The text passed in lacks the trailing zero of the list entry "29.970030" and also differs
    // from the displayed "30", so a plain comparison with either would not find it.
    view.selectFps("29.97003");
    QCOMPARE(fps->currentIndex(), 1);
    QCOMPARE(view.getCodecParameters().fps, 29.97003);
    QCOMPARE(rates.last().at(0).toInt(), 1);
}

void TestCameraViews::zoomLimits()
{
    CameraView view;
    QComboBox* zoom = child<QComboBox>(&view, "cb_zoom");
    QCOMPARE(zoom->currentText(), QStringLiteral("100 %"));
    // Thirteen steps make 12 the last position, which the test uses below for the upper end.
    QCOMPARE(zoom->count(), 13);
    zoom->setCurrentIndex(0);
    // At either end a further click must leave the selection in place, neither wrapping round nor
    // clearing it.
    QTest::mouseClick(child<QToolButton>(&view, "tb_zoomOut"), Qt::LeftButton);
    QCOMPARE(zoom->currentText(), QStringLiteral("10 %"));
    zoom->setCurrentIndex(12);
    QTest::mouseClick(child<QToolButton>(&view, "tb_zoomIn"), Qt::LeftButton);
    QCOMPARE(zoom->currentText(), QStringLiteral("500 %"));
    QTest::mouseClick(child<QToolButton>(&view, "tb_resetZoom"), Qt::LeftButton);
    QCOMPARE(zoom->currentText(), QStringLiteral("100 %"));
    QTest::mouseClick(child<QToolButton>(&view, "tb_zoomIn"), Qt::LeftButton);
    // Zooming in goes to the next entry of the list and does not add a fixed amount: the one after
    // 100 % is 150 %.
    QCOMPARE(zoom->currentText(), QStringLiteral("150 %"));
}

void TestCameraViews::dragAndDrop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    // This is the one accepted case; the rows below each break a single condition: the number of
    // files, the lower-case suffix, a local file, the right suffix. No row creates its file, so
    // the decision rests on the URL.
    QTest::newRow("one .orvex file") << QList<QUrl>{QUrl::fromLocalFile("/data/cam.orvex")} << true;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile("/data/a.orvex"), QUrl::fromLocalFile("/data/b.orvex")}
                               << false;
    QTest::newRow("suffix in capitals") << QList<QUrl>{QUrl::fromLocalFile("/data/cam.ORVEX")} << false;
    QTest::newRow("not a file") << QList<QUrl>{QUrl("https://example.org/cam.orvex")} << false;
    QTest::newRow("another suffix") << QList<QUrl>{QUrl::fromLocalFile("/data/cam.h5")} << false;
}

void TestCameraViews::dragAndDrop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    CameraView view;
    QSignalSpy loads(&view, &CameraView::loadConfigurationFromFile);
    // Starting from IgnoreAction ensures that a LinkAction seen later was chosen during the drop.
    Qt::DropAction chosen = Qt::IgnoreAction;
    QCOMPARE(dragAndDropUrls(&view, urls, &chosen), accepted);
    if (!accepted)
        return;
    // A link tells the drag source that its file is only referred to. With a move, the source
    // could go on to delete the original.
    QCOMPARE(chosen, Qt::LinkAction);
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.at(0).at(0).toString(), QStringLiteral("/data/cam.orvex"));
}

void TestCameraViews::targetFileComposition()
{
    CameraView view;
    QSignalSpy sent(&view, &CameraView::sendCodecParameters);
    CodecParameters p;
    p.filepath = "/data";
    p.filename = "mouse_";
    p.fileIndex = 7;
    p.fileExtension = ".mp4";
    view.setCodecParameters(p);
    QCOMPARE(view.getCodecParameters().targetFile, QStringLiteral("/data/mouse_0007.mp4"));
    QCOMPARE(child<QLabel>(&view, "lb_target")->text(), QStringLiteral("/data/mouse_0007.mp4"));
    // Taking over a whole record must notify listeners once, not once per field.
    QCOMPARE(sent.count(), 1);
    view.incrementFileIndex();
    QCOMPARE(view.getCodecParameters().targetFile, QStringLiteral("/data/mouse_0008.mp4"));
    // The name and the four-digit index are joined without a separator, so "mouse_" brings its own
    // underscore and "D1-Camera" runs straight into 0008. A new name does not restart the index.
    view.setFilename("D1-Camera");
    QCOMPARE(view.getCodecParameters().targetFile, QStringLiteral("/data/D1-Camera0008.mp4"));
}

void TestCameraViews::viewClampsFileIndex()
{
    CameraView view;
    CodecParameters p;
    p.fileIndex = 12345;
    view.setCodecParameters(p);
    // The view applies the limit itself, since a record can reach it without passing through the
    // dialog.
    QCOMPARE(view.getCodecParameters().fileIndex, 9999);
    QVERIFY(view.getCodecParameters().targetFile.endsWith("defaultVideo_9999.avi"));
}

void TestCameraViews::selectFormat()
{
    CameraView view;
    view.setFormatList(QList<std::string>({"Y800 (1280x960)", "Y800 (640x480)", "Y800"}));
    QComboBox* resolution = child<QComboBox>(&view, "cb_resolution");
    // The box shows the size inside the parentheses; a format without one, like plain "Y800", gets
    // an empty entry so that positions still match the format list.
    QCOMPARE(comboTexts(resolution), (QStringList{"1280x960", "640x480", ""}));
    view.selectFormat("Y800 (640x480)");
    QCOMPARE(resolution->currentText(), QStringLiteral("640x480"));
    QCOMPARE(view.getCodecParameters().frameSize, QSize(640, 480));
    // An unlisted format falls back to the first entry, and the frame size in the record has to
    // follow it to 1280x960.
    view.selectFormat("Y800 (320x240)");
    QCOMPARE(resolution->currentIndex(), 0);
    QCOMPARE(view.getCodecParameters().frameSize, QSize(1280, 960));
}

void TestCameraViews::formatListKeepsSelection()
{
    CameraView view;
    QSignalSpy formats(&view, &CameraView::formatChanged);
    view.setFormatList(QList<std::string>({"RGB32 (640x480)", "RGB32 (1280x960)"}));
    QComboBox* resolution = child<QComboBox>(&view, "cb_resolution");
    resolution->setCurrentIndex(1);
    // Drops the signals from the first fill and the selection, so that position 0 below is the
    // first signal of the refill.
    formats.clear();
    // The extra first entry moves 1280x960 from position 1 to 2. Keeping the old position would
    // select 640x480, so the selection has to be restored by its text.
    view.setFormatList(QList<std::string>({"RGB32 (320x480)", "RGB32 (640x480)", "RGB32 (1280x960)"}));
    QCOMPARE(resolution->currentText(), QStringLiteral("1280x960"));
    // The controller sees the clear (-1) and the first entry go by.
    QCOMPARE(formats.at(0).at(0).toInt(), -1);
    QCOMPARE(formats.at(1).at(0).toInt(), 0);
    // The restored selection is reported last, so a listener that acts on every signal still ends
    // on the right format.
    QCOMPARE(formats.last().at(0).toInt(), 2);
}

void TestCameraViews::recordWithoutFolderWarns()
{
    ScriptedPrompt prompt;
    CameraView view;
    CodecParameters p;
    p.filepath = "/nonexistent/folder/for/videos";
    // The missing folder is accepted here without complaint; it is checked when recording is
    // requested.
    view.setCodecParameters(p);
    QSignalSpy starts(&view, &CameraView::startRecording);
    QSignalSpy capture(&view, &CameraView::captureChanged);
    QToolButton* record = child<QToolButton>(&view, "tb_record");
    // The warning must come before any change of state: no start, no capture signal, and the
    // button still reads Record, so the user can pick a folder and try again.
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Warning"));
    QCOMPARE(prompt.asked().at(0).icon, QMessageBox::Warning);
    QVERIFY(prompt.asked().at(0).text.contains("Selected filepath does not exist."));
    QCOMPARE(starts.count(), 0);
    QCOMPARE(capture.count(), 0);
    QCOMPARE(record->text(), QStringLiteral("Record"));
}

void TestCameraViews::liveAndRecordDisableControls()
{
    // A folder that really exists gets past the check tested in recordWithoutFolderWarns. Declared
    // first, it is removed only after the view is gone.
    QTemporaryDir dir;
    CameraView view;
    CodecParameters p;
    p.filepath = dir.path();
    view.setCodecParameters(p);
    QSignalSpy capture(&view, &CameraView::captureChanged);
    QSignalSpy live(&view, &CameraView::startCapture);
    QToolButton* liveButton = child<QToolButton>(&view, "tb_live");
    QToolButton* recordButton = child<QToolButton>(&view, "tb_record");
    QTest::mouseClick(liveButton, Qt::LeftButton);
    QCOMPARE(live.count(), 1);
    QCOMPARE(liveButton->text(), QStringLiteral("Pause"));
    QCOMPARE(capture.last().at(0).toString(), QStringLiteral("Live"));
    // While live, whatever would disturb the running picture is locked. The live button is not in
    // the list because the next click on it has to stop the capture.
    for (const char* name : {"tb_snap", "tb_record", "pb_load", "pb_save", "cb_fps", "cb_resolution"})
        QVERIFY2(!child<QWidget>(&view, name)->isEnabled(), name);
    QTest::mouseClick(liveButton, Qt::LeftButton);
    QCOMPARE(capture.last().at(0).toString(), QStringLiteral("Stopped"));
    QVERIFY(recordButton->isEnabled());
    // Created after the live part, these spies count only what the click on Record sends: the
    // codec record and the start request, one of each.
    QSignalSpy sent(&view, &CameraView::sendCodecParameters);
    QSignalSpy starts(&view, &CameraView::startRecording);
    QTest::mouseClick(recordButton, Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(recordButton->text(), QStringLiteral("Stop"));
    QCOMPARE(capture.last().at(0).toString(), QStringLiteral("Recording"));
    // Live and record exclude each other, so the lock also works in this direction.
    QVERIFY(!liveButton->isEnabled());
    // In External mode the buttons lock nothing.
    QTest::mouseClick(recordButton, Qt::LeftButton);
    // The click above has stopped the recording, so the mode is changed while idle and the next
    // click on Live starts from a known state.
    child<QComboBox>(&view, "cb_triggerMode")->setCurrentIndex(1);
    QTest::mouseClick(liveButton, Qt::LeftButton);
    QVERIFY(recordButton->isEnabled());
    QVERIFY(child<QWidget>(&view, "cb_fps")->isEnabled());
}

// ---- Summary panel.

void TestCameraViews::summaryPanel()
{
    CameraSummaryView panel;
    // "TextLabel" is Qt Designer's placeholder; these three labels show it until their setter is
    // called, while the status label starts with a real text.
    for (const char* name : {"lb_exposure", "lb_fps", "lb_gain"})
        QCOMPARE(child<QLabel>(&panel, name)->text(), QStringLiteral("TextLabel"));
    QCOMPARE(child<QLabel>(&panel, "lb_status")->text(), QStringLiteral("Stopped"));
    QCheckBox* record = child<QCheckBox>(&panel, "cb_record");
    QVERIFY(!record->isChecked());
    QCOMPARE(record->text(), QStringLiteral("Record"));
    QSignalSpy toggled(&panel, &CameraSummaryView::recordToggled);
    // Two clicks switch the box on and off again, and each signal must carry the state after its
    // click: true, then false.
    QTest::mouseClick(record, Qt::LeftButton);
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
    // The panel takes finished texts, units included, and shows them as they are, so formatting is
    // the caller's job.
    panel.setExposure("0.033 s");
    panel.setFps("30");
    panel.setGain("4 dB");
    panel.setStatus("Recording");
    QCOMPARE(child<QLabel>(&panel, "lb_exposure")->text(), QStringLiteral("0.033 s"));
    QCOMPARE(child<QLabel>(&panel, "lb_fps")->text(), QStringLiteral("30"));
    QCOMPARE(child<QLabel>(&panel, "lb_gain")->text(), QStringLiteral("4 dB"));
    QCOMPARE(child<QLabel>(&panel, "lb_status")->text(), QStringLiteral("Recording"));
}

// ---- Screenshots of the dialog and the summary panel, for a look at them.

void TestCameraViews::screenshots()
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    // Without the variable the test is reported as skipped, not failed, so an ordinary run writes
    // no pictures.
    if (folder.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep screenshots");
    CameraSavingMenu menu;
    menu.show();
    // Waiting until the window is exposed lets styling and layout settle before the picture is
    // taken.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // save returns false when the file cannot be written, and the folder is not created here, so a
    // wrong path fails the test.
    QVERIFY(menu.grab().save(folder + "/camera_saving_general.png"));
    // The second tab has to be brought to the front first, because a grab shows only the current
    // page.
    child<QTabWidget>(&menu, "tabWidget")->setCurrentIndex(1);
    QVERIFY(menu.grab().save(folder + "/camera_saving_encoding.png"));
    CameraSummaryView panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.grab().save(folder + "/camera_summary.png"));
}

// Supplies main with the application object that widgets need. The .moc include below has to stay,
// because a Q_OBJECT class defined in a source file gets its meta-object code that way.
QTEST_MAIN(TestCameraViews)
#include "test_cameraviews.moc"
