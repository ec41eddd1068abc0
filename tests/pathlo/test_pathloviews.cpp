// The tracking plug-in's windows: the video view's point and rectangle picking at any zoom, the
// area name dialog, the options form's checks and modes, and the results window's table,
// plots, calibration, area drawing and deletion.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcustomplot.h>

#include "plugins/Pathlo/model/TrackingModel.h"
#include "plugins/Pathlo/model/TrackingResultsFile.h"
#include "plugins/Pathlo/views/ChooseAreaNameDlg.h"
#include "plugins/Pathlo/views/OptionsWidget.h"
#include "plugins/Pathlo/views/TrackingResultsView.h"
#include "plugins/Pathlo/views/VideoView.h"
#include "tests/pathlo/PathloTestHelpers.h"
#include "tests/pathlo/SyntheticVideo.h"
#include "tests/support/ScriptedPrompt.h"

using namespace pathlotest;

namespace
{
// The view showing the frame in a window of the given size, once the window is on screen.
bool shownWithFrame(VideoView& view, QGraphicsPixmapItem& frame, const QSize& size = QSize(700, 560))
{
    // The frame stays the caller's. The tests declare it after the view, so it is destroyed first
    // and takes itself out of the scene.
    view.setImageItem(&frame);
    view.resize(size);
    view.show();
    // Callers set their zoom after this returns, since a resize fits the frame again and would
    // replace a transform set earlier.
    return QTest::qWaitForWindowExposed(&view);
}

// The view at the zoom, centred on the scene point.
void zoomOn(VideoView& view, double zoom, const QPointF& centre)
{
    // scale() multiplies the current transform, so the fit to the window has to be removed first.
    // Centring comes last because the scroll position depends on the zoom.
    view.resetTransform();
    view.scale(zoom, zoom);
    view.centerOn(centre);
}
} // namespace

// Each test builds its own widgets and models, so they can run alone or in any order. What they
// share is the folder with the generated videos.
class TestPathloViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void clickGivesFramePixel_data();
    void clickGivesFramePixel();
    void dragIsNormalised_data();
    void dragIsNormalised();
    void pressReleaseAndResetGiveEmpty();
    void rectangleStaysOverNewFrame();
    void resizeFitsTheFrame();
    void nameDialog();

    void optionChecks_data();
    void optionChecks();
    void okSendsTheRecord();
    void savedDataMode();
    void loadDataOnly();
    void resetClearsTheArena();

    void globalAndAreaRows();
    void trajectoryAndKinetics();
    void modelWithoutPositions();
    void calibration();
    void readCalibrationIsTheOneShown();
    void drawingAreas();
    void deleteRows();

private:
    static QPixmap framePixmap(cv::Size size = cv::Size(640, 480));
    // The form's own view, found by object name, so the tests can zoom it and drag in it directly.
    static VideoView* formView(OptionsWidget& form) { return form.findChild<VideoView*>(QStringLiteral("vv_imageBox")); }
    QSharedPointer<TrackingModel> trackedModel() const;

    // optionChecks() also writes its background videos here.
    QTemporaryDir mDir;
    QString mVideo;
    QString mSmallVideo;
};

void TestPathloViews::initTestCase()
{
    QVERIFY(mDir.isValid());
    mVideo = mDir.filePath(QStringLiteral("walk.avi"));
    // Ten frames at 10 fps, the same path and rate that trackedModel() gives its model.
    QVERIFY(synthetic::writeVideo(mVideo, 10, 10, cv::Size(640, 480), [](int k) { return synthetic::sceneFrame(k, 10); }));
    mSmallVideo = mDir.filePath(QStringLiteral("small.avi"));
    QVERIFY(synthetic::writeVideo(mSmallVideo, 3, 10, cv::Size(320, 240),
                                  [](int) { return synthetic::backgroundScene(cv::Size(320, 240)); }));
}

QPixmap TestPathloViews::framePixmap(cv::Size size)
{
    // A flat colour is enough, because the picking tests look at coordinates and not at the
    // picture.
    QImage image(size.width, size.height, QImage::Format_RGB32);
    image.fill(QColor(90, 100, 110));
    return QPixmap::fromImage(image);
}

// Video view -------------------------------------------------------------------------------

void TestPathloViews::clickGivesFramePixel_data()
{
    // At 50 % one screen pixel covers two frame pixels, and above 100 % several screen pixels
    // share one. The points used in both tests have even coordinates, which suits the 50 % row.
    QTest::addColumn<double>("zoom");
    QTest::newRow("50 %") << 0.5;
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("200 %") << 2.0;
    QTest::newRow("300 %") << 3.0;
}

void TestPathloViews::clickGivesFramePixel()
{
    QFETCH(double, zoom);
    VideoView view;
    QGraphicsPixmapItem frame(framePixmap());
    QVERIFY(shownWithFrame(view, frame));
    // Centred close to the click. At 300 % the 700 pixel wide window shows only about 233 frame
    // pixels, roughly x = 83 to 317, so (214, 158) is still in sight.
    zoomOn(view, zoom, QPointF(200, 150));
    QSignalSpy clicked(&view, &VideoView::selectedPositionChanged);
    clickScene(&view, QPoint(214, 158));
    QCOMPARE(clicked.count(), 1);
    // The signal and the getter both give frame pixels, whatever the zoom. A conversion that
    // forgot the scale would pass at 100 % only.
    QCOMPARE(clicked.at(0).at(0).toPoint(), QPoint(214, 158));
    QCOMPARE(view.getSelectedPosition(), QPoint(214, 158));
    // Outside rectangle mode a click leaves no rectangle, not even one of a single pixel.
    QVERIFY(view.getSelectedArea().isNull());
}

void TestPathloViews::dragIsNormalised_data()
{
    // Qt Test finds the data by the _data suffix, so this slot only passes on the zooms of the
    // click test.
    clickGivesFramePixel_data();
}

void TestPathloViews::dragIsNormalised()
{
    QFETCH(double, zoom);
    VideoView view;
    QGraphicsPixmapItem frame(framePixmap());
    QVERIFY(shownWithFrame(view, frame));
    // The middle of the first drag, so that both of its ends are in the window at 300 %.
    zoomOn(view, zoom, QPointF(200, 125));
    view.onChooseAreaClicked(true);
    QSignalSpy finished(&view, &VideoView::selectionFinished);
    QSignalSpy clicked(&view, &VideoView::selectedPositionChanged);
    // Dragged from the lower right to the upper left. The result must have its corners in order
    // and hold both end pixels: 300 - 100 + 1 = 201 wide and 200 - 50 + 1 = 151 high.
    dragScene(&view, QPoint(300, 200), QPoint(100, 50));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toRect(), QRect(100, 50, 201, 151));
    QCOMPARE(view.getSelectedArea(), QRect(100, 50, 201, 151));
    // In rectangle mode the press that starts a drag must not be reported as a click as well.
    QCOMPARE(clicked.count(), 0);
    // Rectangle mode stays on: the next drag replaces the rectangle.
    dragScene(&view, QPoint(10, 20), QPoint(60, 70));
    QCOMPARE(view.getSelectedArea(), QRect(10, 20, 51, 51));
    // Off: clicks report points again, the rectangle stays.
    view.onChooseAreaClicked(false);
    clickScene(&view, QPoint(30, 40));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(view.getSelectedArea(), QRect(10, 20, 51, 51));
}

void TestPathloViews::pressReleaseAndResetGiveEmpty()
{
    VideoView view;
    QGraphicsPixmapItem frame(framePixmap());
    QVERIFY(shownWithFrame(view, frame));
    QSignalSpy finished(&view, &VideoView::selectionFinished);
    view.onResetAreaClicked();  // before any rectangle
    // A reset reports an empty rectangle even when there was nothing to clear, so a listener hears
    // of each reset.
    QCOMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toRect().isEmpty());

    view.onChooseAreaClicked(true);
    // Press and release at the same spot: the selection finishes, but with an empty rectangle
    // instead of one of 1 x 1.
    const QPoint at = viewPos(&view, QPoint(120, 80));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(finished.count(), 2);
    QVERIFY(finished.at(1).at(0).toRect().isEmpty());

    // Rectangle mode survived the empty selection, so this drag draws.
    dragScene(&view, QPoint(10, 10), QPoint(300, 300));
    QVERIFY(!view.getSelectedArea().isEmpty());
    view.onResetAreaClicked();
    // The reset, the press without a move, the drag and the second reset make four signals, and
    // index 3 is the last reset.
    QCOMPARE(finished.count(), 4);
    QVERIFY(finished.at(3).at(0).toRect().isEmpty());
    QVERIFY(view.getSelectedArea().isEmpty());
    // Reset left rectangle mode: a press is a click again.
    QSignalSpy clicked(&view, &VideoView::selectedPositionChanged);
    clickScene(&view, QPoint(50, 60));
    QCOMPARE(clicked.count(), 1);
}

void TestPathloViews::rectangleStaysOverNewFrame()
{
    VideoView view;
    QGraphicsPixmapItem first(framePixmap());
    QVERIFY(shownWithFrame(view, first));
    view.onChooseAreaClicked(true);
    dragScene(&view, QPoint(100, 100), QPoint(250, 200));
    {
        // Lives only in this block, so the first frame is put back before its end. Otherwise the
        // view would be left with an item that is gone.
        QGraphicsPixmapItem second(framePixmap());
        view.setImageItem(&second);
        // The frames are locals of the test, so a view that deleted the replaced item would free
        // stack memory.
        QCOMPARE(first.scene(), nullptr);  // taken out, not deleted
        const QList<QGraphicsItem*> items = view.scene()->items(QPointF(150, 150));  // topmost first
        // Just the new frame and the rectangle lie under (150, 150). A rectangle drawn twice or an
        // old frame left behind would raise the count.
        QCOMPARE(items.size(), 2);
        // The rectangle must come first, since a new frame added above it would hide it.
        auto* rect = dynamic_cast<QGraphicsRectItem*>(items.first());
        QVERIFY(rect);
        QVERIFY(rect->isVisible());
        QCOMPARE(rect->rect().toRect(), QRect(100, 100, 151, 101));
        QCOMPARE(items.last(), &second);
        view.setImageItem(&first);
    }
    QCOMPARE(view.getSelectedArea(), QRect(100, 100, 151, 101));
}

void TestPathloViews::resizeFitsTheFrame()
{
    VideoView view;
    QGraphicsPixmapItem frame(framePixmap());
    // Starts narrow and tall and becomes wide and low, so the side that limits the fit changes
    // from width to height. At a height of 300 the frame is shown at most 400 wide.
    QVERIFY(shownWithFrame(view, frame, QSize(400, 600)));
    view.resize(900, 300);
    // Lets the pending events of the resize run before the transform is read.
    QTest::qWait(20);
    const QTransform t = view.transform();
    QVERIFY(qFuzzyCompare(t.m11(), t.m22()));  // aspect ratio kept
    const QRect shown = view.mapFromScene(frame.sceneBoundingRect()).boundingRect();
    // The height has to fill the viewport, with a few pixels left for a margin and for rounding in
    // mapFromScene.
    QVERIFY2(shown.height() >= view.viewport()->height() - 4 && shown.height() <= view.viewport()->height() + 2,
             qPrintable(QStringLiteral("%1 in %2").arg(shown.height()).arg(view.viewport()->height())));
    QVERIFY(shown.width() <= view.viewport()->width() + 2);
}

void TestPathloViews::nameDialog()
{
    ChooseAreaNameDlg dialog;
    // Other tests wait for the dialog by this name, so a different one would leave them without an
    // answer.
    QCOMPARE(dialog.objectName(), QStringLiteral("ChooseAreaNameDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Please choose a name for your area."));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    // The proposed text ends with a space, and getAreaName() returns it untrimmed.
    QCOMPARE(edit->text(), QStringLiteral("Area "));
    QCOMPARE(dialog.getAreaName(), QStringLiteral("Area "));
    edit->setText(QStringLiteral("Nest"));
    QCOMPARE(dialog.getAreaName(), QStringLiteral("Nest"));
    dialog.show();
    // The button accepts the dialog without exec() having been called, so result() can be read at
    // once.
    dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Options form ------------------------------------------------------------------------------

void TestPathloViews::optionChecks_data()
{
    // The number is both the index in the method list and the value of TrackingOptions::Method: 0
    // click on the animal, 1 load a background, 2 background from the recording, 3 saved data.
    QTest::addColumn<int>("method");
    QTest::addColumn<QRect>("arena");      // drawn when not empty
    QTest::addColumn<QPoint>("click");     // clicked when not (0, 0)
    QTest::addColumn<QString>("background"); // "", "same", "other"
    QTest::addColumn<QString>("warning");  // empty: accepted

    const QString small = QStringLiteral("You must draw an area of a minimum size (200 x 200)");
    // The click lies inside the arena, so the size is the only thing left to refuse.
    QTest::newRow("arena 150 x 150") << 0 << QRect(100, 100, 150, 150) << QPoint(120, 120) << "" << small;
    // The arena's size is checked for saved data too, although that method needs no click.
    QTest::newRow("arena 150 x 150, saved data") << 3 << QRect(100, 100, 150, 150) << QPoint() << "" << small;
    // The limit is on the number of pixels and not on the sides: 100 x 400 = 40 000, as much as
    // 200 x 200.
    QTest::newRow("arena 100 x 400 passes") << 2 << QRect(100, 50, 100, 400) << QPoint() << "" << "";
    // 199 x 201 = 39 999, one pixel below the limit.
    QTest::newRow("arena 199 x 201 refused") << 2 << QRect(100, 50, 199, 201) << QPoint() << "" << small;
    QTest::newRow("no click") << 0 << QRect() << QPoint() << "" << "You must click on the mouse";
    // Drawing the arena must not count as the click on the animal.
    QTest::newRow("no click, arena drawn") << 0 << QRect(50, 50, 300, 300) << QPoint() << ""
                                           << "You must click on the mouse";
    // The arena covers x = 50 to 349, so a click at 400 is outside.
    QTest::newRow("click outside the arena") << 0 << QRect(50, 50, 300, 300) << QPoint(400, 200) << ""
                                             << "The animal initial position must be inside the tracking area";
    // The last column still belongs to the arena: 50 + 300 - 1 = 349.
    QTest::newRow("click on the arena's edge") << 0 << QRect(50, 50, 300, 300) << QPoint(349, 200) << "" << "";
    // An empty arena is allowed and sets no bounds for the click.
    QTest::newRow("click, no arena") << 0 << QRect() << QPoint(500, 400) << "" << "";
    QTest::newRow("no background") << 1 << QRect() << QPoint() << ""
                                   << "Please load a background recording (without animal).";
    // "other" is written at 320 x 240, while the form's frame is 640 x 480.
    QTest::newRow("background of another size") << 1 << QRect() << QPoint() << "other"
                                                << "The background image is not the same size as the behavior recording.";
    // Accepted without a click, which only the manual method asks for.
    QTest::newRow("background of the same size") << 1 << QRect() << QPoint() << "same" << "";
}

void TestPathloViews::optionChecks()
{
    QFETCH(int, method);
    QFETCH(QRect, arena);
    QFETCH(QPoint, click);
    QFETCH(QString, background);
    QFETCH(QString, warning);

    // Takes the place of the message boxes and file dialogs, which would otherwise wait for a
    // user, and records what was asked.
    ScriptedPrompt prompt;
    OptionsWidget form;
    form.setImage(synthetic::sceneFrame(0, 10));
    form.resize(900, 760);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    VideoView* view = formView(form);
    // Only after the form is on screen, because showing it fits the frame and would undo the zoom.
    view->resetTransform();  // one frame pixel per screen pixel
    view->centerOn(320, 240);
    if (!arena.isEmpty()) {
        form.findChild<QPushButton*>(QStringLiteral("pb_chooseArea"))->setChecked(true);
        // bottomRight() of a QRect is the last pixel inside it, so dragging between the two
        // corners gives back exactly the same rectangle.
        dragScene(view, arena.topLeft(), arena.bottomRight());
        QCOMPARE(view->getSelectedArea(), arena);
        // The button releases itself after one rectangle. Without that the next press would begin
        // another drag instead of setting the position.
        QVERIFY(!form.findChild<QPushButton*>(QStringLiteral("pb_chooseArea"))->isChecked());
    }
    if (!click.isNull())
        clickScene(view, click);
    if (!background.isEmpty()) {
        const QString path = mDir.filePath(background + QStringLiteral(".avi"));
        const cv::Size size = background == QLatin1String("same") ? cv::Size(640, 480) : cv::Size(320, 240);
        QVERIFY(synthetic::writeVideo(path, 2, 10, size, [size](int) { return synthetic::backgroundScene(size); }));
        prompt.queuePath(path);
    }
    auto* methods = form.findChild<QComboBox*>(QStringLiteral("cb_methods"));
    // Selected after the drawing and the click, because "Load saved data" hides the video view and
    // there would be nothing to draw on.
    methods->setCurrentIndex(method);
    // The queued path is taken by the file dialog this button opens, so it was queued before the
    // click.
    if (!background.isEmpty())
        form.findChild<QPushButton*>(QStringLiteral("pb_loadbackground"))->click();

    QSignalSpy sent(&form, &OptionsWidget::sendOptions);
    // Invoked as a slot so that one call serves all the methods, including saved data, where the
    // form hides its Ok button.
    QMetaObject::invokeMethod(&form, "onOkClicked");
    if (warning.isEmpty()) {
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
        QCOMPARE(sent.count(), 1);
    } else {
        // One message and no record: a refusal stops at the first failed check and sends nothing.
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        const ScriptedPrompt::Asked& asked = prompt.asked().last();
        QCOMPARE(asked.title, QStringLiteral("Warning"));
        QCOMPARE(asked.icon, QMessageBox::Warning);
        QCOMPARE(asked.text, warning);
        QCOMPARE(sent.count(), 0);
    }
}

void TestPathloViews::okSendsTheRecord()
{
    ScriptedPrompt prompt;
    OptionsWidget form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Tracking Configuration"));
    auto* methods = form.findChild<QComboBox*>(QStringLiteral("cb_methods"));
    // Compared letter by letter, so a label changed in the form has to be changed here too.
    const QStringList texts{QStringLiteral("Manually click on animal"), QStringLiteral("Load backgound image (without animal)"),
                            QStringLiteral("Create background from recording (500+ frames)"),
                            QStringLiteral("Load saved data")};
    QCOMPARE(methods->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(methods->itemText(i), texts.at(i));
        // The form reads the method from the item's data, so the order of the list must match the
        // enum's values.
        QCOMPARE(methods->itemData(i).value<TrackingOptions::Method>(), TrackingOptions::Method(i));
    }
    auto* speed = form.findChild<QComboBox*>(QStringLiteral("cb_speed"));
    QCOMPARE(speed->itemText(1), QStringLiteral("Fastest"));
    QCOMPARE(speed->itemData(1).value<TrackingOptions::Speed>(), TrackingOptions::Fastest);
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("lb_speed"))->text(), QStringLiteral("Trackin speed (FPS)"));

    form.setImage(synthetic::sceneFrame(0, 10));
    form.resize(900, 760);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    VideoView* view = formView(form);
    view->resetTransform();
    view->centerOn(320, 240);
    form.findChild<QPushButton*>(QStringLiteral("pb_chooseArea"))->setChecked(true);
    dragScene(view, QPoint(100, 60), QPoint(500, 400));
    // The end pixels are included: 500 - 100 + 1 = 401 and 400 - 60 + 1 = 341.
    QCOMPARE(form.getArea(), QRect(100, 60, 401, 341));
    // Possible because the area button released itself after the drag. The point lies inside the
    // arena, as the check on Ok requires.
    clickScene(view, QPoint(410, 240));

    // A background chosen under one method travels on under another.
    methods->setCurrentIndex(1);
    // The page with the method's own controls follows the list.
    QCOMPARE(form.findChild<QStackedWidget*>(QStringLiteral("sw_methods"))->currentIndex(), 1);
    // No such file exists. Ok is pressed under method 0, where the path is passed on without the
    // background being checked.
    prompt.queuePath(QStringLiteral("/data/empty-arena.avi"));
    form.findChild<QPushButton*>(QStringLiteral("pb_loadbackground"))->click();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Open File"));
    // Every container the camera records in.
    QCOMPARE(prompt.asked().last().text, QStringLiteral("Video file(*.mp4 *.mkv *.avi)"));
    // Back to the manual method: the click made before the two changes must still be there.
    methods->setCurrentIndex(0);
    speed->setCurrentIndex(1);
    form.findChild<QCheckBox*>(QStringLiteral("cb_correctLightSource"))->setChecked(true);

    QSignalSpy sent(&form, &OptionsWidget::sendOptions);
    form.findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    QCOMPARE(sent.count(), 1);
    // The record travels as one signal argument and is unpacked from the spy's QVariant, so its
    // type has to be known to Qt's meta-type system.
    const auto record = sent.at(0).at(0).value<TrackingOptions::AnimalTrackerParameters>();
    QCOMPARE(record.method, TrackingOptions::ManualClick);
    QCOMPARE(record.initialPosition, QPoint(410, 240));
    QCOMPARE(record.arena, QRect(100, 60, 401, 341));
    QCOMPARE(record.speed, TrackingOptions::Fastest);
    QCOMPARE(record.correctLightSource, true);
    QCOMPARE(record.backgroundPath, QStringLiteral("/data/empty-arena.avi"));

    QSignalSpy cancelled(&form, &OptionsWidget::cancel);
    form.findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
    QCOMPARE(cancelled.count(), 1);
}

void TestPathloViews::savedDataMode()
{
    ScriptedPrompt prompt;
    OptionsWidget form;
    // isVisible() is false for each child of a window that is not shown, so the checks below mean
    // something only with the form on screen.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QComboBox*>(QStringLiteral("cb_methods"))->setCurrentIndex(3);
    // Picking a file is all this method needs, so the video controls and both closing buttons are
    // gone.
    for (const char* name : {"pb_ok", "pb_cancel", "cb_speed", "pb_chooseArea", "vv_imageBox", "pb_reset_area"})
        QVERIFY2(!form.findChild<QWidget*>(QString::fromLatin1(name))->isVisible(), name);
    QVERIFY(form.findChild<QPushButton*>(QStringLiteral("pb_loadData"))->isVisible());

    QSignalSpy sent(&form, &OptionsWidget::sendOptions);
    // No path is queued, so the prompt answers as if the user had cancelled, and nothing may be
    // sent.
    form.findChild<QPushButton*>(QStringLiteral("pb_loadData"))->click();  // cancelled dialog
    QCOMPARE(sent.count(), 0);
    prompt.queuePath(QStringLiteral("/data/run.csv"));
    form.findChild<QPushButton*>(QStringLiteral("pb_loadData"))->click();
    QCOMPARE(prompt.asked().last().text, QStringLiteral("CSV file(*.csv)"));
    // Choosing the file sends the record at once. The file does not exist, so the form passes the
    // path on without reading it.
    QCOMPARE(sent.count(), 1);
    const auto record = sent.at(0).at(0).value<TrackingOptions::AnimalTrackerParameters>();
    QCOMPARE(record.method, TrackingOptions::SavedData);
    QCOMPARE(record.csvPath, QStringLiteral("/data/run.csv"));

    // Leaving the mode has to bring back what it hid.
    form.findChild<QComboBox*>(QStringLiteral("cb_methods"))->setCurrentIndex(2);
    QVERIFY(form.findChild<QWidget*>(QStringLiteral("pb_ok"))->isVisible());
    QVERIFY(form.findChild<QWidget*>(QStringLiteral("vv_imageBox"))->isVisible());
}

void TestPathloViews::loadDataOnly()
{
    OptionsWidget form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* methods = form.findChild<QComboBox*>(QStringLiteral("cb_methods"));
    // Single entries of a combo box can be disabled only through its item model.
    auto* model = qobject_cast<QStandardItemModel*>(methods->model());
    for (int round = 0; round < 2; ++round) {  // the second time "Load saved data" is already selected
        // In the second round the index is already 3, so QComboBox emits no currentIndexChanged.
        // Hiding the buttons must therefore not depend on that signal alone.
        form.setLoadDataOnly(true);
        QCOMPARE(methods->currentIndex(), 3);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(model->item(row)->isEnabled(), row == 3);
        QVERIFY(!form.findChild<QWidget*>(QStringLiteral("pb_ok"))->isVisible());
        QVERIFY(!form.findChild<QWidget*>(QStringLiteral("pb_cancel"))->isVisible());
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("pb_loadData"))->isVisible());
    }
    // Gives the four entries back but does not choose another method for the user.
    form.setLoadDataOnly(false);
    for (int row = 0; row < 4; ++row)
        QVERIFY(model->item(row)->isEnabled());
    QCOMPARE(methods->currentIndex(), 3);  // left as it was
}

void TestPathloViews::resetClearsTheArena()
{
    ScriptedPrompt prompt;
    OptionsWidget form;
    form.setImage(synthetic::sceneFrame(0, 10));
    form.resize(900, 760);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    VideoView* view = formView(form);
    view->resetTransform();
    view->centerOn(320, 240);
    auto* choose = form.findChild<QPushButton*>(QStringLiteral("pb_chooseArea"));
    choose->setChecked(true);
    dragScene(view, QPoint(50, 50), QPoint(400, 400));
    QCOMPARE(form.getArea(), QRect(50, 50, 351, 351));
    // Pressed again because it released itself after the drag, so that the reset has a pressed
    // button to release.
    choose->setChecked(true);
    form.findChild<QPushButton*>(QStringLiteral("pb_reset_area"))->click();
    QVERIFY(form.getArea().isEmpty());
    QVERIFY(!choose->isChecked());
    // The manual method needs a position. This one lies outside the cleared arena, which ended at
    // 400, so an arena still remembered would make Ok refuse.
    clickScene(view, QPoint(500, 420));
    QSignalSpy sent(&form, &OptionsWidget::sendOptions);
    form.findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    QCOMPARE(sent.count(), 1);
    QVERIFY(sent.at(0).at(0).value<TrackingOptions::AnimalTrackerParameters>().arena.isEmpty());
}

// Results window ----------------------------------------------------------------------------

QSharedPointer<TrackingModel> TestPathloViews::trackedModel() const
{
    // Filled with the true positions and without running the tracker, so the window's figures can
    // be compared with known ones.
    auto model = QSharedPointer<TrackingModel>::create();
    model->setVideoPath(mVideo);
    model->setFrameSize(QSize(640, 480));
    // Frame k is at k / 10 seconds, which puts the last of the ten at 0.9 s.
    model->setFps(10);
    for (int k = 0; k < 10; ++k)
        model->addPosition(synthetic::animalAt(k, 10));
    return model;
}

void TestPathloViews::globalAndAreaRows()
{
    auto model = QSharedPointer<TrackingModel>::create();
    model->setFps(10);
    model->setFrameSize(QSize(640, 480));
    // With 0.1 mm per pixel the step of 123 pixels is 12.3 mm.
    model->setPixelSize(0.1);
    model->addPosition(cv::Point(0, 0));
    model->addPosition(cv::Point(123, 0));
    // Holds both positions, so the area's distance equals the global one.
    model->addArea(QRect(0, 0, 200, 10), QStringLiteral("Corridor"));
    TrackingResultsView view(model);
    // Adds the rows for areas that were in the model before the window was made.
    view.showAreas();
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("Global"));
    // The global row has three fixed decimals, while area rows use up to six significant digits:
    // 12.3 is "12.300" here and "12.3" below.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("12.300"));
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Corridor"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("12.3"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("61.5"));  // 12.3 mm over two frames at 10 fps
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Distance traveled (mm)"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Max speed (mm/s)"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Tracking Results"));
}

void TestPathloViews::trajectoryAndKinetics()
{
    auto model = trackedModel();
    TrackingResultsView view(model);
    auto* trajectory = view.findChild<QCustomPlot*>(QStringLiteral("qcp_trajectory"));
    QCOMPARE(trajectory->plottableCount(), 2);  // the empty graph and the curve
    auto* curve = qobject_cast<QCPCurve*>(trajectory->plottable(1));
    QVERIFY(curve);
    QCOMPARE(curve->dataCount(), 10);
    // t is the frame number and not the time. It sets the order in which the points are joined, so
    // a path that turns back on itself is still drawn correctly.
    for (int k = 0; k < 10; ++k) {
        const QCPCurveData& d = *(curve->data()->begin() + k);
        QCOMPARE(d.t, double(k));
        QCOMPARE(d.key, double(synthetic::animalAt(k, 10).x));
        QCOMPARE(d.value, double(synthetic::animalAt(k, 10).y));
    }
    QVERIFY(trajectory->yAxis->rangeReversed());  // y grows downwards as in the frame
    // The axes span the whole frame and not just the path, so a place in the plot is the same
    // place in the video.
    QCOMPARE(trajectory->yAxis->range().upper, 480.0);
    QCOMPARE(trajectory->xAxis2->range().upper, 640.0);
    QCOMPARE(trajectory->xAxis2->label(), QStringLiteral("X-Position (pixel)"));

    auto* travel = view.findChild<QCustomPlot*>(QStringLiteral("qcp_travel"));
    auto* speed = view.findChild<QCustomPlot*>(QStringLiteral("qcp_speed"));
    QCOMPARE(travel->xAxis->label(), QStringLiteral("Time (s)"));
    QCOMPARE(travel->graph(0)->dataCount(), 10);
    // Seconds: frame 9 at 10 fps is 0.9 s.
    QCOMPARE((travel->graph(0)->data()->end() - 1)->key, 0.9);
    // The travel curve adds up the distance, so its last point equals the model's total.
    QCOMPARE((travel->graph(0)->data()->end() - 1)->value, model->getTotalDistance());
    QCOMPARE(travel->xAxis->range().upper, 0.9);
    QCOMPARE(speed->yAxis->range().upper, model->getMaxSpeed());
    QCOMPARE(speed->yAxis->label(), QStringLiteral("Speed (mm/s)"));
    // The title is an element of its own in the plot's layout, in the row above the axes.
    auto* title = qobject_cast<QCPTextElement*>(travel->plotLayout()->element(0, 0));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Distance Traveled"));
    QCOMPARE(title->font().family().toLower(), QStringLiteral("lato"));
    // QFont returns the family that was asked for, QFontInfo the one really used. The line above
    // would pass even with the font not installed.
    QCOMPARE(QFontInfo(title->font()).family(), QStringLiteral("Lato"));  // the packaged font is there
}

void TestPathloViews::modelWithoutPositions()
{
    auto model = QSharedPointer<TrackingModel>::create();
    // A model with no positions, video or frame size must still give a window with empty graphs
    // and zeros.
    TrackingResultsView view(model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.findChild<QCustomPlot*>(QStringLiteral("qcp_travel"))->graph(0)->dataCount(), 0);
    QCOMPARE(view.findChild<QCustomPlot*>(QStringLiteral("qcp_speed"))->graph(0)->dataCount(), 0);
    QCOMPARE(view.findChild<QTableWidget*>(QStringLiteral("tableWidget"))->item(0, 0)->text(), QStringLiteral("0.000"));
    // Nothing is compared afterwards: calibrating without data only has to return without a crash.
    view.findChild<QPushButton*>(QStringLiteral("pb_refresh"))->click();
}

void TestPathloViews::calibration()
{
    auto model = trackedModel();
    // Covers x = 300 to 499 and y = 150 to 349, a part of the path. The check that its distance is
    // above 0 keeps the later comparison from being 0 against 0.
    model->addArea(QRect(300, 150, 200, 200), QStringLiteral("Right"));
    TrackingResultsView view(model);
    view.showAreas();
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    const double distanceBefore = model->getTotalDistance();
    const double areaBefore = model->getAreas().at(0).distance;
    QVERIFY(areaBefore > 0);
    auto* px = view.findChild<QSpinBox*>(QStringLiteral("sb_px"));
    QCOMPARE(px->minimum(), 1);  // never 0 pixels
    // 10 mm over 50 pixels is 0.2 mm per pixel. The values take effect with the button and not
    // while they are typed.
    view.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mm"))->setValue(10);
    px->setValue(50);
    auto* calibrate = view.findChild<QPushButton*>(QStringLiteral("pb_refresh"));
    calibrate->click();
    QCOMPARE(model->getPixelSize(), 0.2);
    QCOMPARE(model->getCalibrationMm(), 10.0);
    QCOMPARE(model->getCalibrationPx(), 50);
    // Holds because the model starts at 1 mm per pixel, so the new distances are the old ones
    // times 0.2.
    QVERIFY(qAbs(model->getTotalDistance() - 0.2 * distanceBefore) < 1e-9);
    // The model's areas follow, and the table shows the model's figures.
    QVERIFY(qAbs(model->getAreas().at(0).distance - 0.2 * areaBefore) < 1e-9);
    // The two rows are formatted differently, 'g' with 6 digits for areas and 'f' with 3 decimals
    // for the global row.
    QCOMPARE(table->item(1, 0)->text(), QString::number(model->getAreas().at(0).distance, 'g', 6));
    QCOMPARE(table->item(0, 0)->text(), QString::number(model->getTotalDistance(), 'f', 3));
    auto* travel = view.findChild<QCustomPlot*>(QStringLiteral("qcp_travel"));
    QCOMPARE((travel->graph(0)->data()->end() - 1)->value, model->getTotalDistance());
    // Calibration changes lengths only, so the time axis stays the same.
    QCOMPARE((travel->graph(0)->data()->end() - 1)->key, 0.9);
    const QString cell = table->item(1, 1)->text();
    // The factor replaces the old one and is not multiplied onto it. Applied twice it would give
    // 0.2 * 0.2 = 0.04.
    calibrate->click();  // same values: nothing changes
    QCOMPARE(table->item(1, 1)->text(), cell);
    QCOMPARE(model->getPixelSize(), 0.2);
}

// A results file saved at 3 mm = 10 px: the window shows the pair the distances were
// computed with, so that "Calibrate" with what it shows changes nothing.
void TestPathloViews::readCalibrationIsTheOneShown()
{
    // The pair and the pixel size are set separately on the model and have to agree: 3 / 10 = 0.3.
    auto saved = trackedModel();
    saved->setCalibrationMm(3);
    saved->setCalibrationPx(10);
    saved->setPixelSize(0.3);
    QBuffer buffer;
    buffer.setData(TrackingResultsFile::contents(*saved));
    buffer.open(QIODevice::ReadOnly);
    // Reads the model back from the bytes just written, so no file on disk is needed.
    auto model = QSharedPointer<TrackingModel>(new TrackingModel(&buffer, nullptr));
    TrackingResultsView view(model);
    const double mm = view.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mm"))->value();
    const int px = view.findChild<QSpinBox*>(QStringLiteral("sb_px"))->value();
    QCOMPARE(mm / px, model->getPixelSize());
    QVERIFY(qAbs(model->getPixelSize() - 0.3) < 1e-9);
    // A copy taken before the button is pressed, to compare each single distance and not only
    // their sum.
    const QList<double> distances = model->getDistances();
    view.findChild<QPushButton*>(QStringLiteral("pb_refresh"))->click();
    QCOMPARE(model->getDistances(), distances);
    // A relative tolerance of one millionth, because these distances were computed after a trip
    // through the file.
    QVERIFY(qAbs(model->getTotalDistance() - saved->getTotalDistance()) <= 1e-6 * saved->getTotalDistance());
}

void TestPathloViews::drawingAreas()
{
    auto model = trackedModel();
    TrackingResultsView view(model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* draw = view.findChild<QPushButton*>(QStringLiteral("pb_drawZone"));
    draw->click();
    auto* dialog = view.findChild<QDialog*>(QStringLiteral("areaDialog"));
    // The dialog is made by the button and is a child of the results window, so it can be found
    // from there.
    QVERIFY(dialog);
    // Waits until the dialog is on screen, since showing it fits the frame and would undo the 100
    // % set next.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* areaView = dialog->findChild<VideoView*>();
    QVERIFY(areaView);
    areaView->resetTransform();
    areaView->centerOn(320, 240);

    // 200 x 40 = 8 000 square pixels: nothing is added, drawing goes on.
    dragScene(areaView, QPoint(10, 10), QPoint(209, 49));
    QCOMPARE(model->getAreas().size(), 0);
    QVERIFY(dialog->isVisible());

    // To be called before each drag that should be accepted, because the modal name dialog opens
    // during the drag's release. A refused drag asks for no name.
    auto nameIt = [](const QString& name) {
        whenModal(QStringLiteral("ChooseAreaNameDlg"), [name](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(name);
            w->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        });
    };
    nameIt(QStringLiteral("Zone"));
    // 270 to 369 is 100 pixels, so the area has 10 000 and is accepted where 8 000 was not.
    dragScene(areaView, QPoint(270, 150), QPoint(369, 249));  // 100 x 100
    QCOMPARE(model->getAreas().size(), 1);
    QCOMPARE(model->getAreas().at(0).area, QRect(270, 150, 100, 100));
    // An accepted area closes the dialog, so each area needs its own press of the button.
    QVERIFY(!dialog->isVisible());

    // A second "Draw area": the same dialog, the earlier rectangle cleared.
    draw->click();
    QCOMPARE(view.findChildren<QDialog*>(QStringLiteral("areaDialog")).size(), 1);
    QVERIFY(dialog->isVisible());
    QVERIFY(areaView->getSelectedArea().isEmpty());
    nameIt(QStringLiteral("Zone"));
    // The same name again on purpose. Names mark the table rows and the plot items, so the second
    // one gets a number and becomes "Zone1".
    dragScene(areaView, QPoint(300, 250), QPoint(450, 400));
    QCOMPARE(model->getAreas().size(), 2);
    QCOMPARE(model->getAreas().at(1).name, QStringLiteral("Zone1"));

    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Zone"));
    QCOMPARE(table->verticalHeaderItem(2)->text(), QStringLiteral("Zone1"));
    QCOMPARE(table->item(1, 0)->text(), QString::number(model->getAreas().at(0).distance, 'g', 6));
    auto* trajectory = view.findChild<QCustomPlot*>(QStringLiteral("qcp_trajectory"));
    // Items are added in pairs, so the rectangle of area n is expected at index 2 * n, here 0.
    QCOMPARE(trajectory->itemCount(), 4);  // a rectangle and a label per area
    auto* rect = qobject_cast<QCPItemRect*>(trajectory->item(0));
    QVERIFY(rect);
    QCOMPARE(rect->objectName(), QStringLiteral("Zone"));
    // The plot's coordinates are frame pixels, so the rectangle's corner is the area's corner
    // without conversion.
    QCOMPARE(rect->topLeft->coords(), QPointF(270, 150));

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    // Done at the end, because the calibration for the picture changes the figures compared above.
    if (!folder.isEmpty()) {
        view.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mm"))->setValue(10);
        view.findChild<QSpinBox*>(QStringLiteral("sb_px"))->setValue(50);
        view.findChild<QPushButton*>(QStringLiteral("pb_refresh"))->click();
        QTest::qWait(200);
        QVERIFY(view.grab().save(QDir(folder).filePath(QStringLiteral("issue-58-results.png"))));
    }
}

void TestPathloViews::deleteRows()
{
    auto model = trackedModel();
    // The three areas overlap, so a position may count in several rows, and deleting one row must
    // leave the others' figures alone.
    model->addArea(QRect(0, 0, 400, 480), QStringLiteral("Left"));
    model->addArea(QRect(300, 0, 340, 480), QStringLiteral("Right"));
    model->addArea(QRect(0, 0, 640, 240), QStringLiteral("Top"));
    TrackingResultsView view(model);
    view.showAreas();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* trajectory = view.findChild<QCustomPlot*>(QStringLiteral("qcp_trajectory"));
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(trajectory->itemCount(), 6);

    // The global row is no area and cannot be deleted.
    table->selectRow(0);
    // The key goes to the window and not to the table, so the window itself has to handle it.
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(model->getAreas().size(), 3);

    table->clearSelection();
    // In this mode selectRow() adds to the selection, where the table's earlier mode could replace
    // it.
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    // Rows 1 and 3 are "Left" and "Top". Once row 1 is removed "Top" moves up to row 2, so
    // deleting by the old numbers in rising order would miss it. Row 0 is selected as well and
    // must be passed over without stopping the rest.
    table->selectRow(1);
    table->selectRow(3);
    table->selectRow(0);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("Global"));
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Right"));
    // The model and the plot lose them too, so a save holds what the table shows.
    QCOMPARE(model->getAreas().size(), 1);
    QCOMPARE(model->getAreas().at(0).name, QStringLiteral("Right"));
    // One area is left, with its rectangle and its label. Item 0 must now be the one of "Right",
    // not a remainder of a deleted area.
    QCOMPARE(trajectory->itemCount(), 2);
    QCOMPARE(trajectory->item(0)->objectName(), QStringLiteral("Right"));
}

QTEST_MAIN(TestPathloViews)
#include "test_pathloviews.moc"
