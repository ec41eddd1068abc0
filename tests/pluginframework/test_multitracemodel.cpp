/*
 * Checks how MultitraceAnalyzerModel names, groups and announces the series it stores, and how the
 * range and show/hide dialogs turn settings and clicks into values and signals. For the model,
 * headers and group names are set first; addTraces then matches them by position with the point
 * lists, the first header being that of the time column. Loader records and processing results
 * come in through calls of their own and bring their names with them. The dialog tests fill a
 * dialog, act on its widgets and read the result back; those that use the mouse or keyboard wait
 * until the window is exposed. Each test makes its own model or dialog, so no state passes between
 * them.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include "pluginframework/CustomRangeDialog.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ShowHideGraphDialog.h"

using Points = QVector<QPointF>;
using PointLists = QVector<QVector<QPointF>>;

// The multitrace analyzers' model and their zoom and show/hide dialogs.
class TestMultitraceModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void repeatedHeadersGetTheNextFreeSuffix();
    void timeAxisHeaders();
    void groups_data();
    void groups();
    void loaderRecords();
    void shortHeaderListsNameByPosition();
    void processingResults();
    void keepColumns();
    void emptyLoadCompletesOnce();
    void clearKeepsNotes();
    void graphSharesTheRecordsPoints();
    void rangeDialog();
    void rangeDialogLimits();
    void showHideDialog();
    void showHideUserClicks();
    void screenshots();
};

namespace {
// Makes n lists whose points tell where they came from: point k of list i is (k * 0.5, i * 100 +
// k), so list 1 starts (0, 100), (0.5, 101), (1, 102).
PointLists lists(int n, int points = 3)
{
    PointLists result;
    for (int i = 0; i < n; ++i) {
        Points p;
        for (int k = 0; k < points; ++k)
            p << QPointF(k * 0.5, i * 100 + k);
        result << p;
    }
    return result;
}

// The check box is a widget set on column 0 of the row, not the item's own check state. The row
// must exist; the result is null when that cell holds no check box.
QCheckBox* boxAt(ShowHideGraphDialog& dialog, int row)
{
    QTreeWidget* tree = dialog.graphList();
    return qobject_cast<QCheckBox*>(tree->itemWidget(tree->topLevelItem(row), 0));
}
} // namespace

void TestMultitraceModel::initTestCase()
{
    // The meta types have to be registered before a spy records signals that carry the plugin
    // framework's own types.
    registerPluginFrameworkMetaTypes();
}

void TestMultitraceModel::repeatedHeadersGetTheNextFreeSuffix()
{
    MultitraceAnalyzerModel model;
    QSignalSpy available(&model, &MultitraceAnalyzerModel::dataAvailable);
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A")});
    // The headers are set once and used by all three loads, so the same name "A" arrives three
    // times.
    for (int i = 0; i < 3; ++i)
        model.addTraces(lists(1));
    QCOMPARE(model.getHeaders(), QStringList({"A", "A_1", "A_2"}));
    QCOMPARE(available.count(), 3);
    QCOMPARE(available.at(2).at(1).toString(), QStringLiteral("A_2"));
    for (const QString& h : model.getHeaders()) {
        // The unique header is both the key and the record's own header, while the name keeps the
        // plain "A" for display. The two must not drift apart, since series are looked up by key.
        QCOMPARE(model.getSeries(h)->getHeader(), h);
        QCOMPARE(model.getSeries(h)->getName(), QStringLiteral("A"));
        QCOMPARE(model.getSeries(h)->size(), 3);
    }
    // A fourth after "A_1" is gone takes the free "A_1" again, replacing nothing.
    delete model.getHeaderMap()->take(QStringLiteral("A_1"));
    // take() hands the series over to the caller, which is why it is deleted above. Its key is
    // then free again.
    model.addTraces(lists(1));
    QCOMPARE(model.getHeaders(), QStringList({"A", "A_1", "A_2"}));
    // Asking for a name reserves nothing. With A, A_1 and A_2 taken the answer is A_3, and a
    // header not in use comes back unchanged.
    QCOMPARE(model.uniqueHeader(QStringLiteral("A")), QStringLiteral("A_3"));
    QCOMPARE(model.uniqueHeader(QStringLiteral("B")), QStringLiteral("B"));
}

// Each load brings a time axis of its own, so equal time headers are kept apart by a suffix, as
// trace headers are.
void TestMultitraceModel::timeAxisHeaders()
{
    MultitraceAnalyzerModel model;
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A")});
    model.addTraces(lists(1));
    QCOMPARE(model.getSeries(QStringLiteral("A"))->getTimeAxisHeader(), QStringLiteral("Time(s)"));
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("B"), QStringLiteral("C")});
    model.addTraces(lists(2));
    // One base present: "_1", computed once for the whole load.
    QCOMPARE(model.getSeries(QStringLiteral("B"))->getTimeAxisHeader(), QStringLiteral("Time(s)_1"));
    QCOMPARE(model.getSeries(QStringLiteral("C"))->getTimeAxisHeader(), QStringLiteral("Time(s)_1"));
    // Two bases present.
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("D")});
    model.addTraces(lists(1));
    // The suffix counts time axes and not traces: A, B and C are three series, but they use only
    // "Time(s)" and "Time(s)_1", so the next one is "_2".
    QCOMPARE(model.getSeries(QStringLiteral("D"))->getTimeAxisHeader(), QStringLiteral("Time(s)_2"));
}

// The group comes from the group name if one is given and otherwise from the trace header. Text
// with "Antenna" becomes the group as it stands, and what matches no antenna goes to "Console".
void TestMultitraceModel::groups_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("groupNames");
    QTest::addColumn<QString>("group");
    QTest::newRow("console") << QStringList{"Time(s)", "AIn-1"} << QStringList{} << "Console";
    QTest::newRow("antenna header") << QStringList{"Time(s)", "Antenna 2 ch1"} << QStringList{} << "Antenna 2 ch1";
    QTest::newRow("lower-case antenna: a group of its own") << QStringList{"Time(s)", "antenna 1"} << QStringList{}
                                                            << "antenna 1";
    // Group names are matched with headers by position. The first entry belongs to the time column
    // and is left empty.
    QTest::newRow("group names win") << QStringList{"Time(s)", "ch1"} << QStringList{"", "Antenna 1"} << "Antenna 1";
    // The header would make an antenna group by itself, but a given group name is looked at
    // instead, and "Box" is no antenna.
    QTest::newRow("group name without antenna") << QStringList{"Time(s)", "Antenna ch"} << QStringList{"", "Box"}
                                                << "Console";
}

void TestMultitraceModel::groups()
{
    QFETCH(QStringList, headers);
    QFETCH(QStringList, groupNames);
    QFETCH(QString, group);
    MultitraceAnalyzerModel model;
    model.setHeaders(headers);
    model.setSourceHeaders(groupNames);
    model.addTraces(lists(1));
    const DataSeries* record = model.getSeries(headers.at(1));
    // Checked before use, because the header is expected to be the key unchanged: in this path no
    // group is put in front of it.
    QVERIFY(record);
    QCOMPARE(record->getGroupName(), group);
    QCOMPARE(record->getSourceName(), headers.at(1));
    QVERIFY(!record->isProcessed);
    QVERIFY(record->isShown);
}

// Records from the file loader carry their own group and names. The header is built from them,
// with an antenna group in front, so that "ch1" of Antenna 1 and "ch1" of the console do not
// collide.
void TestMultitraceModel::loaderRecords()
{
    MultitraceAnalyzerModel model;
    QVector<DataSeries> series(3);
    series[0].setGroupName(QStringLiteral("Antenna 1"));
    series[0].setNames(QStringLiteral("src"), QStringLiteral("ch1"));
    series[1].setGroupName(QStringLiteral("antenna 1")); // the test is case-sensitive: no prefix
    series[1].setNames(QStringLiteral("src"), QStringLiteral("ch2"));
    series[2].setGroupName(QStringLiteral("Console"));
    series[2].setNames(QStringLiteral("src"), QStringLiteral("ch1"));
    series[2].setTimeAxisHeader(QStringLiteral("T0"));
    QSignalSpy complete(&model, &MultitraceAnalyzerModel::loadedComplete);
    model.setLoadedData(lists(2), series); // a third record without points gets none
    QCOMPARE(model.getHeaders(), QStringList({"Antenna 1 ch1", "ch1", "ch2"}));
    // Points go to records by position and not by sorted header: list 0 belongs to the first
    // record and list 1 to the second.
    QCOMPARE(model.getSeries(QStringLiteral("Antenna 1 ch1"))->size(), 3);
    QCOMPARE(model.getSeries(QStringLiteral("ch2"))->size(), 3);
    QCOMPARE(model.getSeries(QStringLiteral("ch1"))->size(), 0);
    QCOMPARE(model.getSeries(QStringLiteral("ch1"))->getTimeAxisHeader(), QStringLiteral("T0"));
    QVERIFY(!model.getSeries(QStringLiteral("ch1"))->isProcessed);
    // Completion is announced once for the whole load, not once for each of the three records.
    QCOMPARE(complete.count(), 1);
}

// A list beyond the known headers is named by its position counted from 1, so the lists at index 1
// and 2 become "Trace 2" and "Trace 3". No list is dropped for want of a name.
void TestMultitraceModel::shortHeaderListsNameByPosition()
{
    MultitraceAnalyzerModel model;
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A")});
    model.setGroupNames({QString(), QStringLiteral("Antenna 1")});
    model.addTraces(lists(3));
    QCOMPARE(model.getHeaders(), QStringList({"A", "Trace 2", "Trace 3"}));
    QCOMPARE(model.getSeries(QStringLiteral("A"))->getGroupName(), QStringLiteral("Antenna 1"));
    QCOMPARE(model.getSeries(QStringLiteral("Trace 3"))->getGroupName(), QStringLiteral("Console"));
    // No headers at all.
    MultitraceAnalyzerModel bare;
    bare.addTraces(lists(1));
    QCOMPARE(bare.getHeaders(), QStringList({"Trace 1"}));
    QCOMPARE(bare.getSeries(QStringLiteral("Trace 1"))->getTimeAxisHeader(), QString());
}

// A processing result arrives as a finished record. Both ways of adding it prefix the antenna
// group, make the header unique, mark the copy as processed and announce completion.
void TestMultitraceModel::processingResults()
{
    MultitraceAnalyzerModel model;
    QSignalSpy available(&model, &MultitraceAnalyzerModel::dataAvailable);
    QSignalSpy complete(&model, &MultitraceAnalyzerModel::loadedComplete);
    DataSeries result;
    result.setHeader(QStringLiteral("ch1_filtered"));
    result.setGroupName(QStringLiteral("Antenna 2"));
    result.setNames(QStringLiteral("src"), QStringLiteral("ch1 filtered"));
    result.setTimeAxisHeader(QStringLiteral("T"));
    result.setData(Points{{0, 1}, {1, 2}});
    model.addDataSeries(result);
    model.addSeries(result);
    QCOMPARE(model.getHeaders(), QStringList({"Antenna 2 ch1_filtered", "Antenna 2 ch1_filtered_1"}));
    // The announced header is the one before it was made unique.
    QCOMPARE(available.at(1).at(1).toString(), QStringLiteral("Antenna 2 ch1_filtered"));
    QCOMPARE(complete.count(), 2);
    const DataSeries* stored = model.getSeries(QStringLiteral("Antenna 2 ch1_filtered_1"));
    QVERIFY(stored->isProcessed);
    QVERIFY(stored->isShown);
    QCOMPARE(stored->getName(), QStringLiteral("ch1 filtered"));
    QCOMPARE(stored->getTimeAxisHeader(), QStringLiteral("T"));
    QCOMPARE(stored->size(), 2);
    // This compares the containers themselves, not their points: the stored series must not change
    // when the caller goes on using its result.
    QVERIFY(stored->getData() != result.getData()); // its own points
    // A header that already holds its antenna group gets no second prefix.
    result.setHeader(QStringLiteral("Antenna 2 x"));
    model.addSeries(result);
    QVERIFY(model.getHeaders().contains(QStringLiteral("Antenna 2 x")));
}

// The argument lists the positions to keep, the time column included: 0 and 2 of T, A, B, C leave
// T and B. An empty list keeps nothing.
void TestMultitraceModel::keepColumns()
{
    MultitraceAnalyzerModel model;
    model.setHeaders({QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    model.keepColumns({0, 2});
    QCOMPARE(model.headers(), QStringList({"T", "B"}));
    model.keepColumns({});
    QVERIFY(model.headers().isEmpty());
}

// Listeners wait for loadedComplete, so a load without traces must still send it, once per call
// and for both forms of addTraces, with no dataAvailable.
void TestMultitraceModel::emptyLoadCompletesOnce()
{
    MultitraceAnalyzerModel model;
    QSignalSpy complete(&model, &MultitraceAnalyzerModel::loadedComplete);
    QSignalSpy available(&model, &MultitraceAnalyzerModel::dataAvailable);
    model.addTraces(PointLists{});
    QCOMPARE(complete.count(), 1);
    model.addTraces(PointLists{}, QVector<DataSeries>{});
    QCOMPARE(complete.count(), 2);
    QCOMPARE(available.count(), 0);
}

// Clearing drops series, headers and group names together, since they belong to one load. The
// notes are set apart from the traces and stay.
void TestMultitraceModel::clearKeepsNotes()
{
    MultitraceAnalyzerModel model;
    NoteRecord note;
    note.title = QStringLiteral("Stimulus");
    note.time = QTime(0, 1, 2, 300);
    model.setNotes({note});
    model.setHeaders({QStringLiteral("T"), QStringLiteral("A")});
    model.setGroupNames({QString(), QStringLiteral("Antenna 1")});
    model.addTraces(lists(1));
    model.clear();
    QVERIFY(model.getHeaders().isEmpty());
    QVERIFY(model.headers().isEmpty());
    QVERIFY(model.groupNames().isEmpty());
    QCOMPARE(model.getNotes().size(), 1);
    QCOMPARE(model.getNotes().first().title, QStringLiteral("Stimulus"));
}

void TestMultitraceModel::graphSharesTheRecordsPoints()
{
    MultitraceAnalyzerModel model;
    QCustomPlot plot;
    QCPGraph* graph = plot.addGraph();
    // Connected before addTraces, because the points are announced while the traces are being
    // added.
    connect(&model, &MultitraceAnalyzerModel::dataAvailable,
            [&](QSharedPointer<QCPGraphDataContainer> data, const QString&) { graph->setData(data); });
    model.setHeaders({QStringLiteral("T"), QStringLiteral("A")});
    model.addTraces(lists(1, 5));
    QCOMPARE(graph->data()->size(), 5);
    // The graph and the record hold the same container, so a long recording is kept in memory once
    // and a change in the record reaches the graph.
    QVERIFY(graph->data() == model.getSeries(QStringLiteral("A"))->getData()); // no copy
    model.deleteSeries();
    QVERIFY(model.getHeaders().isEmpty());
    QCOMPARE(graph->data()->size(), 0); // the record took its points with it
}

// The fields are found by their object names, so renaming one in the dialog breaks this test at
// the null check below. An automatic axis disables its two limits, and clearing the box enables
// them again.
void TestMultitraceModel::rangeDialog()
{
    CustomRangeDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Custom Display Range"));
    QCOMPARE(dialog.objectName(), QStringLiteral("CustomRangeDialog"));
    auto* yMin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_ymin"));
    auto* yMax = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_ymax"));
    auto* xMin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_xmin"));
    auto* xMax = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_xmax"));
    auto* yAuto = dialog.findChild<QCheckBox*>(QStringLiteral("cb_yauto"));
    auto* xAuto = dialog.findChild<QCheckBox*>(QStringLiteral("cb_xauto"));
    QVERIFY(yMin && yMax && xMin && xMax && yAuto && xAuto);
    QCOMPARE(yAuto->text(), QStringLiteral("Automatic"));
    ZoomRangeSettings settings;
    settings.autoY = true;
    settings.autoX = false;
    settings.yMin = -3;
    settings.yMax = 7;
    settings.xMin = 1;
    settings.xMax = 20;
    dialog.setSettings(settings);
    QVERIFY(!yMin->isEnabled());
    QVERIFY(!yMax->isEnabled());
    QVERIFY(xMin->isEnabled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The click is aimed near the left edge, where the box itself is. The default is the middle of
    // the widget, which can lie beyond the part of a wide check box that takes clicks.
    QTest::mouseClick(yAuto, Qt::LeftButton, Qt::NoModifier, QPoint(5, yAuto->height() / 2));
    QVERIFY(yMin->isEnabled());
    QVERIFY(yMax->isEnabled());
    QTest::mouseClick(xAuto, Qt::LeftButton, Qt::NoModifier, QPoint(5, xAuto->height() / 2));
    QVERIFY(!xMin->isEnabled());
    // A maximum below its minimum is returned as entered.
    yMax->selectAll();
    // The old text is selected first, so that the typed value replaces the 7 instead of being
    // added to it. Enter makes the spin box take over the text.
    QTest::keyClicks(yMax, QStringLiteral("-5"));
    QTest::keyClick(yMax, Qt::Key_Enter);
    const ZoomRangeSettings got = dialog.getSettings();
    QVERIFY(!got.autoY);
    QVERIFY(got.autoX);
    // The minimum -3 is now above the maximum -5. The dialog neither swaps nor corrects them, so
    // the user of the settings has to deal with that order.
    QCOMPARE(got.yMin, -3.0);
    QCOMPARE(got.yMax, -5.0);
    // The x limits are returned although x is automatic, so they are not lost when the user
    // switches back.
    QCOMPARE(got.xMin, 1.0);
    QCOMPARE(got.xMax, 20.0);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Settings from outside are cut to the range of the spin boxes: 0 to 1e18 for x and -1e18 to 1e18
// for y. What is read back can therefore differ from what was set.
void TestMultitraceModel::rangeDialogLimits()
{
    CustomRangeDialog dialog;
    ZoomRangeSettings settings;
    settings.autoX = false;
    settings.autoY = false;
    settings.xMin = -4;   // a time cannot be negative
    settings.xMax = 2e18; // beyond the range
    settings.yMin = -2e18;
    settings.yMax = -1;
    dialog.setSettings(settings);
    const ZoomRangeSettings got = dialog.getSettings();
    QCOMPARE(got.xMin, 0.0);
    QCOMPARE(got.xMax, 1e18);
    QCOMPARE(got.yMin, -1e18);
    QCOMPARE(got.yMax, -1.0);
    // A user typing a negative time gets no minus sign in.
    auto* xMin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_xmin"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    xMin->selectAll();
    QTest::keyClicks(xMin, QStringLiteral("-2"));
    QTest::keyClick(xMin, Qt::Key_Enter);
    // Only the sign is checked. Which digits remain after the refused minus is left open.
    QVERIFY(xMin->value() >= 0);
}

void TestMultitraceModel::showHideDialog()
{
    ShowHideGraphDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("ShowHideGraphDialog"));
    // methodOffset() skips the inherited methods, so this is the first one the class declares
    // itself. The check ties the order of the declarations: the signal comes first, then
    // onItemClicked.
    QCOMPARE(dialog.metaObject()->method(dialog.metaObject()->methodOffset()).name(),
             QByteArray("toggledGraphWithHeader"));
    QCOMPARE(dialog.metaObject()->method(dialog.metaObject()->methodOffset() + 1).name(), QByteArray("onItemClicked"));
    QSignalSpy toggled(&dialog, &ShowHideGraphDialog::toggledGraphWithHeader);
    dialog.setHeaders({});
    QCOMPARE(dialog.graphList()->headerItem()->text(0), QStringLiteral("Graph"));
    QCOMPARE(dialog.graphList()->topLevelItemCount(), 0);
    // A repeated header gets a row of its own; rows are told apart by position and not by text.
    dialog.setHeaders({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")});
    QCOMPARE(dialog.graphList()->topLevelItemCount(), 4);
    QCOMPARE(toggled.count(), 0); // filling emits nothing
    for (int row = 0; row < 4; ++row)
        QVERIFY(boxAt(dialog, row)->isChecked());
    // Row 0 stays checked, and rows 1, 2 and 3 are cleared with one signal each. Position 9 lies
    // past the last row and has no effect.
    dialog.setShownPositions({0, 9});
    QCOMPARE(toggled.count(), 3);
    QCOMPARE(toggled.at(0), QList<QVariant>({false, QStringLiteral("B")}));
    QCOMPARE(toggled.at(1), QList<QVariant>({false, QStringLiteral("C")}));
    QCOMPARE(toggled.at(2), QList<QVariant>({false, QStringLiteral("A")})); // same text, same header
    QVERIFY(boxAt(dialog, 0)->isChecked());
    toggled.clear();
    // Only a change emits: row 0 is already checked and rows 2 and 3 are already clear, so row 1
    // alone gives a signal.
    dialog.setCheckedIndexes({0, 1});
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0), QList<QVariant>({true, QStringLiteral("B")}));
}

void TestMultitraceModel::showHideUserClicks()
{
    ShowHideGraphDialog dialog;
    // The header holds a letter outside ASCII and a slash. It must come back unchanged, because
    // the receiver finds the graph by this text.
    dialog.setHeaders({QStringLiteral("ΔF/F0 ROI 1"), QStringLiteral("ROI 2")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy toggled(&dialog, &ShowHideGraphDialog::toggledGraphWithHeader);
    QCheckBox* box = boxAt(dialog, 0);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.first(), QList<QVariant>({false, QStringLiteral("ΔF/F0 ROI 1")}));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    // The second click sends the opposite state with the same header, so hiding and showing use
    // one signal.
    QCOMPARE(toggled.last(), QList<QVariant>({true, QStringLiteral("ΔF/F0 ROI 1")}));
}

// Keeps pictures for a person to look at and compares nothing. It is skipped unless the
// environment variable names a directory.
void TestMultitraceModel::screenshots()
{
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep pictures of the dialogs");
    CustomRangeDialog range;
    ZoomRangeSettings settings;
    settings.autoX = false;
    settings.xMax = 120;
    range.setSettings(settings);
    range.show();
    QVERIFY(QTest::qWaitForWindowExposed(&range));
    // save() gives false when the file cannot be written, so a directory that does not exist fails
    // the test here.
    QVERIFY(range.grab().save(out + QStringLiteral("/customrangedialog.png")));
    ShowHideGraphDialog graphs;
    graphs.setHeaders({QStringLiteral("AIn-1"), QStringLiteral("AIn-2"), QStringLiteral("Antenna 1 ch1")});
    // Leaves the middle row unchecked, so the picture shows both states of the box.
    graphs.setCheckedIndexes({0, 2});
    graphs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&graphs));
    QVERIFY(graphs.grab().save(out + QStringLiteral("/showhidegraphdialog.png")));
}

// The dialogs and the plot are widgets and need an application object before they are made; the
// macro's main function creates it.
QTEST_MAIN(TestMultitraceModel)
#include "test_multitracemodel.moc"
