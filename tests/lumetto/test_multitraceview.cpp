// The multitrace analyzer window: header wrapping, stacking of traces, cursor, graphs
// dialog, notes, plug-in buttons and drops.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "plotbase/QCPPointMarker.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/QCPProcessing.h"
#include "pluginframework/ShowHideGraphDialog.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/DropFile.h"
#include "tests/support/ProgramLook.h"

namespace {
// Builds n points at keys 0, step, 2 * step and so on, with a sine as values. ramp(100) therefore
// covers 0 to 9.9, which leaves room for the key 3.5 used in the cursor test.
QSharedPointer<QCPGraphDataContainer> ramp(int n, double step = 0.1)
{
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    for (int i = 0; i < n; ++i)
        data->add(QCPGraphData(i * step, std::sin(i * 0.05)));
    return data;
}

// Counts by type: the cast gives null for an item of another class, so a cursor or other
// decoration on the plot does not disturb the number.
int markerCount(QCustomPlot* plot)
{
    int count = 0;
    for (int i = 0; i < plot->itemCount(); ++i)
        count += qobject_cast<QCPPointMarker*>(plot->item(i)) ? 1 : 0;
    return count;
}

// The default action lends the button its text and is what the button reports when clicked. The
// action belongs to the button; the button itself has no owner while parent is null, until
// something else takes it over.
QToolButton* buttonWithText(QWidget* parent, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(new QAction(text, button));
    return button;
}
} // namespace

class TestMultitraceView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headersWrap_data();
    void headersWrap();
    void firstUnderscoreBecomesBlank();
    void newestTraceOnTop();
    void clickMovesCursorOnlyWhenToggled();
    void graphsDialogWithoutHeadersShowsNone();
    void notesDrawnAtTheirSeconds();
    void processingButtons();
    void drops_data();
    void drops();
    void clearAllEmptiesEverything();

private:
    QtAwesome* mAwesome = nullptr;
};

// Qt Test runs this before the first test, and a failure here keeps the others from running. The
// icon font has to be ready by then, since processingButtons expects an icon on the batch button.
void TestMultitraceView::initTestCase()
{
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

// The breaks are positions in the wrapped text, so the second one also counts the newline before
// it: 24 characters, a newline at 24, 24 more characters at 25 to 48, the next newline at 49. 29
// and 30 mark the two sides of the limit where wrapping begins.
void TestMultitraceView::headersWrap_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("breaks");
    QTest::newRow("29 characters stay on one line") << 29 << QList<int>{};
    QTest::newRow("30 characters break after 24") << 30 << QList<int>{24};
    QTest::newRow("60 characters break after 24 and 49") << 60 << QList<int>{24, 49};
    // After two breaks 70 - 48 = 22 characters are left, too few for a third break.
    QTest::newRow("70 characters break after 24 and 24 more") << 70 << QList<int>{24, 49};
}

void TestMultitraceView::headersWrap()
{
    QFETCH(int, length);
    QFETCH(QList<int>, breaks);
    QString header;
    // Plain letters only, so a break can come from the length alone and not from an underscore or
    // a blank. Neighbouring letters differ, which makes a lost or swapped character show up.
    for (int i = 0; i < length; ++i)
        header += QChar('a' + i % 26);
    const QString wrapped = MultitraceAnalyzerView::wrapHeader(header);
    QList<int> found;
    for (int i = 0; i < wrapped.size(); ++i) {
        if (wrapped.at(i) == QLatin1Char('\n'))
            found << i;
    }
    QCOMPARE(found, breaks);
    // Wrapping may only insert newlines: with them taken out, the header must come back unchanged.
    // The copy is needed because remove() edits the string in place.
    QCOMPARE(QString(wrapped).remove(QLatin1Char('\n')), header);
}

// Only the first underscore turns into a blank in the graph's name, so "a_b_c" becomes "a b_c".
// The axis label goes one step further and breaks the line at the next underscore, giving "a
// b\nc".
void TestMultitraceView::firstUnderscoreBecomesBlank()
{
    MultitraceAnalyzerView view;
    view.addData(ramp(10), QStringLiteral("a_b_c"));
    QCPProcessing* master = view.form()->qcp_master;
    QCOMPARE(master->graphCount(), 1);
    QCOMPARE(master->graph(0)->name(), QStringLiteral("a b_c"));
    QCOMPARE(master->axisRect(0)->axis(QCPAxis::atLeft)->label(), QStringLiteral("a b\nc"));
}

// The view must be shown first, because isVisible() is false for any child of a hidden window and
// the checks on the scroll area would then say nothing.
void TestMultitraceView::newestTraceOnTop()
{
    MultitraceAnalyzerView view;
    view.show();
    // Without a trace the scroll area and the file label stay hidden even in a shown window; the
    // first addData brings up the scroll area and the file title.
    QVERIFY(!view.form()->scrollArea->isVisible());
    QVERIFY(!view.form()->lb_file->isVisible());
    auto first = ramp(50);
    view.addData(first, QStringLiteral("first"));
    QVERIFY(view.form()->scrollArea->isVisible());
    QVERIFY(view.form()->lb_file_title->isVisible());
    auto second = ramp(80);
    view.addData(second, QStringLiteral("second"));
    QCPProcessing* master = view.form()->qcp_master;
    QCOMPARE(master->axisRectCount(), 2);
    // Row 0 is the top of the plot layout. The cast gives null if a cell holds something other
    // than an axis rect, hence the check before both are used.
    auto* top = qobject_cast<QCPAxisRect*>(master->plotLayout()->element(0, 0));
    auto* below = qobject_cast<QCPAxisRect*>(master->plotLayout()->element(1, 0));
    QVERIFY(top && below);
    QCOMPARE(QCPProcessing::traceName(top), QStringLiteral("second"));
    QCOMPARE(QCPProcessing::traceName(below), QStringLiteral("first"));
    // Both share the one time ticker and the model's points (no copy).
    QCOMPARE(top->axis(QCPAxis::atBottom)->ticker(), below->axis(QCPAxis::atBottom)->ticker());
    // The time axis is drawn in a plot of its own, so it has to use the very same ticker object as
    // the traces. Pointers are compared here; two tickers with equal settings would not pass.
    QCOMPARE(top->axis(QCPAxis::atBottom)->ticker(), view.form()->qcp_xAxis->xAxis->ticker());
    QCOMPARE(top->graphs().first()->data(), second);
}

// Calls graphClicked by name through the meta-object, so it must remain invokable with one double;
// otherwise invokeMethod returns false and the test fails. View and test share a thread, so the
// call is direct and the cursor can be read straight afterwards.
void TestMultitraceView::clickMovesCursorOnlyWhenToggled()
{
    MultitraceAnalyzerView view;
    view.addData(ramp(100), QStringLiteral("A"));
    QCPProcessing* master = view.form()->qcp_master;
    QVERIFY(master->cursor());
    // The cursor already exists once a trace is added, even while the button is off. Its key is
    // kept to prove that a click leaves it in place.
    const double before = master->cursor()->key();
    QVERIFY(QMetaObject::invokeMethod(&view, "graphClicked", Q_ARG(double, 3.5)));
    QCOMPARE(master->cursor()->key(), before);

    // A click on the button both checks it and makes the cursor visible; from then on the same
    // call moves the cursor to 3.5.
    view.form()->tb_cursor->click();
    QVERIFY(view.form()->tb_cursor->isChecked());
    QVERIFY(master->isCursorVisible());
    QVERIFY(QMetaObject::invokeMethod(&view, "graphClicked", Q_ARG(double, 3.5)));
    QCOMPARE(master->cursor()->key(), 3.5);
}

// Asking for the dialog with no headers must close the open one and leave none behind, although
// the request says true.
void TestMultitraceView::graphsDialogWithoutHeadersShowsNone()
{
    MultitraceAnalyzerView view;
    view.addData(ramp(10), QStringLiteral("A"));
    view.setAvailableHeaders({QStringLiteral("A"), QStringLiteral("B")});
    // The headers come back in reverse order, which matches the stacking with the newest trace on
    // top.
    QCOMPARE(view.headers(), (QStringList{"B", "A"}));
    view.showGraphsDialog(true);
    // A QPointer turns null when the dialog is deleted, so the later check can accept either a
    // deleted or a merely hidden dialog.
    QPointer<ShowHideGraphDialog> dialog = view.graphsDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    view.setAvailableHeaders({});
    view.showGraphsDialog(true);
    QVERIFY(!view.graphsDialog());
    QVERIFY(!dialog || !dialog->isVisible());
    // The button must not stay pressed when there is no dialog to go with it.
    QVERIFY(!view.form()->tb_show_graphs->isChecked());
}

// A note's time of day is drawn as seconds since midnight: 0:01:30.250 gives 60 + 30 + 0.25 =
// 90.25. The graph point and the marker must both sit at that key.
void TestMultitraceView::notesDrawnAtTheirSeconds()
{
    MultitraceAnalyzerView view;
    view.show();
    QCPProcessing* notes = view.form()->qcp_notes;
    // An empty list hides the notes plot instead of showing it blank.
    view.showNotes({});
    QVERIFY(!notes->isVisible());
    QCOMPARE(markerCount(notes), 0);

    NoteRecord note;
    note.time = QTime(0, 1, 30, 250);
    note.title = QStringLiteral("Note #1");
    note.text = QStringLiteral("stim");
    view.showNotes({note});
    QVERIFY(notes->isVisible());
    QCOMPARE(notes->graph(0)->data()->size(), 1);
    QCOMPARE(notes->graph(0)->data()->constBegin()->key, 90.25);
    QCOMPARE(markerCount(notes), 1);
    QCPPointMarker* marker = nullptr;
    // Stops at the first marker found, through the !marker condition.
    for (int i = 0; i < notes->itemCount() && !marker; ++i)
        marker = qobject_cast<QCPPointMarker*>(notes->item(i));
    QVERIFY(marker);
    QCOMPARE(marker->graphKey(), 90.25);
    QCOMPARE(marker->brush().color(), QColor(231, 76, 60));

    // Clearing has to remove the markers and the graph's points alike, since they are held
    // separately.
    view.clearNotes();
    QCOMPARE(markerCount(notes), 0);
    QCOMPARE(notes->graph(0)->data()->size(), 0);
}

// The view keeps the order of the buttons it is given but leaves out "Convert", and the batch
// button comes last in the layout.
void TestMultitraceView::processingButtons()
{
    MultitraceAnalyzerView view;
    QObject plugin;
    auto* decimation = buttonWithText(nullptr, QStringLiteral("Decimation"));
    auto* convert = buttonWithText(nullptr, QStringLiteral("Convert"));
    auto* filter = buttonWithText(nullptr, QStringLiteral("Filter"));
    view.addProcessingButtons({decimation, convert, filter});
    view.addBatchButton();
    QLayout* layout = view.form()->tab_processing->layout();
    QStringList texts;
    // Layout entries that are not tool buttons, such as spacers whose widget() is null, drop out
    // through the cast.
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            texts << button->text();
    }
    QCOMPARE(texts, (QStringList{"Decimation", "Filter", "Batch \n processing"}));
    QVERIFY(!view.form()->tb_batchProcessing->icon().isNull());

    QSignalSpy processing(&view, &MultitraceAnalyzerView::processingTriggered);
    QSignalSpy batch(&view, &MultitraceAnalyzerView::batchClicked);
    QTest::mouseClick(filter, Qt::LeftButton);
    QCOMPARE(processing.count(), 1);
    // The signal carries the button's default action, from which a receiver can tell what was
    // chosen.
    QCOMPARE(processing.first().first().value<QAction*>()->text(), QStringLiteral("Filter"));
    QTest::mouseClick(view.form()->tb_batchProcessing, Qt::LeftButton);
    QCOMPARE(batch.count(), 1);
}

// Exactly one file with a known suffix is accepted. Two files are refused even though each would
// pass alone, and so is a drag without any file.
void TestMultitraceView::drops_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("csv") << QStringList{"/data/rec.csv"} << true;
    QTest::newRow("orvex") << QStringList{"/data/rec.orvex"} << true;
    QTest::newRow("h5") << QStringList{"/data/rec.h5"} << true;
    QTest::newRow("json") << QStringList{"/data/notes.json"} << true;
    QTest::newRow("txt") << QStringList{"/data/rec.txt"} << false;
    QTest::newRow("two files") << QStringList{"/data/a.csv", "/data/b.csv"} << false;
    QTest::newRow("no file") << QStringList{} << false;
}

void TestMultitraceView::drops()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);
    MultitraceAnalyzerView view;
    QSignalSpy loads(&view, &MultitraceAnalyzerView::loadFromFile);
    Qt::DropAction chosen = Qt::IgnoreAction;
    QCOMPARE(dragAndDropUrls(&view, fileUrls(files), &chosen), accepted);
    // Refused rows end here: they have no load to check, and first() must not be called on the
    // empty list of the last row.
    if (!accepted)
        return;
    // The action is a link, so the drag source is not told that its file was moved.
    QCOMPARE(chosen, Qt::LinkAction);
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.first().first().toString(), files.first());
}

// Fills everything that clearAll has to reset: a trace, a note, a file name and the pressed cursor
// button. The window is shown because the hidden checks would otherwise pass without clearAll
// doing anything.
void TestMultitraceView::clearAllEmptiesEverything()
{
    MultitraceAnalyzerView view;
    view.show();
    view.addData(ramp(10), QStringLiteral("A"));
    NoteRecord note;
    note.time = QTime(0, 0, 1);
    view.showNotes({note});
    view.setCurrentFile(QStringLiteral("/data/rec.csv"));
    view.form()->tb_cursor->click();
    view.clearAll();
    QCOMPARE(view.form()->qcp_master->axisRectCount(), 0);
    QCOMPARE(markerCount(view.form()->qcp_notes), 0);
    QVERIFY(!view.form()->scrollArea->isVisible());
    QVERIFY(!view.form()->qcp_notes->isVisible());
    QVERIFY(!view.form()->tb_cursor->isChecked());
    QVERIFY(!view.form()->lb_file->isVisible());
}

// Supplies the main function with the application object that widgets need. The moc include below
// it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMultitraceView)
#include "test_multitraceview.moc"
