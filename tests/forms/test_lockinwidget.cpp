/*
 * Tests LockInWidget by driving its spin boxes and checkbox as a user would, then reading back
 * both the boxes and the record behind them. Each test builds a Column, which creates a record,
 * hands it to a new widget and looks up the child boxes by object name. The boxes open only once
 * lock-in is on for a carrier that is free or belongs to the edited channel, so tests that type a
 * frequency switch it on first. Each _data slot supplies rows to the slot of the same base name,
 * which runs once per row.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include "consolewidgets/LockInWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "signals/LockinSettings.h"

namespace {

// A carrier column as the carrier form builds it, with its boxes found by name.
struct Column
{
    // By default this is carrier 0 with master -1, the state in which no channel holds the
    // carrier. findChild returns null for a name it can't find.
    explicit Column(int carrier = 0, int master = -1)
    {
        auto record = QSharedPointer<LockinSettings>::create();
        record->setCarrierChannel(carrier);
        record->setMasterChannel(master);
        widget.reset(new LockInWidget(record));
        frequency = widget->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_freqRef"));
        maxVolt = widget->findChild<QDoubleSpinBoxWithError*>(QStringLiteral("dsb_maxVolt"));
        minVolt = widget->findChild<QDoubleSpinBoxWithError*>(QStringLiteral("dsb_minVolt"));
        enabled = widget->findChild<QCheckBox*>(QStringLiteral("cb_enabled"));
    }

    // Types a value into the frequency box and leaves it, as a user does.
    void typeFrequency(const QString& text)
    {
        // Selecting everything first makes the typed digits replace the old value instead of
        // joining it. Enter makes the spin box emit editingFinished, so the value is committed
        // without moving the focus. A disabled box ignores key events, so lock-in has to be on
        // before this is called.
        frequency->setFocus();
        frequency->selectAll();
        QTest::keyClicks(frequency, text);
        QTest::keyClick(frequency, Qt::Key_Enter);
    }

    // True needs all three boxes, so a false result says that at least one is disabled, not which.
    bool boxesEnabled() const
    {
        return frequency->isEnabled() && maxVolt->isEnabled() && minVolt->isEnabled();
    }

    QScopedPointer<LockInWidget> widget;
    QDoubleSpinBox* frequency = nullptr;
    QDoubleSpinBoxWithError* maxVolt = nullptr;
    QDoubleSpinBoxWithError* minVolt = nullptr;
    QCheckBox* enabled = nullptr;
};

} // namespace

class TestLockInWidget : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void frequencyGrid_data();
    void frequencyGrid();
    void highlightEndsAfterTwoSeconds();
    void voltages_data();
    void voltages();
    void ownership_data();
    void ownership();
    void otherNamesAnswerAlike();
};

void TestLockInWidget::construction()
{
    Column c(2);
    QCOMPARE(c.widget->findChild<QLabel*>(QStringLiteral("lb_title"))->text(), QStringLiteral("Analog Out #3"));
    QVERIFY(!c.widget->isLockInEnabled());
    QVERIFY(!c.enabled->isChecked());
    QVERIFY(!c.boxesEnabled());
    QCOMPARE(c.frequency->minimum(), 47.0);
    QCOMPARE(c.frequency->maximum(), 10000.0);
    QCOMPARE(c.frequency->decimals(), 3);
    QCOMPARE(c.frequency->singleStep(), 5.96046);
    QCOMPARE(c.maxVolt->minimum(), -4.75);
    QCOMPARE(c.minVolt->minimum(), 0.0);
    QCOMPARE(c.minVolt->suffix(), QStringLiteral("  V"));
    // The box steps by a value rounded to five decimals, while stored frequencies are multiples of
    // the exact step, 390625 / 65536.
    QCOMPARE(LockInWidget::lockInFrequencyStep, 5.9604644775390625);
}

void TestLockInWidget::frequencyGrid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("shown");
    QTest::addColumn<bool>("coloured");

    // Stored values are exact grid multiples: k × 390625 / 65536.
    QTest::newRow("default kept, 35 steps") << QStringLiteral("208.616") << 208.6162567138672 << 208.616 << false;
    // 210 / 5.96046 is about 35.23, which rounds to 35 steps. The result differs from what was
    // typed, so the box is coloured.
    QTest::newRow("210 to 35 steps") << QStringLiteral("210") << 208.6162567138672 << 208.616 << true;
    QTest::newRow("50 to 8 steps") << QStringLiteral("50") << 47.6837158203125 << 47.684 << true;
    QTest::newRow("47, the minimum, to 8 steps") << QStringLiteral("47") << 47.6837158203125 << 47.684 << true;
    // 1677.72 steps round to 1678, or 10001.659, beyond the box maximum of 10000. The record keeps
    // the exact multiple, and the box is coloured although it shows the number typed.
    QTest::newRow("10000 stored as 1678 steps, box clamped")
        << QStringLiteral("10000") << 10001.659393310547 << 10000.0 << true;
    // 840 steps are 5006.79016, which equals the typed number at the box's three decimals, so
    // nothing is coloured.
    QTest::newRow("on the grid to three decimals") << QStringLiteral("5006.790") << 840 * 5.9604644775390625
                                                   << 5006.790 << false;
}

void TestLockInWidget::frequencyGrid()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(double, shown);
    QFETCH(bool, coloured);

    Column c;
    c.widget->setCurrentChannelIndex(0);
    c.widget->setLockInEnabled(true);
    c.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.widget.data()));
    QVERIFY(c.boxesEnabled());

    c.typeFrequency(typed);
    QCOMPARE(c.widget->getLockInSettings()->getReferenceFrequency(), stored);
    QCOMPARE(c.frequency->value(), shown);
    QCOMPARE(c.frequency->styleSheet(), coloured ? QStringLiteral("background-color: #d35400") : QString());
}

void TestLockInWidget::highlightEndsAfterTwoSeconds()
{
    Column c;
    c.widget->setLockInEnabled(true);
    c.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.widget.data()));
    c.typeFrequency(QStringLiteral("210"));
    QVERIFY(!c.frequency->styleSheet().isEmpty());
    // Still coloured after 1.5 s, then polled for up to 2 s more, so the colour may end a little
    // late on a slow machine but not before 1.5 s.
    QTest::qWait(1500);
    QVERIFY(!c.frequency->styleSheet().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(c.frequency->styleSheet().isEmpty(), 2000);
}

void TestLockInWidget::voltages_data()
{
    QTest::addColumn<double>("maxVolt");
    QTest::addColumn<double>("minVolt");
    QTest::addColumn<bool>("error");
    QTest::addColumn<double>("storedMax");
    QTest::addColumn<double>("storedMin");

    QTest::newRow("valid window") << 3.0 << 0.5 << false << 3.0 << 0.5;
    // The maximum must lie strictly above the minimum. Here the minimum 0.2 is stored first,
    // against the starting maximum of 1.0; then 0.2 as maximum is refused, and the record keeps
    // 1.0.
    QTest::newRow("equal: error, nothing stored") << 0.2 << 0.2 << true << 1.0 << 0.2;
    QTest::newRow("inverted: error") << 0.1 << 0.3 << true << 1.0 << 0.3;
    QTest::newRow("negative maximum below minimum 0") << -1.0 << 0.0 << true << 1.0 << 0.0;
}

void TestLockInWidget::voltages()
{
    QFETCH(double, maxVolt);
    QFETCH(double, minVolt);
    QFETCH(bool, error);
    QFETCH(double, storedMax);
    QFETCH(double, storedMin);

    Column c;
    QSignalSpy spy(c.widget.data(), &LockInWidget::updateIsError);
    // The minimum first, so that a valid window never passes through an invalid one.
    c.minVolt->setValue(minVolt);
    c.maxVolt->setValue(maxVolt);

    const auto record = c.widget->getLockInSettings();
    QCOMPARE(c.widget->isError(), error);
    QCOMPARE(c.maxVolt->isError(), error);
    QCOMPARE(c.minVolt->isError(), error);
    QCOMPARE(record->isValid(), !error);
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).toBool(), error);
    QCOMPARE(record->getMaximumVoltage(), storedMax);
    QCOMPARE(record->getMinimumVoltage(), storedMin);

    if (error) {
        // Mending the window clears the error, and only the box changed last is stored.
        c.maxVolt->setValue(4.0);
        QVERIFY(!c.widget->isError());
        QCOMPARE(spy.last().at(0).toBool(), false);
        QCOMPARE(record->getMaximumVoltage(), 4.0);
        QVERIFY(record->isValid());
    }
}

void TestLockInWidget::ownership_data()
{
    QTest::addColumn<int>("master");
    QTest::addColumn<int>("editing");
    QTest::addColumn<bool>("boxesWhenChecked");
    QTest::addColumn<int>("masterWhenChecked");
    QTest::addColumn<int>("masterWhenUnchecked");

    QTest::newRow("free carrier taken by channel 2") << -1 << 2 << true << 2 << -1;
    QTest::newRow("own carrier") << 2 << 2 << true << 2 << -1;
    // A carrier held by another channel can still be ticked, but the boxes stay disabled and the
    // master stays 2 through both clicks, so channel 3 can neither take nor free it.
    QTest::newRow("carrier of channel 2 while 3 is edited") << 2 << 3 << false << 2 << 2;
}

void TestLockInWidget::ownership()
{
    QFETCH(int, master);
    QFETCH(int, editing);
    QFETCH(bool, boxesWhenChecked);
    QFETCH(int, masterWhenChecked);
    QFETCH(int, masterWhenUnchecked);

    Column c(0, master);
    c.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.widget.data()));
    c.widget->setCurrentChannelIndex(editing);
    // Even a carrier the edited channel owns starts unticked, so the boxes are closed in every row
    // until the click.
    QVERIFY(!c.boxesEnabled());

    QTest::mouseClick(c.enabled, Qt::LeftButton, {}, c.enabled->rect().center());
    QVERIFY(c.widget->isLockInEnabled());
    QCOMPARE(c.boxesEnabled(), boxesWhenChecked);
    QCOMPARE(c.widget->getLockInSettings()->getMasterChannel(), masterWhenChecked);

    QTest::mouseClick(c.enabled, Qt::LeftButton, {}, c.enabled->rect().center());
    QVERIFY(!c.widget->isLockInEnabled());
    QVERIFY(!c.boxesEnabled());
    QCOMPARE(c.widget->getLockInSettings()->getMasterChannel(), masterWhenUnchecked);
}

void TestLockInWidget::otherNamesAnswerAlike()
{
    Column c;
    c.widget->setChannelIndex(1);
    c.widget->setEnabledChecked(true);
    QVERIFY(c.widget->isEnabledChecked());
    QCOMPARE(c.widget->getSettings()->getMasterChannel(), 1);

    auto other = QSharedPointer<LockinSettings>::create();
    other->setReferenceFrequency(47.6837158203125);
    other->setMaximumVoltage(2.5);
    other->setMinimumVoltage(0.5);
    c.widget->setSettings(other);
    QCOMPARE(c.frequency->value(), 47.684);
    QCOMPARE(c.maxVolt->value(), 2.5);
    QCOMPARE(c.minVolt->value(), 0.5);
    // The widget works on its own copy.
    QVERIFY(c.widget->getSettings() != other);
    c.maxVolt->setValue(3.0);
    QCOMPARE(other->getMaximumVoltage(), 2.5);
    QCOMPARE(c.widget->getLockInSettings()->getMaximumVoltage(), 3.0);
}

// The .moc include must stay below, because the Q_OBJECT class is declared in this .cpp and its
// generated code needs the full definition.
QTEST_MAIN(TestLockInWidget)
#include "test_lockinwidget.moc"
