/*
 * Tests ImageAnalyzerModel with real tabs but no controller or main window. The model holds one
 * list of contours, while each tab holds its own RoiItem objects with traces taken from its own
 * frames; many cases check that the two stay matched by index. Frames are set directly, but traces
 * come from workers on the Fixture's thread, so the cases poll listReady or a signal count before
 * they read items. A short wait after such a poll looks for signals that should not come.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "image/OpenCvGraphicsWidget.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/DisplayTabPartition.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "tests/pixvane/StackFixtures.h"

// Lets a QVariant hold ImageProperties, which a QSignalSpy on updateProps needs to record the
// argument. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ImageProperties)

// The analyzer model with real tabs whose workers share one image thread: the tab list and
// the current tab, regions shared by every tab (drawn, updated, removed, cancelled), the
// traces handed to spike finding, and the display settings passed on.
namespace {

// Owns one running thread and one model. The thread must be started before tabs are added, since
// their workers do their trace work on it.
struct Fixture
{
    Fixture() : thread(new QThread)
    {
        thread->start();
    }
    ~Fixture()
    {
        // The model goes first, with its tabs, while the thread still runs; then the thread is
        // asked to quit and joined. Destroying a QThread that is still running would abort the
        // program.
        delete model;
        thread->quit();
        thread->wait();
    }
    // Appends a tab, which therefore is tabs().last(), and fills it with flat frames of 10, 20, 30
    // and so on. A region's trace can be predicted from that: its sample for frame i is 10 * (i +
    // 1).
    DisplayTab* add(const QString& name, int frames = 3)
    {
        model->addTab(thread, name, false);
        DisplayTab* tab = model->tabs().last();
        QList<Image> stack;
        for (int i = 0; i < frames; ++i)
            stack.append(flatFrame(120, 120, 10 * (i + 1)));
        tab->setImages(stack);
        return tab;
    }
    QSharedPointer<QThread> thread;
    // A plain pointer, so that the destructor decides when the model goes in relation to the
    // thread.
    ImageAnalyzerModel* model = new ImageAnalyzerModel;
};

// Equal arguments give equal points, so a test can build the expected contour anew instead of
// keeping the one it drew.
Contour box(int x, int y, int w = 20, int h = 20)
{
    Contour c;
    c.setFromRect(QRect(x, y, w, h));
    return c;
}

// What the view does when the user finishes a region: it keeps the item, then reports it.
void draw(DisplayTab* tab, const Contour& c)
{
    tab->imageWidget()->addRoi(c);
    emit tab->imageWidget()->roiSet(c);
}

// Steps of 22 with boxes 20 wide keep neighbours apart. For n = 5 the x values are 5, 27, 49, 71
// and 93, and the last box ends at 113, inside the 120 pixel frame; a sixth would not fit.
QVector<Contour> boxes(int n)
{
    QVector<Contour> list;
    for (int i = 0; i < n; ++i)
        list.append(box(5 + 22 * i, 5 + 3 * i));
    return list;
}

// True once the tab has exactly n items, none of them null, each carrying its own position as
// index. The null test lets this be polled while items are still being made.
bool listReady(DisplayTab* tab, int n)
{
    if (tab->rois()->size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!tab->rois()->at(i) || tab->rois()->at(i)->index() != i)
            return false;
    }
    return true;
}

} // namespace

// Each case starts from a fresh Fixture, or from a bare model in queriesWithoutTabs, so no tabs or
// regions carry over between cases.
class TestImageAnalyzerModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newTabBecomesCurrent();
    void removeTabReportsDone();
    void queriesWithoutTabs();
    void regionDrawnOnOneTabDrawnOnAll();
    void updatedRegionKeepsIndex();
    void removeRoisRenumbers();
    void cancelAll();
    void sharedRegionsGoToLoadedTab();
    void traceKeysAndLifetime();
    void settingsReachTabs();
};

void TestImageAnalyzerModel::initTestCase()
{
    // These types travel as signal arguments, partly between the image thread and the main thread,
    // and a queued delivery finds them by the registered name.
    qRegisterMetaType<RoiItem*>("RoiItem*");
    qRegisterMetaType<QList<RoiItem*>*>("QList<RoiItem*>*");
    qRegisterMetaType<ImageProperties>("ImageProperties");
}

void TestImageAnalyzerModel::newTabBecomesCurrent()
{
    Fixture f;
    QVERIFY(!f.model->hasTabs());
    QVERIFY(!f.model->currentTab());
    DisplayTab* a = f.add(QStringLiteral("a"));
    QCOMPARE(f.model->currentTabIndex(), 0);
    QCOMPARE(f.model->currentTab(), a);
    QCOMPARE(a->tabName(), QStringLiteral("a"));
    QCOMPARE(a->minimumSize(), QSize(50, 50));

    // Playback is started so that adding the next tab has something to stop: a tab that is no
    // longer current must not go on playing.
    a->findChild<QPushButton*>(QStringLiteral("pb_play"))->click();
    QVERIFY(a->isPlaying());
    DisplayTab* b = f.add(QStringLiteral("b"));
    QVERIFY(!a->isPlaying());
    QCOMPARE(f.model->currentTabIndex(), 1);
    QCOMPARE(f.model->currentTab(), b);

    b->findChild<QPushButton*>(QStringLiteral("pb_play"))->click();
    // An index of -1 is ignored altogether: the current index stays 1 and playback, which a real
    // change of tab would stop, goes on.
    f.model->setCurrentTab(-1);
    QCOMPARE(f.model->currentTabIndex(), 1);
    QVERIFY(b->isPlaying());
    f.model->setCurrentTab(0);
    QVERIFY(!b->isPlaying());
    QCOMPARE(f.model->currentTab(), a);

    // A data-file stack gets a partition tab.
    f.model->addTab(f.thread, QStringLiteral("file"), true);
    QVERIFY(qobject_cast<DisplayTabPartition*>(f.model->tabs().last()));
    QVERIFY(f.model->tabs().last()->isVirtuallyLoaded());
}

void TestImageAnalyzerModel::removeTabReportsDone()
{
    Fixture f;
    f.add(QStringLiteral("a"));
    f.add(QStringLiteral("b"));
    QSignalSpy progress(f.model, &ImageAnalyzerModel::reportProgress);
    // Index 5 lies past the two tabs, so nothing is removed and no "Done" is reported.
    f.model->removeTab(5);
    QCOMPARE(progress.count(), 0);
    QCOMPARE(f.model->tabs().size(), 2);
    // A QPointer turns null when its object is destroyed, so it shows that removeTab deletes the
    // tab during the call and does not just drop it from the list.
    QPointer<DisplayTab> first = f.model->tabs().first();
    f.model->removeTab(0);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Done"));
    QCOMPARE(progress.first().at(1).toInt(), 100);
    QVERIFY(first.isNull());
    QCOMPARE(f.model->tabs().size(), 1);
    // Removing a tab leaves the current index as it was. It is still 1 with one tab left, and
    // currentTab() answers null for a position past the end.
    QCOMPARE(f.model->currentTabIndex(), 1);
    QVERIFY(!f.model->currentTab());
}

void TestImageAnalyzerModel::queriesWithoutTabs()
{
    // With no tabs the getters give empty values, and currentRois() and collectRoiTraces() still
    // return pointers that can be followed. The setters below have no tab to act on and must
    // simply return.
    ImageAnalyzerModel model;
    QCOMPARE(model.currentImageCount(), 0);
    QVERIFY(model.currentImages().isEmpty());
    QCOMPARE(model.currentImageProperties().width(), 0);
    QVERIFY(model.currentRois()->isEmpty());
    QVERIFY(model.collectRoiTraces()->isEmpty());
    model.setContrast(20);
    model.setAutoContrast(true);
    model.onZoomChanged(150);
    model.onChangeSpacerPolicy(true);
    model.removeRois({0});
    model.cancelAll(true);
}

// A region drawn on tab A: drawn on B too, its contour shared, announced once.
void TestImageAnalyzerModel::regionDrawnOnOneTabDrawnOnAll()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    DisplayTab* b = f.add(QStringLiteral("b"));
    QSignalSpy added(f.model, &ImageAnalyzerModel::roiItemAdded);
    QSignalSpy updated(f.model, &ImageAnalyzerModel::sendUpdateRoi);

    draw(a, box(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
    QCOMPARE(f.model->contours().size(), 1);
    QCOMPARE(f.model->contours().first().getPoints(), box(10, 10).getPoints());
    // The outline is on B's widget by the time A's item is announced; B's own trace may follow
    // later, hence the poll on the next line.
    QCOMPARE(b->imageWidget()->getRois().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(listReady(b, 1), 5000);
    QVERIFY(listReady(a, 1));
    // One sample for each of B's three frames.
    QCOMPARE(b->rois()->first()->sampleCount(), 3);
    // Time for B's worker to cause a second announcement, which would list the same region twice.
    QTest::qWait(50);
    QCOMPARE(added.count(), 1);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(added.first().at(0).value<RoiItem*>(), a->rois()->first());
}

// A moved region comes back with its index: the shared contour is replaced in place.
void TestImageAnalyzerModel::updatedRegionKeepsIndex()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    DisplayTab* b = f.add(QStringLiteral("b"));
    QSignalSpy added(f.model, &ImageAnalyzerModel::roiItemAdded);
    draw(a, box(10, 10));
    draw(a, box(50, 50));
    // Both regions must be finished before the update spy is created, or late signals from drawing
    // could be taken for the move.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(listReady(b, 2), 5000);

    QSignalSpy updated(f.model, &ImageAnalyzerModel::sendUpdateRoi);
    // The second argument is the region's position, so this moves the second region from (50, 50)
    // to (60, 60).
    emit a->imageWidget()->changeRoi(box(60, 60), 1);
    QTRY_VERIFY_WITH_TIMEOUT(updated.count() >= 1, 5000);
    QTest::qWait(50);
    QCOMPARE(added.count(), 2);
    QCOMPARE(f.model->contours().size(), 2);
    QCOMPARE(f.model->contours().at(1).getPoints(), box(60, 60).getPoints());
    QCOMPARE(f.model->contours().at(0).getPoints(), box(10, 10).getPoints());
    QCOMPARE(a->rois()->at(1)->contour().getPoints(), box(60, 60).getPoints());
    QCOMPARE(a->rois()->at(1)->index(), 1);
}

void TestImageAnalyzerModel::removeRoisRenumbers()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    DisplayTab* b = f.add(QStringLiteral("b"));
    const QVector<Contour> five = boxes(5);
    f.model->setContours(five);
    QTRY_VERIFY_WITH_TIMEOUT(listReady(a, 5) && listReady(b, 5), 5000);

    // Both indexes refer to the list before the call. Of 0 to 4, the regions 0, 2 and 4 stay and
    // become 0, 1 and 2. Removing 1 first and then taking 3 literally would hit old region 4
    // instead.
    f.model->removeRois({1, 3});
    for (DisplayTab* tab : {a, b}) {
        QVERIFY(listReady(tab, 3));
        QCOMPARE(tab->rois()->at(0)->contour().getPoints(), five.at(0).getPoints());
        QCOMPARE(tab->rois()->at(1)->contour().getPoints(), five.at(2).getPoints());
        QCOMPARE(tab->rois()->at(2)->contour().getPoints(), five.at(4).getPoints());
        QCOMPARE(tab->imageWidget()->getRois().size(), 3);
    }
    QCOMPARE(f.model->contours().size(), 3);
    QCOMPARE(f.model->contours().at(1).getPoints(), five.at(2).getPoints());
}

void TestImageAnalyzerModel::cancelAll()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    DisplayTab* b = f.add(QStringLiteral("b"));
    f.model->setContours(boxes(2));
    QTRY_VERIFY_WITH_TIMEOUT(listReady(a, 2) && listReady(b, 2), 5000);

    // With false the shared contours are emptied but the tabs keep their items; with true, further
    // down, the tabs and their widgets are emptied as well.
    f.model->cancelAll(false);
    QVERIFY(f.model->contours().isEmpty());
    QCOMPARE(a->rois()->size(), 2);
    QCOMPARE(b->rois()->size(), 2);

    f.model->setContours(boxes(2));
    // Two items again and not four: setting contours replaces what a tab still held.
    QTRY_VERIFY_WITH_TIMEOUT(listReady(a, 2) && listReady(b, 2), 5000);
    f.model->cancelAll(true);
    QVERIFY(f.model->contours().isEmpty());
    QVERIFY(a->rois()->isEmpty());
    QVERIFY(b->rois()->isEmpty());
    QVERIFY(a->imageWidget()->getRois().isEmpty());

    // A region request after the cancel still runs.
    QSignalSpy added(f.model, &ImageAnalyzerModel::roiItemAdded);
    draw(a, box(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
}

// Regions go to the tab whose stack finished loading, even when another tab is current.
void TestImageAnalyzerModel::sharedRegionsGoToLoadedTab()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    f.model->setContours(boxes(2));
    QTRY_VERIFY_WITH_TIMEOUT(listReady(a, 2), 5000);
    f.model->addTab(f.thread, QStringLiteral("loading"), false);
    DisplayTab* loading = f.model->tabs().last();
    // addTab made the new tab current, so the first one is chosen again to separate "current" from
    // "just loaded".
    f.model->setCurrentTab(0);

    QSignalSpy loaded(f.model, &ImageAnalyzerModel::imageLoaded);
    // Two frames against the three of the first tab: a sample count of 2 proves the traces came
    // from the loading stack.
    loading->setImages({flatFrame(120, 120, 5), flatFrame(120, 120, 6)});
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loading->imageWidget()->getRois().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(listReady(loading, 2), 5000);
    QCOMPARE(loading->rois()->first()->sampleCount(), 2);
    QVERIFY(listReady(a, 2));
    QCOMPARE(a->rois()->first()->sampleCount(), 3);
}

// Traces for spike finding: keyed "0", "1", "2"; a handed-out set stays as it was until its
// run releases it, whatever is collected meanwhile.
void TestImageAnalyzerModel::traceKeysAndLifetime()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"), 4);
    f.model->setContours(boxes(3));
    QTRY_VERIFY_WITH_TIMEOUT(listReady(a, 3), 5000);

    // The first set stays handed out until it is released below, so the next collection has to
    // build a new one.
    DataSeries::DataMapPtr first = f.model->collectRoiTraces();
    QCOMPARE(first->keys(), (QStringList{"0", "1", "2"}));
    const DataSeries* zero = first->value(QStringLiteral("0"));
    QCOMPARE(zero->size(), 4);
    QCOMPARE(zero->getHeader(), QStringLiteral("0"));
    QCOMPARE(zero->getTimeAxisHeader(), QStringLiteral("bob"));
    QVERIFY(zero->getShown());
    QVERIFY(!zero->getProcessed());
    // The fourth frame is flat at 40, so the region's value there is 40 too.
    QCOMPARE(zero->getData()->at(3)->value, 40.0);
    // Kept to watch the record's lifetime: 4 points while the set is held, 0 once the release has
    // destroyed the record.
    const auto firstPoints = zero->getData();

    f.model->removeRois({2});
    DataSeries::DataMapPtr second = f.model->collectRoiTraces();
    QVERIFY(second != first);
    QCOMPARE(second->keys(), (QStringList{"0", "1"}));
    // The first run's traces are untouched.
    QCOMPARE(first->keys(), (QStringList{"0", "1", "2"}));
    QCOMPARE(firstPoints->size(), 4);

    // Released and rebuilt: its records go (a record empties its points when it goes).
    f.model->releaseRoiTraces(first);
    QCOMPARE(firstPoints->size(), 0);
    // Releasing the newest set leaves its two keys in place, unlike the superseded set above,
    // whose records go on release.
    f.model->releaseRoiTraces(second);
    QCOMPARE(second->keys(), (QStringList{"0", "1"}));
    DataSeries::DataMapPtr third = f.model->collectRoiTraces();
    QCOMPARE(third->size(), 2);
}

void TestImageAnalyzerModel::settingsReachTabs()
{
    Fixture f;
    DisplayTab* a = f.add(QStringLiteral("a"));
    DisplayTab* b = f.add(QStringLiteral("b"));
    f.model->setFrameInterval(60);
    QCOMPARE(a->frameInterval(), 60);
    QCOMPARE(b->frameInterval(), 60);
    f.model->onRoiShapeChanged(Square);
    QCOMPARE(a->imageWidget()->roiShape(), Square);
    // Added after both settings were made, so the model must remember them and pass them to later
    // tabs as well.
    DisplayTab* c = f.add(QStringLiteral("c"));
    QCOMPARE(c->frameInterval(), 60);
    QCOMPARE(c->imageWidget()->roiShape(), Square);

    // Contrast and levels go to the current tab only.
    f.model->setContrast(25);
    f.model->setMinRange(3);
    f.model->setMaxRange(900);
    QCOMPARE(c->contrast(), 25);
    QCOMPARE(c->minRange(), 3);
    QCOMPARE(c->maxRange(), 900);
    // The first tab still has 10, a value this test has not touched.
    QCOMPARE(a->contrast(), 10);

    // Zoom without fit keeps the fit flag; the fit comes back with resetFitInView.
    QVERIFY(f.model->fitInView());
    // Takes a percentage and applies it to the tabs together: 150 becomes a scale of 1.5 on both a
    // and c. onZoomChanged(200) below reaches the current tab alone, so c goes to 2.0 and a stays
    // at 1.5.
    f.model->turnOffFitInView(150);
    QVERIFY(f.model->fitInView());
    QCOMPARE(a->imageWidget()->transform().m11(), 1.5);
    QCOMPARE(c->imageWidget()->transform().m11(), 1.5);
    f.model->onZoomChanged(200);
    QCOMPARE(c->imageWidget()->transform().m11(), 2.0);
    QCOMPARE(a->imageWidget()->transform().m11(), 1.5);
    f.model->onFitInViewChanged(false);
    QVERIFY(!f.model->fitInView());

    QSignalSpy props(f.model, &ImageAnalyzerModel::updateProps);
    // One frame replaces the three that c held, and its unequal sides show that width is read as
    // 64 and not as 32.
    c->setImages({flatFrame(64, 32, 1)});
    QCOMPARE(props.count(), 1);
    QCOMPARE(f.model->currentImageProperties().width(), 64);
    QCOMPARE(f.model->currentImageCount(), 1);
}

QTEST_MAIN(TestImageAnalyzerModel)
#include "test_imageanalyzermodel.moc"
