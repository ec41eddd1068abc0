/*
 * Drives the range dialogs of both axes, the note dialog and the graph visibility dialog through
 * their own widgets. Each test builds its dialogs, finds editors and buttons by object name, acts
 * on them without exec(), then compares emitted signals, results or returned records. The tests
 * share no state and need no order among themselves. Renaming a widget makes findChild() return
 * null here.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include "plots/AxisXMenu.h"
#include "plots/AxisYMenu.h"
#include "plots/GraphVisibilityDialog.h"
#include "plots/NoteDialog.h"
#include "plotbase/QCPPointMarker.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QTimeEditWithError.h"
#include "tests/support/ScriptedPrompt.h"

class TestPlotDialogs : public QObject
{
    Q_OBJECT

private slots:
    void timeRangeShown_data();
    void timeRangeShown();
    void minimumNotBelowMaximumIsRefused_data();
    void minimumNotBelowMaximumIsRefused();
    void valueDialogLimits();
    void cancelEmitsNothing();
    void noteDialogNumbering();
    void noteDialogEditAndLabel();
    void graphVisibility();
};

void TestPlotDialogs::timeRangeShown_data()
{
    QTest::addColumn<QCPRange>("range");
    QTest::addColumn<QTime>("min");
    QTest::addColumn<QTime>("max");
    QTest::addColumn<QCPRange>("emitted");
    // Seconds are cut to whole milliseconds, not rounded: 0.0005 s is 0.5 ms and becomes 0,
    // 10.0009 s is 10000.9 ms and becomes 10000.
    QTest::newRow("truncated to ms") << QCPRange(0.0005, 10.0009) << QTime(0, 0) << QTime(0, 0, 10)
                                     << QCPRange(0, 10);
    // The editors show clock times: -1 s wraps to 23:59:59 (86399 s) and 90000 s to 01:00 (90000 -
    // 86400 = 3600 s). The minimum shown is then the later time, yet the emitted range has its
    // ends in ascending order.
    QTest::newRow("wraps past a day") << QCPRange(-1, 90000) << QTime(23, 59, 59) << QTime(1, 0)
                                      << QCPRange(3600, 86399);
}

void TestPlotDialogs::timeRangeShown()
{
    QFETCH(QCPRange, range);
    QFETCH(QTime, min);
    QFETCH(QTime, max);
    QFETCH(QCPRange, emitted);
    ScriptedPrompt prompt;
    AxisXMenu menu(range);
    auto* teMin = menu.findChild<QTimeEditWithError*>("te_min");
    auto* teMax = menu.findChild<QTimeEditWithError*>("te_max");
    QCOMPARE(teMin->time(), min);
    QCOMPARE(teMax->time(), max);
    QCOMPARE(menu.windowTitle(), QString("Change Axis Range"));
    QSignalSpy spy(&menu, &AxisXMenu::rangeChanged);
    menu.onAcceptedClicked(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QCPRange>(), emitted);
}

void TestPlotDialogs::minimumNotBelowMaximumIsRefused_data()
{
    QTest::addColumn<bool>("timeAxis");
    QTest::newRow("time") << true;
    QTest::newRow("value") << false;
}

void TestPlotDialogs::minimumNotBelowMaximumIsRefused()
{
    QFETCH(bool, timeAxis);
    ScriptedPrompt prompt;
    // Holds either dialog through the common base and deletes it when the data row ends. The
    // lambdas below capture raw pointers to the dialog or its editors, so they depend on its
    // lifetime.
    QScopedPointer<QDialog> dialog;
    QWidget* minEditor;
    QWidget* maxEditor;
    std::function<void(int)> setMax;
    std::function<void()> accept;
    // Compares the whole style sheet text, so a dialog must set exactly this string, spaces
    // included, for an editor to count as red.
    std::function<bool(QWidget*)> isRed = [](QWidget* w) { return w->styleSheet() == "background-color: red;"; };
    if (timeAxis) {
        auto* menu = new AxisXMenu(QCPRange(2, 8));
        dialog.reset(menu);
        auto* teMin = menu->findChild<QTimeEditWithError*>("te_min");
        auto* teMax = menu->findChild<QTimeEditWithError*>("te_max");
        minEditor = teMin;
        maxEditor = teMax;
        setMax = [teMax](int s) { teMax->setTime(QTime(0, 0).addSecs(s)); };
        accept = [menu] { menu->onAcceptedClicked(false); };
    } else {
        auto* menu = new AxisYMenu(QCPRange(2, 8));
        menu->setUnit(" V");
        menu->setAllowedRange(QCPRange(-25, 25));
        dialog.reset(menu);
        auto* dsbMax = menu->findChild<QDoubleSpinBoxWithError*>("dsb_max");
        minEditor = menu->findChild<QDoubleSpinBoxWithError*>("dsb_min");
        maxEditor = dsbMax;
        setMax = [dsbMax](int v) { dsbMax->setValue(v); };
        accept = [menu] { menu->onAcceptedClicked(false); };
    }
    // The static type is QDialog, which has no rangeChanged, so the signal is looked up by name at
    // run time and one spy serves both dialogs.
    QSignalSpy spy(dialog.data(), SIGNAL(rangeChanged(QCPRange)));

    setMax(2);  // equal to the minimum
    QVERIFY(isRed(minEditor));
    QVERIFY(isRed(maxEditor));
    // Accepting the equal pair must emit nothing and raise one message. The result stays 0, so the
    // dialog has not been accepted and can still be corrected.
    accept();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QString("Axis Error"));
    QVERIFY(prompt.asked().first().text.contains(QString("Minimum Range %1 Maximum Range").arg(QChar(0x2265))));
    QCOMPARE(dialog->result(), 0);

    // The edit alone must clear both editors, before the next accept. The spy then holds one
    // emission in all, as the refused attempt added none.
    setMax(9);
    QVERIFY(!isRed(minEditor));
    QVERIFY(!isRed(maxEditor));
    accept();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QCPRange>(), QCPRange(2, 9));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TestPlotDialogs::valueDialogLimits()
{
    AxisYMenu menu(QCPRange(-1, 200));
    menu.setUnit(" mA");
    menu.setAllowedRange(QCPRange(0, 250));
    auto* dsbMin = menu.findChild<QDoubleSpinBoxWithError*>("dsb_min");
    auto* dsbMax = menu.findChild<QDoubleSpinBoxWithError*>("dsb_max");
    // The starting minimum -1 lies below the allowed 0 and is raised to it, while 200 fits under
    // 250 and stays. The range emitted below is therefore (0, 200).
    QCOMPARE(dsbMin->value(), 0.0);
    QCOMPARE(dsbMax->value(), 200.0);
    QCOMPARE(dsbMin->suffix(), QString(" mA"));
    QCOMPARE(dsbMax->minimum(), 0.0);
    QCOMPARE(dsbMax->maximum(), 250.0);
    QSignalSpy spy(&menu, &AxisYMenu::rangeChanged);
    menu.onAcceptedClicked(false);
    QCOMPARE(spy.at(0).at(0).value<QCPRange>(), QCPRange(0, 200));
}

void TestPlotDialogs::cancelEmitsNothing()
{
    AxisXMenu timeMenu(QCPRange(1, 2));
    AxisYMenu valueMenu(QCPRange(1, 2));
    QSignalSpy timeSpy(&timeMenu, &AxisXMenu::rangeChanged);
    QSignalSpy valueSpy(&valueMenu, &AxisYMenu::rangeChanged);
    timeMenu.findChild<QPushButton*>("pb_cancel")->click();
    valueMenu.findChild<QPushButton*>("pb_cancel")->click();
    QCOMPARE(timeSpy.count() + valueSpy.count(), 0);
    QCOMPARE(timeMenu.result(), int(QDialog::Rejected));
}

void TestPlotDialogs::noteDialogNumbering()
{
    NoteDialog dialog;
    auto* title = dialog.findChild<QLineEdit*>("le_title");
    auto* time = dialog.findChild<QTimeEdit*>("te_timestamp");
    QCOMPARE(dialog.windowTitle(), QString("Note(s)"));
    QCOMPARE(title->text(), QString("Note_0001"));
    QCOMPARE(time->time(), QTime(0, 0));

    // Counted titles start here, without the zero padding of the initial one. OK uses up a number,
    // so Note_2 follows; Cancel does not, so Note_2 is offered again; reset() restarts the count.
    dialog.prepareNewNote(QTime(0, 0, 5));
    QCOMPARE(title->text(), QString("Note_1"));
    QCOMPARE(time->time(), QTime(0, 0, 5));
    dialog.findChild<QPushButton*>("pb_ok")->click();
    dialog.prepareNewNote(QTime(0, 0, 6));
    QCOMPARE(title->text(), QString("Note_2"));
    dialog.findChild<QPushButton*>("pb_cancel")->click();
    dialog.prepareNewNote(QTime(0, 0, 7));
    QCOMPARE(title->text(), QString("Note_2"));
    dialog.reset();
    QCOMPARE(title->text(), QString("Note_0001"));
    dialog.prepareNewNote(QTime(0, 0, 7));
    QCOMPARE(title->text(), QString("Note_1"));
}

void TestPlotDialogs::noteDialogEditAndLabel()
{
    QCustomPlot plot;
    auto* marker = new QCPPointMarker(&plot);
    marker->setTitle("Spike");
    marker->setText("big one");
    marker->setLabel("old label");
    marker->setTime(QTime(0, 1, 2, 3));
    NoteDialog dialog;
    dialog.setNote(marker);
    QCOMPARE(dialog.findChild<QLineEdit*>("le_title")->text(), QString("Spike"));
    QCOMPARE(dialog.findChild<QTextEdit*>("te_note")->toPlainText(), QString("big one"));
    dialog.findChild<QPushButton*>("pb_cancel")->click();
    // After Cancel the record still carries the marker's own label, not one rebuilt from title and
    // text, and its time down to the 3 ms.
    NoteRecord record = dialog.getNote();
    QCOMPARE(record.label, QString("old label"));
    QCOMPARE(record.time, QTime(0, 1, 2, 3));

    dialog.findChild<QTextEdit*>("te_note")->clear();
    // If the label were put together with chained arg() calls, the second call would fill the note
    // text into the %1 typed here.
    dialog.findChild<QLineEdit*>("le_title")->setText("50%1 %2");
    dialog.findChild<QPushButton*>("pb_ok")->click();
    record = dialog.getNote();
    // An empty text ends the label right after the line break; placeholders typed in the
    // title stay as typed.
    QCOMPARE(record.label, QString("- <b>50%1 %2</b> -<br>"));
    QCOMPARE(record.text, QString());
}

void TestPlotDialogs::graphVisibility()
{
    GraphVisibilityDialog dialog;
    QCOMPARE(dialog.getVisibility(), QVector<bool>(5, true));
    QCOMPARE(dialog.windowTitle(), QString("Graph(s) Visibility"));
    QVERIFY(dialog.findChild<QPushButton*>("pb_check")->isHidden());
    dialog.findChild<QCheckBox*>("cb_probe3")->setChecked(false);
    dialog.close();
    // The order of the vector is fixed: index 0 is cb_led and index 3 is cb_probe3. Closing the
    // dialog keeps the change without a confirming button.
    QCOMPARE(dialog.getVisibility(), (QVector<bool>{true, true, true, false, true}));
    // A change made after close() counts too, so getVisibility() follows the boxes' present state
    // rather than a snapshot taken on closing.
    dialog.findChild<QCheckBox*>("cb_led")->setChecked(false);
    QCOMPARE(dialog.getVisibility(), (QVector<bool>{false, true, true, false, true}));
    QVERIFY(!dialog.findChild<QCheckBox*>("cb_probe3")->isChecked());
}

QTEST_MAIN(TestPlotDialogs)
#include "test_plotdialogs.moc"
