/*
 * Checks the LED pulse's edge dialog by typing into its boxes and comparing the boxes, the
 * settings record and the validity state after the edits. Each case hands a fresh dialog a shared
 * record and keeps its own pointer to it, so what the dialog writes or puts back shows in that
 * record. The plateau is not among the stored values: it comes from time on minus both edges, and
 * editing writes the sum of the three back as time on. The record has to be set before anything is
 * typed, and the cases that look at how the dialog closes show it first.
 */
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>
#include <qcustomplot.h>

#include "common/CommonResources.h"
#include "consolewidgets/TavoSmoothingEdgeDialog.h"
#include "signals/TavoSettings.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"

using namespace FormTest;

// The LED pulse's edge dialog, edited as a user would; every way out but OK restores the record.
class TestEdgeDialog : public QObject
{
    Q_OBJECT

private slots:
    void activeTime_data();
    void activeTime();
    void previewPoints();
    void leavingRestores_data();
    void leavingRestores();
    void okRefusedWhileInvalid();
    void negativeSavedPlateau();
    void screenshot();

private:
    static QSharedPointer<TavoSettings> record(int rise, int fall, double timeOn, double period);
};

// Takes milliseconds in the order rise, fall, time on, period. There is no plateau argument
// because the dialog works it out: record(10, 20, 60, 100) gives 60 - 10 - 20 = 30 ms.
QSharedPointer<TavoSettings> TestEdgeDialog::record(int rise, int fall, double timeOn, double period)
{
    auto settings = QSharedPointer<TavoSettings>::create();
    settings->setRisingEdgeMs(rise);
    settings->setFallingEdgeMs(fall);
    settings->setTimeOnInMs(timeOn);
    settings->setPeriodInMs(period);
    return settings;
}

void TestEdgeDialog::activeTime_data()
{
    QTest::addColumn<int>("rise");
    QTest::addColumn<int>("plateau");
    QTest::addColumn<int>("fall");
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("valid");
    QTest::newRow("10/30/20 of 100") << 10 << 30 << 20 << 60 << true;
    // The limit is strict: 40 + 30 + 30 = 100 ms equals the period and is refused, while the 99 ms
    // of the last row still passes.
    QTest::newRow("100 of 100") << 40 << 30 << 30 << 100 << false;
    // An active time of 0 is invalid too, although it is below the period, and shows the same
    // error text with 0 ms.
    QTest::newRow("all zero") << 0 << 0 << 0 << 0 << false;
    // The sum is not cut to the period: 300 + 0 + 280 is shown and stored as 580 ms.
    QTest::newRow("long edges") << 300 << 0 << 280 << 580 << false;
    QTest::newRow("just below") << 1 << 98 << 0 << 99 << true;
}

void TestEdgeDialog::activeTime()
{
    QFETCH(int, rise);
    QFETCH(int, plateau);
    QFETCH(int, fall);
    QFETCH(int, active);
    QFETCH(bool, valid);

    // The three typed values replace the edges and the time on given here; the period of 100 ms
    // remains and is what the error text quotes.
    const auto settings = record(0, 0, 50, 100);
    TavoSmoothingEdgeDialog dialog;
    dialog.setSettings(settings);
    typeInto(child<QSpinBox>(&dialog, "sb_risingTime"), QString::number(rise));
    typeInto(child<QDoubleSpinBox>(&dialog, "sb_plateauTime"), QString::number(plateau));
    typeInto(child<QSpinBox>(&dialog, "sb_fallingTime"), QString::number(fall));
    QCOMPARE(child<QSpinBox>(&dialog, "sb_timeON")->value(), active);
    // The record takes the sum for valid and invalid rows alike, which is why leaving without OK
    // has to put the old values back.
    QCOMPARE(settings->getTimeOnInMs(), double(active));
    QCOMPARE(settings->getRisingEdgeMs(), rise);
    QCOMPARE(settings->getFallingEdgeMs(), fall);
    QCOMPARE(dialog.isEdgeTimingValid(), valid);
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), valid ? 0 : 1);
    const QString error = child<QLabel>(&dialog, "lb_error")->text();
    QCOMPARE(error, valid ? QString()
                          : QStringLiteral("Error | Active Time (%1 ms) must be smaller than the period (100 ms).")
                                .arg(active));
    QCOMPARE(child<QSpinBox>(&dialog, "sb_risingTime")->styleSheet().isEmpty(), valid);
}

void TestEdgeDialog::previewPoints()
{
    const auto settings = record(10, 20, 60, 100);
    TavoSmoothingEdgeDialog dialog;
    dialog.setSettings(settings);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "sb_plateauTime")->value(), 30.0);
    QCOMPARE(child<QSpinBox>(&dialog, "sb_timeON")->value(), 60);
    // Points are seconds against a level from 0 to 1: the rise ends at 10 ms, the plateau at 10 +
    // 30 = 40 ms, the fall at 40 + 20 = 60 ms, and the line stays at 0 until the period ends at
    // 100 ms.
    const QVector<QPointF> expected{{0, 0}, {0.010, 1}, {0.040, 1}, {0.060, 0}, {0.100, 0}};
    QCOMPARE(dialog.pulseShape(), expected);
    auto* plot = dialog.findChild<QCustomPlot*>(QStringLiteral("plot"));
    QCOMPARE(plot->graph(0)->data()->size(), 5);
    QCOMPARE(plot->graph(0)->data()->at(2)->key, 0.040);
}

void TestEdgeDialog::leavingRestores_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

void TestEdgeDialog::leavingRestores()
{
    QFETCH(QString, how);
    ScriptedPrompt prompt;
    const auto settings = record(10, 20, 60, 100);
    TavoSmoothingEdgeDialog dialog;
    dialog.setSettings(settings);
    dialog.show();
    // The later visibility check means something only if the window was really shown, and the
    // Escape key goes to it as well.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With the plateau still at 30 ms the edits give 50 + 30 + 45 = 125 ms, over the period.
    // Leaving is thus tested from the error state, where it must bring up no message.
    typeInto(child<QSpinBox>(&dialog, "sb_risingTime"), QStringLiteral("50"));
    typeInto(child<QSpinBox>(&dialog, "sb_fallingTime"), QStringLiteral("45"));
    QCOMPARE(settings->getRisingEdgeMs(), 50); // every edit is in the record at once
    if (how == QLatin1String("cancel"))
        child<QPushButton>(&dialog, "pb_cancel")->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(settings->getRisingEdgeMs(), 10);
    QCOMPARE(settings->getFallingEdgeMs(), 20);
    QCOMPARE(settings->getTimeOnInMs(), 60.0);
}

void TestEdgeDialog::okRefusedWhileInvalid()
{
    ScriptedPrompt prompt;
    const auto settings = record(10, 20, 60, 100);
    TavoSmoothingEdgeDialog dialog;
    dialog.setSettings(settings);
    dialog.show();
    // 10 + 70 + 20 = 100 ms reaches the period, so OK has to show one message and keep the dialog
    // open.
    typeInto(child<QDoubleSpinBox>(&dialog, "sb_plateauTime"), QStringLiteral("70"));
    child<QPushButton>(&dialog, "pb_ok")->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Error"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>There is a modulation error!</b>"));

    // 10 + 25 + 20 = 55 ms is valid again. The message count staying at 1 below proves that the
    // second OK asked nothing.
    typeInto(child<QDoubleSpinBox>(&dialog, "sb_plateauTime"), QStringLiteral("25"));
    child<QPushButton>(&dialog, "pb_ok")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(settings->getTimeOnInMs(), 55.0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
}

void TestEdgeDialog::negativeSavedPlateau()
{
    // A stored time on shorter than both edges.
    const auto settings = record(30, 40, 50, 200);
    TavoSmoothingEdgeDialog dialog;
    dialog.setSettings(settings);
    // 50 - 30 - 40 = -20 ms is below what the box shows, so it stands at 0. Restoring from the box
    // would give 0 + 30 + 40 = 70 ms instead of the stored 50.
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "sb_plateauTime")->value(), 0.0);
    dialog.show();
    child<QPushButton>(&dialog, "pb_cancel")->click();
    QCOMPARE(settings->getTimeOnInMs(), 50.0); // saved plateau -20 + 30 + 40
    QCOMPARE(settings->getRisingEdgeMs(), 30);
    QCOMPARE(settings->getFallingEdgeMs(), 40);
}

// The dialog in the program's look; only with ORVEX_SCREENSHOT_DIR set (run under Xvfb).
void TestEdgeDialog::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    QVERIFY(useProgramStyleSheet());
    for (const bool valid : {true, false}) {
        TavoSmoothingEdgeDialog dialog;
        // With a period of 100 ms, a time on of 60 gives the normal picture and 120 the one with
        // the error page.
        dialog.setSettings(record(10, 20, valid ? 60 : 120, 100));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Runs the event loop a little longer after exposure, so that pending layout and paint
        // events are handled before the grab.
        QTest::qWait(60);
        QVERIFY(dialog.grab().save(QDir(dir).filePath(valid ? QStringLiteral("issue-25-edge-dialog.png")
                                                            : QStringLiteral("issue-25-edge-dialog-error.png"))));
    }
}

QTEST_MAIN(TestEdgeDialog)
#include "test_edgedialog.moc"
