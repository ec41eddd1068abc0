#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

#include "plugins/Pixvane/core/DisplayTabModel.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"

Q_DECLARE_METATYPE(QList<QPointF*>)

// The display tab model: requests translated into the worker's invokables (argument lists
// and the single-item mode travelling with its request), results relayed, region items
// replaced and released only when nothing reads them any more, spike marks; and the model
// with a real worker on its own thread.
namespace {

int gLiveItems = 0;

// Counts its instances, so that the tests see when the model deletes an item.
class CountedItem : public RoiItem
{
public:
    explicit CountedItem(int index)
    {
        setIndex(index);
        ++gLiveItems;
    }
    ~CountedItem() override { --gLiveItems; }
};

struct Call
{
    QString name;
    QVariantList args;
};

// Stands in for the worker: records every call by name and emits what the test asks.
class FakeWorker : public QObject
{
    Q_OBJECT

public:
    QList<Call> calls;

    Q_INVOKABLE void loadImages(QString path) { calls.append({"loadImages", {path}}); }
    Q_INVOKABLE void loadMultiImages(QString path, bool isFirst) { calls.append({"loadMultiImages", {path, isFirst}}); }
    Q_INVOKABLE void saveImages(QList<Image> images, QString file)
    {
        calls.append({"saveImages", {images.size(), file}});
    }
    Q_INVOKABLE void saveImagesVirtuallyLoaded(QString file) { calls.append({"saveImagesVirtuallyLoaded", {file}}); }
    Q_INVOKABLE void exportTraces(RoiList rois, QString file) { calls.append({"exportTraces", {rois.size(), file}}); }
    Q_INVOKABLE void saveRois(RoiList rois, QString file) { calls.append({"saveRois", {rois.size(), file}}); }
    Q_INVOKABLE void saveSpikes(RoiList rois, QList<QPointF*> spikes, QString file)
    {
        QVariantList points;
        for (QPointF* p : spikes)
            points.append(*p);
        qDeleteAll(spikes);
        calls.append({"saveSpikes", {rois.size(), QVariant(points), file}});
    }
    Q_INVOKABLE void loadCsvFile(QString file) { calls.append({"loadCsvFile", {file}}); }
    Q_INVOKABLE void createRoiItems(QVector<Contour> rois, QList<Image> images)
    {
        calls.append({"createRoiItems", {rois.size(), images.size()}});
    }
    Q_INVOKABLE void createRoiItemsVirtual(QVector<Contour> rois, int length, QString file)
    {
        calls.append({"createRoiItemsVirtual", {rois.size(), length, file}});
    }
    Q_INVOKABLE RoiItem* createSingleRoiItem(Contour, int idx, QList<Image> images, bool single)
    {
        calls.append({"createSingleRoiItem", {idx, images.size(), single}});
        return nullptr;
    }
    Q_INVOKABLE RoiItem* createSingleRoiItemVirtual(Contour, int idx, int length, QString file, bool single)
    {
        calls.append({"createSingleRoiItemVirtual", {idx, length, file, single}});
        return nullptr;
    }
    Q_INVOKABLE void markStarted(QString msg) { calls.append({"markStarted", {msg}}); }
    Q_INVOKABLE bool openDataFile(QString path)
    {
        calls.append({"openDataFile", {path}});
        return path.endsWith(QLatin1String("two.orvex"));
    }
    Q_INVOKABLE void cancel() { calls.append(Call{"cancel", QVariantList()}); }

    QStringList names() const
    {
        QStringList out;
        for (const Call& c : calls)
            out.append(c.name);
        return out;
    }

signals:
    void sendRoiItem(RoiItem* newItem);
    void sendRoiItems(RoiList leList);
    void reportProgress(QString msg, int progress);
    void finishedLoading(QList<Image> imageList);
    void finishedVirtualLoading(QList<Image> imageList, int numberOfImages);
    void finishedImageVirtualLoading(Image image);
    void finishedProcessing(QVector<Contour> contours);
    void finishedLoadingSpikes(QList<QPointF*> spikes);
};

QList<double> idsOf(DisplayTabModel& model)
{
    QList<double> out;
    const QList<QPointF*> points = model.spikesAsPoints();
    for (const QPointF* p : points)
        out.append(p->x());
    qDeleteAll(points);
    return out;
}

Contour square(int x)
{
    Contour c;
    c.setFromRect(QRect(x, x, 4, 4));
    return c;
}

} // namespace

class TestDisplayTabModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void state();
    void requestsInMemory();
    void requestsOfAVirtualStack();
    void resultsAreRelayed();
    void regionItemsReplacedAndReleased();
    void regionListReplacedAndReleased();
    void spikeMarks();
    void removeSpikesOfRois_data();
    void removeSpikesOfRois();
    void savedSpikesAreFixedAtTheCall();
    void withTheWorkerOnItsThread();

private:
    FakeWorker* mWorker = nullptr;
    QScopedPointer<DisplayTabModel> mModel;
    QScopedPointer<FakeWorker> mOwnedWorker;
};

void TestDisplayTabModel::init()
{
    gLiveItems = 0;
    mOwnedWorker.reset(new FakeWorker);
    mWorker = mOwnedWorker.data();
    mModel.reset(new DisplayTabModel);
    mModel->setProcessor(mWorker);
    mModel->setProcessor(mWorker); // connected once
}

void TestDisplayTabModel::cleanup()
{
    // The model hands its items to the worker's queue; let that run before the worker goes.
    mModel.reset();
    QCoreApplication::processEvents();
    mOwnedWorker.reset();
    QCOMPARE(gLiveItems, 0);
}

void TestDisplayTabModel::state()
{
    DisplayTabModel& m = *mModel;
    QVERIFY(m.currentImage().getMat().empty());
    m.setCurrentIndex(2);
    m.setCurrentIndex(-1);
    QCOMPARE(m.currentIndex(), 2);
    m.setImages({flatFrame(3, 3, 1), flatFrame(3, 3, 2), flatFrame(3, 3, 3)});
    QCOMPARE(m.imageCount(), 3);
    QCOMPARE(int(m.currentImage().getMat().at<ushort>(0, 0)), 3);
    m.setImages({flatFrame(3, 3, 9)});
    QCOMPARE(m.imageCount(), 1);
    QCOMPARE(int(m.currentImage().getMat().at<ushort>(0, 0)), 9);
    QVERIFY(!m.hasSpikes());
    QVERIFY(m.rois()->isEmpty());
    // Without frames, region requests do nothing.
    DisplayTabModel empty;
    FakeWorker worker;
    empty.setProcessor(&worker);
    empty.createRoiItems({square(1)});
    empty.createSelectedRoiItems({square(1)});
    QCoreApplication::processEvents();
    QVERIFY(worker.calls.isEmpty());
}

void TestDisplayTabModel::requestsInMemory()
{
    DisplayTabModel& m = *mModel;
    m.setImages({flatFrame(3, 3, 1), flatFrame(3, 3, 2)});
    QVERIFY(m.openDataFile(QStringLiteral("/d/two.orvex")));
    QCOMPARE(m.filePath(), QStringLiteral("/d/two.orvex"));
    QVERIFY(!m.openDataFile(QStringLiteral("/d/one.orvex")));
    m.loadImages(QStringLiteral("/d/a.tif"));
    QCOMPARE(m.filePath(), QStringLiteral("/d/a.tif"));
    m.loadMultiImages(QStringLiteral("/d/two.orvex"), false);
    m.loadCsvFile(QStringLiteral("/d/r.csv"));
    m.saveImages(QStringLiteral("/d/out.tif"));
    m.saveImagesVirtuallyLoaded(QStringLiteral("/d/out.orvex"));
    m.exportTraces({}, QStringLiteral("/d/t.csv"));
    m.saveRois({}, QStringLiteral("/d/rois.csv"));
    m.createRoiItems({square(1), square(2)});
    m.setSelectedIndexes({0, 2});
    m.createSelectedRoiItems({square(1), square(2), square(3)});
    m.cancel();
    // Direct calls at once, queued ones in their order.
    QCOMPARE(mWorker->names(), (QStringList{"openDataFile", "openDataFile", "markStarted", "cancel"}));
    QCOMPARE(mWorker->calls.at(2).args, (QVariantList{"init"}));
    QCoreApplication::processEvents();
    QCOMPARE(mWorker->names().mid(4),
             (QStringList{"loadImages", "loadMultiImages", "loadCsvFile", "saveImages", "saveImagesVirtuallyLoaded",
                          "exportTraces", "saveRois", "createRoiItems", "createSingleRoiItem",
                          "createSingleRoiItem"}));
    QCOMPARE(mWorker->calls.at(5).args, (QVariantList{"/d/two.orvex", false}));
    QCOMPARE(mWorker->calls.at(7).args, (QVariantList{2, "/d/out.tif"}));
    QCOMPARE(mWorker->calls.at(11).args, (QVariantList{2, 2}));
    QCOMPARE(mWorker->calls.at(12).args, (QVariantList{0, 2, true}));
    QCOMPARE(mWorker->calls.at(13).args, (QVariantList{2, 2, true}));
}

void TestDisplayTabModel::requestsOfAVirtualStack()
{
    DisplayTabModel& m = *mModel;
    m.setVirtuallyLoaded(true);
    m.setImages({flatFrame(3, 3, 1)}); // the frame on display
    m.setImageCount(500);              // the file's frame count
    m.setFilePath(QStringLiteral("/d/big.orvex"));
    m.createRoiItems({square(1), square(2), square(3)});
    m.createSingleRoiItem(square(4), 3);
    QCoreApplication::processEvents();
    QCOMPARE(mWorker->names(), (QStringList{"markStarted", "createRoiItemsVirtual", "createSingleRoiItemVirtual"}));
    QCOMPARE(mWorker->calls.at(1).args, (QVariantList{3, 500, "/d/big.orvex"}));
    QCOMPARE(mWorker->calls.at(2).args, (QVariantList{3, 500, "/d/big.orvex", true}));
}

void TestDisplayTabModel::resultsAreRelayed()
{
    DisplayTabModel& m = *mModel;
    QSignalSpy flags(&m, &DisplayTabModel::clearCancellationFlags);
    QSignalSpy progress(&m, &DisplayTabModel::reportProgress);
    QSignalSpy loaded(&m, &DisplayTabModel::imageLoaded);
    QSignalSpy loadedVirtual(&m, &DisplayTabModel::imageLoadedVirtual);
    QSignalSpy frame(&m, &DisplayTabModel::updateImageList);
    QSignalSpy contours(&m, &DisplayTabModel::finishedProcessing);
    QSignalSpy spikes(&m, &DisplayTabModel::finishedLoadingSpikes);

    emit mWorker->finishedLoading({flatFrame(2, 2, 1)});
    QCOMPARE(flags.size(), 1);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Loading Done"));
    QCOMPARE(progress.first().at(1).toInt(), 100);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(m.imageCount(), 0); // the tab stores the frames

    emit mWorker->finishedVirtualLoading({flatFrame(2, 2, 1)}, 77);
    QCOMPARE(flags.size(), 2);
    QCOMPARE(loadedVirtual.first().at(1).toInt(), 77);
    emit mWorker->finishedImageVirtualLoading(flatFrame(2, 2, 5));
    QCOMPARE(frame.size(), 1);
    emit mWorker->reportProgress(QStringLiteral("x"), 40);
    QCOMPARE(progress.last().at(1).toInt(), 40);
    emit mWorker->finishedProcessing({square(1)});
    QCOMPARE(contours.size(), 1);

    m.addSpike(0, 1.0);
    QList<QPointF*> points{new QPointF(1, 2)};
    emit mWorker->finishedLoadingSpikes(points);
    QVERIFY(!m.hasSpikes()); // emptied; the analyzer hands them back through setSpikes
    QCOMPARE(spikes.size(), 1);
    m.setSpikes(points);
    QCOMPARE(idsOf(m), (QList<double>{1}));
    qDeleteAll(points); // the caller's
    QCOMPARE(idsOf(m), (QList<double>{1}));
}

void TestDisplayTabModel::regionItemsReplacedAndReleased()
{
    DisplayTabModel& m = *mModel;
    QSignalSpy one(&m, &DisplayTabModel::setRoiToGraph);
    QSignalSpy flags(&m, &DisplayTabModel::clearCancellationFlags);
    auto* a = new CountedItem(0);
    auto* b = new CountedItem(1);
    emit mWorker->sendRoiItem(a);
    emit mWorker->sendRoiItem(b);
    QCOMPARE(*m.rois(), (QList<RoiItem*>{a, b}));
    QCOMPARE(one.size(), 2);
    QCOMPARE(flags.size(), 2);

    auto* a2 = new CountedItem(0);
    emit mWorker->sendRoiItem(a2);
    QCOMPARE(*m.rois(), (QList<RoiItem*>{a2, b}));
    // The old item is released behind the worker's queue, not at once.
    QCOMPARE(gLiveItems, 3);
    QCoreApplication::processEvents();
    QCOMPARE(gLiveItems, 2);

    auto* far = new CountedItem(7); // beyond the list: appended
    emit mWorker->sendRoiItem(far);
    QCOMPARE(m.rois()->size(), 3);
    QCOMPARE(m.roiContours().size(), 3);
    mModel.reset();
    QCoreApplication::processEvents();
    QCOMPARE(gLiveItems, 0);
}

void TestDisplayTabModel::regionListReplacedAndReleased()
{
    DisplayTabModel& m = *mModel;
    m.setImages({flatFrame(3, 3, 1)});
    QSignalSpy all(&m, &DisplayTabModel::setRoisToGraph);
    RoiList first{new CountedItem(0), new CountedItem(1)};
    emit mWorker->sendRoiItems(first);
    QCOMPARE(all.size(), 1);
    QCOMPARE(*m.rois(), first);

    // Asking for new traces empties the list but keeps the items for the views...
    QList<RoiItem*>* held = m.rois();
    m.createRoiItems({square(1)});
    QVERIFY(held->isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(gLiveItems, 2);
    // ...until the new list has been shown.
    RoiList second{new CountedItem(0)};
    emit mWorker->sendRoiItems(second);
    QCOMPARE(*m.rois(), second);
    QCOMPARE(gLiveItems, 3);
    QCoreApplication::processEvents();
    QCOMPARE(gLiveItems, 1);

    // The same list again changes nothing.
    emit mWorker->sendRoiItems(second);
    QCoreApplication::processEvents();
    QCOMPARE(gLiveItems, 1);
    QCOMPARE(all.size(), 3);
}

void TestDisplayTabModel::spikeMarks()
{
    DisplayTabModel& m = *mModel;
    m.addSpike(1, 0.1);
    m.addSpike(1, 0.1);
    m.addSpike(2, 0.1);
    QVERIFY(m.hasSpikes());
    // Exact times only: one bit off removes nothing.
    m.removeSpike(1, std::nextafter(0.1, 1.0));
    QCOMPARE(idsOf(m).size(), 3);
    m.removeSpike(1, 0.1); // both equal marks go
    QCOMPARE(idsOf(m), (QList<double>{2}));
    m.removeSpike(5, 0.1);
    QCOMPARE(idsOf(m), (QList<double>{2}));
    m.clearSpikes();
    QVERIFY(!m.hasSpikes());

    QPointF p1(3.9, 1.5);
    QPointF p2(0, 2.5);
    m.setSpikes({&p1, &p2});
    const QList<QPointF*> points = m.spikesAsPoints();
    QCOMPARE(*points.at(0), QPointF(3, 1.5)); // region index truncated
    QCOMPARE(*points.at(1), QPointF(0, 2.5));
    qDeleteAll(points);
}

void TestDisplayTabModel::removeSpikesOfRois_data()
{
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<QList<double>>("left");
    QTest::newRow("0, 2, 5 without 1 and 3") << QList<int>{0, 2, 5} << QList<int>{1, 3} << QList<double>{0, 1, 3};
    QTest::newRow("removed regions' marks go") << QList<int>{0, 1, 2, 3} << QList<int>{1, 2} << QList<double>{0, 1};
    QTest::newRow("first region") << QList<int>{0, 1, 4} << QList<int>{0} << QList<double>{0, 3};
    QTest::newRow("nothing removed") << QList<int>{0, 4} << QList<int>{} << QList<double>{0, 4};
}

void TestDisplayTabModel::removeSpikesOfRois()
{
    QFETCH(QList<int>, marks);
    QFETCH(QList<int>, removed);
    QFETCH(QList<double>, left);
    DisplayTabModel& m = *mModel;
    for (int id : marks)
        m.addSpike(id, 1.0 + id);
    m.removeSpikesOfRois(removed);
    QCOMPARE(idsOf(m), left);
}

void TestDisplayTabModel::savedSpikesAreFixedAtTheCall()
{
    DisplayTabModel& m = *mModel;
    m.addSpike(0, 1.5);
    m.addSpike(1, 2.5);
    m.saveSpikes({}, QStringLiteral("/d/s.csv"));
    m.clearSpikes();
    m.addSpike(4, 9.0);
    QCoreApplication::processEvents();
    QCOMPARE(mWorker->names(), (QStringList{"saveSpikes"}));
    QCOMPARE(mWorker->calls.first().args.at(1).toList(), (QVariantList{QPointF(0, 1.5), QPointF(1, 2.5)}));
}

void TestDisplayTabModel::withTheWorkerOnItsThread()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("stack.tif"));
    {
        ImageProcessor writer;
        writer.saveImages({stackFrame(16, 16, 1, "1000"), stackFrame(16, 16, 2, "2000")}, tif);
    }
    QThread thread;
    auto* worker = new ImageProcessor;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    {
        DisplayTabModel model;
        model.setProcessor(worker);
        QSignalSpy loaded(&model, &DisplayTabModel::imageLoaded);
        model.loadImages(tif);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
        model.setImages(loaded.first().at(0).value<QList<Image>>());
        QCOMPARE(model.imageCount(), 2);

        QSignalSpy all(&model, &DisplayTabModel::setRoisToGraph);
        model.createRoiItems({square(1), square(5)});
        QTRY_COMPARE_WITH_TIMEOUT(all.size(), 1, 10000);
        QCOMPARE(model.rois()->size(), 2);
        QCOMPARE(model.rois()->at(1)->data().at(0), (QVector<double>{1, 2}));

        QSignalSpy one(&model, &DisplayTabModel::setRoiToGraph);
        model.createSingleRoiItem(square(3), 1);
        QTRY_COMPARE_WITH_TIMEOUT(one.size(), 1, 10000);
        QCOMPARE(model.rois()->at(1)->contour().boundingRect(), QRect(3, 3, 4, 4));

        QSignalSpy progress(&model, &DisplayTabModel::reportProgress);
        model.exportTraces(*model.rois(), dir.filePath(QStringLiteral("t.csv")));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toString() == QLatin1String("Done"), 10000);
    }
    thread.quit();
    thread.wait();
}

QTEST_MAIN(TestDisplayTabModel)
#include "test_displaytabmodel.moc"
