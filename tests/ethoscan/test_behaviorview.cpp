// The behaviour analyzer's window, offscreen: playback speeds and the timer, the time label
// and time bar, stacked traces on one time axis, zoom limits and "Fit in screen", drops,
// clear(), playback wrapping, and the buttons of a tracking plug-in.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "image/OpenCvGraphicsWidget.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerView.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/DropFile.h"

// Every test slot builds its own view on the stack, so the tests pass no state to each other.
// Widgets are found through child<T>() by object name, so renaming one in the view breaks the
// tests that look it up. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row and reads it with QFETCH.
class TestBehaviorView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAt30FpsWithA30MsTimer();
    void speedEntriesSetTheInterval_data();
    void speedEntriesSetTheInterval();
    void videoRateSelectsAnEntry_data();
    void videoRateSelectsAnEntry();
    void timeLabelAndTimeBar();
    void stampOfADayOrMore();
    void stackedTracesShareOneRange();
    void zoomLimitsAndFitInScreen();
    void drops_data();
    void drops();
    void clearLeavesABlackFrameAndKeepsPlaying();
    void playbackShowsTheLastFrameThenWraps();
    void playbackWithoutVideoDoesNothing();
    void trackingActionsBecomeButtons();

private:
    static QSharedPointer<QCPGraphDataContainer> ramp(double from, double to, int n = 50);
};

void TestBehaviorView::initTestCase()
{
    registerPluginFrameworkMetaTypes();
}

QSharedPointer<QCPGraphDataContainer> TestBehaviorView::ramp(double from, double to, int n)
{
    // Spaces n keys evenly with both ends included: ramp(0, 10) runs from 0 to 10 in 49 steps of
    // about 0.204. Needs n of at least 2, because n = 1 would divide by zero. The values just
    // cycle through 0 to 6.
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    for (int i = 0; i < n; ++i)
        data->add(QCPGraphData(from + (to - from) * i / (n - 1), i % 7));
    return data;
}

void TestBehaviorView::startsAt30FpsWithA30MsTimer()
{
    BehaviorAnalyzerView view;
    QCOMPARE(child<QComboBox>(view, "cb_playSpeed")->currentText(), QStringLiteral("30 fps"));
    QCOMPARE(child<QComboBox>(view, "cb_playSpeed")->count(), 22);
    QCOMPARE(child<QComboBox>(view, "cb_zoom")->currentText(), QStringLiteral("100 %"));
    // 30 ms is a start value of its own, not 1000 / 30: the entry "30 fps" gives 33 ms once it is
    // chosen, as speedEntriesSetTheInterval() shows.
    QCOMPARE(view.playbackInterval(), 30);
    QCOMPARE(child<QLabel>(view, "lb_time")->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(child<QLabel>(view, "lb_frame")->text(), QStringLiteral("0"));
    QCOMPARE(child<QScrollBar>(view, "hs_timeControl")->maximum(), 0);
    // The view is not shown in this test, so isVisible() would be false for all its children.
    // isHidden() is true just for a child that was hidden explicitly.
    QVERIFY(child<QToolButton>(view, "pb_save")->isHidden());
    QVERIFY(child<QCPProcessing>(view, "qcp_master")->isHidden());
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->axisRectCount(), 0);
    auto* tabs = child<QTabWidget>(view, "tw_control");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("Processing"));
}

void TestBehaviorView::speedEntriesSetTheInterval_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("interval");
    // Intervals are 1000 / fps cut to whole milliseconds: 1000 / 30 = 33.3 gives 33. Rounding to
    // the nearest would turn 16.7 into 17 and 142.9 into 143.
    QTest::newRow("30 fps") << QStringLiteral("30 fps") << 33;
    QTest::newRow("60 fps") << QStringLiteral("60 fps") << 16;
    QTest::newRow("7 fps") << QStringLiteral("7 fps") << 142;
    QTest::newRow("1 fps") << QStringLiteral("1 fps") << 1000;
}

void TestBehaviorView::speedEntriesSetTheInterval()
{
    QFETCH(QString, entry);
    QFETCH(int, interval);
    BehaviorAnalyzerView view;
    auto* speed = child<QComboBox>(view, "cb_playSpeed");
    auto* play = child<QToolButton>(view, "pb_play");
    play->click();
    // A combo box signals a change of index, not a repeated choice. "30 fps" is already current in
    // a new view, so choosing it directly would leave the interval at 30 instead of 33; going to
    // the first row beforehand makes it a real change.
    speed->setCurrentIndex(0);
    speed->setCurrentIndex(speed->findText(entry));
    QCOMPARE(view.playbackInterval(), interval);
    // Playback was started before the speed changed, so this tells that a new interval leaves the
    // timer running.
    QVERIFY(view.findChild<QTimer*>(QStringLiteral("playbackTimer"))->isActive());
}

void TestBehaviorView::videoRateSelectsAnEntry_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("interval");
    // 25 has an entry of its own, which sets 1000 / 25 = 40 ms. The other rows expect the start
    // state untouched: 24 takes no neighbouring entry, and a rate of 0 never reaches the interval.
    QTest::newRow("25 fps") << 25.0 << QStringLiteral("25 fps") << 40;
    QTest::newRow("24 fps keeps the entry") << 24.0 << QStringLiteral("30 fps") << 30;
    QTest::newRow("29.97 fps keeps the entry") << 29.97 << QStringLiteral("30 fps") << 30;
    QTest::newRow("no rate keeps the entry") << 0.0 << QStringLiteral("30 fps") << 30;
}

void TestBehaviorView::videoRateSelectsAnEntry()
{
    QFETCH(double, fps);
    QFETCH(QString, entry);
    QFETCH(int, interval);
    BehaviorAnalyzerView view;
    view.setPlaybackFps(fps);
    QCOMPARE(child<QComboBox>(view, "cb_playSpeed")->currentText(), entry);
    QCOMPARE(view.playbackInterval(), interval);
}

void TestBehaviorView::timeLabelAndTimeBar()
{
    BehaviorAnalyzerView view;
    view.resize(1200, 800);
    auto* master = child<QCPProcessing>(view, "qcp_master");
    const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(10, 20, 30));
    // 83500 ms is 1 min 23.5 s. Without traces the frame sets the label but brings no time bar.
    view.displayFrame(frame, 83500);
    QCOMPARE(child<QLabel>(view, "lb_time")->text(), QStringLiteral("00:01:23.500"));
    QVERIFY(!master->timebar());
    QCOMPARE(view.currentFrame().cols, 320);

    view.addData(ramp(0, 100), QStringLiteral("dF/F0"));
    view.displayFrame(frame, 83500);
    QVERIFY(master->timebar());
    // Frames come with milliseconds while the traces are plotted over seconds: 83500 / 1000 =
    // 83.5.
    QCOMPARE(master->timebar()->point1->coords().x(), 83.5);
    // The bar sits at 83.5 s on the trace's own axis, in pixels too.
    QCPAxis* keyAxis = master->axisRect(0)->axis(QCPAxis::atBottom);
    QCOMPARE(master->timebar()->point1->keyAxis(), keyAxis);
    QVERIFY(qAbs(master->timebar()->point1->pixelPosition().x() - keyAxis->coordToPixel(83.5)) < 0.5);
}

void TestBehaviorView::stampOfADayOrMore()
{
    BehaviorAnalyzerView view;
    view.addData(ramp(0, 10), QStringLiteral("A"));
    // 24 h is 86 400 000 ms, one past 23:59:59.999, the last time of a day. The view then shows an
    // empty label and puts the bar at 0; it does not wrap round to 00:00:00.000.
    view.displayFrame(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), 24 * 3600 * 1000);
    QCOMPARE(child<QLabel>(view, "lb_time")->text(), QString());
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->timebar()->point1->coords().x(), 0.0);
}

void TestBehaviorView::stackedTracesShareOneRange()
{
    BehaviorAnalyzerView view;
    view.resize(1200, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // No trace covers the common range alone: its 0 comes from the first and its 30 from the
    // second, while the newest spans just 1 to 20.
    view.addData(ramp(0, 10), QStringLiteral("first"));
    view.addData(ramp(2, 30), QStringLiteral("second_trace"));
    view.addData(ramp(1, 20), QStringLiteral("third"));
    auto* master = child<QCPProcessing>(view, "qcp_master");
    auto* axis = child<QCPProcessing>(view, "qcp_axis");
    QVERIFY(master->isVisible());
    QVERIFY(axis->isVisible());
    QCOMPARE(master->axisRectCount(), 3);
    // The newest trace on top; the first "_" of a name is a line break in its label.
    QCOMPARE(master->axisRect(0)->axis(QCPAxis::atLeft)->label(), QStringLiteral("third"));
    QCOMPARE(master->axisRect(1)->axis(QCPAxis::atLeft)->label(), QStringLiteral("second\ntrace"));
    QCOMPARE(master->axisRect(2)->axis(QCPAxis::atLeft)->label(), QStringLiteral("first"));
    QCOMPARE(master->plotLayout()->elementAt(0), master->axisRect(0));
    for (int i = 0; i < 3; ++i)
        QVERIFY(master->axisRect(i)->minimumSize().height() >= 150);
    // Every trace is within the common range.
    const QCPRange common = master->axisRect(0)->axis(QCPAxis::atBottom)->range();
    QCOMPARE(common.lower, 0.0);
    QCOMPARE(common.upper, 30.0);

    // Zooming the time axis below zooms all three, and never below 0.
    QCPAxis* timeAxis = axis->axisRect()->axis(QCPAxis::atBottom);
    // Each end is treated by itself: -5 becomes 0 and 12 stays, so the range is not shifted to
    // 0..17.
    timeAxis->setRange(-5, 12);
    for (int i = 0; i < 3; ++i) {
        const QCPRange r = master->axisRect(i)->axis(QCPAxis::atBottom)->range();
        QCOMPARE(r.lower, 0.0);
        QCOMPARE(r.upper, 12.0);
    }
    QCOMPARE(timeAxis->range().lower, 0.0);
    // A trace's own axis moves the others and the time axis.
    master->axisRect(1)->axis(QCPAxis::atBottom)->setRange(3, 4);
    // The range 3 to 4 was set on the middle trace alone; the bottom trace and the time axis,
    // which lives in another plot widget, must both follow.
    QCOMPARE(master->axisRect(2)->axis(QCPAxis::atBottom)->range().lower, 3.0);
    QCOMPARE(timeAxis->range().upper, 4.0);
    // One left edge for the traces and the time axis, and one pixel column for a time.
    QTest::qWait(50);
    // The wait runs pending resize and layout events; the replots then compute both layouts anew,
    // so the edges and pixel positions compared below are up to date.
    master->replot();
    axis->replot();
    QCOMPARE(master->axisRect(0)->left(), master->axisRect(2)->left());
    // coordToPixel() counts from the edge of its own plot widget, so the columns of two widgets
    // can be compared only in global coordinates. int() cuts to whole pixels, which can set nearly
    // equal positions one column apart; hence the tolerance of 1 below.
    const auto columnOf = [](QCPProcessing* plot, QCPAxis* key, double time) {
        return plot->mapToGlobal(QPoint(int(key->coordToPixel(time)), 0)).x();
    };
    for (double time : {3.0, 3.5, 4.0})
        QVERIFY(qAbs(columnOf(master, master->axisRect(1)->axis(QCPAxis::atBottom), time) -
                     columnOf(axis, timeAxis, time)) <= 1);
}

void TestBehaviorView::zoomLimitsAndFitInScreen()
{
    BehaviorAnalyzerView view;
    auto* zoom = child<QComboBox>(view, "cb_zoom");
    auto* in = child<QToolButton>(view, "tb_zoomIn");
    auto* out = child<QToolButton>(view, "tb_zoomOut");
    auto* reset = child<QToolButton>(view, "tb_resetZoom");
    auto* viewer = child<OpenCvGraphicsWidget>(view, "gv_openCvViewer");
    zoom->setCurrentIndex(zoom->findData(200));
    QCOMPARE(viewer->transform().m11(), 2.0);
    // 200 is the highest entry and 10, below, the lowest: at either end a further click must leave
    // the choice where it is. From 10 one click in goes to 20, the next entry.
    in->click();
    QCOMPARE(zoom->currentData().toInt(), 200);
    zoom->setCurrentIndex(zoom->findData(10));
    out->click();
    QCOMPARE(zoom->currentData().toInt(), 10);
    QCOMPARE(viewer->transform().m11(), 0.1);
    in->click();
    QCOMPARE(zoom->currentData().toInt(), 20);
    reset->click();
    QCOMPARE(zoom->currentData().toInt(), 100);
    QCOMPARE(viewer->transform().m11(), 1.0);

    auto* fit = child<QCheckBox>(view, "cb_fitInView");
    fit->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(zoom), static_cast<QWidget*>(in), static_cast<QWidget*>(out),
                       static_cast<QWidget*>(reset)})
        QVERIFY(!w->isEnabled());
    fit->setChecked(false);
    for (QWidget* w : {static_cast<QWidget*>(zoom), static_cast<QWidget*>(in), static_cast<QWidget*>(out),
                       static_cast<QWidget*>(reset)})
        QVERIFY(w->isEnabled());
    // The zoom stood at 100 % before the fit, so leaving the fit brings the scale back to 1.0.
    QCOMPARE(viewer->transform().m11(), 1.0);
}

void TestBehaviorView::drops_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("videos");
    // No file is created for these rows: a drop is judged by its names alone. The suffix is
    // compared with regard to case, so .AVI is refused, and so is more than one file.
    QTest::newRow("AVI in capitals") << QStringList{QStringLiteral("/data/mouse.AVI")} << false << 0 << 0;
    QTest::newRow("two files") << QStringList{QStringLiteral("/data/a.avi"), QStringLiteral("/data/b.avi")} << false
                               << 0 << 0;
    QTest::newRow("text file") << QStringList{QStringLiteral("/data/notes.txt")} << false << 0 << 0;
    QTest::newRow("data file") << QStringList{QStringLiteral("/data/rec.orvex")} << true << 1 << 0;
    QTest::newRow("CSV") << QStringList{QStringLiteral("/data/rec.csv")} << true << 1 << 0;
    QTest::newRow("MPEG") << QStringList{QStringLiteral("/data/mouse.mpeg")} << true << 0 << 1;
    QTest::newRow("MKV") << QStringList{QStringLiteral("/data/mouse.mkv")} << true << 0 << 1;
}

void TestBehaviorView::drops()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);
    QFETCH(int, traces);
    QFETCH(int, videos);
    BehaviorAnalyzerView view;
    QSignalSpy traceFiles(&view, &BehaviorAnalyzerView::loadTracesWithFilename);
    QSignalSpy videoFiles(&view, &BehaviorAnalyzerView::loadVideoWithFilename);
    Qt::DropAction chosen = Qt::IgnoreAction;
    // The drop itself is checked again: it comes whether or not the drag was accepted.
    QCOMPARE(dragAndDropUrls(&view, fileUrls(files), &chosen, true), accepted);
    if (accepted)
        QCOMPARE(chosen, Qt::LinkAction);
    // Counted for refused rows too: their drop is delivered all the same and must emit neither
    // signal.
    QCOMPARE(traceFiles.size(), traces);
    QCOMPARE(videoFiles.size(), videos);
    if (traces)
        QCOMPARE(traceFiles.at(0).at(0).toString(), files.first());
    if (videos)
        QCOMPARE(videoFiles.at(0).at(0).toString(), files.first());
}

void TestBehaviorView::clearLeavesABlackFrameAndKeepsPlaying()
{
    BehaviorAnalyzerView view;
    view.setMaximumFrameIdx(99);
    // Away from 0, so that clear() really has to move the slider back.
    child<QScrollBar>(view, "hs_timeControl")->setValue(40);
    view.addData(ramp(0, 10), QStringLiteral("A"));
    view.displayFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar(255, 255, 255)), 1000);
    child<QToolButton>(view, "pb_play")->click();
    // Made after the setup, so what the move to 40 caused is not counted.
    QSignalSpy requests(&view, &BehaviorAnalyzerView::requestFrameAtIdx);

    view.clear();
    auto* viewer = child<OpenCvGraphicsWidget>(view, "gv_openCvViewer");
    QCOMPARE(viewer->imageSize(), QPoint(630, 480));
    const QImage shown = viewer->imageItem()->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(630, 480));
    QCOMPARE(qGray(shown.pixel(315, 240)), 0);
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->axisRectCount(), 0);
    QVERIFY(!child<QCPProcessing>(view, "qcp_master")->timebar());
    QVERIFY(child<QScrollArea>(view, "scrollArea")->isHidden());
    QCOMPARE(child<QScrollBar>(view, "hs_timeControl")->maximum(), 0);
    // The way from 40 back to 0 must ask for a frame once, not once for the value and again for
    // the maximum. The event loop does not run between the click on play and these checks, so no
    // tick of the timer can add a request.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toInt(), 0);
    QVERIFY(child<QToolButton>(view, "pb_play")->isChecked());
    QVERIFY(view.findChild<QTimer*>(QStringLiteral("playbackTimer"))->isActive());
    // Traces after a clear come back in a fresh plot, with a new time bar.
    view.addData(ramp(0, 10), QStringLiteral("B"));
    view.displayFrame(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), 2000);
    QCOMPARE(child<QCPProcessing>(view, "qcp_master")->timebar()->point1->coords().x(), 2.0);
}

void TestBehaviorView::playbackShowsTheLastFrameThenWraps()
{
    BehaviorAnalyzerView view;
    view.setMaximumFrameIdx(5);
    auto* speed = child<QComboBox>(view, "cb_playSpeed");
    speed->setCurrentIndex(speed->findText(QStringLiteral("10 fps")));
    QCOMPARE(view.playbackInterval(), 100);
    QSignalSpy requests(&view, &BehaviorAnalyzerView::requestFrameAtIdx);
    child<QToolButton>(view, "pb_play")->click();
    QTRY_VERIFY_WITH_TIMEOUT(requests.size() >= 7, 5000);
    // The button toggles, so this click stops playback. Ticks may have come after the seventh
    // request, so just the first seven are compared, and the label against the last one.
    child<QToolButton>(view, "pb_play")->click();
    QList<int> shown;
    for (int i = 0; i < 7; ++i)
        shown << requests.at(i).at(0).toInt();
    // A tick moves on before it asks, so the list starts at 1 and not at the 0 where the slider
    // stood. Frame 5, the maximum, is shown before the return to 0.
    QCOMPARE(shown, QList<int>({1, 2, 3, 4, 5, 0, 1}));
    QCOMPARE(child<QLabel>(view, "lb_frame")->text(), QString::number(requests.last().at(0).toInt()));
    QVERIFY(!view.findChild<QTimer*>(QStringLiteral("playbackTimer"))->isActive());
}

void TestBehaviorView::playbackWithoutVideoDoesNothing()
{
    BehaviorAnalyzerView view;
    QSignalSpy requests(&view, &BehaviorAnalyzerView::requestFrameAtIdx);
    child<QToolButton>(view, "pb_play")->click();
    // 150 ms is about five ticks at the start interval of 30 ms. With a maximum of 0 the slider
    // has nowhere to go, and a slider that keeps its value signals no change.
    QTest::qWait(150);
    QCOMPARE(requests.size(), 0);
    QCOMPARE(child<QScrollBar>(view, "hs_timeControl")->value(), 0);
}

void TestBehaviorView::trackingActionsBecomeButtons()
{
    BehaviorAnalyzerView view;
    QObject plugin;
    QMap<QString, QIcon> actions;
    // A QMap iterates by key, so the buttons come as Areas, Track although Track is inserted
    // first.
    actions.insert(QStringLiteral("Track"), QIcon());
    actions.insert(QStringLiteral("Areas"), QIcon());
    view.addProcessingActions(&plugin, actions);
    auto* tab = view.findChild<QWidget*>(QStringLiteral("tab_tracking"));
    const QList<QToolButton*> buttons = tab->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Areas"));
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("Track"));
    QSignalSpy triggered(&view, &BehaviorAnalyzerView::processingTriggered);
    buttons.at(1)->click();
    QCOMPARE(triggered.size(), 1);
    auto* action = triggered.at(0).at(0).value<QAction*>();
    QCOMPARE(action->text(), QStringLiteral("Track"));
    // The action's parent is the plug-in object, so a receiver of the signal can tell which
    // plug-in the button belongs to.
    QCOMPARE(action->parent(), &plugin);
    QCOMPARE(view.currentAction(), action);
}

// Makes the QApplication that widgets need and runs the slots in the order they are declared. The
// .moc include has to follow because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestBehaviorView)
#include "test_behaviorview.moc"
