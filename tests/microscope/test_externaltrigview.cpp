/*
 * Drives the external trigger form with mouse clicks and typed keys, then reads back its signals,
 * widgets and model. Each test shows a view of its own, because visibility can only be judged in a
 * shown window. The start button works as a toggle: it sends the start signal and locks the file
 * name and frame count, and the next click sends the stop signal and releases them. Switching to
 * gated mode or closing the window while started must send the stop signal too.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "microscope/ExternalTrigView.h"
#include "tests/support/WindowHelpers.h"

class TestExternalTrigView : public QObject
{
    Q_OBJECT

private slots:
    void startAndStop();
    void gatedMode_data();
    void gatedMode();
    void gatedWhileStartedStops();
    void closingWhileStarted();
    void modelFollowsForm();
};

namespace {
// Clicks the box on its indicator (the widget is wider than indicator and text).
void clickBox(QCheckBox* box)
{
    // Half the height and 8 pixels in from the left, which relies on the indicator being at the
    // left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}
} // namespace

void TestExternalTrigView::startAndStop()
{
    ExternalTrigView view;
    view.show();
    QSignalSpy started(&view, &ExternalTrigView::startExternalTrig);
    QSignalSpy stopped(&view, &ExternalTrigView::stopExternalTrig);
    auto* start = child<QPushButton>(view, "pb_start");
    auto* progress = child<QProgressBar>(view, "progressBar");
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.size(), 1);
    QCOMPARE(start->text(), QString(QChar(0xF04D)) + " Stop");
    // With minimum and maximum both 0 a QProgressBar shows a busy animation, fitting a run whose
    // progress is unknown. Stopping puts the range back to 100.
    QCOMPARE(progress->maximum(), 0);
    QVERIFY(!child<QLineEdit>(view, "le_filename")->isEnabled());
    QVERIFY(!child<QSpinBox>(view, "sb_nbPoints")->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(start->text(), QString(QChar(0xF135)) + " Start");
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(child<QLineEdit>(view, "le_filename")->isEnabled());
    QVERIFY(child<QSpinBox>(view, "sb_nbPoints")->isEnabled());
}

// The second row clicks twice, to prove that leaving gated mode restores everything that entering
// it changed.
void TestExternalTrigView::gatedMode_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("gated");
    QTest::newRow("checked") << 1 << true;
    QTest::newRow("checked and unchecked") << 2 << false;
}

void TestExternalTrigView::gatedMode()
{
    QFETCH(int, clicks);
    QFETCH(bool, gated);
    ExternalTrigView view;
    view.show();
    // Read before the first click, so the test does not depend on the wording of the label.
    const QString normalText = child<QLabel>(view, "lb_mode")->text();
    for (int i = 0; i < clicks; ++i)
        clickBox(child<QCheckBox>(view, "gatedModeCheckBox"));
    QCOMPARE(view.isGated(), gated);
    QCOMPARE(child<QWidget>(view, "w_gated")->isVisible(), gated);
    QCOMPARE(child<QSpinBox>(view, "sb_nbPoints")->isVisible(), !gated);
    QCOMPARE(child<QSpinBox>(view, "sb_nbPoints")->isEnabled(), !gated);
    QCOMPARE(child<QLabel>(view, "lb_nbPoints")->isVisible(), !gated);
    QCOMPARE(child<QProgressBar>(view, "progressBar")->isVisible(), !gated);
    // Compares two truth values: the text must be the normal one outside gated mode and must
    // differ from it inside.
    QCOMPARE(child<QLabel>(view, "lb_mode")->text() == normalText, !gated);
}

// Ticking the box during a run sends one stop signal and also releases the start button, so the
// form does not look as if it were still running.
void TestExternalTrigView::gatedWhileStartedStops()
{
    ExternalTrigView view;
    view.show();
    QSignalSpy stopped(&view, &ExternalTrigView::stopExternalTrig);
    QTest::mouseClick(child<QPushButton>(view, "pb_start"), Qt::LeftButton);
    clickBox(child<QCheckBox>(view, "gatedModeCheckBox"));
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!child<QPushButton>(view, "pb_start")->isChecked());
    // Stopped in gated mode, the frame count stays disabled.
    QVERIFY(!child<QSpinBox>(view, "sb_nbPoints")->isEnabled());
}

// Closing must send the stop signal exactly once, besides its own closing signal, so a run does
// not go on without its window.
void TestExternalTrigView::closingWhileStarted()
{
    ExternalTrigView view;
    view.show();
    QSignalSpy stopped(&view, &ExternalTrigView::stopExternalTrig);
    QSignalSpy closing(&view, &ExternalTrigView::closing);
    QTest::mouseClick(child<QPushButton>(view, "pb_start"), Qt::LeftButton);
    view.close();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(closing.size(), 1);
}

void TestExternalTrigView::modelFollowsForm()
{
    ExternalTrigView view;
    view.show();
    QSignalSpy fileClicked(&view, &ExternalTrigView::setFilenameClicked);
    auto* frames = child<QSpinBox>(view, "sb_nbPoints");
    // Selects the old number so that the typed digits replace it instead of being added to it.
    frames->selectAll();
    QTest::keyClicks(frames, "250");
    // The model follows each keystroke; no Enter or change of focus is needed.
    QCOMPARE(view.getModel()->getNbPoints(), 250);
    // Only two of the seven zeros are taken: 250 becomes 2500, then 25000, and 250000 is already
    // beyond the limit.
    QTest::keyClicks(frames, "0000000");
    QCOMPARE(view.getModel()->getNbPoints(), 25000); // a longer count is refused by the box
    clickBox(child<QCheckBox>(view, "cb_displayAlbum"));
    QVERIFY(view.getModel()->getDisplayAlbum());
    // The button only asks for a file name through its signal; the name reaches the field when
    // setFilename is called.
    QTest::mouseClick(child<QToolButton>(view, "pb_filename"), Qt::LeftButton);
    QCOMPARE(fileClicked.size(), 1);
    view.setFilename("/data/run.orvex");
    QCOMPARE(child<QLineEdit>(view, "le_filename")->text(), QStringLiteral("/data/run.orvex"));
}

QTEST_MAIN(TestExternalTrigView)
#include "test_externaltrigview.moc"
