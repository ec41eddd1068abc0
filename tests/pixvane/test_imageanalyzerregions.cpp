/*
 * Drives an ImageAnalyzerView through its public calls and through signals emitted on its child
 * plots, then reads the result back from the plots, the region table and signal spies. Each test
 * builds its own view and feeds it regions made by region(), whose sample times and levels are
 * chosen so that expected values can be worked out by hand. The child widgets are looked up by
 * object name, so renaming one in the view breaks the tests here. Dialogs are answered by one
 * scripted prompt shared by all tests, reset and installed before each and taken out after it.
 * Only the scrolling and the export test show the window, because they depend on real drawing and
 * sizes.
 */
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "common/Prompt.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

// The ROI manager of the image analyzer's window: the detailed region plots and their
// shared time axis, spike tags set by double click, loaded, shown or found, and the raster
// of all traces with its JPEG export.
namespace {

// A region whose trace has `samples` values at 0, step, 2 step, ...
RoiItem* region(int index, int samples, double step, double level, bool timed = true)
{
    // The caller owns the result: Rois deletes what is put in its list, anything else needs its
    // own delete.
    auto* item = new RoiItem;
    item->setIndex(index);
    Contour c;
    c.setFromRect(QRect(10 * index, 0, 20, 20));
    item->setContour(c);
    QVector<double> x;
    QVector<double> y;
    for (int i = 0; i < samples; ++i) {
        // Dividing avoids the rounding of a product: with step 0.1, sample 3 is 3 / 10 = 0.3,
        // while 3 * 0.1 gives 0.30000000000000004.
        x.append(i / (1.0 / step)); // 0.1 steps as i / 10, the times a recording names
        // The values climb from level to level + 6 and start over, so the first sample equals the
        // level and sample 5 of a region at 300 is 305.
        y.append(level + (i % 7));
    }
    item->setData(x, y);
    item->setTimeValid(timed);
    return item;
}

// Picks out the spike tags by object name, since a plot may hold other items too. The plot still
// owns the tracers, so a pointer from this list is dead once its tag is removed.
QList<QCPItemTracer*> tags(QCPProcessing* plot)
{
    QList<QCPItemTracer*> list;
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto* tracer = qobject_cast<QCPItemTracer*>(plot->item(i));
        if (tracer && tracer->objectName() == QLatin1String("tag"))
            list.append(tracer);
    }
    return list;
}

// Owns the regions handed to a view. Pass it by reference: a copy would hold the same pointers and
// delete them a second time. The tests declare it after the view, so the regions are deleted first
// and the view's destructor must not reach into them.
struct Rois
{
    ~Rois() { qDeleteAll(list); }
    QList<RoiItem*> list;
};

// `count` regions of 100 samples 0.1 s apart at level 100, shown by the view.
void showPlainRegions(ImageAnalyzerView& view, Rois& rois, int count)
{
    // The last of the 100 samples lies at 99 / 10 = 9.9, the upper limit that the double click
    // rows count on.
    for (int i = 0; i < count; ++i)
        rois.list.append(region(i, 100, 0.1, 100));
    view.setRois(rois.list);
}

} // namespace

// Qt Test runs the private slots as tests, apart from the reserved names: initTestCase runs once
// at the start, init and cleanup run around every test and every data row, and a slot ending in
// _data supplies the rows for its namesake.
class TestImageAnalyzerRegions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void detailedPlots();
    void detailedPlotDrawsTheRowsInView();
    void timeOnlyRegionHidesPlots();
    void keyAxesMoveTogether();
    void timeAxisKinds();
    void doubleClickTagsNearestSample_data();
    void doubleClickTagsNearestSample();
    void removingTagRemovesBoth();
    void loadedShownAndFoundSpikes();
    void raster();
    void rasterExport();

private:
    ScriptedPrompt mPrompt;
};

void TestImageAnalyzerRegions::initTestCase()
{
    // Qt must know the type by this name before it can carry such a list in a queued connection or
    // a recorded signal.
    qRegisterMetaType<QList<QTreeWidgetItem*>>("QList<QTreeWidgetItem*>");
}

void TestImageAnalyzerRegions::init()
{
    // rasterExport compares running totals of the questions asked, so nothing may be left over
    // from an earlier test.
    mPrompt.clear();
    Prompt::install(&mPrompt);
}

void TestImageAnalyzerRegions::cleanup()
{
    // Undoes the install in init(), well before mPrompt goes away with the test object.
    Prompt::install(nullptr);
}

// Levels 100, 150 and 200 tell the three regions apart. Each gets one axis rect and one graph in
// list order, and the rect is named after the region's index, the same text the double click
// signals pass as their key.
void TestImageAnalyzerRegions::detailedPlots()
{
    ImageAnalyzerView view;
    Rois rois;
    for (int i = 0; i < 3; ++i)
        rois.list.append(region(i, 50, 0.1, 100 + 50 * i));
    view.setRois(rois.list);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    QCOMPARE(master->axisRectCount(), 3);
    QCOMPARE(master->graphCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCPAxisRect* rect = master->axisRect(i);
        QCOMPARE(rect->objectName(), QString::number(i));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), QStringLiteral("ROI #%1").arg(i));
        // Equal minimum and maximum pin the plot height at 100 pixels, whatever the height of the
        // window.
        QCOMPARE(rect->minimumSize().height(), 100);
        QCOMPARE(rect->maximumSize().height(), 100);
        QCOMPARE(master->graph(i)->dataCount(), 50);
        QCOMPARE(master->graph(i)->name(), QStringLiteral("ROI #%1").arg(i));
        QCOMPARE(master->graph(i)->keyAxis(), rect->axis(QCPAxis::atBottom));
    }
    QVERIFY(!master->isHidden());
    QVERIFY(!child<QCPProcessing>(view, "qcp_axis")->isHidden());

    // An update refills the selected rows' plots.
    auto* table = child<QTreeWidget>(view, "tv_roiList");
    // The selection has to be made before updateRois(), as it decides which plots are refilled.
    table->topLevelItem(1)->setSelected(true);
    RoiItem* changed = region(1, 50, 0.1, 900);
    QList<RoiItem*> updated = rois.list;
    updated[1] = changed;
    view.updateRois(updated);
    QCOMPARE(master->graph(1)->data()->at(0)->value, 900.0);
    QCOMPARE(master->graph(0)->data()->at(0)->value, 100.0);
    // Writing to `updated` detached it from rois.list, which still holds and deletes the original
    // region 1. The replacement is in no Rois, so it is deleted here.
    delete changed;
}

// Forty regions in the shown "Detailed" tab: the rows in the scroll area's view are drawn,
// rows far below are not until they are scrolled to; every row keeps its place.
void TestImageAnalyzerRegions::detailedPlotDrawsTheRowsInView()
{
    ImageAnalyzerView view;
    view.resize(1200, 800);
    // The tab is made current before the window is shown, so that the detailed plot has a visible
    // area to draw in.
    child<QTabWidget>(view, "tw_roiplot")->setCurrentIndex(1);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    Rois rois;
    for (int i = 0; i < 40; ++i)
        rois.list.append(region(i, 100, 0.1, 100 + i));
    view.setRois(rois.list);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* area = child<QScrollArea>(view, "scrollArea");
    // Drawing happens later through the event loop, so the state is polled rather than read at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(!master->isRedrawWaiting() && master->axisRect(0)->visible(), 20000);
    QVERIFY(!master->axisRect(39)->visible());
    const int top = master->axisRect(0)->outerRect().top();
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(master->axisRect(i)->rect().height(), 100);
        // Undrawn rows keep their slot too: rows are 120 pixels apart, 100 of them the plot
        // itself, so row 39 starts 4680 below row 0, far outside an 800 pixel window.
        QCOMPARE(master->axisRect(i)->outerRect().top(), top + 120 * i);
    }

    // The trace's colour in the last row's part of the view, once it is scrolled to.
    const QColor pen = master->graph(39)->pen().color();
    // Counts the pixels of the last row that have exactly the pen's colour. Blended edge pixels do
    // not match, so the check below asks for a minimum count and not an exact one.
    const auto penPixelsInView = [&] {
        const QImage shown = area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The rect is in the plot's coordinates and the image in the viewport's. Scrolled down by
        // 4000, the plot's origin maps to -4000, so a row at 4700 lands at 700.
        const QRect row = master->axisRect(39)->rect().translated(master->mapTo(area->viewport(), QPoint(0, 0)));
        int count = 0;
        // The row may lie partly or wholly outside the view; clamping keeps the reads inside the
        // image, and the loop does not run when nothing overlaps.
        for (int y = qMax(0, row.top()); y <= qMin(shown.height() - 1, row.bottom()); ++y)
            for (int x = qMax(0, row.left()); x <= qMin(shown.width() - 1, row.right()); ++x)
                count += QColor(shown.pixel(x, y)) == pen ? 1 : 0;
        return count;
    };
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(master->axisRect(39)->visible() && !master->isRedrawWaiting(), 20000);
    // Visibility follows the view in both directions: the first row is switched off again once it
    // has scrolled away.
    QVERIFY(!master->axisRect(0)->visible());
    QVERIFY2(penPixelsInView() > 50, "the last row's trace is not drawn");
    // Measured in the plot's own coordinates, so scrolling and switching rows on or off must not
    // shift it.
    QCOMPARE(master->axisRect(39)->outerRect().top(), top + 120 * 39);
    // The screenshot is optional; with the variable unset or empty the test writes no file.
    const QString shots = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QVERIFY(view.grab().save(shots + QStringLiteral("/issue-49-detailed-scrolled.png")));
}

// The region has a contour but is never given data. It still gets a table row with a spike count
// of 0, yet no axis rect and no graph, and the detailed plot stays hidden.
void TestImageAnalyzerRegions::timeOnlyRegionHidesPlots()
{
    ImageAnalyzerView view;
    auto* item = new RoiItem;
    item->setIndex(0);
    Contour c;
    c.setFromRect(QRect(0, 0, 30, 30));
    item->setContour(c);
    view.addRoi(item, true);
    auto* table = child<QTreeWidget>(view, "tv_roiList");
    QCOMPARE(table->topLevelItemCount(), 1);
    QCOMPARE(table->topLevelItem(0)->text(2), QStringLiteral("0"));
    QVERIFY(child<QCPProcessing>(view, "qcp_master")->isHidden());
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->axisRectCount(), 0);
    QCOMPARE(child<QCPProcessing>(view, "qcp_overview")->graphCount(), 0);
    delete item;
}

// Zooming one region plot moves all of them and the strip, never below key 0.
void TestImageAnalyzerRegions::keyAxesMoveTogether()
{
    ImageAnalyzerView view;
    Rois rois;
    showPlainRegions(view, rois, 3);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* strip = child<QCPProcessing>(view, "qcp_axis");
    // Setting the range in code emits the same rangeChanged signal as zooming by mouse, so the
    // coupling is exercised without input events. The middle plot is used to show that it spreads
    // both ways.
    master->axisRect(1)->axis(QCPAxis::atBottom)->setRange(2.0, 4.0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(master->axisRect(i)->axis(QCPAxis::atBottom)->range(), QCPRange(2.0, 4.0));
    QCOMPARE(strip->axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(2.0, 4.0));
    // Only the lower end is checked after the clamp from -3 to 0; the upper end is left open.
    master->axisRect(2)->axis(QCPAxis::atBottom)->setRange(-3.0, 1.0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(master->axisRect(i)->axis(QCPAxis::atBottom)->range().lower, 0.0);
    QCOMPARE(strip->axisRect(0)->axis(QCPAxis::atBottom)->range().lower, 0.0);
    // The strip drives the regions back.
    strip->axisRect(0)->axis(QCPAxis::atBottom)->setRange(5.0, 6.0);
    QCOMPARE(master->axisRect(0)->axis(QCPAxis::atBottom)->range(), QCPRange(5.0, 6.0));
}

void TestImageAnalyzerRegions::timeAxisKinds()
{
    ImageAnalyzerView view;
    Rois timed;
    timed.list.append(region(0, 10, 0.5, 100, true));
    view.setRois(timed.list);
    for (const char* name : {"qcp_overview", "qcp_axis", "qcp_axis_2", "qcp_colormap"})
        QCOMPARE(child<QCPProcessing>(view, name)->axisRect(0)->axis(QCPAxis::atBottom)->label(),
                 QStringLiteral("Time (hh:mm:ss:zzz)"));
    // The shared pointer is taken before the second setRois() on purpose: the last check passes
    // only if the view changes the format of this same ticker instead of leaving it behind for a
    // new one.
    auto ticker = child<QCPProcessing>(view, "qcp_axis")->axisRect(0)->axis(QCPAxis::atBottom)->ticker();
    QCOMPARE(ticker.dynamicCast<QCPAxisTickerTime>()->timeFormat(), QStringLiteral("%h:%m:%s:%z"));
    Rois frames;
    // Same view, now with untimed regions: the label and format must switch over and not stay as
    // the first set left them.
    frames.list.append(region(0, 10, 1.0, 100, false));
    view.setRois(frames.list);
    QCOMPARE(child<QCPProcessing>(view, "qcp_overview")->axisRect(0)->axis(QCPAxis::atBottom)->label(),
             QStringLiteral("Frame index"));
    QCOMPARE(ticker.dynamicCast<QCPAxisTickerTime>()->timeFormat(), QStringLiteral("%s"));
}

void TestImageAnalyzerRegions::doubleClickTagsNearestSample_data()
{
    QTest::addColumn<double>("clicked");
    QTest::addColumn<bool>("tagged");
    // The sample time expected to be tagged; it is not read in rows where `tagged` is false.
    QTest::addColumn<double>("sample");
    QTest::newRow("between, nearer the later") << 1.26 << true << 1.3;
    QTest::newRow("between, nearer the earlier") << 1.22 << true << 1.2;
    // A tie goes to the later sample.
    QTest::newRow("half-way") << 1.25 << true << 1.3;
    QTest::newRow("on a sample") << 0.5 << true << 0.5;
    QTest::newRow("first sample") << 0.0 << true << 0.0;
    QTest::newRow("before the first") << -0.3 << false << 0.0;
    // The last sample is at 9.9, so 9.95 is outside the trace although a sample is only 0.05 away.
    // Clicks past either end tag nothing.
    QTest::newRow("after the last") << 9.95 << false << 0.0;
}

void TestImageAnalyzerRegions::doubleClickTagsNearestSample()
{
    QFETCH(double, clicked);
    QFETCH(bool, tagged);
    QFETCH(double, sample);
    ImageAnalyzerView view;
    Rois rois;
    showPlainRegions(view, rois, 3);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* overview = child<QCPProcessing>(view, "qcp_overview");
    QSignalSpy added(&view, &ImageAnalyzerView::sendNewSpike);
    // Emits the plot's own signal in place of a real double click; the text is the index of the
    // region that was hit.
    emit master->sendTimeOnDoubleClick(clicked, QStringLiteral("2"));
    auto* table = child<QTreeWidget>(view, "tv_roiList");
    if (!tagged) {
        QCOMPARE(added.count(), 0);
        QVERIFY(tags(master).isEmpty());
        QCOMPARE(table->topLevelItem(2)->text(2), QStringLiteral("0"));
        return;
    }
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(0).toInt(), 2);
    // qFuzzyCompare works relative to its arguments and is of no use around 0, which the "first
    // sample" row expects. Adding 1 to both sides compares 1 with 1 there.
    QVERIFY(qFuzzyCompare(added.first().at(1).toDouble() + 1, sample + 1));
    QCOMPARE(tags(master).size(), 1);
    QCOMPARE(tags(overview).size(), 1);
    QCOMPARE(tags(master).first()->graph(), master->graph(2));
    // QCustomPlot clips a new item to the plot's first axis rect, so a tag in another row has to
    // be given its own rect or it would not be drawn.
    QCOMPARE(tags(master).first()->clipAxisRect(), master->axisRect(2));
    QCOMPARE(tags(overview).first()->graph(), overview->graph(2));
    QCOMPARE(table->topLevelItem(2)->text(2), QStringLiteral("1"));
}

// A tag removed by double click in "Detailed" goes from the overview too.
void TestImageAnalyzerRegions::removingTagRemovesBoth()
{
    ImageAnalyzerView view;
    Rois rois;
    showPlainRegions(view, rois, 2);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* overview = child<QCPProcessing>(view, "qcp_overview");
    // Two tags on the same region, so that the test can tell removing the right one from removing
    // all of them.
    emit master->sendTimeOnDoubleClick(2.0, QStringLiteral("1"));
    emit master->sendTimeOnDoubleClick(3.0, QStringLiteral("1"));
    QCOMPARE(tags(overview).size(), 2);
    QSignalSpy removed(&view, &ImageAnalyzerView::removeSpike);

    // What the plot does on a double click on its tag: report it, then remove it.
    QCPItemTracer* tag = tags(master).first();
    // Read before the removal, because removeItem() deletes the tracer.
    const double time = tag->graphKey();
    emit master->removeSpike(time, QStringLiteral("1"));
    master->removeItem(tag);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(0).toInt(), 1);
    QCOMPARE(removed.first().at(1).toDouble(), time);
    // The test removes a tag from the detailed plot only; the one in the overview has to go
    // through the view's handling of the signal, which finds it by region and time.
    QCOMPARE(tags(overview).size(), 1);
    QVERIFY(tags(overview).first()->graphKey() != time);
    QCOMPARE(child<QTreeWidget>(view, "tv_roiList")->topLevelItem(1)->text(2), QStringLiteral("1"));
}

void TestImageAnalyzerRegions::loadedShownAndFoundSpikes()
{
    ImageAnalyzerView view;
    Rois rois;
    showPlainRegions(view, rois, 3);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* overview = child<QCPProcessing>(view, "qcp_overview");

    // Both signals write to one log, so the order between them is checked as well: old spikes are
    // cleared before the first new one is reported.
    QStringList order;
    connect(&view, &ImageAnalyzerView::clearSpikesClicked, this, [&order] { order << "clear"; });
    connect(&view, &ImageAnalyzerView::sendNewSpike, this,
            [&order](int id, double t) { order << QStringLiteral("%1@%2").arg(id).arg(t); });
    // A spike is a point with the region's index as x and its time as y. The view is only lent
    // these; the test deletes them.
    QList<QPointF*> loaded{new QPointF(0, 1.0), new QPointF(2, 0.5), new QPointF(1, 2.0), new QPointF(0, 3.0),
                           new QPointF(2, 4.0)};
    view.onSpikesLoaded(loaded);
    QCOMPARE(order, (QStringList{"clear", "0@1", "2@0.5", "1@2", "0@3", "2@4"}));
    QCOMPARE(tags(master).size(), 5);
    QCOMPARE(tags(overview).size(), 5);
    // Counting is a separate call from loading. Region 0 has spikes at 1.0 and 3.0, hence the 2.
    view.addSpikeCounts(loaded);
    QCOMPARE(child<QTreeWidget>(view, "tv_roiList")->topLevelItem(0)->text(2), QStringLiteral("2"));
    qDeleteAll(loaded);

    // Shown again for a tab: nothing reported.
    order.clear();
    // The single stored spike replaces the five tags, and region 0, which has none now, goes back
    // to a count of 0.
    QList<QPointF*> stored{new QPointF(1, 0.2)};
    view.showSpikes(stored);
    QVERIFY(order.isEmpty());
    QCOMPARE(tags(master).size(), 1);
    QCOMPARE(child<QTreeWidget>(view, "tv_roiList")->topLevelItem(0)->text(2), QStringLiteral("0"));
    // An empty list is no request to clear: the tag shown before stays.
    view.showSpikes({});
    QCOMPARE(tags(master).size(), 1);
    qDeleteAll(stored);

    // Found by a spike finder: keyed by the result's header, at each spike's maximum.
    SpikeResultsModel result;
    result.header = QStringLiteral("1");
    SpikeRecord spike;
    // The x of the maximum is the time that gets reported; its y does not appear in the log.
    spike.maxCoordinate = QPointF(0.7, 130);
    result.spikes.append(spike);
    spike.maxCoordinate = QPointF(1.1, 131);
    result.spikes.append(spike);
    view.showSpikeResults({result});
    QCOMPARE(order, (QStringList{"clear", "1@0.7", "1@1.1"}));
    QCOMPARE(tags(overview).size(), 2);

    // A key without a graph tags nothing there.
    view.onSpikesLoaded({});
    // The regions are 0 to 2, so 7 has no graph. The list is empty only if the two tags found
    // above are gone as well.
    QList<QPointF*> stray{new QPointF(7, 1.0)};
    view.showSpikes(stray);
    QVERIFY(tags(master).isEmpty());
    qDeleteAll(stray);
}

// Three regions of 100 samples over 10 s: a 100 x 3 map, rows "0", "1", "2" from the top.
void TestImageAnalyzerRegions::raster()
{
    ImageAnalyzerView view;
    Rois rois;
    for (int i = 0; i < 3; ++i)
        rois.list.append(region(i, 100, 10.0 / 99, 100 * (i + 1)));
    view.setRois(rois.list);
    view.buildRaster(rois.list);
    // Built twice on purpose: the second map and colour scale must replace the first, so that one
    // of each remains below.
    view.buildRaster(rois.list);
    auto* raster = child<QCPProcessing>(view, "qcp_colormap");
    auto* scalePlot = child<QCPProcessing>(view, "qcp_colorscale");
    QCOMPARE(raster->plottableCount(), 1);
    auto* map = qobject_cast<QCPColorMap*>(raster->plottable(0));
    QVERIFY(map);
    QCOMPARE(map->data()->keySize(), 100);
    QCOMPARE(map->data()->valueSize(), 3);
    QCOMPARE(map->data()->keyRange().upper, 10.0);
    // Column 5 of row 2 is sample 5 of the region at level 300, so 305. Cells take the raw values,
    // not scaled ones.
    QCOMPARE(map->data()->cell(5, 2), 300.0 + 5);
    QCOMPARE(map->data()->cell(0, 0), 100.0);
    int scales = 0;
    // The scale lives in a plot of its own and is found by type; the cast yields null for other
    // layout elements.
    for (int i = 0; i < scalePlot->plotLayout()->elementCount(); ++i)
        scales += qobject_cast<QCPColorScale*>(scalePlot->plotLayout()->elementAt(i)) ? 1 : 0;
    QCOMPARE(scales, 1);
    QCPAxis* left = raster->axisRect(0)->axis(QCPAxis::atLeft);
    QVERIFY(left->rangeReversed());
    auto ticker = left->ticker().dynamicCast<QCPAxisTickerText>();
    QVERIFY(ticker);
    // Row i covers i to i + 1 on the value axis, so its label sits in the middle, at i + 0.5.
    QCOMPARE(ticker->ticks().value(0.5), QStringLiteral("0"));
    QCOMPARE(ticker->ticks().value(2.5), QStringLiteral("2"));
    QCOMPARE(left->label(), QStringLiteral("Roi Id"));
    // The time strip below spans the same 10 s.
    QCOMPARE(child<QCPProcessing>(view, "qcp_axis_2")->axisRect(0)->axis(QCPAxis::atBottom)->range(),
             QCPRange(0, 10.0));

    // With no regions the old map is taken away and no empty one is put in its place.
    view.buildRaster({});
    QCOMPARE(raster->plottableCount(), 0);
}

void TestImageAnalyzerRegions::rasterExport()
{
    QTemporaryDir dir;
    ImageAnalyzerView view;
    view.resize(1200, 800);
    // Empty table: no dialog.
    child<QToolButton>(view, "pb_saveRaster")->click();
    QVERIFY(mPrompt.asked().isEmpty());

    Rois rois;
    for (int i = 0; i < 3; ++i)
        rois.list.append(region(i, 100, 0.1, 100 * (i + 1)));
    view.setRois(rois.list);
    view.buildRaster(rois.list);
    // The window is shown so that the raster plot gets its real size, which the written image has
    // to match.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* raster = child<QCPProcessing>(view, "qcp_colormap");

    // Cancelled dialog: the plots stay as they were.
    mPrompt.queuePath(QString());
    child<QToolButton>(view, "pb_saveRaster")->click();
    // A cancelled dialog still counts as asked. An empty path is how the script expresses the
    // cancel.
    QCOMPARE(mPrompt.asked().size(), 1);
    QCOMPARE(child<QCPProcessing>(view, "qcp_colorscale")->plotLayout()->elementCount() > 0, true);

    const QString path = dir.filePath(QStringLiteral("raster.jpg"));
    mPrompt.queuePath(path);
    child<QToolButton>(view, "pb_saveRaster")->click();
    QImage written(path);
    QVERIFY(!written.isNull());
    QCOMPARE(written.size(), raster->size());
    // Once the file is written, the raster plot must be left with its time axis hidden and no
    // colour scale in its layout.
    QVERIFY(!raster->axisRect(0)->axis(QCPAxis::atBottom)->visible());
    for (int i = 0; i < raster->plotLayout()->elementCount(); ++i)
        QVERIFY(!qobject_cast<QCPColorScale*>(raster->plotLayout()->elementAt(i)));
    // One cancelled and one accepted path dialog; a successful export asks nothing further.
    QCOMPARE(mPrompt.asked().size(), 2);

    // A file that cannot be written is reported.
    mPrompt.queuePath(dir.filePath(QStringLiteral("missing/raster.jpg")));
    // Two answers are queued because two questions follow: the path, then the error message. The
    // folder "missing" does not exist, so the write fails.
    mPrompt.queueButton(QMessageBox::Ok);
    view.buildRaster(rois.list);
    child<QToolButton>(view, "pb_saveRaster")->click();
    // The two earlier questions plus these two; the message box comes last, which is why its title
    // is read from the end.
    QCOMPARE(mPrompt.asked().size(), 4);
    QCOMPARE(mPrompt.asked().last().title, QStringLiteral("Could not create Project File"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/raster.jpg"))));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestImageAnalyzerRegions)
#include "test_imageanalyzerregions.moc"
