/*
 * Exercises the small summary box as its surroundings use it: texts go in through named slots and
 * appear in labels, and clicks on the record check box come out as a signal. The child widgets are
 * found by object name, so renaming one in the form breaks these tests.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLabel>

#include "microscope/MicroscopeSummaryView.h"

class TestMicroscopeSummaryView : public QObject
{
    Q_OBJECT

private slots:
    void freshBox();
    void recordToggles();
    void slotsShowText_data();
    void slotsShowText();
};

void TestMicroscopeSummaryView::freshBox()
{
    MicroscopeSummaryView box;
    QCOMPARE(box.findChild<QLabel*>("lb_status")->text(), QStringLiteral("Stopped"));
    // The three readouts keep the form's placeholder text until their slots are called; only the
    // status has a real text from the start.
    for (const char* name : {"lb_exposure", "lb_fps", "lb_gain"})
        QCOMPARE(box.findChild<QLabel*>(name)->text(), QStringLiteral("TextLabel"));
    QVERIFY(!box.findChild<QCheckBox*>("cb_record")->isChecked());
    QCOMPARE(box.size(), QSize(162, 214));
}

void TestMicroscopeSummaryView::recordToggles()
{
    MicroscopeSummaryView box;
    box.show();
    QSignalSpy toggled(&box, &MicroscopeSummaryView::recordToggled);
    auto* record = box.findChild<QCheckBox*>("cb_record");
    // The click is aimed near the left edge, at the check mark itself, because the middle of a
    // wide check box may lie outside the part that reacts.
    QTest::mouseClick(record, Qt::LeftButton, {}, QPoint(8, record->height() / 2));
    QTest::mouseClick(record, Qt::LeftButton, {}, QPoint(8, record->height() / 2));
    QCOMPARE(toggled.size(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
}

void TestMicroscopeSummaryView::slotsShowText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("exposure") << "lb_exposure" << "22";
    QTest::newRow("fps") << "lb_fps" << "45.45";
    QTest::newRow("gain empty") << "lb_gain" << "";
    // The text holds a markup tag and must come back from the label unchanged.
    QTest::newRow("status") << "lb_status" << "Capturing <b>";
}

void TestMicroscopeSummaryView::slotsShowText()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    MicroscopeSummaryView box;
    const QByteArray slot = label == "lb_exposure" ? "setExposure"
                            : label == "lb_fps"    ? "setFps"
                            : label == "lb_gain"   ? "setGain"
                                                   : "setStatus";
    // The call goes by name through the meta-object, which fails if the method is not a slot or
    // takes another argument type.
    QVERIFY(QMetaObject::invokeMethod(&box, slot.constData(), Q_ARG(QString, text)));
    QCOMPARE(box.findChild<QLabel*>(label)->text(), text);
}

QTEST_MAIN(TestMicroscopeSummaryView)
#include "test_microscopesummaryview.moc"
