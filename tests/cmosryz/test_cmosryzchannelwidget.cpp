// The image-and-trace pane of the photometry tab: video tabs, regions (adding, deleting and
// renumbering, renaming, editing across tabs, scaling the last tab, saving and loading), the
// traces and their list values, event tags and their lifetime, and automatic detection on
// generated fibre-bundle frames whose spot centres are known.
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/DataFeed.h"
#include "datafile/CvMatMetaType.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"
#include "tests/support/Regions.h"

namespace {
// Collects one column's text from the top-level rows, top to bottom, so a comparison checks the
// order of the regions as well as their texts. Child items would not be seen.
QStringList column(QTreeWidget* list, int c)
{
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(c);
    return texts;
}

// Builds a package with values worked out beforehand; the uniform 64 x 64 frame is not measured,
// so the values need not agree with its level of 1000. Without indices, value i belongs to region
// i. If indices are given there must be at least one per value, because at(i) does not tolerate a
// short list.
QSharedPointer<CmosRyzData> package(double time, int channel, QList<double> values, QList<int> indices = {})
{
    QSharedPointer<CmosRyzData> data(new CmosRyzData());
    data->setTimestamp(time);
    data->setVideoIndex(channel);
    data->setFrame(cv::Mat(64, 64, CV_16UC1, cv::Scalar(1000)));
    for (int i = 0; i < values.size(); ++i) {
        data->addRoiValue(values.at(i));
        data->addRoiIndex(indices.isEmpty() ? i : indices.at(i));
    }
    return data;
}

// A fibre-bundle frame: a dim background, bright round fibre ends at the given centres.
cv::Mat fibreFrame(int side, const QList<QPoint>& centres, int radius, int level = 40000, int background = 2000)
{
    // The discs are painted over the background, not added to it, so overlapping discs join into
    // one area of the same level. LINE_8 draws without smoothing: a pixel is either background or
    // full level.
    cv::Mat frame(side, side, CV_16UC1, cv::Scalar(background));
    for (const QPoint& c : centres)
        cv::circle(frame, cv::Point(c.x(), c.y()), radius, cv::Scalar(level), cv::FILLED, cv::LINE_8);
    return frame;
}

QPointF centreOf(const Contour& c)
{
    // QRect::width() counts pixels, so the result lies half a pixel past the middle pixel: a box
    // from 50 to 70 has width 21 and gives 60.5, not 60. The two-pixel tolerance of the detection
    // tests absorbs this.
    const QRect box = c.boundingRect();
    return QPointF(box.left() + box.width() / 2.0, box.top() + box.height() / 2.0);
}

// Answers the rename dialog like a user: types the text and presses OK.
void answerRename(const QString& text)
{
    // Call this before the double-click, because the modal dialog blocks the caller until it is
    // closed. The zero timer fires in the dialog's own event loop, when the dialog is the active
    // modal widget. The text is captured by value since the lambda runs after this function has
    // returned.
    QTimer::singleShot(0, [text]() {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setTextValue(text);
        dialog->accept();
    });
}
} // namespace

// Qt Test runs the private slots as tests, in the order declared, and feeds a test from the slot
// of the same name ending in _data. A test that needs a widget builds its own, so no regions or
// traces carry over from one to the next. fillRegions is not a slot and therefore not run as a
// test.
class TestCmosRyzChannelWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void constructionState();
    void headerFromFirstRegion();
    void lockedAtStart();
    void deleteRenumbers();
    void deleteTwo_data();
    void deleteTwo();
    void editsAcrossTabs_data();
    void editsAcrossTabs();
    void scaleOfLastTab();
    void roisForSaving();
    void loadIgnoresExtraListsOnTwoTabs();
    void rename_data();
    void rename();
    void statusBar();
    void hideVideo();
    void hiddenTabDrawsItsFrameWhenShown();
    void negativeTimeAddsNothing();
    void listValues();
    void regionOutsideTheFrameSaid();
    void regionWithoutPlot();
    void endMovesWithNewPoint();
    void tags();
    void tagsOutliveTheWidget();
    void clearGraphs();
    void longRunKeepsTheStripBounded();
    void rangeSync();
    void legendMovesToFirstPlot();
    void detectsFibres();
    void detectionReplacesRegionsInOrder();
    void detectionFindsNothing_data();
    void detectionFindsNothing();
    void smallSpotBesideLargeVanishes();
    void closeCoresMerge();
    void regionOfOnePixelCore_data();
    void regionOfOnePixelCore();

private:
    void fillRegions(CmosRyzChannelWidget& w, int count);
    QtAwesome* awesome = nullptr;
};

void TestCmosRyzChannelWidget::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip the test functions, so a missing icon font
    // shows up once here and not as many failures later.
    awesome = useIconFont(this);
    QVERIFY(awesome);
}

// Draws on tab 0 as a user would, with squares starting at x = 10, 50, 90 and so on. Call
// setVideoTabs first: without tabs value(0) is a null pointer. A second call starts at x = 10
// again and adds regions on top of the earlier ones. Squares may lie beyond the 64 x 64 frame of
// package(), since such a package brings its values along.
void TestCmosRyzChannelWidget::fillRegions(CmosRyzChannelWidget& w, int count)
{
    OpenCvGraphicsWidget* view = w.getVideoViews().value(0);
    for (int i = 0; i < count; ++i) {
        const Contour roi = squareRegion(10 + 40 * i, 10, 20);
        view->addRoi(roi); // the view draws it first, then reports it
        // The widget adds its list row in answer to this signal; deleteRenumbers emits it without
        // addRoi and still gets a row.
        emit view->roiSet(roi);
    }
}

void TestCmosRyzChannelWidget::constructionState()
{
    CmosRyzChannelWidget w;
    QVERIFY(w.isRoiLocked());
    QVERIFY(w.isVideoVisible());
    QCOMPARE(w.getVideoTabCount(), 0);
    QCOMPARE(w.findChild<QTabWidget*>("tabWidget")->currentIndex(), -1);
    QVERIFY(w.getTimeAxisPlot()->isHidden());
    QCOMPARE(w.getTimeAxisPlot()->objectName(), QStringLiteral("qcp_xAxis"));
    QCOMPARE(w.findChild<QLabel*>("bin_Factor")->text(), QStringLiteral("No"));
    // The window is not shown in this test, so isVisible() would be false for the buttons whatever
    // their own state. isHidden() asks about the widget itself.
    for (const char* name : {"pb_cleargraph", "pb_optimalgraphzoom", "pb_resetgraphzoom"})
        QVERIFY(w.findChild<QWidget*>(name)->isHidden());
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QCOMPARE(list->columnCount(), 3);
    QVERIFY(list->isColumnHidden(2));
    QCOMPARE(list->toolTip(), QStringLiteral("Double-click to change name of a ROI (not possible while Recording!)"));
    QStringList shortcuts;
    for (QShortcut* s : w.findChildren<QShortcut*>())
        shortcuts << s->objectName();
    // findChildren follows the object tree, so sorting keeps the comparison independent of the
    // order in which the shortcuts are created. An additional shortcut anywhere below the widget
    // fails the check.
    shortcuts.sort();
    QCOMPARE(shortcuts, (QStringList{"Del", "F1", "F2", "F3", "F4"}));
}

void TestCmosRyzChannelWidget::headerFromFirstRegion()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"CAM 1 EXC 1", "CAM 1 EXC 2"});
    QCOMPARE(w.findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    QCOMPARE(w.getVideoViews().value(1)->objectName(), QStringLiteral("CAM 1 EXC 2"));
    // The first region turns the three starting columns into three fixed ones plus one per tab,
    // here five. Values for tab n therefore belong in column 3 + n, which listValues relies on.
    fillRegions(w, 1);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QStringList header;
    for (int c = 0; c < list->columnCount(); ++c)
        header << list->headerItem()->text(c);
    QCOMPARE(header, (QStringList{"ID", "Name", "AREA (pixels)", "CAM 1 EXC 1", "CAM 1 EXC 2"}));
    QVERIFY(list->isColumnHidden(2));
    // isVisibleTo() tells whether the strip would be seen if the widget were shown, which it is
    // not here.
    QVERIFY(w.getTimeAxisPlot()->isVisibleTo(&w));
    // Another preset later keeps the header of that moment.
    w.setVideoTabs(3, {"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"});
    fillRegions(w, 1);
    QCOMPARE(list->columnCount(), 5);
    // The plot of a region has one graph per tab, named after it.
    QCOMPARE(w.getRoiPlots().last()->graphCount(), 3);
    QCOMPARE(w.getRoiPlots().last()->graph(2)->name(), QStringLiteral("CAM 2 EXC 3"));
}

void TestCmosRyzChannelWidget::lockedAtStart()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"CAM 1 EXC 1"});
    fillRegions(w, 2);
    w.show();
    // The Del shortcut reacts only in the active window. Without this wait the key could go
    // unheard, and a count of zero would prove nothing about the lock.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    list->topLevelItem(0)->setSelected(true);
    QSignalSpy removed(&w, &CmosRyzChannelWidget::removeRoi);
    QTest::keyClick(&w, Qt::Key_Delete);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(w.getRoiList().size(), 2);
    // A double-click asks nothing while locked.
    QSignalSpy names(&w, &CmosRyzChannelWidget::roiNameChange);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(names.count(), 0);
    // The counterpart to the checks above: the same key on the same row deletes once the lock is
    // off, so the earlier silence came from the lock and not from a key that never arrived.
    w.lockRoiEditing(false);
    list->topLevelItem(0)->setSelected(true);
    QTest::keyClick(&w, Qt::Key_Delete);
    QCOMPARE(removed.count(), 1);
}

// The identifier is the region's position and closes up after a deletion, while the name stays
// with its region. Deleting row 0 of three leaves identifiers 0 and 1 with the names ROI 1 and ROI
// 2. Names can therefore repeat and must not serve as keys.
void TestCmosRyzChannelWidget::deleteRenumbers()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    w.lockRoiEditing(false);
    fillRegions(w, 3);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QCOMPARE(column(list, 1), (QStringList{"ROI 0", "ROI 1", "ROI 2"}));
    QSignalSpy removed(&w, &CmosRyzChannelWidget::removeRoi);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    list->topLevelItem(0)->setSelected(true);
    QTest::keyClick(&w, Qt::Key_Delete);
    QCOMPARE(removed.count(), 1);
    // The signal carries the row the region had before the list closed up.
    QCOMPARE(removed.first().first().toInt(), 0);
    QCOMPARE(column(list, 0), (QStringList{"0", "1"}));
    QCOMPARE(column(list, 1), (QStringList{"ROI 1", "ROI 2"}));
    QCOMPARE(w.getRoiNames(), (QStringList{"ROI 1", "ROI 2"}));
    QCOMPARE(w.getRoiPlots().size(), 2);
    QCOMPARE(w.getRoiPlots().first()->yAxis->label(), QStringLiteral("ROI 1"));
    for (OpenCvGraphicsWidget* view : w.getVideoViews())
        QCOMPARE(view->getRois().size(), 2);
    // The next region takes identifier 2 and the name ROI 2 again.
    OpenCvGraphicsWidget* view = w.getVideoViews().value(0);
    // Only the signal is sent, without addRoi, so the list grows to three rows while the first
    // view still holds the two shapes counted above.
    emit view->roiSet(squareRegion(200, 200, 30));
    QCOMPARE(column(list, 0), (QStringList{"0", "1", "2"}));
    QCOMPARE(column(list, 1), (QStringList{"ROI 1", "ROI 2", "ROI 2"}));
}

void TestCmosRyzChannelWidget::deleteTwo_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("0 then 2") << QList<int>{0, 2};
    QTest::newRow("2 then 0") << QList<int>{2, 0};
}

void TestCmosRyzChannelWidget::deleteTwo()
{
    QFETCH(QList<int>, order);
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    w.lockRoiEditing(false);
    fillRegions(w, 3);
    // Copied before the deletion, because position 1 no longer exists afterwards. The surviving
    // region is compared by its points, so a mix-up of positions cannot hide behind a correct
    // count.
    const Contour middle = w.getRoiList().at(1);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    for (int row : order)
        list->topLevelItem(row)->setSelected(true);
    QSignalSpy removed(&w, &CmosRyzChannelWidget::removeRoi);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Delete);
    QCOMPARE(removed.count(), 2);
    // The higher row goes first whichever was selected first. Were row 0 deleted first, the old
    // row 2 would move to 1 and the next deletion would miss it.
    QCOMPARE(removed.at(0).first().toInt(), 2);
    QCOMPARE(removed.at(1).first().toInt(), 0);
    QCOMPARE(w.getRoiList().size(), 1);
    QCOMPARE(w.getRoiList().first().getPoints(), middle.getPoints());
    QCOMPARE(w.getRoiNames(), QStringList{"ROI 1"});
    QCOMPARE(w.getRoiCount(), 1);
}

// With sync off, the last of the three tabs keeps shapes of its own and the other tabs share
// theirs; with sync on, an edit reaches all three. Each row expects exactly one signal: changeRoi
// when the shared shapes move, changeRoiScale when only the last tab does.
void TestCmosRyzChannelWidget::editsAcrossTabs_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("editedTab");
    QTest::addColumn<QList<int>>("tabsMoved");
    QTest::addColumn<bool>("changeRoi");
    QTest::addColumn<bool>("changeRoiScale");
    QTest::newRow("sync off, last tab alone") << false << 2 << QList<int>{2} << false << true;
    QTest::newRow("sync off, tab 0 reaches tab 1") << false << 0 << QList<int>{0, 1} << true << false;
    QTest::newRow("sync on, tab 0 reaches all") << true << 0 << QList<int>{0, 1, 2} << true << false;
    QTest::newRow("sync on, last tab reaches all") << true << 2 << QList<int>{0, 1, 2} << true << false;
}

void TestCmosRyzChannelWidget::editsAcrossTabs()
{
    QFETCH(bool, sync);
    QFETCH(int, editedTab);
    QFETCH(QList<int>, tabsMoved);
    QFETCH(bool, changeRoi);
    QFETCH(bool, changeRoiScale);
    CmosRyzChannelWidget w;
    w.setVideoTabs(3, {"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"});
    fillRegions(w, 1);
    w.setSyncRoi(sync);
    QSignalSpy changed(&w, &CmosRyzChannelWidget::changeRoi);
    QSignalSpy scaled(&w, &CmosRyzChannelWidget::changeRoiScale);
    const Contour moved = squareRegion(100, 100, 20);
    OpenCvGraphicsWidget* edited = w.getVideoViews().value(editedTab);
    edited->setRoi(moved, 0); // the user's drag, then the view's report
    emit edited->changeRoi(moved, 0);
    for (int tab = 0; tab < 3; ++tab) {
        // The region starts with its corner at (10, 10), so a corner at (100, 100) shows that the
        // edit arrived. Tabs that should have stayed behind are checked too, as contains() is then
        // false.
        const bool isMoved = w.getVideoViews().value(tab)->getRois().first().boundingRect().topLeft() == QPoint(100, 100);
        QCOMPARE(isMoved, tabsMoved.contains(tab));
    }
    QCOMPARE(changed.count(), changeRoi ? 1 : 0);
    if (changeRoi)
        QCOMPARE(changed.first().at(2).toBool(), sync);
    QCOMPARE(scaled.count(), changeRoiScale ? 1 : 0);
    // mRois holds the other tabs' shape.
    QCOMPARE(w.getRoiList().first().boundingRect().topLeft() == QPoint(100, 100), changeRoi);
}

// The scale is a running setting that starts at 100, and each edge moves by the difference from
// the previous value. Setting 110 moves the edges out by 10 pixels; 95 after that moves them in by
// 110 - 95 = 15. The left edge goes from 10 to 0 and then to 15, five pixels inside where it
// began.
void TestCmosRyzChannelWidget::scaleOfLastTab()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(3, {"CAM 1 EXC 1", "CAM 1 EXC 2", "CAM 2 EXC 3"});
    fillRegions(w, 2);
    OpenCvGraphicsWidget* last = w.getVideoViews().value(2);
    const QRect before = last->getRois().first().boundingRect();
    QSignalSpy scaled(&w, &CmosRyzChannelWidget::changeRoiScale);
    w.setRoiScale(110);
    // One signal for each of the two regions, not one for the whole change.
    QCOMPARE(scaled.count(), 2);
    const QRect grown = last->getRois().first().boundingRect();
    QCOMPARE(grown.left(), before.left() - 10);
    QCOMPARE(grown.right(), before.right() + 10);
    w.setRoiScale(95);
    const QRect shrunk = last->getRois().first().boundingRect();
    QCOMPARE(shrunk.left(), grown.left() + 15);
    QCOMPARE(shrunk.bottom(), grown.bottom() - 15);
    // The first tab keeps its shapes; a deletion puts the shared shapes back on the last tab.
    QCOMPARE(w.getVideoViews().value(0)->getRois().first().boundingRect(), before);
    // The first list holds the shared shapes and the second those of the last tab, which is why
    // the shrunken square is found at position 1.
    QCOMPARE(w.getRois().size(), 2);
    QCOMPARE(w.getRois().at(1).first().boundingRect(), shrunk);
}

void TestCmosRyzChannelWidget::roisForSaving()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    fillRegions(w, 3);
    // Two tabs share one set of shapes and give one list. With three tabs the last may differ, so
    // a second list of the same length is returned, even though nothing has been scaled here.
    QCOMPARE(w.getRois().size(), 1);
    QCOMPARE(w.getRois().first().size(), 3);
    CmosRyzChannelWidget three;
    three.setVideoTabs(3, {"A", "B", "C"});
    fillRegions(three, 2);
    QCOMPARE(three.getRois().size(), 2);
    QCOMPARE(three.getRois().at(1).size(), 2);
}

void TestCmosRyzChannelWidget::loadIgnoresExtraListsOnTwoTabs()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    fillRegions(w, 1);
    QSignalSpy cleared(&w, &CmosRyzChannelWidget::clearSignal);
    QSignalSpy added(&w, &CmosRyzChannelWidget::roiChanged);
    // Loading replaces what is there: one clearSignal for the old region, then one roiChanged for
    // each shape of the first list. The second list is meant for the separate last tab of a
    // three-tab set, so with two tabs neither its shape nor the surplus name is used.
    w.loadRois({{squareRegion(5, 5, 20), squareRegion(50, 5, 20)}, {squareRegion(0, 0, 40)}}, {"left", "right", "beyond"});
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(added.count(), 2);
    QCOMPARE(w.getRoiNames(), (QStringList{"left", "right"}));
    QCOMPARE(w.getRoiPlots().at(1)->yAxis->label(), QStringLiteral("right"));
    for (OpenCvGraphicsWidget* view : w.getVideoViews())
        QCOMPARE(view->getRois().size(), 2);
    // An empty list changes nothing.
    w.loadRois({}, {"x"});
    // A shape without a name is refused as a whole. Had it been accepted, it would have replaced
    // the two loaded regions and the count would be one.
    w.loadRois({{squareRegion(5, 5, 20)}}, {});
    QCOMPARE(w.getRoiList().size(), 2);
}

void TestCmosRyzChannelWidget::rename_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("warnings");
    QTest::newRow("plain") << "Dorsal striatum" << "Dorsal striatum" << 0;
    QTest::newRow("empty keeps the name") << "" << "ROI 1" << 0;
    // A comma would shift the columns of region files and recording headers.
    QTest::newRow("comma refused") << "left,right" << "ROI 1" << 1;
}

void TestCmosRyzChannelWidget::rename()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, warnings);
    ScriptedPrompt prompt;
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    w.lockRoiEditing(false);
    fillRegions(w, 2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QSignalSpy names(&w, &CmosRyzChannelWidget::roiNameChange);
    // Scheduled before the double-click because the dialog keeps mouseDClick from returning until
    // it has been answered.
    answerRename(typed);
    const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
    // An item view takes a double-click only on the row that was pressed last, so a plain click on
    // the same spot goes first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(list->topLevelItem(1)->text(1), expected);
    QCOMPARE(w.getRoiNames().at(1), expected);
    QCOMPARE(w.getRoiPlots().at(1)->yAxis->label(), expected);
    QCOMPARE(prompt.count("message"), warnings);
    // A name is announced only when it was accepted. In the refused rows the expected text is the
    // old name and differs from the typed one, which gives zero.
    QCOMPARE(names.count(), expected == typed ? 1 : 0);
    if (warnings)
        QVERIFY(prompt.asked().first().text.contains(QStringLiteral("comma")));
}

void TestCmosRyzChannelWidget::statusBar()
{
    CmosRyzChannelWidget w;
    // The label takes the text between the parentheses. A format without them leaves the label as
    // it was, so the second call must still show 960x960.
    w.setFormat(QStringLiteral("Y16 (960x960)"));
    QCOMPARE(w.findChild<QLabel*>("lb_format")->text(), QStringLiteral("960x960"));
    w.setFormat(QStringLiteral("no parentheses"));
    QCOMPARE(w.findChild<QLabel*>("lb_format")->text(), QStringLiteral("960x960"));
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(1, 1, 1));
    s->setBinFactor(4);
    s->setSamplingRate(40);
    w.setSettings(s);
    QCOMPARE(w.findChild<QLabel*>("bin_Factor")->text(), QStringLiteral("4x4"));
    QCOMPARE(w.findChild<QLabel*>("status_fps")->text(), QStringLiteral("40 Hz"));
}

void TestCmosRyzChannelWidget::hideVideo()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 1);
    // Children of a window that is not shown report isVisible() as false, so without this call the
    // checks after the click would pass even if nothing had been hidden.
    w.show();
    QSignalSpy shown(&w, &CmosRyzChannelWidget::showVideo);
    QTest::mouseClick(w.findChild<QWidget*>("tb_hideVideo"), Qt::LeftButton);
    QCOMPARE(shown.count(), 1);
    QVERIFY(!shown.first().first().toBool());
    QVERIFY(!w.findChild<QTabWidget*>("tabWidget")->isVisible());
    QVERIFY(!w.findChild<QWidget*>("statusBar")->isVisible());
    // Packages still add trace points.
    w.onNewData(package(1.0, 0, {500}));
    QCOMPARE(w.getRoiPlots().first()->graph(0)->dataCount(), 1);
}

void TestCmosRyzChannelWidget::hiddenTabDrawsItsFrameWhenShown()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    w.show();
    QSignalSpy drawn(&w, &CmosRyzChannelWidget::pixmapSet);
    w.onNewData(package(0.1, 0, {}));
    QCOMPARE(w.getVideoViews().value(0)->imageSize(), QPoint(64, 64));
    QCOMPARE(drawn.count(), 1);
    // The tab behind keeps its newest frame and draws it when the user brings it forward.
    auto second = package(0.2, 1, {});
    // cv::Mat takes rows before columns while imageSize gives width before height, so 32 x 48 here
    // is expected as (48, 32) below. The size differs from the first frame's 64 x 64, so the two
    // cannot be confused.
    second->setFrame(cv::Mat(32, 48, CV_16UC1, cv::Scalar(5000)));
    w.onNewData(second);
    // No image has been drawn in this view yet; pixmapSet has not been sent for it either, and the
    // second count comes only with the change of tab.
    QCOMPARE(w.getVideoViews().value(1)->imageSize(), QPoint(0, 0));
    QTest::mouseClick(w.findChild<QTabWidget*>("tabWidget")->tabBar(), Qt::LeftButton, {},
                      w.findChild<QTabWidget*>("tabWidget")->tabBar()->tabRect(1).center());
    QCOMPARE(w.findChild<QTabWidget*>("tabWidget")->currentIndex(), 1);
    QCOMPARE(w.getVideoViews().value(1)->imageSize(), QPoint(48, 32));
    QCOMPARE(drawn.count(), 2);
}

void TestCmosRyzChannelWidget::negativeTimeAddsNothing()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 1);
    // A negative time keeps the package out of the count, the traces and the strip. Zero is an
    // ordinary time: listValues starts at 0 and has all nine of its packages counted.
    w.onNewData(package(-1, 0, {500}));
    QCOMPARE(w.getPackageCount(), 0);
    QCOMPARE(w.getRoiPlots().first()->graph(0)->dataCount(), 0);
    QCOMPARE(w.getTimeAxisPlot()->graph(0)->dataCount(), 0);
    QVERIFY(!w.getLastFrame().empty()); // the frame is shown all the same
}

// The list is refreshed every fourth package with three tabs. The period is one more than the
// number of tabs so that the refresh moves on: packages 0, 4 and 8 come from channels 0, 1 and 2.
// A period of three would refresh the same channel every time and leave the other columns empty.
void TestCmosRyzChannelWidget::listValues()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(3, {"A", "B", "C"});
    fillRegions(w, 2);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QStringList seen;
    for (int p = 0; p < 9; ++p) {
        // The values show the format: 152.6 is rounded to 153 and 160.6 to 161, while 1234567 has
        // more than six digits and switches to the exponent form.
        const double value = p == 4 ? 1234567 : 152.6 + p;
        w.onNewData(package(p * 0.1, p % 3, {value, 1}));
        seen << list->topLevelItem(0)->text(3 + p % 3);
    }
    // Refreshed on packages 0, 4 and 8 (every number of tabs + 1).
    QCOMPARE(seen.at(0), QStringLiteral("153"));
    QCOMPARE(seen.at(1), QString());
    QCOMPARE(seen.at(4), QStringLiteral("1.23457e+06"));
    QCOMPARE(seen.at(5), QString());
    QCOMPARE(seen.at(8), QStringLiteral("161"));
    QCOMPARE(w.getPackageCount(), 9);
}

void TestCmosRyzChannelWidget::regionOutsideTheFrameSaid()
{
    // The feed measures a frame the camera sends; the list shows what it measured.
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 2);
    auto channel = QSharedPointer<CmosRyzVideoChannel>::create();
    channel->cycleIndex = 0;
    // The feed measures these shapes, not those drawn in the widget. Only the order links the two:
    // the second shape here fills the second list row, wherever that row's own square lies. At
    // (500, 500) it shares no pixel with the 64 x 64 frame.
    channel->rois = {squareRegion(10, 10, 20), squareRegion(500, 500, 20)};
    DataFeed feed;
    feed.setChannel(channel);
    QObject::connect(&feed, &DataFeed::dataPackageReady, &w, &CmosRyzChannelWidget::onNewData);
    feed.onFrameReady(cv::Mat(64, 64, CV_16UC1, cv::Scalar(100)), 0, 1000000, true);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("100"));
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("outside"));
    QVERIFY(list->topLevelItem(1)->toolTip(3).contains(QStringLiteral("outside the frame")));
    // Back inside, the region shows its value again.
    channel->rois[1] = squareRegion(30, 30, 10);
    feed.resetMasks();
    feed.onFrameReady(cv::Mat(64, 64, CV_16UC1, cv::Scalar(7)), 2, 2000000, true);
    // Two frames are needed. With one tab the list is refreshed on every second package, so the
    // frame before this one is package 1 and leaves the text alone, and this one is package 2 and
    // replaces "outside".
    feed.onFrameReady(cv::Mat(64, 64, CV_16UC1, cv::Scalar(7)), 4, 3000000, true);
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("7"));
    QVERIFY(list->topLevelItem(1)->toolTip(3).isEmpty());
}

void TestCmosRyzChannelWidget::regionWithoutPlot()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 3);
    // Region index 5 has no plot among the three, so its value reaches none of them, and the list
    // of plots must not be read past its end. The time strip still gets its point, as it does not
    // depend on the region.
    w.onNewData(package(2.0, 0, {7}, {5}));
    for (RoiPlot* plot : w.getRoiPlots())
        QCOMPARE(plot->graph(0)->dataCount(), 0);
    QCOMPARE(w.getTimeAxisPlot()->graph(0)->dataCount(), 1);
    // A channel without a graph adds nothing to the plots either.
    w.onNewData(package(2.1, 4, {7}, {0}));
    QCOMPARE(w.getRoiPlots().first()->graph(0)->dataCount(), 0);
}

void TestCmosRyzChannelWidget::endMovesWithNewPoint()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    w.setAutoscroll(false);
    fillRegions(w, 1);
    RoiPlot* plot = w.getRoiPlots().first();
    plot->setRangeX(QCPRange(0, 10));
    w.onNewData(package(12.3, 0, {100}));
    // With autoscroll off, a point beyond the visible end moves the end to one unit past the
    // point, 12.3 + 1, and the time strip follows. A point inside the range is not tested here.
    QCOMPARE(plot->xAxis->range().upper, 13.3);
    QCOMPARE(w.getTimeAxisPlot()->xAxis->range().upper, 13.3);
}

void TestCmosRyzChannelWidget::tags()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSignalSpy tagged(&w, &CmosRyzChannelWidget::sendNewTag);
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(tagged.count(), 0); // no region, no tag
    fillRegions(w, 1);
    w.onNewData(package(12.5, 0, {100}));
    QTest::keyClick(&w, Qt::Key_F2);
    QCOMPARE(tagged.count(), 1);
    // The signal carries a shared pointer, so a receiver can keep the tag after the widget has let
    // go of it; tagsOutliveTheWidget depends on this.
    const auto tag = tagged.first().first().value<QSharedPointer<CmosRyzTraceTag>>();
    QVERIFY(tag);
    QCOMPARE(tag->getEventNumber(), 2);
    // The tag takes the time of the newest package, not a clock reading.
    QCOMPARE(tag->getTime(), 12.5);
    QCOMPARE(tag->getSourceName(), QStringLiteral("F2"));
    QCOMPARE(tag->getLabel(), QStringLiteral("F2 Event; Time: 12.5"));
    QCOMPARE(tag->brush().color(), QColor(Qt::green));
    QCOMPARE(tag->style(), QCPItemTracer::tsCircle);
    QCOMPARE(tag->graphKey(), 12.5);
    // QCOMPARE needs the same type on both sides, hence the cast to the base class.
    QCOMPARE(tag->parentPlot(), static_cast<QCustomPlot*>(w.getTimeAxisPlot()));
    QTest::keyClick(&w, Qt::Key_F4);
    QCOMPARE(tagged.last().first().value<QSharedPointer<CmosRyzTraceTag>>()->brush().color(), QColor(Qt::yellow));
    QCOMPARE(w.getTags().size(), 2);
}

void TestCmosRyzChannelWidget::tagsOutliveTheWidget()
{
    // The model keeps tags of a recording; the widget may clear them or close first. Each tag
    // is deleted once, by its last holder.
    QSharedPointer<CmosRyzTraceTag> kept;
    // A QPointer does not keep the tag alive; it turns null when the tag is deleted. Together with
    // kept it shows both that the tag survives the widget and that it is gone after the last
    // holder.
    QPointer<CmosRyzTraceTag> watch;
    {
        auto w = std::make_unique<CmosRyzChannelWidget>();
        w->setVideoTabs(1, {"A"});
        fillRegions(*w, 1);
        w->onNewData(package(3.0, 0, {100}));
        QShortcut* f3 = w->findChild<QShortcut*>("F3");
        // Emitted directly because the window is not shown here and a key press would not reach
        // the shortcut.
        emit f3->activated();
        kept = w->getTags().first();
        watch = kept.data();
        w->clearRoi();
        QVERIFY(w->getTags().isEmpty());
        QVERIFY(watch);
        // QCustomPlot deletes the items on its list when it is destroyed. A tag that a shared
        // pointer also holds has to leave that list first, or it would be deleted twice. The
        // replot that follows runs over the list without it.
        QCOMPARE(w->getTimeAxisPlot()->itemCount(), 0);
        w->getTimeAxisPlot()->replot();
        fillRegions(*w, 1);
        emit f3->activated();
        QVERIFY(w->getTags().size() == 1);
    } // the widget closes holding one tag
    QVERIFY(watch);
    QCOMPARE(kept->getTime(), 3.0);
    QCOMPARE(kept->getLabel(), QStringLiteral("F3 Event; Time: 3"));
    kept.reset();
    QVERIFY(!watch);
}

void TestCmosRyzChannelWidget::clearGraphs()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    fillRegions(w, 2);
    w.onNewData(package(1.0, 0, {1, 2}));
    w.onNewData(package(1.0, 1, {3, 4}));
    emit w.findChild<QShortcut*>("F1")->activated();
    // Clears the measurements only: points, tags and the package count go, while regions, list
    // rows and plots remain for the next run.
    w.clearGraphs();
    QCOMPARE(w.getPackageCount(), 0);
    QVERIFY(w.getTags().isEmpty());
    for (RoiPlot* plot : w.getRoiPlots())
        for (QCPGraph* g : plot->allGraphs())
            QCOMPARE(g->dataCount(), 0);
    QCOMPARE(w.getRoiPlots().size(), 2);
    QCOMPARE(w.getRoiList().size(), 2);
    // A region drawn afterwards starts empty.
    fillRegions(w, 1);
    QCOMPARE(w.getRoiPlots().last()->graph(0)->dataCount(), 0);
}

// An hour of a 7-fibre acquisition at 60 frames/s fed as fast as it comes: the time strip, which
// gets a point per value, stays as bounded as the region graphs, the event tags stay on their
// times when the points around them are thinned away, and the strip is emptied with the region
// graphs when a new acquisition starts or the regions are cleared.
void TestCmosRyzChannelWidget::longRunKeepsTheStripBounded()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 7);
    w.show();
    QTest::mouseClick(w.findChild<QWidget*>("tb_hideVideo"), Qt::LeftButton);
    QCPGraph* strip = w.getTimeAxisPlot()->graph(0);
    // Copying a cv::Mat shares its pixels, so the 216000 packages of the hour all refer to this
    // one frame and do not allocate their own.
    const cv::Mat frame(64, 64, CV_16UC1, cv::Scalar(1000));
    const QList<double> tagTimes{10.0, 1800.0};
    // Time starts at zero on each call, so graphs have to be cleared between calls to keep their
    // times rising. The 600 frames of the second call end at 599 / 60, just under 10, and set no
    // tag.
    const auto feed = [&](int frames) {
        for (int n = 0; n < frames; ++n) {
            const double time = n / 60.0;
            QSharedPointer<CmosRyzData> data(new CmosRyzData());
            data->setTimestamp(time);
            data->setVideoIndex(0);
            data->setFrame(frame);
            for (int i = 0; i < 7; ++i) {
                data->addRoiValue(1000 + i);
                data->addRoiIndex(i);
            }
            w.onNewData(data);
            // Exact comparison works because both tag times fall on a frame: 600 / 60 is 10 and
            // 108000 / 60 is 1800. The shortcut follows its package at once, since a tag takes the
            // time of the newest one.
            if (tagTimes.contains(time))
                emit w.findChild<QShortcut*>(time < 100 ? "F1" : "F2")->activated();
        }
    };
    // 60 x 3600 = 216000 packages with seven values each would put 1512000 points on the strip and
    // 216000 on each region graph if none were thinned out, well over the bound of 100000 in both
    // cases.
    feed(60 * 3600);
    int largestRegionGraph = 0;
    for (RoiPlot* plot : w.getRoiPlots())
        largestRegionGraph = std::max(largestRegionGraph, plot->graph(0)->dataCount());
    QVERIFY2(largestRegionGraph <= 100000, qPrintable(QString::number(largestRegionGraph)));
    qInfo("after an hour: %d strip points, largest region graph %d", strip->dataCount(), largestRegionGraph);
    // The region graphs' own bound, and one point per tag.
    QVERIFY2(strip->dataCount() <= 100000 + tagTimes.size(),
             qPrintable(QStringLiteral("%1 strip points after an hour (largest region graph %2)")
                            .arg(strip->dataCount())
                            .arg(largestRegionGraph)));
    QCOMPARE(w.getTags().size(), tagTimes.size());
    for (int i = 0; i < tagTimes.size(); ++i) {
        const auto& tag = w.getTags().at(i);
        // A tracer works out its position only when drawn or when asked like this. Unless it
        // interpolates, it snaps to a nearby data point, so its key equals the tag time only while
        // the point at that time is still in the graph. Thinning has to spare those points.
        tag->updatePosition();
        QCOMPARE(tag->getTime(), tagTimes.at(i));
        QCOMPARE(tag->position->key(), tagTimes.at(i));
    }
    w.clearGraphs();
    QCOMPARE(strip->dataCount(), 0);
    feed(600);
    // Confirms that there are points again; otherwise the check after clearRoi would pass on a
    // strip that was already empty.
    QVERIFY(strip->dataCount() > 0);
    w.clearRoi();
    QCOMPARE(strip->dataCount(), 0);
}

void TestCmosRyzChannelWidget::rangeSync()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 3);
    // The change is made on the middle plot, so it has to spread to the plots before and after it
    // as well as to the strip.
    w.getRoiPlots().at(1)->setRangeX(QCPRange(4, 9));
    for (RoiPlot* plot : w.getRoiPlots())
        QCOMPARE(plot->xAxis->range(), QCPRange(4, 9));
    QCOMPARE(w.getTimeAxisPlot()->xAxis->range(), QCPRange(4, 9));
}

void TestCmosRyzChannelWidget::legendMovesToFirstPlot()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"CAM 1 EXC 1", "CAM 1 EXC 2"});
    w.lockRoiEditing(false);
    fillRegions(w, 2);
    RoiPlot* first = w.getRoiPlots().first();
    QVERIFY(first->legend->visible());
    QCOMPARE(first->legend->itemCount(), 2);
    auto* list = w.findChild<QTreeWidget*>("tv_roiList");
    list->topLevelItem(0)->setSelected(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Delete);
    // Fetched again because the deleted region's plot has left the list and the pointer in first
    // must not be used any more. The plot that moved up now carries the legend, with one entry per
    // tab.
    RoiPlot* now = w.getRoiPlots().first();
    QVERIFY(now->legend->visible());
    QCOMPARE(now->legend->itemCount(), 2);
    // Deleting the last region leaves no plot; the next one gets the legend again.
    list->topLevelItem(0)->setSelected(true);
    QTest::keyClick(&w, Qt::Key_Delete);
    QVERIFY(w.getRoiPlots().isEmpty());
    QVERIFY(w.getTimeAxisPlot()->isHidden());
    fillRegions(w, 1);
    QCOMPARE(w.getRoiPlots().first()->legend->itemCount(), 2);
}

// ---- Automatic detection

void TestCmosRyzChannelWidget::detectsFibres()
{
    // A 3 x 2 bundle of fibre ends, centres known.
    const QList<QPoint> centres{{60, 60}, {130, 60}, {200, 60}, {60, 150}, {130, 150}, {200, 150}};
    const cv::Mat frame = fibreFrame(256, centres, 18);
    const auto found = CmosRyzChannelWidget::detectRois(frame);
    QCOMPARE(found.rois.size(), centres.size());
    QStringList expectedNames;
    for (int i = 0; i < centres.size(); ++i)
        expectedNames << QStringLiteral("ROI %1").arg(i);
    QCOMPARE(found.names, expectedNames);
    // Regions may be found in any order, so each one takes its spot out of this copy. Two regions
    // on the same fibre then fail, as the second finds nothing left to match, and a missed fibre
    // remains in the list at the end.
    QList<QPoint> unmatched = centres;
    for (const Contour& roi : found.rois) {
        QVERIFY(roi.area() >= 100);
        const QPointF c = centreOf(roi);
        bool matched = false;
        for (int i = 0; i < unmatched.size(); ++i) {
            if (QLineF(c, unmatched.at(i)).length() <= 2.0) {
                unmatched.removeAt(i);
                matched = true;
                break;
            }
        }
        QVERIFY2(matched, qPrintable(QStringLiteral("no spot at %1, %2").arg(c.x()).arg(c.y())));
    }
    QVERIFY(unmatched.isEmpty());
}

void TestCmosRyzChannelWidget::detectionReplacesRegionsInOrder()
{
    CmosRyzChannelWidget w;
    w.setVideoTabs(2, {"A", "B"});
    QSignalSpy none(&w, &CmosRyzChannelWidget::clearSignal);
    w.autoDetectRois(); // before any frame: nothing
    QCOMPARE(none.count(), 0);
    fillRegions(w, 4);
    QSharedPointer<CmosRyzData> data(new CmosRyzData());
    data->setFrame(fibreFrame(200, {{50, 50}, {140, 60}, {90, 140}}, 16));
    data->setTimestamp(0.5);
    w.onNewData(data);
    QStringList order;
    // Connected after fillRegions, so the record holds only what the detection itself sends.
    // Clearing has to come first, or it would take the newly found regions away with the four old
    // ones.
    connect(&w, &CmosRyzChannelWidget::clearSignal, [&order]() { order << "clearSignal"; });
    connect(&w, &CmosRyzChannelWidget::roiChanged, [&order](Contour) { order << "roiChanged"; });
    connect(&w, &CmosRyzChannelWidget::roiNameChange, [&order](QStringList names) {
        order << QStringLiteral("roiNameChange %1").arg(names.join(QLatin1Char('|')));
    });
    w.autoDetectRois();
    // Each added region announces the names so far; the names applied last.
    QCOMPARE(order.first(), QStringLiteral("clearSignal"));
    QCOMPARE(order.count(QStringLiteral("roiChanged")), 3);
    QCOMPARE(order.last(), QStringLiteral("roiNameChange ROI 0|ROI 1|ROI 2"));
    QCOMPARE(w.getRoiList().size(), 3);
    for (OpenCvGraphicsWidget* view : w.getVideoViews())
        QCOMPARE(view->getRois().size(), 3);
    // Through the public slot the regions go the same way as loaded ones.
    QCOMPARE(w.getRoiPlots().size(), 3);
}

void TestCmosRyzChannelWidget::detectionFindsNothing_data()
{
    QTest::addColumn<cv::Mat>("frame");
    // The corner is the background level: a saturated corner puts every spot below it.
    cv::Mat saturated = fibreFrame(128, {{64, 64}}, 16);
    saturated(cv::Rect(0, 0, 12, 12)).setTo(cv::Scalar(65535));
    QTest::newRow("saturated corner") << saturated;
    QTest::newRow("flat") << cv::Mat(64, 64, CV_16UC1, cv::Scalar(3000));
    // Smaller than the 10 x 10 background window: read within its bounds.
    QTest::newRow("8 x 8") << fibreFrame(8, {{5, 5}}, 2);
    QTest::newRow("1 x 1") << cv::Mat(1, 1, CV_16UC1, cv::Scalar(10));
    QTest::newRow("empty") << cv::Mat();
    QTest::newRow("8-bit") << cv::Mat(64, 64, CV_8UC1, cv::Scalar(3));
    QTest::newRow("3 channels") << cv::Mat(64, 64, CV_16UC3, cv::Scalar(3, 3, 3));
}

void TestCmosRyzChannelWidget::detectionFindsNothing()
{
    QFETCH(cv::Mat, frame);
    QVERIFY(CmosRyzChannelWidget::detectRois(frame).rois.isEmpty());
    CmosRyzChannelWidget w;
    w.setVideoTabs(1, {"A"});
    fillRegions(w, 2);
    QSharedPointer<CmosRyzData> data(new CmosRyzData());
    data->setFrame(frame);
    w.onNewData(data);
    QSignalSpy cleared(&w, &CmosRyzChannelWidget::clearSignal);
    // Detection has to find something before it clears anything. If it cleared first, a frame
    // without spots would cost the user the two regions already drawn.
    w.autoDetectRois();
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(w.getRoiList().size(), 2);
}

void TestCmosRyzChannelWidget::smallSpotBesideLargeVanishes()
{
    // Only what lies farther from the background than half the largest distance anywhere is
    // kept: a thin fibre beside a wide one is lost, alone it is found.
    cv::Mat both = fibreFrame(256, {{80, 128}}, 40);
    // The wide disc has a largest distance of about 40, which puts the limit near 20, and the thin
    // one reaches only about 7. Alone, its own 7 sets the limit at about 3.5 and its middle
    // passes.
    cv::circle(both, cv::Point(200, 128), 7, cv::Scalar(40000), cv::FILLED);
    const auto found = CmosRyzChannelWidget::detectRois(both);
    QCOMPARE(found.rois.size(), 1);
    QVERIFY(QLineF(centreOf(found.rois.first()), QPointF(80, 128)).length() <= 2.0);
    const auto alone = CmosRyzChannelWidget::detectRois(fibreFrame(256, {{200, 128}}, 7));
    QCOMPARE(alone.rois.size(), 1);
}

void TestCmosRyzChannelWidget::closeCoresMerge()
{
    // Two fibres far apart stay two; touching fibres whose cores lie within ten pixels of each
    // other grow into one region.
    QCOMPARE(CmosRyzChannelWidget::detectRois(fibreFrame(200, {{60, 100}, {140, 100}}, 14)).rois.size(), 2);
    QCOMPARE(CmosRyzChannelWidget::detectRois(fibreFrame(200, {{90, 100}, {105, 100}}, 14)).rois.size(), 1);
}

void TestCmosRyzChannelWidget::regionOfOnePixelCore_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("area");
    // A dim 3 x 3 spot (background 1028, +320) on a flat frame: no edge survives, the bright
    // mask is exactly the 3 x 3 block, its distance core is its centre pixel alone, and five
    // dilations make it an 11 x 11 block, whose contour through the pixel centres encloses
    // 10 x 10 = 100. Near the left edge the block is cut: 10 per column lost.
    QTest::newRow("inside: 100, kept") << 20 << 100;
    // Five dilations from column 5 reach exactly column 0, so nothing is lost and the area of 100
    // just meets the minimum. From column 4 the block would begin at -1; ten columns remain,
    // enclosing 9 x 10 = 90. An expected area of 0 stands for no region at all.
    QTest::newRow("touching the edge: 100, kept") << 5 << 100;
    QTest::newRow("one column cut: 90, dropped") << 4 << 0;
    QTest::newRow("two columns cut: 80, dropped") << 3 << 0;
}

void TestCmosRyzChannelWidget::regionOfOnePixelCore()
{
    QFETCH(int, column);
    QFETCH(int, area);
    cv::Mat frame(64, 64, CV_16UC1, cv::Scalar(1028));
    // The block starts one pixel before the given column and at row 39, which puts its centre at
    // (column, 40). Row 40 is far from the top and bottom, so only the left edge can cut the
    // region.
    frame(cv::Rect(column - 1, 39, 3, 3)).setTo(cv::Scalar(1028 + 320));
    const auto found = CmosRyzChannelWidget::detectRois(frame);
    if (area == 0) {
        QVERIFY(found.rois.isEmpty());
        return;
    }
    QCOMPARE(found.rois.size(), 1);
    QCOMPARE(found.rois.first().area(), area);
    // The box counts pixels while the area is measured through their centres, so 11 x 11 goes with
    // an area of 100. For column 20 the box covers columns 15 to 25 and rows 35 to 45.
    QCOMPARE(found.rois.first().boundingRect(), QRect(column - 5, 35, column < 5 ? column + 6 : 11, 11));
}

// Supplies main() with the QApplication that widgets need. The test class with Q_OBJECT is
// declared in this source file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(TestCmosRyzChannelWidget)
#include "test_cmosryzchannelwidget.moc"
