/*
 * Checks how notes on a channel plot are placed, offered in the context menu, added, edited and
 * deleted. NotesFixture supplies a shown plot with known samples and turns keys into pixels,
 * because the menu and addNote() take a position. Tests place notes directly or trigger menu
 * actions, with ModalWatcher answering the note dialog as it opens, and then look at the plot's
 * items and signals. A note's key is snapped to a sample, so expected keys often differ from the
 * typed ones.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimeEdit>
#include <QtTest>

#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "usb/DataModel.h"
#include "plots/NoteDialog.h"
#include "tests/plots/PlotTestUtils.h"
#include "plotbase/QCPPointMarker.h"
#include "plots/VoltAxisRect.h"

// A channel plot with notes allowed, one trace with samples every 0.5 s from 1 to 10 s, shown.
struct NotesFixture
{
    // Declared first and so destroyed last: the shared pointers below let go of their rects while
    // the plot they were built on still exists.
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect;
    // Stays null unless the constructor is asked for two rects.
    QSharedPointer<ChannelAxisRect> second;

    explicit NotesFixture(bool twoRects = false)
    {
        rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&plot, true));
        plot.setMainAxisRect(rect);
        plot.setAllowNotes(true);
        plot.clearAllData();
        plot.setGraphsProperties({makeProperties(0)});
        if (twoRects) {
            second = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&plot, true));
            second->createGraphs({makeProperties(1)});
        }
        // The plot has to be shown and laid out before a test converts keys to pixels, since
        // coordToPixel() depends on the rect's place and size.
        showPlot(&plot);
        QVector<QPointF> points;
        // Gives 19 points, from 2 * 0.5 = 1.0 to 20 * 0.5 = 10.0. Their common value 2.0 is what
        // the pixel helpers below use for the vertical position.
        for (int i = 2; i <= 20; ++i)
            points << QPointF(i * 0.5, 2.0);
        graph()->getDataModel()->addProcessedPoints(points);
        if (second)
            graph(second.data())->getDataModel()->addProcessedPoints(points);
        plot.replot();
    }
    ChannelGraph* graph(ChannelAxisRect* r = nullptr) const
    {
        // Null stands for the main rect. The rect must already have a graph, as first() may not be
        // called on an empty list.
        return static_cast<ChannelGraph*>((r ? r : rect.data())->graphs().first());
    }
    QPoint pixelOf(double key, ChannelAxisRect* r = nullptr) const
    {
        ChannelGraph* g = graph(r);
        return QPoint(qRound(g->keyAxis()->coordToPixel(key)), qRound(g->valueAxis()->coordToPixel(2.0)));
    }
    QCPPointMarker* addNoteAt(double key, ChannelAxisRect* r = nullptr, const QString& title = QString())
    {
        // The two inputs do different work: the pixel picks the rect, while the record's time
        // decides where along the trace the note goes. With 5.2 as key the note ends up on the
        // sample at 5.0.
        NoteRecord record;
        record.time = keyToTime(key);
        record.title = title;
        QCPPointMarker* note = plot.addNote(pixelOf(key, r), record);
        plot.replot();
        return note;
    }
    QPoint pixelOfNote(QCPPointMarker* note) const
    {
        auto* g = note->graph();
        // Uses the note's snapped key, not the typed one. The square is small, so a click at the
        // typed key could miss it.
        return QPoint(qRound(g->keyAxis()->coordToPixel(note->graphKey())), qRound(g->valueAxis()->coordToPixel(2.0)));
    }
    QStringList menuTexts(const QPoint& at, QList<bool>* enabled = nullptr)
    {
        // Separators are skipped for both lists, so entry i of enabled belongs to text i. Flags
        // are appended to what the caller's list already holds, so it must be cleared between
        // calls.
        plot.buildContextMenu(at, plot.getAxisRectAt(at));
        QStringList texts;
        if (!plot.lastContextMenu())
            return texts;
        for (QAction* action : plot.lastContextMenu()->actions()) {
            if (action->isSeparator())
                continue;
            texts << action->text();
            if (enabled)
                enabled->append(action->isEnabled());
        }
        plot.lastContextMenu()->close();
        return texts;
    }
    QAction* menuAction(const QPoint& at, const QString& text)
    {
        // Unlike menuTexts(), leaves the menu open so that the returned action can be triggered
        // later. The position must be one where a menu is built; the result is null if no entry
        // has the text.
        plot.buildContextMenu(at, plot.getAxisRectAt(at));
        for (QAction* action : plot.lastContextMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
};

class TestPlotNotes : public QObject
{
    Q_OBJECT

private slots:
    void noteSnapping_data();
    void noteSnapping();
    void noteBeforeDataStaysUndrawn();
    void noteTimesWrapAfterADay();
    void contextMenuEntries();
    void deleteNoteInSecondRect();
    void menuActionOnVanishedNoteDoesNothing();
    void menuActionFollowsItsNoteNotItsIndex();
    void addNoteThroughDialogNumbersNotes();
    void editNoteReportsSameNote();
};

void TestPlotNotes::noteSnapping_data()
{
    QTest::addColumn<double>("typedKey");
    QTest::addColumn<double>("noteKey");
    QTest::newRow("between two samples: the earlier") << 2.3 << 2.0;
    // The sample taken is the last one strictly before the typed key, so 3.0 goes to 2.5 although
    // a sample sits at 3.0. The first sample has none before it and keeps its own key.
    QTest::newRow("on a sample: the one before") << 3.0 << 2.5;
    QTest::newRow("on the first sample") << 1.0 << 1.0;
    QTest::newRow("beyond the last sample") << 12.0 << 10.0;
}

void TestPlotNotes::noteSnapping()
{
    QFETCH(double, typedKey);
    QFETCH(double, noteKey);
    NotesFixture f;
    NoteRecord record;
    record.time = keyToTime(typedKey);
    record.title = "t";
    record.text = "x";
    record.label = buildNoteLabel("t", "x");
    // The pixel is at 5.0 in each row while no row expects 5.0, which shows that the key comes
    // from the record's time. That time is then rewritten to the snapped one.
    QCPPointMarker* note = f.plot.addNote(f.pixelOf(5.0), record);
    QVERIFY(note);
    QCOMPARE(note->graphKey(), noteKey);
    QCOMPARE(note->getTime(), keyToTime(noteKey));
    QVERIFY(note->isNote());
    QCOMPARE(note->style(), QCPItemTracer::tsSquare);
    QCOMPARE(note->pen().color(), QColor(231, 76, 60));
    QCOMPARE(note->getLabel(), QString("- <b>t</b> -<br>x"));
}

void TestPlotNotes::noteBeforeDataStaysUndrawn()
{
    NotesFixture f;
    QCPPointMarker* note = f.addNoteAt(0.25);
    QVERIFY(note);
    // 0.25 s lies before the first sample at 1 s, so there is nothing to snap to and the note
    // keeps its typed time.
    QCOMPARE(note->getTime(), QTime(0, 0).addMSecs(250));
    f.plot.replot();
    QVERIFY(!note->isValid());
    QTest::qWait(20);
    QVERIFY(f.plot.hasItem(note));
    // A note whose samples have left the buffer is kept for saving, and it must not turn every
    // drawing into a request for the next one: an idle plot stays idle.
    QSignalSpy replots(&f.plot, &QCustomPlot::afterReplot);
    QTest::qWait(300);
    // One replot is tolerated, as a request may still be pending when the spy starts. A note that
    // asked for a new drawing at each drawing would give many more in 300 ms.
    QVERIFY2(replots.count() <= 1, qPrintable(QString::number(replots.count()) + " replots of an idle plot"));
    QVERIFY(f.plot.hasItem(note));
    QVERIFY(!note->isValid());
}

void TestPlotNotes::noteTimesWrapAfterADay()
{
    NotesFixture f;
    // 90000 s is 25 h and shows as 01:00:00, the same clock time as the note's. The note is still
    // taken as 3600 s, which lies between the samples at 10 s and 90000 s.
    f.graph()->getDataModel()->addProcessedPoints({QPointF(90000.0, 1.0)});
    NoteRecord record;
    record.time = QTime(1, 0, 0);  // the dialog shows clock times only
    QCPPointMarker* note = f.plot.addNote(f.pixelOf(5.0), record);
    QCOMPARE(note->graphKey(), 10.0);  // 3600 s snaps to the sample before
    QCOMPARE(keyToTime(90000.0), QTime(1, 0, 0));
}

void TestPlotNotes::contextMenuEntries()
{
    NotesFixture f;
    // Without data only the instant-value entry.
    {
        ChannelPlot empty;
        auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&empty, true));
        empty.setMainAxisRect(rect);
        empty.setAllowNotes(true);
        empty.setGraphsProperties({makeProperties(0)});
        showPlot(&empty);
        const QPoint at = rect->rect().center();
        empty.buildContextMenu(at, empty.getAxisRectAt(at));
        QStringList texts;
        for (QAction* action : empty.lastContextMenu()->actions())
            if (!action->isSeparator())
                texts << action->text();
        QCOMPARE(texts, QStringList{"Show Instant Value(s)"});
    }

    QCPPointMarker* note = f.addNoteAt(5.2);
    QCOMPARE(note->graphKey(), 5.0);
    QList<bool> enabled;
    QCOMPARE(f.menuTexts(f.pixelOfNote(note), &enabled),
             (QStringList{"Show Instant Value(s)", "Add Note", "Edit Note", "Delete Note"}));
    // On a note, Add Note is greyed out while Edit Note and Delete Note are live; next to it the
    // three states are reversed.
    QCOMPARE(enabled, (QList<bool>{true, false, true, true}));

    enabled.clear();
    f.menuTexts(f.pixelOfNote(note) + QPoint(4 + 5, 0), &enabled);  // beyond the square's edge
    QCOMPARE(enabled, (QList<bool>{true, true, false, false}));

    f.plot.setLegendVisible(true);
    QCOMPARE(f.menuTexts(f.pixelOf(7.0)).first(), QString("Hide Instant Value(s)"));
    // Outside every rect: no menu shown.
    f.plot.buildContextMenu(QPoint(-10, -10), f.plot.getAxisRectAt(QPoint(-10, -10)));
    // Either outcome passes, because lastContextMenu() may still return the closed menu of an
    // earlier call.
    QVERIFY(f.plot.lastContextMenu() == nullptr || !f.plot.lastContextMenu()->isVisible());
}

void TestPlotNotes::deleteNoteInSecondRect()
{
    NotesFixture f(true);
    QCPPointMarker* mainNote = f.addNoteAt(3.2, nullptr, "main");
    QCPPointMarker* first = f.addNoteAt(3.2, f.second.data(), "first");
    QCPPointMarker* later = f.addNoteAt(6.2, f.second.data(), "later");
    QVERIFY(mainNote && first && later);
    QStringList reported;  // read while the note still exists
    const auto connection = connect(&f.plot, &ChannelPlot::sendDeleteNoteToView, this,
                                    [&reported](QCPPointMarker* note) { reported << note->getTitle(); });
    QAction* remove = f.menuAction(f.pixelOfNote(first), "Delete Note");
    QVERIFY(remove && remove->isEnabled());
    remove->trigger();
    // The lambda writes to the local list by reference, and that list is destroyed before the
    // fixture's plot, so the connection is cut first.
    disconnect(connection);
    QCOMPARE(reported, QStringList{"first"});
    QVERIFY(f.plot.hasItem(mainNote));
    QVERIFY(f.plot.hasItem(later));
    QCOMPARE(f.plot.itemCount(), 2);
}

// The menu is open while the note it names goes away (cleared with the plot's data):
// its entries must do nothing rather than act on whatever item now holds that index.
void TestPlotNotes::menuActionOnVanishedNoteDoesNothing()
{
    NotesFixture f;
    QCPPointMarker* original = f.addNoteAt(5.2);
    QAction* remove = f.menuAction(f.pixelOfNote(original), "Delete Note");
    QAction* edit = f.menuAction(f.pixelOfNote(original), "Edit Note");
    QVERIFY(remove && edit);
    f.plot.clearAllMarkers();
    // Takes the same place on the plot as the cleared note. An action that remembered a position
    // or an index would now hit this one.
    QCPPointMarker* replacement = f.addNoteAt(5.2);
    QSignalSpy deleted(&f.plot, &ChannelPlot::sendDeleteNoteToView);
    QSignalSpy edited(&f.plot, &ChannelPlot::sendNoteToView);
    ModalWatcher watcher;
    remove->trigger();
    edit->trigger();
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(edited.count(), 0);
    // An empty list means that Edit Note opened no dialog either.
    QVERIFY(watcher.opened.isEmpty());
    QVERIFY(f.plot.hasItem(replacement));
}

void TestPlotNotes::menuActionFollowsItsNoteNotItsIndex()
{
    NotesFixture f;
    // Added first, so it holds index 0 although its key is the later one. Once it is removed, the
    // other note moves to index 0, where an action that had stored the index would delete it.
    QCPPointMarker* target = f.addNoteAt(5.2, nullptr, "target");
    QCPPointMarker* before = f.addNoteAt(2.2, nullptr, "before");
    QAction* remove = f.menuAction(f.pixelOfNote(target), "Delete Note");
    QVERIFY(remove);
    // Removing an earlier item shifts the indices of the items after it.
    QCOMPARE(f.plot.item(0), static_cast<QCPAbstractItem*>(target));
    f.plot.removeItem(target);
    QCOMPARE(f.plot.itemCount(), 1);
    QSignalSpy deleted(&f.plot, &ChannelPlot::sendDeleteNoteToView);
    remove->trigger();
    QCOMPARE(deleted.count(), 0);  // its note has gone; the other one stays
    QVERIFY(f.plot.hasItem(before));
}

void TestPlotNotes::addNoteThroughDialogNumbersNotes()
{
    NotesFixture f;
    QSignalSpy added(&f.plot, &ChannelPlot::sendNoteToView);
    QStringList titles;
    bool accept = true;
    // Runs for each dialog that opens and captures by reference, so changing accept between calls
    // switches the button pressed.
    ModalWatcher watcher([&](QDialog* dialog) {
        titles << dialog->findChild<QLineEdit*>("le_title")->text();
        dialog->findChild<QTextEdit*>("te_note")->setPlainText("hello");
        dialog->findChild<QPushButton*>(accept ? "pb_ok" : "pb_cancel")->click();
    });
    auto addAt = [&](double key) {
        QAction* add = f.menuAction(f.pixelOf(key), "Add Note");
        // QVERIFY returns from this lambda, not from the test function, so the test goes on to its
        // later checks after a failure here.
        QVERIFY(add && add->isEnabled());
        add->trigger();
    };
    addAt(3.0);
    addAt(6.0);
    accept = false;
    addAt(8.0);
    accept = true;
    addAt(8.0);
    // Four dialogs but three notes: the cancelled one showed Note_3 without using it up, so the
    // next dialog shows Note_3 again.
    QCOMPARE(titles, (QStringList{"Note_1", "Note_2", "Note_3", "Note_3"}));
    QCOMPARE(added.count(), 3);
    QCPPointMarker* note = added.at(0).at(0).value<QCPPointMarker*>();
    QCOMPARE(note->getTitle(), QString("Note_1"));
    QCOMPARE(note->getText(), QString("hello"));
    // Compared with the note's own key rather than a fixed number, since rounding to whole pixels
    // can move the clicked time to either side of a sample.
    QCOMPARE(note->getTime(), keyToTime(note->graphKey()));

    // Clearing the plot restarts the numbering.
    f.plot.clearAllData();
    // Fresh samples are needed before the next call, because a plot without data offers no Add
    // Note entry.
    f.graph()->getDataModel()->addProcessedPoints({QPointF(1, 2), QPointF(9, 2)});
    f.plot.replot();
    titles.clear();
    addAt(3.0);
    QCOMPARE(titles, QStringList{"Note_1"});
}

void TestPlotNotes::editNoteReportsSameNote()
{
    NotesFixture f;
    QCPPointMarker* note = f.addNoteAt(5.2, nullptr, "old");
    QSignalSpy edited(&f.plot, &ChannelPlot::sendNoteToView);
    ModalWatcher watcher([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("le_title")->setText("new");
        dialog->findChild<QTimeEdit*>("te_timestamp")->setTime(QTime(0, 0, 7, 200));
        dialog->findChild<QPushButton*>("pb_ok")->click();
    });
    QAction* edit = f.menuAction(f.pixelOfNote(note), "Edit Note");
    QVERIFY(edit && edit->isEnabled());
    edit->trigger();
    QCOMPARE(edited.count(), 1);
    // The same pointer comes back: the existing marker is changed in place, not replaced by a new
    // one.
    QCOMPARE(edited.at(0).at(0).value<QCPPointMarker*>(), note);
    QCOMPARE(note->getTitle(), QString("new"));
    // An edited time is snapped like a new one: 7.2 s goes to the sample at 7.0, and the note's
    // time follows it.
    QCOMPARE(note->graphKey(), 7.0);
    QCOMPARE(note->getTime(), QTime(0, 0, 7));
    QCOMPARE(note->getLabel(), QString("- <b>new</b> -<br>"));
}

QTEST_MAIN(TestPlotNotes)
#include "test_plotnotes.moc"
