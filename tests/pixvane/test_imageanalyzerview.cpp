/*
 * Builds a real ImageAnalyzerView in each test, works it through child widgets found by object
 * name or through its public calls, and reads the result from widget state and from signal spies.
 * Two anonymous helpers make input, drag data and regions with a synthetic trace, and a third
 * makes plug-in buttons. Except in the screenshot test no model is connected, so what a spy counts
 * comes from the view alone and the test does the listener's share itself, such as deleting a
 * closed tab. Regions handed to the view stay the property of the test that made them.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "widgets/QToggleSwitch.h"
#include "platform/qtawesome/QtAwesome.h"
#include "image/OpenCvGraphicsWidget.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ProgramLook.h"

// Lets a QVariant hold the list, so the argument of deleteItems can be read back from a spy with
// value().
Q_DECLARE_METATYPE(QList<QTreeWidgetItem*>)

// The image analyzer's main window as a user meets it: the form (names, texts, ranges), the
// docks, drag and drop, the Del shortcut, the View tab's controls, image tabs, the
// processing buttons, the region table; and, under Xvfb, a screenshot of the working window.
namespace {

// The caller owns the returned object. An empty path list still gives a valid object, with no URLs
// in it, which the "no file" row relies on.
QMimeData* urls(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> list;
    for (const QString& p : paths)
        list.append(QUrl::fromLocalFile(p));
    mime->setUrls(list);
    return mime;
}

// Makes a heap item that the caller must delete. Sample positions start at 1, not 0, and the
// values swing by at most 5 around the level, with the index shifting the phase so that traces
// differ. For index 1 and level 120 the first point is x = 1, y = 120 + 5 * sin(1), about 124.2.
RoiItem* region(int index, const QRect& rect, int samples, double level)
{
    auto* item = new RoiItem;
    item->setIndex(index);
    Contour c;
    c.setFromRect(rect);
    item->setContour(c);
    QVector<double> x;
    QVector<double> y;
    for (int i = 0; i < samples; ++i) {
        x.append(i + 1);
        y.append(level + 5.0 * std::sin(i / 4.0 + index));
    }
    item->setData(x, y);
    return item;
}

// The action belongs to the owner, but the button has no parent. It is therefore the caller's to
// delete unless the view places it. Adding an action does not make it the button's default action,
// so the button needs its own text.
QToolButton* pluginButton(const QString& text, QObject* owner)
{
    auto* button = new QToolButton;
    button->setText(text);
    auto* action = new QAction(text, owner);
    button->addAction(action);
    return button;
}

} // namespace

// Each test slot builds its own view, so no widget state passes from one to the next and the slots
// may run alone or in any order. A slot ending in _data supplies the rows for the slot of the same
// name, which then runs once per row.
class TestImageAnalyzerView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void form_data();
    void form();
    void initialState();
    void dragAndDrop_data();
    void dragAndDrop();
    void deleteShortcut();
    void docking();
    void fitInViewAndZoom();
    void colorMaps();
    void contrastControls();
    void resetContrast();
    void processingButtons();
    void imageTabs();
    void closingLastTabClearsRegions();
    void regionTable();
    void themeAndHiding();
    void timeStripsUnderTheirPlots();
    void screenshot();

private:
    // Set once before the first test. The test object is passed as its context, and the shared
    // pointer is cleared again in cleanupTestCase().
    QtAwesome* mAwesome = nullptr;
};

void TestImageAnalyzerView::initTestCase()
{
    // A signal spy can only record argument types known to the meta-object system. The names are
    // registered as strings because signal signatures are matched by their spelling.
    qRegisterMetaType<QList<QTreeWidgetItem*>>("QList<QTreeWidgetItem*>");
    qRegisterMetaType<RoiShape>("RoiShape");
    qRegisterMetaType<QAction*>("QAction*");
    initCommonResources();
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

void TestImageAnalyzerView::cleanupTestCase()
{
    // The pointer is static and would outlast this object, so it is reset once no view needs icons
    // any more.
    HasAccessToQtAwesome::setQtAwesome(nullptr);
}

void TestImageAnalyzerView::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Pairs of object name and exact text. Spaces around a line break count, and the label of
    // tb_hideVideo puts one letter on each line so that it reads downwards.
    const QList<QPair<const char*, const char*>> rows = {
        {"pb_load", "Load Images"},       {"pb_save", "Save Images"},
        {"pb_export", "Export Traces"},   {"pb_saveRaster", "Export Raster \n Image"},
        {"pb_loadroi", "Load ROIs"},      {"pb_saveroi", "Save ROIs"},
        {"pb_clearroi", "Clear All"},     {"label_10", "ROI shape"},
        {"pb_loadSpikes", "Load Spikes"}, {"pb_saveSpikes", "Save Spikes"},
        {"pb_clearSpikes_2", "Clear Spikes"}, {"cb_fitInView", "Fit In View"},
        {"tb_resetZoom", "Reset Zoom"},   {"label_zoom", "Zoom factor"},
        {"label_9", "Contrast"},          {"lb_contrast", "1"},
        {"label_6", "Min"},               {"lb_min", "0"},
        {"label_5", "Max"},               {"lb_max", "1020"},
        {"label_14", "Autocontrast"},     {"lb_autocontrast", "Off"},
        {"pb_resetcontrast", "Reset"},    {"tb_info", "Image Info"},
        {"label_20", "Pseudocolor"},      {"label", "Frame Display Time"},
        {"tb_batchProcessing", "Batch Processing"}, {"tb_hideVideo", "H\ni\nd\ne\n \nV\ni\nd\ne\no"},
        {"pb_clearroi2", "Clear All"},    {"pb_resizegraphs", "Resize All"},
        {"pb_clearSpikes", "Clear Spikes"}};
    // The object name serves both as row tag and as data, so a failing row names its widget in the
    // log.
    for (const auto& row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << QString::fromLatin1(row.second);
}

void TestImageAnalyzerView::form()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // Nothing is clicked or set before the text is read, so the row checks what construction alone
    // leaves behind.
    ImageAnalyzerView view;
    QWidget* w = view.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QString shown;
    // Push buttons, tool buttons and check boxes all share QAbstractButton. A widget that is
    // neither a button nor a label leaves the text empty and so fails the comparison.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        shown = l->text();
    QCOMPARE(shown, text);
}

void TestImageAnalyzerView::initialState()
{
    ImageAnalyzerView view;
    QCOMPARE(view.objectName(), QStringLiteral("ImageAnalyzerView"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(view.minimumHeight(), 600);
    QVERIFY(view.acceptDrops());

    // The View tab, index 3, is open at the start, not the first one.
    auto* control = child<QTabWidget>(view, "tw_control");
    QCOMPARE(control->count(), 5);
    QCOMPARE(control->currentIndex(), 3);
    QCOMPARE(control->tabText(3), QStringLiteral("View"));
    QStringList tabs;
    for (int i = 0; i < control->count(); ++i)
        tabs << control->tabText(i);
    QCOMPARE(tabs, (QStringList{"File", "ROI", "Spikes", "View", "Processing"}));

    // Zooming by hand is locked at first because "Fit In View" starts checked; fitInViewAndZoom()
    // shows the first click on that box unlocking both widgets.
    auto* zoom = child<QComboBox>(view, "cb_zoom");
    QCOMPARE(zoom->count(), 8);
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));
    QCOMPARE(zoom->currentIndex(), 1);
    QVERIFY(!zoom->isEnabled());
    QVERIFY(!child<QToolButton>(view, "tb_resetZoom")->isEnabled());

    auto* frameTime = child<QSpinBox>(view, "sb_frameDisplayTime");
    QCOMPARE(frameTime->value(), 30);
    QCOMPARE(frameTime->suffix(), QStringLiteral("ms"));
    // The spin box clamps before it reports: 5 becomes 22 and 5000 becomes 1000. Both differ from
    // the value before (30, then 22), so two signals are expected, each carrying the clamped
    // number.
    QSignalSpy sent(&view, &ImageAnalyzerView::sendFrameDisplayTime);
    frameTime->setValue(5);
    QCOMPARE(frameTime->value(), 22);
    frameTime->setValue(5000);
    QCOMPARE(frameTime->value(), 1000);
    QCOMPARE(sent.count(), 2);
    QCOMPARE(sent.last().at(0).toInt(), 1000);

    // The slider works in tenths, since a slider holds only integers: 1 to 50 stands for 0.1 to
    // 5.0, and the starting 10 is shown as "1".
    auto* contrast = child<QSlider>(view, "hs_contrast");
    QCOMPARE(contrast->minimum(), 1);
    QCOMPARE(contrast->maximum(), 50);
    QCOMPARE(contrast->value(), 10);
    QCOMPARE(child<QSlider>(view, "hs_max")->maximum(), 1020);
    QCOMPARE(child<QSlider>(view, "hs_max")->value(), 1020);
    QCOMPARE(child<QSlider>(view, "hs_min")->value(), 0);

    auto* colors = child<QComboBox>(view, "pseudoColor");
    QCOMPARE(colors->count(), 13);
    QCOMPARE(colors->itemText(0), QStringLiteral("Normal"));
    // The trailing space is part of the item text and must be matched.
    QCOMPARE(colors->itemText(3), QStringLiteral("Jet "));
    QCOMPARE(colors->itemText(12), QStringLiteral("Hot"));
    // "Normal" has the special index 100. The other entries report their list position minus one,
    // as colorMaps() checks.
    QCOMPARE(view.colorMapIndex(), 100);

    auto* shapes = child<QComboBox>(view, "cb_roiShape");
    QCOMPARE(shapes->count(), 4);
    QCOMPARE(shapes->itemText(3), QStringLiteral("Square"));
    // Each entry carries its RoiShape as item data, so the shape need not be derived from the list
    // position.
    QCOMPARE(shapes->itemData(2).toInt(), int(Rectangle));

    auto* table = child<QTreeWidget>(view, "tv_roiList");
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->headerItem()->text(2), QStringLiteral("#SPIKES"));
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);

    auto* images = child<QTabWidget>(view, "imageTabWidget");
    // With no image tab open there is no current index, which QTabWidget reports as -1.
    QCOMPARE(images->currentIndex(), -1);
    QVERIFY(images->tabsClosable());
    QCOMPARE(child<QDockWidget>(view, "dw_video")->windowTitle(), QStringLiteral("IMAGE VIEWER"));
    QCOMPARE(child<QDockWidget>(view, "dw_roi")->windowTitle(), QStringLiteral("ROI MANAGER"));
    // The docks hang on an inner window, not on the view itself, so code that looks for their
    // parent must go through dockWindow().
    QCOMPARE(child<QDockWidget>(view, "dw_video")->parentWidget(), view.dockWindow());
    QCOMPARE(view.dockWidgetArea(child<QDockWidget>(view, "dockWidgetMain")), Qt::BottomDockWidgetArea);
    QCOMPARE(child<QTabWidget>(view, "tw_roiplot")->currentIndex(), 0);
    // The view was never shown, so isVisible() would be false for every child. isHidden() is true
    // only for widgets explicitly hidden, which is the state wanted here until there are regions
    // to plot.
    for (const char* plot : {"qcp_overview", "qcp_master", "qcp_axis", "qcp_colormap", "qcp_colorscale", "qcp_axis_2"})
        QVERIFY2(child<QCPProcessing>(view, plot)->isHidden(), plot);
}

// The paths are never created on disk, so a row's verdict rests on the path text and the number of
// URLs. Accepted is exactly one file with a lower-case ending of tif, tiff, orvex or csv; the
// first three go to the image signal, csv to the region signal.
void TestImageAnalyzerView::dragAndDrop_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("csv");
    QTest::newRow("one tiff") << QStringList{"/data/stack.tiff"} << true << 1 << 0;
    QTest::newRow("one tif") << QStringList{"/data/stack.tif"} << true << 1 << 0;
    QTest::newRow("data file") << QStringList{"/data/run.orvex"} << true << 1 << 0;
    QTest::newRow("csv") << QStringList{"/data/rois.csv"} << true << 0 << 1;
    QTest::newRow("two files") << QStringList{"/data/a.tif", "/data/b.tif"} << false << 0 << 0;
    QTest::newRow("png") << QStringList{"/data/picture.png"} << false << 0 << 0;
    QTest::newRow("upper case") << QStringList{"/data/STACK.TIF"} << false << 0 << 0;
    QTest::newRow("no file") << QStringList{} << false << 0 << 0;
}

void TestImageAnalyzerView::dragAndDrop()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);
    QFETCH(int, images);
    QFETCH(int, csv);
    ImageAnalyzerView view;
    QSignalSpy imageSpy(&view, &ImageAnalyzerView::loadImageFromFile);
    QSignalSpy csvSpy(&view, &ImageAnalyzerView::loadFromCsvFile);
    // A drag event only points at its data and does not own it. The object must outlive both
    // events and is freed at the end of the row.
    QScopedPointer<QMimeData> mime(urls(files));

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, mime.data(), Qt::LeftButton, Qt::NoModifier);
    // Starts from refusal, so an accepted event can only be the handler's doing.
    enter.setAccepted(false);
    view.dragEnterEvent(&enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Copy and link are both offered, and the handler has to settle on link.
    if (accepted)
        QCOMPARE(enter.dropAction(), Qt::LinkAction);

    // The drop is delivered even when the enter event was refused. For "two files" or "png" the
    // drop handler must therefore check the data itself and stay silent.
    QDropEvent drop(QPointF(10, 10), Qt::LinkAction, mime.data(), Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&drop);
    QCOMPARE(imageSpy.count(), images);
    QCOMPARE(csvSpy.count(), csv);
    // The signal carries the plain local path, not the file URL that travelled in the drag data.
    if (images)
        QCOMPARE(imageSpy.first().at(0).toString(), files.first());
    if (csv)
        QCOMPARE(csvSpy.first().at(0).toString(), files.first());
}

void TestImageAnalyzerView::deleteShortcut()
{
    ImageAnalyzerView view;
    view.show();
    view.activateWindow();
    // Shortcuts are only matched in the active window, so the key press must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QSignalSpy deleted(&view, &ImageAnalyzerView::deleteItems);
    // With nothing selected, Del must send no signal at all, not one with an empty list.
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(deleted.count(), 0);

    const QList<RoiItem*> rois{region(0, QRect(0, 0, 20, 20), 10, 100), region(1, QRect(30, 0, 20, 20), 10, 120)};
    view.setRois(rois);
    // The items are deleted as soon as the table is filled. The rows used below therefore must not
    // depend on the RoiItem objects still existing.
    qDeleteAll(rois);
    auto* table = child<QTreeWidget>(view, "tv_roiList");
    table->topLevelItem(1)->setSelected(true);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(deleted.count(), 1);
    // No one is connected to remove the row, so the pointer in the signal is still valid and can
    // be compared with row 1 itself.
    const auto items = deleted.first().at(0).value<QList<QTreeWidgetItem*>>();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first(), table->topLevelItem(1));
}

void TestImageAnalyzerView::docking()
{
    ImageAnalyzerView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The signal must come once per change of docking state, with true when a dock starts to float
    // and false when it returns. Exact counts catch a doubled connection.
    QSignalSpy spacer(&view, &ImageAnalyzerView::changeSpacerPolicy);
    auto* video = child<QDockWidget>(view, "dw_video");
    video->setFloating(true);
    QCOMPARE(spacer.count(), 1);
    QCOMPARE(spacer.last().at(0).toBool(), true);
    video->setFloating(false);
    QCOMPARE(spacer.count(), 2);
    QCOMPARE(spacer.last().at(0).toBool(), false);
    // The second dock reports on its own: true arrives although the video dock is back in place.
    child<QDockWidget>(view, "dockWidgetMain")->setFloating(true);
    QCOMPARE(spacer.count(), 3);
    QCOMPARE(spacer.last().at(0).toBool(), true);
}

void TestImageAnalyzerView::fitInViewAndZoom()
{
    ImageAnalyzerView view;
    QSignalSpy fit(&view, &ImageAnalyzerView::fitInViewChanged);
    QSignalSpy off(&view, &ImageAnalyzerView::turnOffFitInView);
    QSignalSpy zoom(&view, &ImageAnalyzerView::changeZoom);
    auto* box = child<QCheckBox>(view, "cb_fitInView");
    auto* list = child<QComboBox>(view, "cb_zoom");
    auto* reset = child<QToolButton>(view, "tb_resetZoom");

    // The box starts checked, so this first click switches fitting off. The view then sends the
    // zoom currently in the list, 100, so that a listener has a factor to apply at once.
    box->click();
    QCOMPARE(fit.count(), 1);
    QCOMPARE(fit.last().at(0).toBool(), false);
    QCOMPARE(off.count(), 1);
    QCOMPARE(off.last().at(0).toDouble(), 100.0);
    QVERIFY(list->isEnabled());
    QVERIFY(reset->isEnabled());

    // The list already stands at 100%, so its index does not change and no zoom is sent. After
    // moving to 200% the same button does send 100.
    reset->click();
    QCOMPARE(zoom.count(), 0);
    list->setCurrentIndex(3);
    QCOMPARE(zoom.count(), 1);
    QCOMPARE(zoom.last().at(0).toDouble(), 200.0);
    reset->click();
    QCOMPARE(zoom.count(), 2);
    QCOMPARE(zoom.last().at(0).toDouble(), 100.0);
    list->setCurrentIndex(0);
    QCOMPARE(zoom.last().at(0).toDouble(), 75.0);

    // Switching fitting back on must not send turnOffFitInView again, hence the count stays at 1.
    // The list is left on 75% and merely disabled.
    box->click();
    QCOMPARE(fit.count(), 2);
    QCOMPARE(fit.last().at(0).toBool(), true);
    QCOMPARE(off.count(), 1);
    QVERIFY(!list->isEnabled());
    QVERIFY(!reset->isEnabled());
}

void TestImageAnalyzerView::colorMaps()
{
    ImageAnalyzerView view;
    auto* colors = child<QComboBox>(view, "pseudoColor");
    // Without a tab only the index is kept.
    colors->setCurrentIndex(3);
    // List entry 3 becomes map 2, because "Normal" takes up the first place in the list.
    QCOMPARE(view.colorMapIndex(), 2);

    // The thread pointer is empty, as this test runs no work on the tab. The tab is not deleted
    // here, since it stays in the view to the end.
    auto* tab = new DisplayTab(QSharedPointer<QThread>());
    tab->setTabName(QStringLiteral("stack"));
    view.addImageTab(tab);
    colors->setCurrentIndex(12);
    QCOMPARE(view.colorMapIndex(), 11);
    QCOMPARE(tab->colorMap(), 11);
    // Going back to "Normal" must hand 100 to the tab as well, not just keep it in the view.
    colors->setCurrentIndex(0);
    QCOMPARE(view.colorMapIndex(), 100);
    QCOMPARE(tab->colorMap(), 100);
    // Entry 1 gives index 0, so 0 is a real colour map and must not be read as "none".
    colors->setCurrentIndex(1);
    QCOMPARE(tab->colorMap(), 0);
}

void TestImageAnalyzerView::contrastControls()
{
    ImageAnalyzerView view;
    QSignalSpy contrast(&view, &ImageAnalyzerView::contrastChanged);
    QSignalSpy minimum(&view, &ImageAnalyzerView::minRangeChanged);
    QSignalSpy maximum(&view, &ImageAnalyzerView::maxRangeChanged);
    QSignalSpy automatic(&view, &ImageAnalyzerView::autoContrastToggled);

    // The label shows a tenth of the slider value, 25 as "2.5", while the signal carries the raw
    // 25.
    child<QSlider>(view, "hs_contrast")->setValue(25);
    QCOMPARE(child<QLabel>(view, "lb_contrast")->text(), QStringLiteral("2.5"));
    QCOMPARE(contrast.count(), 1);
    QCOMPARE(contrast.last().at(0).toInt(), 25);

    // Called directly, once per change too.
    view.setContrast(7);
    // The count goes from 1 to 2 only. The call also moves the slider to 7, and that movement must
    // not report the same change a second time.
    QCOMPARE(contrast.count(), 2);
    QCOMPARE(child<QSlider>(view, "hs_contrast")->value(), 7);
    QCOMPARE(child<QLabel>(view, "lb_contrast")->text(), QStringLiteral("0.7"));

    child<QSlider>(view, "hs_min")->setValue(120);
    child<QSlider>(view, "hs_max")->setValue(800);
    QCOMPARE(child<QLabel>(view, "lb_min")->text(), QStringLiteral("120"));
    QCOMPARE(child<QLabel>(view, "lb_max")->text(), QStringLiteral("800"));
    QCOMPARE(minimum.last().at(0).toInt(), 120);
    QCOMPARE(maximum.last().at(0).toInt(), 800);

    child<QToggleSwitch>(view, "ts_autocontrast")->setToggled(true);
    QCOMPARE(child<QLabel>(view, "lb_autocontrast")->text(), QStringLiteral("On"));
    QCOMPARE(automatic.last().at(0).toBool(), true);
}

void TestImageAnalyzerView::resetContrast()
{
    ImageAnalyzerView view;
    QSignalSpy contrast(&view, &ImageAnalyzerView::contrastChanged);
    QSignalSpy minimum(&view, &ImageAnalyzerView::minRangeChanged);
    QSignalSpy maximum(&view, &ImageAnalyzerView::maxRangeChanged);
    QSignalSpy automatic(&view, &ImageAnalyzerView::autoContrastToggled);
    auto* reset = child<QPushButton>(view, "pb_resetcontrast");

    // On an untouched view the sliders already hold their defaults, so setting them again changes
    // nothing and sends nothing. The autocontrast signal is the exception: it is sent with false
    // even though the switch was off.
    reset->click();
    QCOMPARE(contrast.count(), 0);
    QCOMPARE(minimum.count(), 0);
    QCOMPARE(maximum.count(), 0);
    QCOMPARE(automatic.count(), 1);
    QCOMPARE(automatic.first().at(0).toBool(), false);
    QCOMPARE(child<QLabel>(view, "lb_autocontrast")->text(), QStringLiteral("Off"));

    child<QSlider>(view, "hs_contrast")->setValue(30);
    child<QSlider>(view, "hs_min")->setValue(10);
    child<QSlider>(view, "hs_max")->setValue(500);
    child<QToggleSwitch>(view, "ts_autocontrast")->setToggled(true);
    // Drops the signals caused by the setup above, so the counts below belong to the reset alone.
    contrast.clear();
    minimum.clear();
    maximum.clear();
    automatic.clear();
    reset->click();
    // One signal for the step from 30 to 10, in slider units; the label then reads "1", without a
    // decimal part.
    QCOMPARE(contrast.count(), 1);
    QCOMPARE(contrast.last().at(0).toInt(), 10);
    QCOMPARE(maximum.last().at(0).toInt(), 1020);
    QCOMPARE(minimum.last().at(0).toInt(), 0);
    QCOMPARE(automatic.last().at(0).toBool(), false);
    QCOMPARE(child<QLabel>(view, "lb_contrast")->text(), QStringLiteral("1"));
}

// Plug-in buttons in discovery order, the spike finder after all plug-ins, the batch button
// last; "Convert" and whatever follows the spike finder in its list never placed.
void TestImageAnalyzerView::processingButtons()
{
    ImageAnalyzerView view;
    QToolButton* a = pluginButton(QStringLiteral("A"), &view);
    QToolButton* find = pluginButton(QStringLiteral("Find Spikes"), &view);
    QToolButton* b = pluginButton(QStringLiteral("B"), &view);
    QToolButton* c = pluginButton(QStringLiteral("C"), &view);
    QToolButton* convert = pluginButton(QStringLiteral("Convert"), &view);
    // A button without an action is still placed in the row, but a click on it has nothing to
    // trigger.
    QToolButton* bare = new QToolButton;
    bare->setText(QStringLiteral("No action"));
    // Two lists, as from two plug-ins. From the first, A is placed, "Find Spikes" is held back and
    // B after it is dropped; from the second, "Convert" is skipped while C and the bare button are
    // placed. addFindSpikesButton() then places the held button, so it has to follow all plug-in
    // lists, and addBatchButton() closes the row.
    view.addProcessingButtons({a, find, b});
    view.addProcessingButtons({convert, c, bare});
    view.addFindSpikesButton();
    view.addBatchButton();

    auto* row = child<QWidget>(view, "tab_processing")->layout();
    QStringList order;
    // Layout entries that hold no widget, or another kind of widget, give a null cast and are
    // passed over. Only the order of the tool buttons counts.
    for (int i = 0; i < row->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(row->itemAt(i)->widget()))
            order << button->text();
    }
    QCOMPARE(order, (QStringList{"A", "C", "No action", "Find Spikes", "Batch \n processing"}));
    QCOMPARE(a->minimumWidth(), 70);
    QCOMPARE(a->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(a->iconSize(), QSize(32, 32));
    // A button that is never placed gets no parent, so nobody but this test can free it, which
    // happens at the end.
    QVERIFY(!b->parent());
    QVERIFY(!convert->parent());
    QVERIFY(!child<QToolButton>(view, "tb_batchProcessing")->icon().isNull());

    QSignalSpy triggered(&view, &ImageAnalyzerView::processingTriggered);
    QSignalSpy batch(&view, &ImageAnalyzerView::batchClicked);
    a->click();
    find->click();
    bare->click();
    // Three clicks but two signals, as the bare button adds none. Each signal carries the very
    // action object that was attached to the button.
    QCOMPARE(triggered.count(), 2);
    QCOMPARE(triggered.at(0).at(0).value<QAction*>(), a->actions().first());
    QCOMPARE(triggered.at(1).at(0).value<QAction*>(), find->actions().first());
    child<QToolButton>(view, "tb_batchProcessing")->click();
    QCOMPARE(batch.count(), 1);
    delete b;
    delete convert;
}

void TestImageAnalyzerView::imageTabs()
{
    ImageAnalyzerView view;
    QSignalSpy changed(&view, &ImageAnalyzerView::tabChanged);
    QSignalSpy minimum(&view, &ImageAnalyzerView::minRangeChanged);
    QSignalSpy maximum(&view, &ImageAnalyzerView::maxRangeChanged);
    auto* first = new DisplayTab(QSharedPointer<QThread>());
    first->setTabName(QStringLiteral("first"));
    first->setImages({stackFrame(20, 10, 37)});
    view.addImageTab(first);
    QCOMPARE(view.imageTabCount(), 1);
    // The first tab becomes current by being added, and that alone must report a tab change.
    QCOMPARE(changed.count(), 1);
    auto* second = new DisplayTab(QSharedPointer<QThread>());
    second->setTabName(QStringLiteral("second"));
    second->setImages({flatFrame(20, 10, 2000)});
    view.addImageTab(second);
    auto* tabs = child<QTabWidget>(view, "imageTabWidget");
    QCOMPARE(tabs->tabText(1), QStringLiteral("second"));
    // The close button is expected on the right side; the click further down looks it up in the
    // same place.
    QVERIFY(tabs->tabBar()->tabButton(1, QTabBar::RightSide));

    view.setCurrentImageTab(0);
    QCOMPARE(view.currentImageTab(), first);
    // The first frame holds 37 .. 236.
    QCOMPARE(child<QSlider>(view, "hs_min")->value(), 37);
    // The frame has 20 * 10 = 200 pixels, matching the 200 values from 37 to 236. Changing tabs
    // moves both sliders to the range of the new tab's image and sends that range on.
    QCOMPARE(child<QSlider>(view, "hs_max")->value(), 236);
    QCOMPARE(minimum.last().at(0).toInt(), 37);
    QCOMPARE(maximum.last().at(0).toInt(), 236);
    view.setCurrentImageTab(1);
    QCOMPARE(changed.last().at(0).toInt(), 1);
    // The flat frame of 2000 lies above the slider's top, so minimum and maximum are both clamped
    // to 1020.
    QCOMPARE(child<QSlider>(view, "hs_max")->value(), 1020);
    QCOMPARE(child<QSlider>(view, "hs_min")->value(), 1020);

    // The selection in the table reaches every tab's view.
    QSignalSpy removed(&view, &ImageAnalyzerView::removeTabRequest);
    // Tab 0 is closed while tab 1 is current, so the index in the request must be that of the
    // clicked button, not the current one.
    auto* close = qobject_cast<QToolButton*>(tabs->tabBar()->tabButton(0, QTabBar::RightSide));
    QVERIFY(close);
    close->click();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(0).toInt(), 0);
    QCOMPARE(view.imageTabCount(), 1);
    // The view takes the page out of its tabs but does not delete it. Whoever made the tab frees
    // it once it is removed.
    delete first;

    QSignalSpy info(&view, &ImageAnalyzerView::showInfoClicked);
    view.setInfoChecked(true);
    // Setting the state it already has sends nothing; only a real change is reported, giving one
    // signal for on and one for off.
    view.setInfoChecked(true);
    QCOMPARE(info.count(), 1);
    view.setInfoChecked(false);
    QCOMPARE(info.count(), 2);
}

void TestImageAnalyzerView::closingLastTabClearsRegions()
{
    ImageAnalyzerView view;
    auto* tab = new DisplayTab(QSharedPointer<QThread>());
    view.addImageTab(tab);
    QList<RoiItem*> rois{region(0, QRect(0, 0, 20, 20), 10, 100), region(1, QRect(30, 0, 20, 20), 10, 120)};
    view.setRois(rois);
    QStringList order;
    // Starts at -1 to tell "never called" from a call with an empty list.
    int deletedRows = -1;
    // The slot runs directly inside closeTabRequest(), so the list records the true order. Only
    // the size is kept, as the row pointers are not to be used once the table is emptied.
    connect(&view, &ImageAnalyzerView::deleteItems, this, [&](QList<QTreeWidgetItem*> items) {
        order << "deleteItems";
        deletedRows = items.size();
    });
    connect(&view, &ImageAnalyzerView::removeTabRequest, this, [&](int index) {
        order << QStringLiteral("removeTabRequest %1").arg(index);
    });
    view.closeTabRequest(0);
    // The regions are reported before the tab's removal, so a listener can drop them while the tab
    // still exists.
    QCOMPARE(order, (QStringList{"deleteItems", "removeTabRequest 0"}));
    QCOMPARE(deletedRows, 2);
    // No listener touches the table here, so the view must empty it itself when its last tab
    // closes.
    QCOMPARE(child<QTreeWidget>(view, "tv_roiList")->topLevelItemCount(), 0);
    QCOMPARE(view.imageTabCount(), 0);
    delete tab;
    qDeleteAll(rois);
}

void TestImageAnalyzerView::regionTable()
{
    ImageAnalyzerView view;
    auto* table = child<QTreeWidget>(view, "tv_roiList");
    auto* overview = child<QCPProcessing>(view, "qcp_overview");
    view.setRois({});
    QCOMPARE(table->topLevelItemCount(), 0);
    QVERIFY(overview->isHidden());

    // The levels 100, 300 and 700 lie far apart, so a trace drawn without centring would miss the
    // expected mean by a wide margin.
    QList<RoiItem*> rois{region(0, QRect(0, 0, 20, 20), 50, 100), region(1, QRect(30, 0, 10, 30), 50, 300),
                         region(2, QRect(0, 40, 20, 20), 50, 700)};
    view.setRois(rois);
    QCOMPARE(table->topLevelItemCount(), 3);
    QCOMPARE(table->topLevelItem(1)->text(0), QStringLiteral("1"));
    QCOMPARE(table->topLevelItem(1)->text(1), QString::number(int(rois.at(1)->contour().area())));
    QCOMPARE(table->topLevelItem(1)->text(2), QStringLiteral("0"));
    QVERIFY(!overview->isHidden());
    QCOMPARE(overview->graphCount(), 3);
    // Each trace centred on its mean, 20 below the one before.
    for (int k = 0; k < 3; ++k) {
        // After centring, trace k must average -20 * k: 0, -20 and -40. Adding 20 * k back has to
        // give zero up to rounding.
        double sum = 0;
        for (auto it = overview->graph(k)->data()->constBegin(); it != overview->graph(k)->data()->constEnd(); ++it)
            sum += it->value;
        QVERIFY(qAbs(sum / overview->graph(k)->dataCount() + 20.0 * k) < 1e-9);
    }

    QSignalSpy selection(&view, &ImageAnalyzerView::roiSelectionChanged);
    // Selecting rows in code adds to the selection, so the last signal lists both regions, not
    // only the newest one.
    table->topLevelItem(1)->setSelected(true);
    table->topLevelItem(2)->setSelected(true);
    QCOMPARE(selection.last().at(0).value<QList<int>>(), (QList<int>{1, 2}));

    // A selection made in the image view selects exactly its rows.
    auto* tab = new DisplayTab(QSharedPointer<QThread>());
    view.addImageTab(tab);
    view.setRois(rois);
    // Row 1 is selected first so that the tab's signal has something to undo: the new selection
    // must replace the old one, not extend it.
    table->topLevelItem(1)->setSelected(true);
    emit tab->itemsSelected({0});
    QVERIFY(table->topLevelItem(0)->isSelected());
    QVERIFY(!table->topLevelItem(1)->isSelected());
    QCOMPARE(selection.last().at(0).value<QList<int>>(), (QList<int>{0}));
    // No row has index 7. The old selection is still cleared, so an unknown index means "nothing
    // selected", not "no change".
    emit tab->itemsSelected({7});
    QCOMPARE(table->selectedItems().size(), 0);

    // The x of a point is the region index. Two points name region 1, so its row counts 2; the one
    // for region 7 matches no row and is ignored. The points stay with the test and are deleted
    // below.
    QList<QPointF*> spikes{new QPointF(1, 0.5), new QPointF(1, 0.7), new QPointF(7, 1.0)};
    view.addSpikeCounts(spikes);
    QCOMPARE(table->topLevelItem(1)->text(2), QStringLiteral("2"));
    QSignalSpy cleared(&view, &ImageAnalyzerView::clearSpikesClicked);
    // The slot zeroes the counts without a signal, while a click on the button does send one. A
    // listener may thus call the slot without being called back.
    view.onClearSpikesClicked();
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(table->topLevelItem(1)->text(2), QStringLiteral("0"));
    child<QPushButton>(view, "pb_clearSpikes")->click();
    QCOMPARE(cleared.count(), 1);
    qDeleteAll(spikes);

    // Clear All with an empty table still reports an empty list.
    QSignalSpy deleted(&view, &ImageAnalyzerView::deleteItems);
    child<QPushButton>(view, "pb_clearroi2")->click();
    // The first click finds three rows and the second one none, so the view emptied the table in
    // between. Only the sizes are read, because the recorded row pointers are no longer in the
    // table.
    QCOMPARE(deleted.last().at(0).value<QList<QTreeWidgetItem*>>().size(), 3);
    child<QToolButton>(view, "pb_clearroi")->click();
    QCOMPARE(deleted.count(), 2);
    QCOMPARE(deleted.last().at(0).value<QList<QTreeWidgetItem*>>().size(), 0);

    QSignalSpy shape(&view, &ImageAnalyzerView::roiShapeChanged);
    child<QComboBox>(view, "cb_roiShape")->setCurrentIndex(2);
    QCOMPARE(shape.last().at(0).value<RoiShape>(), Rectangle);
    // Resetting the combo box goes through the ordinary change, so listeners hear of Freehand too.
    view.resetRoiShape();
    QCOMPARE(shape.last().at(0).value<RoiShape>(), Freehand);
    qDeleteAll(rois);
}

void TestImageAnalyzerView::themeAndHiding()
{
    ImageAnalyzerView view;
    // True means the lite theme. The plots named here switch to palette 1, but the colour scale
    // keeps palette 0.
    view.onThemeChanged(true);
    QVERIFY(view.isLiteTheme());
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->currentPalette(), 1);
    QCOMPARE(child<QCPProcessing>(view, "qcp_axis_2")->currentPalette(), 1);
    QCOMPARE(child<QCPProcessing>(view, "qcp_colorscale")->currentPalette(), 0);

    // The window is shown first because the button is used as in a running program. One button
    // does both steps, and the flag and the dock must agree after each click.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* hide = child<QToolButton>(view, "tb_hideVideo");
    hide->click();
    QVERIFY(!view.isVideoShown());
    QVERIFY(child<QDockWidget>(view, "dw_video")->isHidden());
    hide->click();
    QVERIFY(view.isVideoShown());
    QVERIFY(!child<QDockWidget>(view, "dw_video")->isHidden());
}

// The time strip under the detailed traces and under the raster spans exactly the columns of the
// plot above it (left and right edges on screen), past the plot's scroll bar and colour scale,
// and its ticks stand under the times they name.
void TestImageAnalyzerView::timeStripsUnderTheirPlots()
{
    ImageAnalyzerView view;
    // A fixed size gives the plots a known amount of room, so the width check below does not
    // depend on the default size.
    view.resize(1366, 768);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // With 400 samples starting at 1 the traces reach past 200, the time used for the tick
    // comparison.
    QList<RoiItem*> rois;
    for (int i = 0; i < 6; ++i)
        rois << region(i, QRect(10 * i, 0, 8, 8), 400, 100.0 * (i + 1));
    view.setRois(rois);
    view.buildRaster(rois);
    auto* plots = child<QTabWidget>(view, "tw_roiplot");
    // Each entry gives the page of tw_roiplot that holds the pair, the plot and the strip below
    // it.
    const struct {
        int tab;
        const char* plot;
        const char* strip;
    } pairs[] = {{1, "qcp_master", "qcp_axis"}, {2, "qcp_colormap", "qcp_axis_2"}};
    for (const auto& pair : pairs) {
        // A page that is not shown has no settled geometry, so it is brought to the front before
        // measuring.
        plots->setCurrentIndex(pair.tab);
        auto* plot = child<QCPProcessing>(view, pair.plot);
        auto* strip = child<QCPProcessing>(view, pair.strip);
        // Gives the left and right edge of the first element in the layout in screen coordinates,
        // because plot and strip are separate widgets with their own origins. If that element is
        // not an axis rect, the result is -1 for both edges.
        const auto edges = [](QCustomPlot* p) {
            QCPAxisRect* rect = qobject_cast<QCPAxisRect*>(p->plotLayout()->elementAt(0));
            return rect ? QPair<int, int>(p->mapToGlobal(rect->rect().topLeft()).x(),
                                          p->mapToGlobal(rect->rect().topRight()).x())
                        : QPair<int, int>(-1, -1);
        };
        // The layout settles in the event loop, so the check is repeated for up to three seconds.
        // One pixel of difference per edge is allowed for rounding.
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(edges(plot).first - edges(strip).first) <= 1
                                      && qAbs(edges(plot).second - edges(strip).second) <= 1,
                                  qPrintable(QStringLiteral("%1 spans %2..%3, %4 spans %5..%6")
                                                 .arg(QLatin1String(pair.plot))
                                                 .arg(edges(plot).first)
                                                 .arg(edges(plot).second)
                                                 .arg(QLatin1String(pair.strip))
                                                 .arg(edges(strip).first)
                                                 .arg(edges(strip).second)),
                                  3000);
        // Two missing axis rects would both give -1 and so agree above. Their width of 0 fails
        // here, as does a plot squeezed to almost nothing.
        QVERIFY(edges(plot).second - edges(plot).first > 100);
        // One time, one place: the strip's axis and the plot's put 200 at the same x on screen.
        QCPAxis* stripAxis = strip->axisRect(0)->axis(QCPAxis::atBottom);
        auto* rect = qobject_cast<QCPAxisRect*>(plot->plotLayout()->elementAt(0));
        QCPAxis* plotAxis = rect->axis(QCPAxis::atBottom);
        // Both numbers are horizontal screen positions, the second one for the strip in spite of
        // its name. Each is cut to a whole pixel and the edges may already differ by one, hence
        // the tolerance of 2.
        const int x = plot->mapToGlobal(QPoint(int(plotAxis->coordToPixel(200)), 0)).x();
        const int y = strip->mapToGlobal(QPoint(int(stripAxis->coordToPixel(200)), 0)).x();
        QVERIFY2(qAbs(x - y) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(x).arg(y)));
    }
    // The raster and the regions are taken out of the view before the items behind them are
    // deleted.
    view.clearRaster();
    view.setRois({});
    qDeleteAll(rois);
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb): the working window with two tabs, a
// generated stack, three regions and a colour map, dark and lite.
void TestImageAnalyzerView::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    for (bool lite : {false, true}) {
        if (!lite) {
            QVERIFY(useProgramStyleSheet());
        } else {
            // The style sheet belongs to the application, so the one set in the dark pass must be
            // removed explicitly.
            qApp->setStyleSheet(QString());
        }
        // One running thread serves both tabs. It is started before any tab receives it.
        QSharedPointer<QThread> thread(new QThread);
        thread->start();
        {
            // The inner block ends the life of view and model before the thread is stopped. The
            // model, declared second, is destroyed first.
            ImageAnalyzerView view;
            ImageAnalyzerModel model;
            // View and model know nothing of each other until these connections are made. Changes
            // of tab are not among them, so the current tab is set on both sides by hand further
            // down.
            connect(&view, &ImageAnalyzerView::fitInViewChanged, &model, &ImageAnalyzerModel::onFitInViewChanged);
            connect(&view, &ImageAnalyzerView::turnOffFitInView, &model, &ImageAnalyzerModel::turnOffFitInView);
            connect(&view, &ImageAnalyzerView::changeZoom, &model, &ImageAnalyzerModel::onZoomChanged);
            connect(&view, &ImageAnalyzerView::contrastChanged, &model, &ImageAnalyzerModel::setContrast);
            connect(&view, &ImageAnalyzerView::minRangeChanged, &model, &ImageAnalyzerModel::setMinRange);
            connect(&view, &ImageAnalyzerView::maxRangeChanged, &model, &ImageAnalyzerModel::setMaxRange);
            view.onThemeChanged(lite);
            view.resize(1603, 916);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));

            // A generated stack: a dim field with three bright cells that flicker.
            for (int t = 0; t < 2; ++t) {
                model.addTab(thread, t == 0 ? QStringLiteral("cells_stack.tif") : QStringLiteral("cells_stack_2.tif"),
                             false);
                DisplayTab* tab = model.tabs().last();
                QList<Image> stack;
                for (int f = 0; f < 60; ++f) {
                    // A new matrix for each frame keeps frames from sharing pixels. The background
                    // is 120 plus a pattern of 0 to 59 that shifts with the frame; the second
                    // stack adds a ramp of 2 * x / 5, up to 102 at the right edge, so the two tabs
                    // look different.
                    cv::Mat m(256, 256, CV_16UC1);
                    for (int y = 0; y < 256; ++y)
                        for (int x = 0; x < 256; ++x)
                            m.at<ushort>(y, x) = ushort(120 + ((x * 7 + y * 13 + f * 5) % 60) + 2 * t * x / 5);
                    const cv::Point cells[] = {{70, 80}, {170, 90}, {120, 180}};
                    for (int c = 0; c < 3; ++c) {
                        // Brightness runs from 500 to 800: the negative half of the sine is cut
                        // off, so a cell rests at 500 between flashes. The divisor 3, 4 or 5 gives
                        // each cell its own rhythm, about 19, 25 and 31 frames.
                        const int bright = 500 + int(300 * std::max(0.0, std::sin(f / (3.0 + c))));
                        cv::circle(m, cells[c], 18, cv::Scalar(bright), cv::FILLED);
                    }
                    Image frame;
                    frame.setMat(m);
                    // Timestamps rise by 33 per frame, so the last of the 60 frames carries 59 *
                    // 33 = 1947.
                    frame.setTimestamp(QString::number(f * 33));
                    stack.append(frame);
                }
                view.addImageTab(tab);
                tab->setImages(stack);
                // The new tab is always the last one, so its index is the count minus one. View
                // and model must name the same tab, or later changes would reach the wrong one.
                view.setCurrentImageTab(view.imageTabCount() - 1);
                model.setCurrentTab(view.imageTabCount() - 1);
                model.resetFitInView();
            }
            // Passes finished regions on to the view's table. It must be connected before the
            // first region is drawn, or row 1 selected below would not exist.
            connect(&model, &ImageAnalyzerModel::roiItemAdded, &view, [&view](RoiItem* roi) { view.addRoi(roi, true); });
            DisplayTab* tab = model.currentTab();
            int drawn = 0;
            for (const QRect& r : {QRect(50, 60, 40, 40), QRect(150, 70, 40, 40), QRect(100, 160, 40, 40)}) {
                Contour c;
                c.setFromRect(r);
                // Does by hand what drawing with the mouse would cause: the shape is put on the
                // image, then the signal for a completed region is sent.
                tab->imageWidget()->addRoi(c);
                emit tab->imageWidget()->roiSet(c);
                ++drawn;
                // The region is not in the list at once, so the event loop runs until it arrives.
                // Waiting after each one keeps the regions in drawing order.
                QTRY_COMPARE_WITH_TIMEOUT(tab->rois()->size(), drawn, 5000);
            }
            child<QComboBox>(view, "pseudoColor")->setCurrentIndex(3);
            child<QSlider>(view, "hs_max")->setValue(900);
            child<QSlider>(view, "hs_min")->setValue(100);
            child<QTreeWidget>(view, "tv_roiList")->topLevelItem(1)->setSelected(true);
            // Leaves time for repainting, as the picture is taken from the screen and not rendered
            // from the widget.
            QTest::qWait(200);
            // What the X server shows, the OpenGL viewport included.
            const QPixmap shot = view.screen()->grabWindow(view.winId());
            QVERIFY(shot.save(dir + (lite ? "/issue-48-analyzer-lite.png" : "/issue-48-analyzer-dark.png")));
            qInfo() << "OpenGL viewport:" << tab->imageWidget()->usesOpenGlViewport();

            // The ROI manager's other views: detailed traces with spike tags, and the raster.
            view.buildRaster(*tab->rois());
            auto* master = child<QCPProcessing>(view, "qcp_master");
            // Each pair is a region index and a time. The signal takes the time first and the
            // index as text, the same signal a double click on a trace would send, so regions 0, 1
            // and 2 get 2, 1 and 1 tags.
            for (const auto& spike : {qMakePair(0, 0.4), qMakePair(0, 1.2), qMakePair(1, 0.8), qMakePair(2, 1.6)})
                emit master->sendTimeOnDoubleClick(spike.second, QString::number(spike.first));
            const QString theme = lite ? QStringLiteral("lite") : QStringLiteral("dark");
            auto* plots = child<QTabWidget>(view, "tw_roiplot");
            // Page 1 holds the detailed traces and page 2 the raster. Each is given time to paint
            // before its picture is taken.
            plots->setCurrentIndex(1);
            QTest::qWait(200);
            QVERIFY(view.screen()->grabWindow(view.winId()).save(dir + "/issue-49-detailed-" + theme + ".png"));
            plots->setCurrentIndex(2);
            QTest::qWait(200);
            QVERIFY(view.screen()->grabWindow(view.winId()).save(dir + "/issue-49-raster-" + theme + ".png"));
            // Takes the pages out of the view first and then empties the model. The view's removal
            // request is not connected to the model here, so the list being walked does not change
            // under the loop.
            for (DisplayTab* t : model.tabs())
                view.closeTabRequest(t);
            while (model.hasTabs())
                model.removeTab(0);
        }
        // A QThread must not be destroyed while it runs. quit() only asks its event loop to end,
        // so wait() is needed before the last pointer goes.
        thread->quit();
        thread->wait();
    }
    // The setting is application-wide, so it is cleared to leave nothing behind for other tests.
    qApp->setStyleSheet(QString());
}

// Supplies main() with a QApplication, which the widgets need. As the test class is declared in a
// .cpp file, the code moc generates for it has to be included below.
QTEST_MAIN(TestImageAnalyzerView)
#include "test_imageanalyzerview.moc"
