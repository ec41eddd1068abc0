// The console's dialogs: trace pages and graph options, legend, zooming menu, note viewer and
// time series.

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>

#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/GraphOptionsDialog.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/TraceConfigView.h"
#include "consolewidgets/ZoomingMenu.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "plotbase/QCPPointMarker.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"
#include "common/TraceKinds.h"

// Qt's own hook for watching every signal emission (the one its test library uses): it sees
// the emissions a constructor makes before anyone can connect to them.
struct QSignalSpyCallbackSet
{
    // Qt defines this struct only in a private header, so it is declared again here. Nothing
    // checks the copy at compile time: the order of the four pointers and their signatures must
    // match Qt's own layout, or Qt would call the wrong pointer.
    typedef void (*BeginCallback)(QObject* caller, int signalOrMethodIndex, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// Registration is process-wide and replaces the set registered before. Qt keeps the pointer it is
// given, so the set must stay alive until nullptr is registered again.
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace
{
// Atomic because the hook runs in whichever thread emits, and a TimeSeries has a thread of its
// own.
std::atomic<int> gPropertiesEmissions{0};

// The hook numbers the signals of a class and its bases, slots and methods left out.
int signalIndexOf(const QMetaObject& meta, const QByteArray& name)
{
    // Counts signals only. If a class had signal, slot, signal, its third method would have method
    // index 2 but signal index 1, and 1 is what the hook reports. methodCount() covers the base
    // classes too, so inherited signals come first in the count.
    int index = 0;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        if (method.name() == name)
            return index;
        ++index;
    }
    // An unknown name gives -1, which matches no reported index, so the counter would stay at 0
    // and the test would fail rather than pass by accident.
    return -1;
}

// Runs for every signal in the process while registered, so the index is looked up once and kept.
// An index has meaning only together with a class, hence the check of the caller's type. That cast
// already succeeds inside the body of TimeSeries' constructor, where the object's dynamic type is
// TimeSeries.
void countPropertiesEmission(QObject* caller, int signalIndex, void**)
{
    static const int propertiesSignal = signalIndexOf(TimeSeries::staticMetaObject, "sendTimeSeriesProperties");
    if (qobject_cast<TimeSeries*>(caller) && signalIndex == propertiesSignal)
        ++gPropertiesEmissions;
}

// A dock whose fields the legend reads, set directly.
class LegendDock : public AbstractChannelWidget
{
public:
    // The title carries both numbers, so a row such as "dock 3/1" tells which dock it stands for
    // when a test compares the whole list.
    LegendDock(int identifier, int channelIndex, int mode = 0) : AbstractChannelWidget(channelIndex)
    {
        setDeviceIdentifier(identifier);
        setChannelMode(mode);
        setTitle(QStringLiteral("dock %1/%2").arg(identifier).arg(channelIndex));
        // deleteLater as the deleter puts off the plot's destruction to the event loop instead of
        // destroying it at once when the last reference goes.
        mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(nullptr), &QObject::deleteLater);
    }
    // These overrides do nothing: the tests look only at the identifier, mode, title, trigger
    // names and graph records that the legend shows.
    void resetTrigger() override {}
    void createAxisRect() override {}
    void blockForAcquisitionReceived(bool) override {}
};

// Reads the rows in display order, without their children. Column 1 holds the title in the legend;
// the note viewer's tests pass 0, where that list keeps its titles.
QStringList topLevelTexts(QTreeWidget* tree, int column = 1)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(column);
    return texts;
}

// The default arguments describe a trace that raises no warning on a page: size 1, pen style 1
// (Qt::SolidLine) and no point style. Tests change one value at a time from there.
QSharedPointer<GraphProperties> traceRecord(const QString& name, int penSize = 1, int penStyle = 1, int ptsStyle = 0)
{
    auto record = QSharedPointer<GraphProperties>::create();
    record->graphName = name;
    record->graphColor = QColor(52, 152, 219);
    record->penSize = penSize;
    record->penStyle = penStyle;
    record->ptsStyle = ptsStyle;
    record->graphType = nsTraceKinds::Sequential;
    return record;
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a partner named
// "_data" runs once for each row the partner adds, and fetches the row's columns by name, so the
// names and types in QFETCH must match those in addColumn.
class TestConsoleDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the pages count their constructions over the whole run.
    void tracePagePreviewColours();
    void tracePageFromRecord_data();
    void tracePageFromRecord();
    void tracePageEdits();
    void graphOptionsPages();
    void graphOptionsStatusLine();
    void graphOptionsMultipleRect();

    void legendLabels_data();
    void legendLabels();
    void legendTriggerColumns_data();
    void legendTriggerColumns();
    void legendRowPlaces();
    void legendDropsDestroyedDocks();
    void legendCloseSignals();

    void zoomingFreshAndRangeErrors();
    void zoomingSyncAndOptimal();
    void zoomingCancelAndCloseRestore();

    void notesApply_data();
    void notesApply();
    void notesListAndDelete();
    void notesDropDeletedMarkers();
    void notesWithoutSelection();

    void timeSeriesDefaults();
    void timeSeriesTotals_data();
    void timeSeriesTotals();
    void timeSeriesFormat_data();
    void timeSeriesFormat();
    void timeSeriesRunsToItsEnd();
    void timeSeriesClosing();
    void timeSeriesDestroyedMidSeries();
};

// ---- trace pages and graph options ---------------------------------------------------------

void TestConsoleDialogs::tracePagePreviewColours()
{
    // Eleven pages are needed to see the colours start over: the page at index 10 must show the
    // colour of the page at index 0. An earlier construction of a page in the same run would shift
    // every expected colour.
    QList<QSharedPointer<TraceConfigView>> pages;
    for (int i = 0; i < 11; ++i)
        pages << QSharedPointer<TraceConfigView>::create();
    // The preview button has its colour as object name, for example "#1abc9c", so it is found by
    // the leading "#". If there is not exactly one such button, an invalid colour is returned and
    // the comparison fails.
    const auto previewOf = [](TraceConfigView* page) {
        const auto previews = page->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^#")));
        return previews.size() == 1 ? QColor(previews.first()->objectName()) : QColor();
    };
    QCOMPARE(previewOf(pages.at(0).data()), QColor(26, 188, 156));
    QCOMPARE(previewOf(pages.at(1).data()), QColor(46, 204, 113));
    QCOMPARE(previewOf(pages.at(10).data()), QColor(26, 188, 156));
    // Shown only: the record stays black until a colour is set.
    QCOMPARE(pages.at(0)->getTraceProperties()->color, QColor(Qt::black));
    // Custom colours belong to QColorDialog as a whole, not to one dialog, so the slot can be read
    // without opening any dialog.
    QCOMPARE(QColorDialog::customColor(7), QColor(231, 76, 60));
}

void TestConsoleDialogs::tracePageFromRecord_data()
{
    QTest::addColumn<int>("penSize");
    QTest::addColumn<int>("ptsStyle");
    // The expected place in the size box and the size kept in the page's record are separate
    // columns, because index and size differ by one: index 1 stands for 2 px.
    QTest::addColumn<int>("sizeIndex");
    QTest::addColumn<int>("storedSize");
    QTest::addColumn<int>("storedPoints");
    // Holds a keyword for each expected warning, in the order of emission; tracePageFromRecord()
    // turns the keyword into the text to look for.
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("defaults") << 1 << 0 << 0 << 1 << 0 << QStringList{};
    QTest::newRow("size 2") << 2 << 0 << 1 << 2 << 0 << QStringList{"size"};
    // Sizes 0 and 4 have no entry in the box. It stays at index 0 and the record keeps size 1, so
    // the unmatched value is dropped without a warning.
    QTest::newRow("size 0 matches nothing") << 0 << 0 << 0 << 1 << 0 << QStringList{};
    QTest::newRow("size 4 matches nothing") << 4 << 0 << 0 << 1 << 0 << QStringList{};
    QTest::newRow("points") << 1 << 5 << 0 << 1 << 5 << QStringList{"points"};
}

void TestConsoleDialogs::tracePageFromRecord()
{
    QFETCH(int, penSize);
    QFETCH(int, ptsStyle);
    QFETCH(int, sizeIndex);
    QFETCH(int, storedSize);
    QFETCH(int, storedPoints);
    QFETCH(QStringList, warnings);
    TraceConfigView page;
    // The spy must be connected before the record is set, because the warnings are emitted while
    // the page is being filled.
    QSignalSpy status(&page, &TraceConfigView::statusChangedSignal);
    auto record = traceRecord(QStringLiteral("AIn-1"), penSize, 1, ptsStyle);
    // Set here because traceRecord() leaves the flag alone; the check at the end shows that the
    // page carries it over.
    record->isMultipleRect = true;
    page.setGraphProperties(record);
    const auto trace = page.getTraceProperties();
    QCOMPARE(child<QComboBox>(&page, "cb_size")->currentIndex(), sizeIndex);
    QCOMPARE(trace->penSize, storedSize);
    QCOMPARE(trace->pointStyle, storedPoints);
    QCOMPARE(trace->penStyle, 1);
    QCOMPARE(trace->name, QStringLiteral("AIn-1"));
    QCOMPARE(trace->color, QColor(52, 152, 219));
    // The record was made with nsTraceKinds::Sequential, so this pins the number behind that name.
    QCOMPARE(trace->graphType, 2);
    QVERIFY(trace->isMultipleRect);
    // Compared before the loop so that status.at(i) exists for each expected warning.
    QCOMPARE(status.count(), warnings.size());
    for (int i = 0; i < warnings.size(); ++i) {
        const QString text = status.at(i).at(0).toString();
        QVERIFY(text.contains(warnings.at(i) == QLatin1String("size") ? QStringLiteral("size greater than 1 px")
                                                                      : QStringLiteral("points style")));
        // The second argument is how long the message is to be shown, in milliseconds.
        // graphOptionsStatusLine() checks that the dialog keeps to it.
        QCOMPARE(status.at(i).at(1).toInt(), 4000);
        QCOMPARE(status.at(i).at(2).value<QStyle::StandardPixmap>(), QStyle::SP_MessageBoxWarning);
    }
}

void TestConsoleDialogs::tracePageEdits()
{
    TraceConfigView page;
    QSignalSpy status(&page, &TraceConfigView::statusChangedSignal);
    auto* points = child<QComboBox>(&page, "cb_pts");
    QCOMPARE(points->count(), 16);
    QCOMPARE(child<QComboBox>(&page, "cb_style")->count(), 6);
    // The index equals the Qt::PenStyle value: 1 is SolidLine here, and index 3 below must be
    // stored as DotLine.
    QCOMPARE(child<QComboBox>(&page, "cb_style")->currentIndex(), 1);
    points->setCurrentIndex(4);
    QCOMPARE(status.count(), 1);
    // Only choosing a point style warns. Going back to index 0 must leave the count at 1 while
    // still updating the record.
    points->setCurrentIndex(0);
    QCOMPARE(status.count(), 1);
    QCOMPARE(page.getTraceProperties()->pointStyle, 0);
    child<QComboBox>(&page, "cb_style")->setCurrentIndex(3);
    QCOMPARE(page.getTraceProperties()->penStyle, int(Qt::DotLine));

    // setText() does not emit textEdited, a typed key does. Typing "b" after "a" therefore checks
    // the whole text "ab" whichever of the line edit's signals the page listens to.
    child<QLineEdit>(&page, "le_name")->setText(QStringLiteral("a"));
    QTest::keyClick(child<QLineEdit>(&page, "le_name"), Qt::Key_B);
    QCOMPARE(page.getTraceProperties()->name, QStringLiteral("ab"));

    // A cancelled colour changes nothing; an accepted one becomes the preview and the record.
    auto* pick = child<QPushButton>(&page, "pb_color");
    {
        // The answerer must exist before the click, since click() does not return until the modal
        // dialog is closed. The block ends its life before the next one is made, so two answerers
        // never compete for a dialog.
        ModalAnswer cancel([](QDialog* dialog) {
            // Red is chosen before rejecting, so that a page which took over the current colour in
            // spite of the cancel would be caught, in the record and in the preview's name.
            static_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::red);
            dialog->reject();
        });
        pick->click();
        QCOMPARE(cancel.answered, 1);
    }
    QCOMPARE(page.getTraceProperties()->color, QColor(Qt::black));
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("#ff0000")));
    {
        ModalAnswer accept([](QDialog* dialog) {
            static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(241, 196, 15));
            dialog->accept();
        });
        pick->click();
        QCOMPARE(accept.answered, 1);
    }
    QCOMPARE(page.getTraceProperties()->color, QColor(241, 196, 15));
    // Accepting renames the preview as well as recolouring it: 241, 196, 15 is f1, c4, 0f in
    // hexadecimal. Searching by the new name is therefore part of the check.
    auto* preview = page.findChild<QPushButton*>(QStringLiteral("#f1c40f"));
    QVERIFY(preview);
    QCOMPARE(preview->styleSheet(), QStringLiteral("background-color: #f1c40f;"));
}

void TestConsoleDialogs::graphOptionsPages()
{
    GraphOptionsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Graph Options"));
    dialog.setGraphsProperties({traceRecord("a"), traceRecord("b"), traceRecord("c")});
    // The list holds pointers to the pages made by the first filling. It is kept so that the
    // second filling can be shown to reuse these same widgets.
    const auto pages = dialog.getGraphsProperties();
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Titles count from 1, so the page at index 0 is "Graph #1".
        QCOMPARE(pages.at(i)->findChild<QGroupBox*>(QStringLiteral("gb_trace"))->title(),
                 QStringLiteral("Graph #%1").arg(i + 1));
        QVERIFY(child<QScrollArea>(&dialog, "scrollArea")->widget()->isAncestorOf(pages.at(i)));
    }
    // isHidden() is used because the dialog is never shown: isVisible() would be false for every
    // child, whether or not it was hidden explicitly.
    QVERIFY(child<QGroupBox>(&dialog, "groupBox_multiRect")->isHidden());
    QVERIFY(child<QLabel>(&dialog, "statusText")->text().isEmpty());

    // Fewer records later: the extra page is hidden, the others reused.
    dialog.setGraphsProperties({traceRecord("x"), traceRecord("y")});
    // The hidden page still counts, so the size of this list is the number of pages made so far
    // and not the number of graphs in use.
    QCOMPARE(dialog.getGraphsProperties().size(), 3);
    QVERIFY(pages.at(2)->isHidden());
    QCOMPARE(pages.at(0)->getTraceProperties()->name, QStringLiteral("x"));

    dialog.setChannelName(QStringLiteral("Analog In. | Ch.1"));
    // setChannelName() leaves the cursor at the end of the field, and Key_X without a modifier
    // types a small letter, so the "x" is appended to the name.
    QTest::keyClick(child<QLineEdit>(&dialog, "le_name"), Qt::Key_X);
    QCOMPARE(dialog.getChannelName(), QStringLiteral("Analog In. | Ch.1x"));
}

void TestConsoleDialogs::graphOptionsStatusLine()
{
    GraphOptionsDialog dialog;
    dialog.setGraphsProperties({traceRecord("a")});
    dialog.setGraphsProperties({traceRecord("a")});
    auto* text = dialog.statusTextLabel();
    auto* icon = dialog.statusIconLabel();
    // Started before the warning is raised, so the measured time includes the whole time the
    // message is shown.
    QElapsedTimer clock;
    clock.start();
    // A page warning (connected once however often the pages were filled).
    child<QComboBox>(dialog.getGraphsProperties().first(), "cb_size")->setCurrentIndex(2);
    QVERIFY(text->text().contains(QStringLiteral("size greater than 1 px")));
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
    // The text is due to go after the 4000 ms the page sends along; 6000 ms is only the limit for
    // a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(text->text().isEmpty(), 6000);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 3800, qPrintable(QString::number(clock.elapsed())));
    // Text and icon must be cleared together.
    QVERIFY(icon->pixmap(Qt::ReturnByValue).isNull());

    // No time given: cleared after one second.
    clock.restart();
    // The slot is called by its name, which takes no access to it from here. The Q_ARG types are
    // matched by their written names, so they must agree with the slot's signature, or the call
    // fails and the next comparison does too.
    QMetaObject::invokeMethod(&dialog, "onStatusChanged", Q_ARG(QString, QStringLiteral("note")), Q_ARG(int, 0),
                              Q_ARG(QStyle::StandardPixmap, QStyle::SP_MessageBoxInformation));
    QCOMPARE(text->text(), QStringLiteral("note"));
    QTRY_VERIFY_WITH_TIMEOUT(text->text().isEmpty(), 3000);
    // 950 ms is the one second less the same 5 % allowance for a coarse timer. The upper bound
    // shows that the short default applied and not the 4000 ms of the message before.
    QVERIFY(clock.elapsed() >= 950 && clock.elapsed() < 3000);
}

void TestConsoleDialogs::graphOptionsMultipleRect()
{
    GraphOptionsDialog dialog;
    dialog.setGraphsProperties({traceRecord("a"), traceRecord("b")});
    // The box was hidden after filling in graphOptionsPages(); this call alone brings it up.
    dialog.showMultipleRectOption();
    QVERIFY(!child<QGroupBox>(&dialog, "groupBox_multiRect")->isHidden());
    child<QRadioButton>(&dialog, "rb_multiple")->click();
    QVERIFY(dialog.isMultipleRect());
    // The choice is one for the whole dialog but is kept in each page's record, so all pages are
    // checked after each click.
    for (const auto& page : dialog.getGraphsProperties())
        QVERIFY(page->getTraceProperties()->isMultipleRect);
    child<QRadioButton>(&dialog, "rb_single")->click();
    QVERIFY(!dialog.isMultipleRect());
    for (const auto& page : dialog.getGraphsProperties())
        QVERIFY(!page->getTraceProperties()->isMultipleRect);
}

// ---- legend --------------------------------------------------------------------------------

void TestConsoleDialogs::legendLabels_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("channelIndex");
    QTest::addColumn<QString>("label");
    // An identifier of -1 means no device was chosen; the row still exists and says so.
    QTest::newRow("no device") << -1 << 0 << "No Device";
    // Channel numbers are shown from 1, so index 2 becomes "Ch.3".
    QTest::newRow("digital 2") << 0 << 2 << "Digital I/O | Ch.3";
    QTest::newRow("hdmi 0") << 1 << 0 << "HDMI/Intan.";
    // Index 0 and index 5 give the same label: no channel number is shown for this device.
    QTest::newRow("hdmi 5") << 1 << 5 << "HDMI/Intan.";
    QTest::newRow("analog out 0") << 2 << 0 << "Analog Out. | Ch.1";
    QTest::newRow("analog in 3") << 3 << 3 << "Analog In. | Ch.4";
    QTest::newRow("antenna 1") << 4 << 0 << "Antenna 1";
    QTest::newRow("antenna 2") << 5 << 1 << "Antenna 2";
    // An identifier outside the known ones gives an empty label but still a row, as the entry
    // count in legendLabels() shows.
    QTest::newRow("unknown 9") << 9 << 0 << "";
}

void TestConsoleDialogs::legendLabels()
{
    QFETCH(int, identifier);
    QFETCH(int, channelIndex);
    QFETCH(QString, label);
    ConsoleLegend legend;
    LegendDock dock(identifier, channelIndex);
    // The records are set before the dock is added, because the graph rows are expected to be
    // there as soon as addChannelWidget() returns.
    dock.getChannelPlot()->setGraphsProperties({traceRecord("AIn-1"), traceRecord("AIn-1 x DI/O-2")});
    legend.addChannelWidget(&dock);
    QCOMPARE(legend.entryCount(), 1);
    QTreeWidgetItem* row = legend.tree()->topLevelItem(0);
    QCOMPARE(row->text(0), label);
    QCOMPARE(row->text(1), dock.getTitle());
    QCOMPARE(row->text(2), QStringLiteral("-"));
    QCOMPARE(row->childCount(), 1);
    // The tree has three levels: the dock's row, one "Graph(s)" row below it, and below that one
    // row for each record, in the order of the records.
    QTreeWidgetItem* graphs = row->child(0);
    QCOMPARE(graphs->text(0), QStringLiteral("Graph(s)"));
    QCOMPARE(graphs->childCount(), 2);
    QCOMPARE(graphs->child(1)->text(0), QStringLiteral("AIn-1 x DI/O-2"));
    QCOMPARE(graphs->child(1)->text(2), QStringLiteral("Sequential"));
    // The graph's name is written in the colour of its trace, which is how a row is matched to a
    // curve.
    QCOMPARE(graphs->child(1)->foreground(0).color(), QColor(52, 152, 219));
    QCOMPARE(graphs->child(1)->text(3), QStringLiteral("-"));
}

void TestConsoleDialogs::legendTriggerColumns_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("channelMode");
    QTest::addColumn<QString>("shownMode");
    QTest::addColumn<QString>("shownSource");
    // The pair of mode and source decides what is shown. "Gated" with the source "Analog In."
    // appears as "Triggered (Normal)" and "Manual", while "Gated" with a digital line is shown
    // unchanged.
    QTest::newRow("gated on analog in") << "Gated" << "Analog In." << 0 << "Triggered (Normal)" << "Manual";
    QTest::newRow("gated on a line") << "Gated" << "Digital I/O | Ch.1" << 0 << "Gated" << "Digital I/O | Ch.1";
    // Channel mode 4 overrides both names: the same pair as in the first row now reads "N / A"
    // twice. Mode 2 in the last row has no such effect.
    QTest::newRow("input line") << "Gated" << "Analog In." << 4 << "N / A" << "N / A";
    QTest::newRow("normal") << "Triggered (Normal)" << "Manual" << 2 << "Triggered (Normal)" << "Manual";
}

void TestConsoleDialogs::legendTriggerColumns()
{
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(int, channelMode);
    QFETCH(QString, shownMode);
    QFETCH(QString, shownSource);
    ConsoleLegend legend;
    LegendDock dock(0, 1, channelMode);
    // Set before the dock is added, so the row must be built from these names at once.
    dock.setTriggerModeName(mode);
    dock.setTriggerSourceName(source);
    legend.addChannelWidget(&dock);
    QCOMPARE(legend.tree()->topLevelItem(0)->text(3), shownMode);
    QCOMPARE(legend.tree()->topLevelItem(0)->text(4), shownSource);
}

void TestConsoleDialogs::legendRowPlaces()
{
    // Declared before the docks, so it is destroyed after them. The docks still listed at the end
    // thus go while the legend lives, the case that legendDropsDestroyedDocks() covers.
    ConsoleLegend legend;
    LegendDock a(3, 0), b(3, 1), c(3, 2);
    for (LegendDock* dock : {&a, &b, &c})
        legend.addChannelWidget(dock);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 3/0", "dock 3/1", "dock 3/2"}));

    // Rebuilt (graph options changed): same place.
    b.setTitle(QStringLiteral("renamed"));
    // Adding a dock that is already listed must rebuild its row in place, not add a second one.
    legend.addChannelWidget(&b);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 3/0", "renamed", "dock 3/2"}));

    // Removed and re-created for the same channel: back where it stood.
    legend.removeChannelWidget(&b);
    QCOMPARE(legend.entryCount(), 2);
    // A different object with the same identifier and channel index. The place must therefore be
    // remembered by channel and not by pointer.
    LegendDock again(3, 1);
    legend.addChannelWidget(&again);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 3/0", "dock 3/1", "dock 3/2"}));

    // Another channel is appended.
    legend.removeChannelWidget(&c);
    // This channel was never listed, so no place is remembered for it. It goes to the end, which
    // here happens to be the row that c left.
    LegendDock other(2, 0);
    legend.addChannelWidget(&other);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 3/0", "dock 3/1", "dock 2/0"}));

    // After clearing, the remembered place lies beyond the end: appended.
    legend.removeChannelWidget(&again);
    legend.clearLegend();
    QCOMPARE(legend.entryCount(), 0);
    legend.addChannelWidget(&a);
    LegendDock last(3, 1);
    legend.addChannelWidget(&last);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 3/0", "dock 3/1"}));
}

void TestConsoleDialogs::legendDropsDestroyedDocks()
{
    ConsoleLegend legend;
    LegendDock first(0, 0);
    legend.addChannelWidget(&first);
    auto* gone = new LegendDock(3, 2);
    legend.addChannelWidget(gone);
    LegendDock third(2, 1);
    legend.addChannelWidget(&third);
    // The address is saved as a number before the delete, because a pointer's value may no longer
    // be used once its object is gone.
    const quintptr oldAddress = quintptr(gone);
    delete gone;
    // The entry goes without any call to removeChannelWidget(): destroying the dock is enough.
    QCOMPARE(legend.entryCount(), 2);
    // The dock behind this address no longer exists, so entryFor() may compare the pointer but
    // must not follow it.
    QVERIFY(!legend.entryFor(reinterpret_cast<AbstractChannelWidget*>(oldAddress)));

    // A new dock, wherever it lands (often at the old address), is a new row; being for the
    // channel of the destroyed dock, it returns to that dock's place.
    auto* newcomer = new LegendDock(3, 2);
    newcomer->setTitle(QStringLiteral("new"));
    legend.addChannelWidget(newcomer);
    QCOMPARE(topLevelTexts(legend.tree()), QStringList({"dock 0/0", "new", "dock 2/1"}));
    QCOMPARE(legend.entryCount(), 3);
    delete newcomer;
    QCOMPARE(legend.entryCount(), 2);
}

void TestConsoleDialogs::legendCloseSignals()
{
    ConsoleLegend legend;
    QCOMPARE(legend.windowTitle(), QStringLiteral("Legend"));
    QVERIFY(legend.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(legend.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!legend.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(legend.tree()->columnCount(), 5);
    QCOMPARE(legend.tree()->columnWidth(0), 200);
    QSignalSpy closing(&legend, &ConsoleLegend::sendClosingLegend);
    // Each close must announce itself, also when the window was reopened with open() in between:
    // two closings, two signals.
    legend.show();
    legend.close();
    legend.open();
    legend.close();
    QCOMPARE(closing.count(), 2);
}

// ---- zooming menu --------------------------------------------------------------------------

void TestConsoleDialogs::zoomingFreshAndRangeErrors()
{
    ZoomingMenu menu;
    // The menu hands out a shared record and updates that same object, so this one pointer shows
    // every later change. The last line of the test checks that it was not replaced.
    const auto zoom = menu.getZoomingProperties();
    QCOMPARE(zoom->minTime, 0.0);
    QCOMPARE(zoom->maxTime, 10.0);
    QCOMPARE(zoom->minY, -0.5);
    QCOMPARE(zoom->maxY, 5.5);
    QVERIFY(!zoom->isOptimalTime && !zoom->isOptimalY && !zoom->isSyncedY);
    QCOMPARE(menu.windowTitle(), QStringLiteral("Zooming Menu"));

    // Must exist before the click on Modify, since the error box would otherwise wait for a user
    // and block the test.
    ScriptedPrompt prompt;
    QSignalSpy changed(&menu, &ZoomingMenu::zoomingPropertiesChanged);
    menu.show();
    auto* minTime = child<QDoubleSpinBoxWithError>(&menu, "dsb_minTime");
    auto* maxTime = child<QDoubleSpinBoxWithError>(&menu, "dsb_maxTime");
    // The upper limit is 10.0, so 10.0 as the lower one leaves an empty range. Equal limits
    // already count as an error, and both boxes are marked.
    minTime->setValue(10.0);
    QVERIFY(minTime->isError() && maxTime->isError());
    child<QPushButton>(&menu, "pb_modify")->click();
    // A refused change leaves the menu open, emits nothing and does not touch the stored record.
    QVERIFY(menu.isVisible());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Error"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Critical);
    QCOMPARE(zoom->minTime, 0.0);

    // Corrected: applied, announced, closed.
    maxTime->setValue(20.0);
    // Only the upper box was changed, yet the marks on both must go, because the error belongs to
    // the pair.
    QVERIFY(!minTime->isError() && !maxTime->isError());
    child<QPushButton>(&menu, "pb_modify")->click();
    QVERIFY(!menu.isVisible());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(zoom->minTime, 10.0);
    QCOMPARE(zoom->maxTime, 20.0);
    QCOMPARE(menu.getZoomingProperties(), zoom);
}

void TestConsoleDialogs::zoomingSyncAndOptimal()
{
    ZoomingMenu menu;
    auto* sync = child<QCheckBox>(&menu, "cb_syncY");
    auto* optimalY = child<QCheckBox>(&menu, "cb_optimalY");
    auto* optimalTime = child<QCheckBox>(&menu, "cb_optimalTime");
    auto* minY = child<QDoubleSpinBoxWithError>(&menu, "dsb_minY");
    // The Y limits can be edited only while Y is synced, which it is not at first.
    QVERIFY(!minY->isEnabled());
    // Synced and optimal Y exclude each other, and the box checked last wins: checking sync clears
    // optimal and enables the limits, then checking optimal clears sync and disables them again.
    optimalY->setChecked(true);
    sync->setChecked(true);
    QVERIFY(minY->isEnabled());
    QVERIFY(!optimalY->isChecked());
    optimalY->setChecked(true);
    QVERIFY(!sync->isChecked());
    QVERIFY(!minY->isEnabled());

    optimalTime->setChecked(true);
    QVERIFY(!child<QDoubleSpinBoxWithError>(&menu, "dsb_minTime")->isEnabled());
    // setValue() works on a disabled box too. The value must be stored along with the optimal flag
    // and not be dropped because of it.
    child<QDoubleSpinBoxWithError>(&menu, "dsb_maxTime")->setValue(30.0);
    child<QPushButton>(&menu, "pb_modify")->click();
    const auto zoom = menu.getZoomingProperties();
    QVERIFY(zoom->isOptimalTime && zoom->isOptimalY && !zoom->isSyncedY);
    QCOMPARE(zoom->maxTime, 30.0);
}

void TestConsoleDialogs::zoomingCancelAndCloseRestore()
{
    ZoomingMenu menu;
    const auto zoom = menu.getZoomingProperties();
    auto* maxY = child<QDoubleSpinBoxWithError>(&menu, "dsb_maxY");
    auto* sync = child<QCheckBox>(&menu, "cb_syncY");
    // The same menu is used for all three ways out, so a round that failed to restore something
    // would also spoil the start of the next one.
    for (const char* how : {"cancel", "close", "escape"}) {
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        sync->setChecked(true);
        // The lower Y limit is -0.5, so -1.0 as the upper one reverses the range. This leaves an
        // error mark that the restoring has to clear as well.
        maxY->setValue(-1.0);
        QVERIFY(maxY->isError());
        if (qstrcmp(how, "cancel") == 0)
            child<QPushButton>(&menu, "pb_cancel")->click();
        else if (qstrcmp(how, "close") == 0)
            menu.close();
        else
            QTest::keyClick(&menu, Qt::Key_Escape);
        QVERIFY(!menu.isVisible());
        // The record is checked apart from the fields: the edits must not have reached it, and the
        // fields must be set back from it.
        QCOMPARE(zoom->maxY, 5.5);
        QVERIFY(!zoom->isSyncedY);
        QCOMPARE(maxY->value(), 5.5);
        QVERIFY(!sync->isChecked());
        QVERIFY(!maxY->isError());
        QVERIFY(!maxY->isEnabled());
    }
}

// ---- note viewer ---------------------------------------------------------------------------

namespace
{
// A plot with one graph of five points, spaced one key apart from firstKey on. The plot owns the
// graph and the markers, so the raw pointers are valid only until it removes them or is destroyed.
// Tests declare it before the viewer, so the viewer goes first.
struct NotePlot
{
    QCustomPlot plot;
    QCPGraph* graph = nullptr;

    explicit NotePlot(double firstKey = 0.0)
    {
        graph = plot.addGraph();
        graph->setName(QStringLiteral("AIn-1"));
        for (int i = 0; i < 5; ++i)
            graph->addData(firstKey + i, i * 0.5);
    }
    QCPPointMarker* note(const QString& title, double key)
    {
        auto* marker = new QCPPointMarker(&plot);
        marker->setGraph(graph);
        marker->setGraphKey(key);
        marker->setIsNote(true);
        marker->setTitle(title);
        // Keys are seconds: key 1.0 gives the time 00:00:01.000.
        marker->setTime(QTime(0, 0).addMSecs(int(key * 1000)));
        return marker;
    }
};

// Sets both the current item and the selection, because the viewer uses both: its fields follow
// the current item, while Apply and Delete ask for a selected one. The row must exist.
void selectOnly(NoteViewer& viewer, int row)
{
    viewer.tree()->clearSelection();
    viewer.tree()->setCurrentItem(viewer.tree()->topLevelItem(row));
    viewer.tree()->topLevelItem(row)->setSelected(true);
}
} // namespace

void TestConsoleDialogs::notesApply_data()
{
    QTest::addColumn<double>("firstKey");
    QTest::addColumn<QTime>("entered");
    QTest::addColumn<double>("markerKey");
    QTest::addColumn<QTime>("markerTime");
    // The marker goes to the last point at or before the entered time, not to the nearest one: 2.6
    // s gives key 2.0 although 3.0 is closer.
    QTest::newRow("between two points") << 0.0 << QTime(0, 0, 2, 600) << 2.0 << QTime(0, 0, 2);
    // The data start at key 1.0, so no point lies at or before 0.25 s; the marker then takes the
    // entered time as it is.
    QTest::newRow("before the first point") << 1.0 << QTime(0, 0, 0, 250) << 0.25 << QTime(0, 0, 0, 250);
    // One minute is far past the last key, 4.0, so the marker stops at that point.
    QTest::newRow("after the last point") << 0.0 << QTime(0, 1, 0) << 4.0 << QTime(0, 0, 4);
}

void TestConsoleDialogs::notesApply()
{
    QFETCH(double, firstKey);
    QFETCH(QTime, entered);
    QFETCH(double, markerKey);
    QFETCH(QTime, markerTime);
    NotePlot f(firstKey);
    // The starting key differs from the expected key in each row, so the marker must really have
    // moved. It is also made invalid first, so that Apply has something to restore.
    QCPPointMarker* marker = f.note(QStringLiteral("old"), firstKey + 1);
    marker->setValid(false);
    NoteViewer viewer;
    viewer.onAddNoteReceived(marker);
    selectOnly(viewer, 0);
    // Filled in after selecting the row, because selecting loads the note's own values into the
    // fields and would overwrite these.
    child<QLineEdit>(&viewer, "le_title")->setText(QStringLiteral("Stim"));
    child<QTextEdit>(&viewer, "te_note")->setPlainText(QStringLiteral("onset"));
    child<QTimeEdit>(&viewer, "te_timestamp")->setTime(entered);
    child<QPushButton>(&viewer, "pb_apply")->click();

    QCOMPARE(marker->getTitle(), QStringLiteral("Stim"));
    QCOMPARE(marker->getText(), QStringLiteral("onset"));
    // Apply must rebuild the label from the new title and text, with the title in bold and a line
    // break between the two.
    QCOMPARE(marker->getLabel(), QStringLiteral("- <b>Stim</b> -<br>onset"));
    // Made valid; one placed before the data turns invalid again at its next drawing.
    QCOMPARE(marker->isValid(), markerKey >= firstKey);
    QCOMPARE(marker->graphKey(), markerKey);
    QCOMPARE(marker->getTime(), markerTime);
    // The list shows the time as entered.
    QTreeWidgetItem* item = viewer.tree()->topLevelItem(0);
    QCOMPARE(item->text(0), QStringLiteral("Stim"));
    // In the first row the list says 00:00:02:600 while the marker's own time is 00:00:02, the
    // time of the point it was moved to.
    QCOMPARE(item->text(1), entered.toString(QStringLiteral("hh:mm:ss:zzz")));
}

void TestConsoleDialogs::notesListAndDelete()
{
    NotePlot f;
    QCPPointMarker* a = f.note(QStringLiteral("A"), 1.0);
    QCPPointMarker* b = f.note(QStringLiteral("B"), 3.0);
    NoteViewer viewer;
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Note Viewer"));
    // B is sent before A, yet A is expected on top: the list is sorted and not in order of
    // arrival.
    viewer.onAddNoteReceived(b);
    viewer.onAddNoteReceived(a);
    // Sent twice: one item, with the texts of the second sending.
    a->setTitle(QStringLiteral("A2"));
    viewer.onAddNoteReceived(a);
    QCOMPARE(viewer.tree()->topLevelItemCount(), 2);
    QCOMPARE(topLevelTexts(viewer.tree(), 0), QStringList({"A2", "B"}));
    QCOMPARE(viewer.tree()->topLevelItem(0)->text(1), QStringLiteral("00:00:01:000"));
    QCOMPARE(viewer.tree()->topLevelItem(0)->text(2), QStringLiteral("AIn-1"));
    QCOMPARE(viewer.getNotes().size(), 2);

    // Opening selects the first note in the viewer's order and shows it; the fields keep
    // showing that note once the window has the focus.
    viewer.open();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.activateWindow();
    viewer.tree()->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(viewer.tree()->selectedItems().size(), 1);
    // The order of getNotes() may differ from that of the tree, so the selected item is compared
    // with this note's title and not with row 0.
    QCPPointMarker* first = viewer.getNotes().first();
    QCOMPARE(viewer.tree()->selectedItems().first()->text(0), first->getTitle());
    QCOMPARE(child<QLineEdit>(&viewer, "le_title")->text(), first->getTitle());
    viewer.close();

    // Delete: item, entry and marker go.
    QPointer<QCPPointMarker> deleted(b);
    selectOnly(viewer, 1);
    child<QPushButton>(&viewer, "pb_delete")->click();
    QVERIFY(!deleted);
    QVERIFY(!f.plot.hasItem(b));
    QCOMPARE(topLevelTexts(viewer.tree(), 0), QStringList({"A2"}));
    QCOMPARE(viewer.getNotes(), QList<QCPPointMarker*>{a});

    // Reported removed by its plot: the list drops it, the marker stays.
    viewer.onRemoveNoteReceived(a);
    QCOMPARE(viewer.tree()->topLevelItemCount(), 0);
    QVERIFY(f.plot.hasItem(a));
    // A second report for a note that is no longer listed must be accepted quietly.
    viewer.onRemoveNoteReceived(a);
}

void TestConsoleDialogs::notesDropDeletedMarkers()
{
    // Markers delete themselves (invalid, or plots cleared): the viewer never keeps one.
    NotePlot f;
    NoteViewer viewer;
    QCPPointMarker* kept = f.note(QStringLiteral("kept"), 1.0);
    QCPPointMarker* gone = f.note(QStringLiteral("gone"), 2.0);
    viewer.onAddNoteReceived(kept);
    viewer.onAddNoteReceived(gone);
    // The plot deletes the item itself and the test does not tell the viewer, so the viewer has to
    // notice the destruction on its own.
    f.plot.removeItem(gone);
    QCOMPARE(viewer.getNotes(), QList<QCPPointMarker*>{kept});
    QCOMPARE(viewer.tree()->topLevelItemCount(), 1);
    // Here all remaining markers go in one call, and the list must end up empty.
    f.plot.clearItems();
    QVERIFY(viewer.getNotes().isEmpty());
    QCOMPARE(viewer.tree()->topLevelItemCount(), 0);
    // A new marker (maybe at a freed address) is a new note.
    QCPPointMarker* fresh = f.note(QStringLiteral("fresh"), 3.0);
    viewer.onAddNoteReceived(fresh);
    QCOMPARE(topLevelTexts(viewer.tree(), 0), QStringList({"fresh"}));
    viewer.clearNotes();
    QVERIFY(viewer.getNotes().isEmpty());
    // Clearing the notes also sets the time field back to zero.
    QCOMPARE(child<QTimeEdit>(&viewer, "te_timestamp")->time(), QTime(0, 0));
}

void TestConsoleDialogs::notesWithoutSelection()
{
    NotePlot f;
    NoteViewer viewer;
    QCPPointMarker* note = f.note(QStringLiteral("A"), 1.0);
    note->setText(QStringLiteral("text"));
    viewer.onAddNoteReceived(note);
    selectOnly(viewer, 0);
    QCOMPARE(child<QTextEdit>(&viewer, "te_note")->toPlainText(), QStringLiteral("text"));
    // No current item: the fields are cleared.
    viewer.tree()->setCurrentItem(nullptr);
    QVERIFY(child<QLineEdit>(&viewer, "le_title")->text().isEmpty());
    QVERIFY(child<QTextEdit>(&viewer, "te_note")->toPlainText().isEmpty());
    QCOMPARE(child<QTimeEdit>(&viewer, "te_timestamp")->time(), QTime(0, 0));

    ScriptedPrompt prompt;
    // With the selection gone too, Apply and Delete have no target. Each must show its own
    // warning, which makes two messages, and leave the note alone.
    viewer.tree()->clearSelection();
    child<QPushButton>(&viewer, "pb_apply")->click();
    child<QPushButton>(&viewer, "pb_delete")->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Note Editing Error"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QCOMPARE(note->getTitle(), QStringLiteral("A"));
    QVERIFY(f.plot.hasItem(note));
}

// ---- time series ---------------------------------------------------------------------------

void TestConsoleDialogs::timeSeriesDefaults()
{
    // Only the callback for the start of a signal is needed; Qt skips the ones that are null.
    QSignalSpyCallbackSet callbacks{&countPropertiesEmission, nullptr, nullptr, nullptr};
    gPropertiesEmissions = 0;
    // The hook is registered just around the constructor, so only emissions made during
    // construction are counted. It must be taken out before this function returns, since the
    // callback set lives on its stack.
    qt_register_signal_spy_callbacks(&callbacks);
    auto* series = new TimeSeries;
    qt_register_signal_spy_callbacks(nullptr);
    // A failing QCOMPARE returns from the test at once; the scoped pointer then still deletes the
    // dialog.
    QScopedPointer<TimeSeries> owner(series);
    QCOMPARE(gPropertiesEmissions.load(), 1);
    // The format is days, hours, minutes, seconds and milliseconds. One second is the default
    // total: one series with 1000 ms on.
    QCOMPARE(child<QLineEdit>(series, "le_totalDuration")->text(), QStringLiteral("0:00:00:01:000"));
    auto* launch = child<QPushButton>(series, "pb_launch");
    QVERIFY(launch->isEnabled());
    QCOMPARE(launch->text(), QStringLiteral("Launch"));
    QVERIFY(child<QGroupBox>(series, "gb_savingOpt")->isHidden());
    QCOMPARE(series->getTimeSeriesProperties()->timeOnMs, 1000);
    QCOMPARE(series->getTimeSeriesProperties()->numberOfSeries, 1);
    auto* count = child<QSpinBox>(series, "sb_nbOfSeries");
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 65535);
    series->blockLaunching(true);
    QVERIFY(!launch->isEnabled());
    series->blockLaunching(false);
    QVERIFY(launch->isEnabled());
}

void TestConsoleDialogs::timeSeriesTotals_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QTime>("interval");
    QTest::addColumn<QTime>("timeOn");
    QTest::addColumn<QString>("total");
    QTest::addColumn<bool>("launchable");
    // How often the properties are announced when the time on is changed. A time of 0 cannot be
    // launched but is still announced; a total beyond the limit is not.
    QTest::addColumn<int>("emitted");
    // The interval counts only between series: 3 x 10 s plus 2 x 5 s is 40 s.
    QTest::newRow("3 x 10 s, 5 s apart") << 3 << QTime(0, 0, 5) << QTime(0, 0, 10) << "0:00:00:40:000" << true << 1;
    QTest::newRow("time on 0") << 1 << QTime(0, 0) << QTime(0, 0) << "Error! | Time ON = 0" << false << 1;
    // 65535 x 86399999 ms is about 5.7 million million ms, far more than a 32-bit integer can
    // hold, so the sum has to be made in a wider type to be seen as too large.
    QTest::newRow("beyond the limit") << 65535 << QTime(0, 0) << QTime(23, 59, 59, 999)
                                      << "Error! | Time Limit Exceeded" << false << 0;
    QTest::newRow("50 ms") << 1 << QTime(0, 0) << QTime(0, 0, 0, 50) << "0:00:00:00:050" << true << 1;
    // 2 x 11 h 30 min plus one hour between them is exactly 24 h, which must carry over into the
    // day field.
    QTest::newRow("a day") << 2 << QTime(1, 0) << QTime(11, 30) << "1:00:00:00:000" << true << 1;
}

void TestConsoleDialogs::timeSeriesTotals()
{
    QFETCH(int, count);
    QFETCH(QTime, interval);
    QFETCH(QTime, timeOn);
    QFETCH(QString, total);
    QFETCH(bool, launchable);
    QFETCH(int, emitted);
    TimeSeries series;
    QSignalSpy announced(&series, &TimeSeries::sendTimeSeriesProperties);
    child<QSpinBox>(&series, "sb_nbOfSeries")->setValue(count);
    child<QTimeEdit>(&series, "te_intervalBetSeries")->setTime(interval);
    // Setting the count and the interval may announce changes of its own, so the spy is emptied
    // first. The times in the table all differ from the default of one second, because an
    // unchanged time would emit nothing.
    announced.clear();
    child<QTimeEdit>(&series, "te_timeOn")->setTime(timeOn);
    QCOMPARE(announced.count(), emitted);
    auto* totalField = child<QLineEdit>(&series, "le_totalDuration");
    QCOMPARE(totalField->text(), total);
    QCOMPARE(totalField->styleSheet(), QString(launchable ? "color: #3d8ec9" : "color: red"));
    QCOMPARE(child<QPushButton>(&series, "pb_launch")->isEnabled(), launchable);
    if (emitted)
        QCOMPARE(announced.first().first().value<QSharedPointer<TimeSeriesProperties>>(),
                 series.getTimeSeriesProperties());
    // The record takes the new time on in every row, also in those that cannot be launched.
    QCOMPARE(series.getTimeSeriesProperties()->timeOnMs, QTime(0, 0).msecsTo(timeOn));
}

void TestConsoleDialogs::timeSeriesFormat_data()
{
    QTest::addColumn<quint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("one second") << quint64(1000) << "0:00:00:01:000";
    QTest::newRow("50 ms") << quint64(50) << "0:00:00:00:050";
    // The number has one of each unit: 86400000 + 3600000 + 60000 + 1000 + 1.
    QTest::newRow("1 d 1 h 1 min 1 s 1 ms") << quint64(90061001) << "1:01:01:01:001";
    // One less than the largest signed 32-bit integer. It splits into 24 days (2073600000), 20 h
    // (72000000), 31 min (1860000) and 23646 ms.
    QTest::newRow("limit") << quint64(2147483646) << "24:20:31:23:646";
}

void TestConsoleDialogs::timeSeriesFormat()
{
    QFETCH(quint64, ms);
    QFETCH(QString, text);
    QCOMPARE(TimeSeries::formatDuration(ms), text);
}

void TestConsoleDialogs::timeSeriesRunsToItsEnd()
{
    TimeSeries series;
    // Two series of 150 ms with no interval make a run of 300 ms, short enough to wait for and the
    // value expected below as the end of the progress bar and as elapsed time.
    child<QSpinBox>(&series, "sb_nbOfSeries")->setValue(2);
    child<QTimeEdit>(&series, "te_intervalBetSeries")->setTime(QTime(0, 0, 0));
    child<QTimeEdit>(&series, "te_timeOn")->setTime(QTime(0, 0, 0, 150));
    QSignalSpy started(&series, &TimeSeries::sendStartTimeSeries);
    auto* launch = child<QPushButton>(&series, "pb_launch");
    launch->click();
    QVERIFY(series.isRunning());
    QCOMPARE(launch->text(), QStringLiteral("Stop"));
    QVERIFY(!child<QSpinBox>(&series, "sb_nbOfSeries")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!series.isRunning(), 5000);
    // Ticks still queued at the end change nothing.
    QTest::qWait(100);
    // One signal with true at the launch and one with false at the end; the step from the first
    // series to the second adds none.
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(0).first().toBool(), true);
    QCOMPARE(started.at(1).first().toBool(), false);
    auto* progress = child<QProgressBar>(&series, "progressBar");
    // The bar must stop exactly at its maximum, which is the total in milliseconds, even if the
    // last tick came late.
    QCOMPARE(progress->value(), progress->maximum());
    QCOMPARE(progress->maximum(), 300);
    QCOMPARE(child<QLineEdit>(&series, "le_timeElapsed")->text(), QStringLiteral("0:00:00:00:300"));
    QCOMPARE(launch->text(), QStringLiteral("Launch"));
    QVERIFY(!launch->isChecked());
    QVERIFY(child<QSpinBox>(&series, "sb_nbOfSeries")->isEnabled());
}

void TestConsoleDialogs::timeSeriesClosing()
{
    TimeSeries series;
    QSignalSpy started(&series, &TimeSeries::sendStartTimeSeries);
    // Idle: closing still says the series is stopped.
    series.show();
    // reject() is called directly: it is the path that Escape takes in a dialog.
    series.reject();
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.last().first().toBool(), false);

    // Running: asked first; No changes nothing.
    child<QTimeEdit>(&series, "te_timeOn")->setTime(QTime(0, 10));
    series.show();
    child<QPushButton>(&series, "pb_launch")->click();
    // Drops the signal sent by the launch, so that what follows counts only what closing sends.
    started.clear();
    ScriptedPrompt prompt;
    // The answer has to be queued before reject(), which asks its question before it returns.
    prompt.queueButton(QMessageBox::No);
    series.reject();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const auto asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Time Series"));
    QCOMPARE(asked.text, QStringLiteral("<b>A Time Series is currently running...</b>"));
    QCOMPARE(asked.defaultButton, QMessageBox::Yes);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(series.isRunning());
    QVERIFY(series.isVisible());
    QCOMPARE(started.count(), 0);

    // Yes: stopped once, progress reset, hidden.
    prompt.queueButton(QMessageBox::Yes);
    series.reject();
    QVERIFY(!series.isRunning());
    QVERIFY(!series.isVisible());
    // Stopping the series and closing the dialog must together send a single stop, although
    // closing an idle dialog sends one as well.
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toBool(), false);
    // Unlike a run that reaches its end, a stopped one sets the elapsed time back to zero.
    QCOMPARE(child<QLineEdit>(&series, "le_timeElapsed")->text(), QStringLiteral("0:00:00:00:000"));
    QVERIFY(!child<QPushButton>(&series, "pb_launch")->isChecked());
    QVERIFY(child<QTimeEdit>(&series, "te_timeOn")->isEnabled());
}

void TestConsoleDialogs::timeSeriesDestroyedMidSeries()
{
    // Made on the heap so that the test decides when it is destroyed, in the middle of a run.
    auto* series = new TimeSeries;
    child<QTimeEdit>(series, "te_timeOn")->setTime(QTime(0, 10));
    child<QPushButton>(series, "pb_launch")->click();
    QTest::qWait(50);
    // A guarded pointer, so that the deletion of the thread object can be seen afterwards.
    QPointer<QThread> thread = series->stopWatchThread();
    QVERIFY(thread && thread->isRunning());
    std::atomic<bool> finished{false};
    // With a direct connection the lambda runs at once, wherever the signal is emitted. A queued
    // one would need the event loop, which does not run between the delete and the check. The flag
    // is atomic because the emission comes from the other thread.
    connect(thread.data(), &QThread::finished, thread.data(), [&finished] { finished = true; }, Qt::DirectConnection);
    delete series;
    // The thread ran to its end before the dialog (and the thread object) went.
    QVERIFY(finished);
    // The dialog's destruction must take the thread object with it, and only after the thread has
    // finished: destroying a running QThread aborts the program.
    QVERIFY(!thread);
}

// Creates the QApplication that widgets need and runs the slots. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestConsoleDialogs)
#include "test_consoledialogs.moc"
