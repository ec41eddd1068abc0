#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <atomic>

#include "image/OpenCvGraphicsWidget.h"
#include "plugins/Pixvane/core/DisplayTabModel.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/DisplayTabPartition.h"
#include "plugins/Pixvane/display/ImageInfoDlg.h"
#include "tests/pixvane/StackFixtures.h"

Q_DECLARE_METATYPE(ImageProperties)

// The display tab as a user meets it: frames turned into exact 8-bit pictures (levels,
// equalisation, gamma, colour maps against OpenCV's own), playing and the slider, regions
// drawn with the mouse and measured by the real worker on its own thread; the partition
// tab reading a 2000-frame data file frame by frame; the information dialog.
namespace {

// The image thread of an analyzer: quit and joined when the fixture goes.
struct ImageThread
{
    ImageThread() : thread(new QThread)
    {
        thread->start();
    }
    ~ImageThread()
    {
        thread->quit();
        thread->wait();
    }
    QSharedPointer<QThread> thread;
};

// The picture shown in the tab's view, as 8-bit grey or BGR OpenCV matrices.
QImage shownImage(DisplayTab& tab)
{
    return tab.imageWidget()->imageItem()->pixmap().toImage();
}

cv::Mat shownGray(DisplayTab& tab)
{
    const QImage image = shownImage(tab).convertToFormat(QImage::Format_Grayscale8);
    cv::Mat m(image.height(), image.width(), CV_8UC1);
    for (int y = 0; y < image.height(); ++y)
        memcpy(m.ptr(y), image.constScanLine(y), size_t(image.width()));
    return m;
}

cv::Mat shownBgr(DisplayTab& tab)
{
    const QImage image = shownImage(tab).convertToFormat(QImage::Format_RGB32);
    cv::Mat m(image.height(), image.width(), CV_8UC3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(qBlue(p)), uchar(qGreen(p)), uchar(qRed(p)));
        }
    }
    return m;
}

// A 16-bit frame whose pixels run from 0 up to 1530 (past the white level 1020).
Image rampFrame(int width = 64, int height = 48)
{
    cv::Mat m(height, width, CV_16UC1);
    for (int i = 0; i < width * height; ++i)
        m.at<ushort>(i / width, i % width) = ushort((i * 1530) / (width * height - 1));
    Image image;
    image.setMat(m);
    return image;
}

Image valuesFrame(const QVector<int>& values)
{
    cv::Mat m(1, values.size(), CV_16UC1);
    for (int i = 0; i < values.size(); ++i)
        m.at<ushort>(0, i) = ushort(values.at(i));
    Image image;
    image.setMat(m);
    return image;
}

QList<Image> frames(int n, int width = 32, int height = 32)
{
    QList<Image> list;
    for (int i = 0; i < n; ++i)
        list.append(flatFrame(width, height, 10 * i, QString::number(100 * i)));
    return list;
}

QLabel* counter(DisplayTab& tab)
{
    return tab.findChild<QLabel*>(QStringLiteral("lb_image"));
}

QScrollBar* slider(DisplayTab& tab)
{
    return tab.findChild<QScrollBar*>(QStringLiteral("hs_image"));
}

void tick(DisplayTab& tab)
{
    QVERIFY(QMetaObject::invokeMethod(&tab, "showNextFrame"));
}

// Events through the window, as the platform delivers them.
struct Mouse
{
    explicit Mouse(OpenCvGraphicsWidget* v) : view(v) {}
    QPoint at(QPoint scenePoint) const
    {
        return view->viewport()->mapTo(view->window(), view->mapFromScene(QPointF(scenePoint)));
    }
    void drag(QPoint from, QPoint to)
    {
        QWindow* w = view->window()->windowHandle();
        QTest::mouseMove(w, at(from));
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(from));
        QTest::mouseMove(w, at((from + to) / 2));
        QTest::mouseMove(w, at(to));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(to));
    }
    OpenCvGraphicsWidget* view;
};

} // namespace

class TestDisplayTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void levels_data();
    void levels();
    void gammaTable();
    void equalisationAndColorMapsMatchOpenCv();
    void propertiesOfFrame();
    void playbackLoops();
    void frameIntervalIgnoresNonPositive();
    void newImagesShowFrameZero();
    void playButtonRunsTimer();
    void plainTabIgnoresVirtualFrames();
    void drawnRegionMeasuredByWorker();
    void partitionReadsFramesOnDemand();
    void partitionPlaysAndWraps();
    void partitionKeepsKeys();
    void regionsOnTheirWayGoWithTheTab();
    void infoDialog();
};

void TestDisplayTab::initTestCase()
{
    qRegisterMetaType<ImageProperties>("ImageProperties");
    qRegisterMetaType<RoiItem*>("RoiItem*");
}

// Raw values through the display levels: linear between the levels, rounded to the nearest
// integer, saturated outside; one level for both gives a two-level frame.
void TestDisplayTab::levels_data()
{
    QTest::addColumn<int>("minRange");
    QTest::addColumn<int>("maxRange");
    QTest::addColumn<QVector<int>>("raw");
    QTest::addColumn<QVector<int>>("shown");
    QTest::newRow("full range") << 0 << 1020 << QVector<int>{0, 255, 1020, 4000} << QVector<int>{0, 64, 255, 255};
    QTest::newRow("window") << 100 << 355 << QVector<int>{0, 100, 227, 355, 356} << QVector<int>{0, 0, 127, 255, 255};
    QTest::newRow("equal levels") << 300 << 300 << QVector<int>{0, 299, 300, 301, 1020}
                                  << QVector<int>{0, 0, 255, 255, 255};
    QTest::newRow("equal levels at 0") << 0 << 0 << QVector<int>{0, 1} << QVector<int>{255, 255};
}

void TestDisplayTab::levels()
{
    QFETCH(int, minRange);
    QFETCH(int, maxRange);
    QFETCH(QVector<int>, raw);
    QFETCH(QVector<int>, shown);

    const cv::Mat out = DisplayTab::toDisplay8Bit(valuesFrame(raw).getMat(), minRange, maxRange, false, 10);
    QCOMPARE(out.type(), CV_8UC1);
    for (int i = 0; i < raw.size(); ++i)
        QCOMPARE(int(out.at<uchar>(0, i)), shown.at(i));

    // The same through the tab, on screen.
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    tab.setMinRange(minRange);
    tab.setMaxRange(maxRange);
    tab.setImages({valuesFrame(raw)});
    const cv::Mat onScreen = shownGray(tab);
    QCOMPARE(onScreen.cols, raw.size());
    for (int i = 0; i < raw.size(); ++i)
        QCOMPARE(int(onScreen.at<uchar>(0, i)), shown.at(i));
}

void TestDisplayTab::gammaTable()
{
    const cv::Mat table = DisplayTab::gammaTable(20);
    QCOMPARE(int(table.at<uchar>(128)), 64);
    QCOMPARE(int(table.at<uchar>(0)), 0);
    QCOMPARE(int(table.at<uchar>(255)), 255);
    // Contrast 5 brightens: trunc(255 * (64 / 255)^0.5) = 127.
    QCOMPARE(int(DisplayTab::gammaTable(5).at<uchar>(64)), 127);

    // Contrast 20 on screen: raw 512 of 0..1020 is 8-bit 128, shown as 64.
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    tab.setImages({valuesFrame({0, 512, 1020})});
    tab.setContrast(20);
    const cv::Mat shown = shownGray(tab);
    QCOMPARE(int(shown.at<uchar>(0, 1)), 64);
    QCOMPARE(int(shown.at<uchar>(0, 2)), 255);
}

void TestDisplayTab::equalisationAndColorMapsMatchOpenCv()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    const Image frame = rampFrame();
    tab.setImages({frame});
    cv::Mat gray8;
    frame.getMat().convertTo(gray8, CV_8U, 255.0 / 1020.0, 0.0);

    tab.setAutoContrast(true);
    cv::Mat equalised;
    cv::equalizeHist(gray8, equalised);
    QCOMPARE(cv::norm(shownGray(tab), equalised, cv::NORM_INF), 0.0);

    tab.setAutoContrast(false);
    for (int map = cv::COLORMAP_AUTUMN; map <= cv::COLORMAP_HOT; ++map) {
        tab.setColorMap(map);
        cv::Mat expected;
        cv::applyColorMap(gray8, expected, map);
        const cv::Mat shown = shownBgr(tab);
        QVERIFY2(cv::norm(shown, expected, cv::NORM_INF) == 0.0, qPrintable(QStringLiteral("colour map %1").arg(map)));
    }
    tab.setColorMap(DisplayTab::noColorMap);
    QVERIFY(shownImage(tab).isGrayscale());
    QCOMPARE(cv::norm(shownGray(tab), gray8, cv::NORM_INF), 0.0);
}

void TestDisplayTab::propertiesOfFrame()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    QSignalSpy changed(&tab, &DisplayTab::imageChanged);
    QCOMPARE(tab.currentImageProperties().width(), 0);

    tab.setImages({stackFrame(640, 480, 0, QStringLiteral("1234"), 2, 20, 3, 55)});
    QCOMPARE(changed.count(), 1);
    const auto props = changed.last().at(0).value<ImageProperties>();
    QCOMPARE(props.width(), 640);
    QCOMPARE(props.height(), 480);
    QCOMPARE(props.timestamp(), 1234);
    QCOMPARE(props.sensorId(), 2);
    QCOMPARE(props.exposure(), 20);
    QCOMPARE(props.gain(), 3);
    QCOMPARE(props.ledPower(), 55);
    QCOMPARE(tab.currentImageProperties().timestamp(), 1234);
    QCOMPARE(tab.imageWidget()->sceneRect(), QRectF(0, 0, 640, 480));

    // A timestamp that is not a number reads 0.
    tab.setImages({stackFrame(8, 8, 0, QStringLiteral("12:30"))});
    QCOMPARE(tab.currentImageProperties().timestamp(), 0);

    // A frame without pixels is not drawn.
    changed.clear();
    tab.setImages({Image()});
    QCOMPARE(changed.count(), 0);
}

void TestDisplayTab::playbackLoops()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    tab.setImages(frames(1));
    QSignalSpy idx(&tab, &DisplayTab::imageIdxChanged);
    tick(tab);
    tick(tab);
    QCOMPARE(tab.currentIndex(), 0);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/1"));

    tab.setImages(frames(5));
    slider(tab)->setValue(4);
    QCOMPARE(counter(tab)->text(), QStringLiteral("5/5"));
    idx.clear();
    tick(tab);
    QCOMPARE(tab.currentIndex(), 0);
    QCOMPARE(slider(tab)->value(), 0);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/5"));
    QCOMPARE(idx.count(), 1);
    QCOMPARE(idx.first().at(0).toInt(), 0);
    tick(tab);
    QCOMPARE(tab.currentIndex(), 1);

    // An empty tab does not move.
    DisplayTab empty(QSharedPointer<QThread>(), nullptr);
    tick(empty);
    QCOMPARE(empty.currentIndex(), 0);
}

void TestDisplayTab::frameIntervalIgnoresNonPositive()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    QTimer* timer = tab.findChild<QTimer*>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 30);
    tab.setFrameInterval(0);
    tab.setFrameInterval(-5);
    QCOMPARE(timer->interval(), 30);
    QCOMPARE(tab.frameInterval(), 30);
    tab.setFrameInterval(45);
    QCOMPARE(timer->interval(), 45);
}

void TestDisplayTab::newImagesShowFrameZero()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    QSignalSpy loaded(&tab, &DisplayTab::imagesLoaded);
    tab.setImages(frames(10));
    slider(tab)->setValue(3);
    QCOMPARE(tab.currentIndex(), 3);

    tab.setImages(frames(6));
    QCOMPARE(tab.currentIndex(), 0);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/6"));
    QCOMPARE(slider(tab)->value(), 3);
    QCOMPARE(slider(tab)->maximum(), 5);
    QCOMPARE(loaded.count(), 2);
    // The frame shown is frame 0 (flat value 0 -> black).
    QCOMPARE(int(shownGray(tab).at<uchar>(0, 0)), 0);

    tab.setImages(frames(2));
    QCOMPARE(tab.currentIndex(), 0);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/2"));
    QCOMPARE(slider(tab)->maximum(), 1);
}

void TestDisplayTab::playButtonRunsTimer()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    auto* play = tab.findChild<QPushButton*>(QStringLiteral("pb_play"));
    QVERIFY(play);
    QCOMPARE(play->text(), QString(QChar(0xf04b)));
    tab.setImages(frames(3));
    play->click();
    QVERIFY(tab.isPlaying());
    QCOMPARE(play->text(), QString(QChar(0xf04c)));
    QTRY_VERIFY_WITH_TIMEOUT(tab.currentIndex() != 0, 2000);
    tab.stopPlaying();
    QVERIFY(!tab.isPlaying());
    QVERIFY(!play->isChecked());
    QCOMPARE(play->text(), QString(QChar(0xf04b)));
}

void TestDisplayTab::plainTabIgnoresVirtualFrames()
{
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    tab.setImages(frames(3));
    tab.onImageLoadedVirtual(frames(1), 50);
    tab.updateImageList(flatFrame(4, 4, 7));
    QCOMPARE(tab.imageCount(), 3);
    QCOMPARE(slider(tab)->maximum(), 2);
    QVERIFY(!tab.isVirtuallyLoaded());
}

// A region drawn with the mouse: the view reports its outline first, the tab its item once
// the worker on the image thread measured it over every frame.
void TestDisplayTab::drawnRegionMeasuredByWorker()
{
    ImageThread images;
    DisplayTab tab(images.thread, nullptr);
    tab.setFixedSize(700, 760);
    tab.setRoiShape(Rectangle);
    QList<Image> stack;
    for (int i = 0; i < 4; ++i)
        stack.append(flatFrame(200, 200, 100 * (i + 1)));
    tab.setImages(stack);
    tab.setZoom(100);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    QSignalSpy outlines(tab.imageWidget(), &OpenCvGraphicsWidget::roiSet);
    QSignalSpy items(&tab, &DisplayTab::roiSet);
    QStringList order;
    connect(tab.imageWidget(), &OpenCvGraphicsWidget::roiSet, this, [&order] { order << "Contour"; });
    connect(&tab, &DisplayTab::roiSet, this, [&order] { order << "RoiItem"; });
    Mouse(tab.imageWidget()).drag(QPoint(20, 20), QPoint(80, 70));
    QCOMPARE(outlines.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(items.count(), 1, 5000);
    QCOMPARE(order, (QStringList{"Contour", "RoiItem"}));
    auto* item = items.first().at(0).value<RoiItem*>();
    QVERIFY(item);
    QCOMPARE(item->index(), 0);
    QCOMPARE(item->sampleCount(), 4);
    QCOMPARE(item->data().at(1), (QVector<double>{100, 200, 300, 400}));
    QCOMPARE(tab.rois()->size(), 1);
    QCOMPARE(tab.rois()->first(), item);
    QCOMPARE(tab.imageWidget()->getRois().size(), 1);

    // Two more drawn one after the other: each keeps its own number, whichever trace
    // comes back first.
    Mouse(tab.imageWidget()).drag(QPoint(100, 20), QPoint(150, 70));
    Mouse(tab.imageWidget()).drag(QPoint(20, 100), QPoint(70, 150));
    QTRY_COMPARE_WITH_TIMEOUT(items.count(), 3, 5000);
    QCOMPARE(tab.rois()->size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(tab.rois()->at(i)->index(), i);
    QCOMPARE(tab.rois()->at(2)->contour().boundingRect().topLeft(), QPoint(20, 100));
}

// A data file of 2000 frames: the slider spans the file, the counter follows at once, the
// frame when the worker has read it; region traces cover every frame of the file.
void TestDisplayTab::partitionReadsFramesOnDemand()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stack.orvex"));
    const int n = 2000;
    QList<Image> file;
    for (int i = 0; i < n; ++i)
        file.append(flatFrame(16, 16, i % 1000, QString::number(10 * i)));
    QVERIFY(writeDataFileStack(path, file));

    ImageThread images;
    DisplayTabPartition tab(images.thread, nullptr);
    QVERIFY(tab.isVirtuallyLoaded());
    QSignalSpy loaded(&tab, &DisplayTab::imagesLoaded);
    QSignalSpy changed(&tab, &DisplayTab::imageChanged);
    tab.loadImages(path);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
    QCOMPARE(tab.totalFrames(), n);
    QCOMPARE(tab.imageCount(), n);
    QCOMPARE(slider(tab)->minimum(), 0);
    QCOMPARE(slider(tab)->maximum(), n - 1);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/%1").arg(n));
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 5000);

    changed.clear();
    slider(tab)->setValue(7);
    QCOMPARE(counter(tab)->text(), QStringLiteral("8/%1").arg(n));
    QCOMPARE(tab.currentFrame(), 7);
    QCOMPARE(tab.displayedFrame(), 7);
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.first().at(0).value<ImageProperties>().timestamp(), 70);
    QCOMPARE(tab.currentIndex(), 0);
    QCOMPARE(tab.imageCount(), n);

    // Traces of a region cover the whole file, not the frame in memory.
    QSignalSpy list(&tab, &DisplayTab::onRoiListReceived);
    Contour roi;
    roi.setFromRect(QRect(2, 2, 10, 10));
    tab.createRoiItems({roi}, false);
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 1, 20000);
    QCOMPARE(tab.rois()->size(), 1);
    const RoiItem* item = tab.rois()->first();
    QCOMPARE(item->sampleCount(), n);
    QCOMPARE(item->data().at(1).at(1500), 500.0);
}

void TestDisplayTab::partitionPlaysAndWraps()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.orvex"));
    QVERIFY(writeDataFileStack(path, frames(5, 8, 8)));
    ImageThread images;
    DisplayTabPartition tab(images.thread, nullptr);
    QSignalSpy loaded(&tab, &DisplayTab::imagesLoaded);
    QSignalSpy changed(&tab, &DisplayTab::imageChanged);
    tab.loadImages(path);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
    // Frame 0 arrives on its own after the opening.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    changed.clear();
    slider(tab)->setValue(4);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.last().at(0).value<ImageProperties>().timestamp(), 400);
    tick(tab);
    QCOMPARE(tab.currentFrame(), 0);
    QCOMPARE(slider(tab)->value(), 0);
    QCOMPARE(counter(tab)->text(), QStringLiteral("1/5"));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    QCOMPARE(changed.last().at(0).value<ImageProperties>().timestamp(), 0);

    // A file of one frame: 0 .. 0, frame 0 on every tick.
    const QString one = dir.filePath(QStringLiteral("one.orvex"));
    QVERIFY(writeDataFileStack(one, frames(1, 8, 8)));
    DisplayTabPartition single(images.thread, nullptr);
    QSignalSpy singleLoaded(&single, &DisplayTab::imagesLoaded);
    single.loadImages(one);
    QTRY_COMPARE_WITH_TIMEOUT(singleLoaded.count(), 1, 10000);
    QCOMPARE(slider(single)->maximum(), 0);
    tick(single);
    tick(single);
    QCOMPARE(single.currentFrame(), 0);
    QCOMPARE(counter(single)->text(), QStringLiteral("1/1"));
}

// A key the tab does not use stops at the partition tab; a plain tab passes it on.
void TestDisplayTab::partitionKeepsKeys()
{
    struct KeyCatcher : QWidget
    {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    };
    ImageThread images;
    KeyCatcher window;
    auto* partition = new DisplayTabPartition(images.thread, &window);
    auto* plain = new DisplayTab(images.thread, &window);
    QKeyEvent toPartition(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(partition, &toPartition);
    QCOMPARE(window.keys, 0);
    QKeyEvent toPlain(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(plain, &toPlain);
    QCOMPARE(window.keys, 1);
}

// Region traces the worker has sent but the tab has not taken yet (it is closed before this
// thread's events run again, as a cancelled load closes a tab) go with the tab.
void TestDisplayTab::regionsOnTheirWayGoWithTheTab()
{
    ImageThread images;
    auto* tab = new DisplayTab(images.thread, nullptr);
    tab->setImages(frames(3));
    auto* worker = qobject_cast<ImageProcessor*>(tab->tabModel()->processor());
    QVERIFY(worker);
    std::atomic<int> sent{0};
    // Direct, on the worker's thread: this thread's event loop must not run.
    connect(worker, &ImageProcessor::sendRoiItems, [&sent](RoiList) { ++sent; });
    // Every copy of the outline shares these points, the item's too: once they are detached
    // again, the item is gone.
    QVector<QPoint> points;
    {
        Contour roi;
        roi.setFromRect(QRect(1, 1, 4, 4));
        points = roi.getPoints();
        tab->createRoiItems({roi}, false);
    }
    QElapsedTimer waited;
    waited.start();
    while (sent.load() == 0 && waited.elapsed() < 20000)
        QThread::msleep(5);
    QCOMPARE(sent.load(), 1);
    delete tab;
    QTRY_VERIFY_WITH_TIMEOUT(points.isDetached(), 10000);
}

void TestDisplayTab::infoDialog()
{
    ImageInfoDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("ImageInfoDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(dialog.size(), QSize(177, 168));
    const QStringList values = {"lb_size", "lb_timestamp", "lb_exposure", "lb_gain", "lb_power", "lb_sensorid"};
    for (const QString& name : values)
        QCOMPARE(dialog.findChild<QLabel*>(name)->text(), QStringLiteral("0"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_3"))->text(), QStringLiteral("Width x Height (pixel)"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_15"))->text(), QStringLiteral("LED Power (%)"));

    ImageProperties props;
    props.setWidth(640);
    props.setHeight(480);
    props.setTimestamp(1500);
    props.setExposure(20);
    props.setGain(4);
    props.setLedPower(80);
    props.setSensorId(1);
    dialog.setProperties(props);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_size"))->text(), QStringLiteral("640 x 480"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_timestamp"))->text(), QStringLiteral("1500"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_exposure"))->text(), QStringLiteral("20"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_gain"))->text(), QStringLiteral("4"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_power"))->text(), QStringLiteral("80"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_sensorid"))->text(), QStringLiteral("1"));

    dialog.setProperties(ImageProperties());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_size"))->text(), QStringLiteral("0 x 0"));
    for (const QString& name : values.mid(1))
        QCOMPARE(dialog.findChild<QLabel*>(name)->text(), QStringLiteral("0"));
}

QTEST_MAIN(TestDisplayTab)
#include "test_displaytab.moc"
