/*
 * Pins down when a two-state slider switches, where its handle comes to rest and how often it
 * emits `toggled`. The table-driven tests put a fresh fixture into a start state, attach a signal
 * spy, act once by drag, key or call, and compare the outcome with the row. The spy has to come
 * after the start state, or the set-up's own emissions would be counted. A change of state is
 * expected to emit twice, while a drag or call that leaves the state as it was emits once.
 */
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include "widgets/QToggleSwitch.h"

// The switch as a form uses it: horizontal, page step 10, shown.
class ToggleFixture
{
public:
    ToggleFixture()
    {
        toggle.setOrientation(Qt::Horizontal);
        toggle.setPageStep(10);
        toggle.resize(60, 24);
        toggle.show();
    }

    // A failed QCOMPARE returns from this helper only: the test is marked failed, but its
    // remaining lines still run.
    void setOn(bool on)
    {
        toggle.setToggled(on);
        QCOMPARE(toggle.value(), on ? 99 : 0);
    }

    // Presses the handle, moves it to `position` (tracking is off: only the handle moves) and
    // lets go, as a drag with the mouse does.
    void drag(int position)
    {
        // The position has to change between press and release. The release commits it, so a
        // position equal to the start value makes this a press in place.
        toggle.setSliderDown(true);
        toggle.setSliderPosition(position);
        toggle.setSliderDown(false);
    }

    QPoint handleCentre()
    {
        // The option is filled by hand because a slider's `initStyleOption` is protected. The
        // style derives the handle from range and position, so the result holds only until the
        // handle next moves.
        QStyleOptionSlider option;
        option.initFrom(&toggle);
        option.orientation = toggle.orientation();
        option.minimum = toggle.minimum();
        option.maximum = toggle.maximum();
        option.sliderPosition = toggle.sliderPosition();
        option.sliderValue = toggle.value();
        option.singleStep = toggle.singleStep();
        option.pageStep = toggle.pageStep();
        option.upsideDown = false;
        return toggle.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &toggle).center();
    }

    QToggleSwitch toggle;
};

class TestToggleSwitch : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void release_data();
    void release();
    void clickFlips();
    void steps_data();
    void steps();
    void setToggled_data();
    void setToggled();
};

void TestToggleSwitch::construction()
{
    // Built without the fixture, so the defaults are seen before anything is set.
    QToggleSwitch toggle;
    QCOMPARE(toggle.minimum(), 0);
    QCOMPARE(toggle.maximum(), 99);
    QCOMPARE(toggle.value(), 0);
    QVERIFY(!toggle.hasTracking());
    QVERIFY(!toggle.isToggled());
}

void TestToggleSwitch::release_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<int>("releaseAt");
    QTest::addColumn<bool>("endOn");
    QTest::addColumn<int>("emissions");

    QTest::newRow("off, dragged to 70") << false << 70 << true << 2;
    QTest::newRow("off, dragged to 30 stays off and reports") << false << 30 << false << 1;
    // The limit sits at 49 in the range 0 to 99: 49 counts as on, 48 as off.
    QTest::newRow("off, released at 49 turns on") << false << 49 << true << 2;
    QTest::newRow("off, released at 48 stays off") << false << 48 << false << 1;
    QTest::newRow("on, dragged to 20") << true << 20 << false << 2;
    QTest::newRow("on, dragged to 60 stays on") << true << 60 << true << 1;
    // Going by position alone, 0 would mean off; a release where the press began has to flip
    // instead.
    QTest::newRow("off, pressed and let go in place flips") << false << 0 << true << 2;
    QTest::newRow("on, pressed and let go in place flips") << true << 99 << false << 2;
}

void TestToggleSwitch::release()
{
    QFETCH(bool, startOn);
    QFETCH(int, releaseAt);
    QFETCH(bool, endOn);
    QFETCH(int, emissions);

    ToggleFixture f;
    f.setOn(startOn);
    QSignalSpy spy(&f.toggle, &QToggleSwitch::toggled);
    f.drag(releaseAt);

    QCOMPARE(f.toggle.isToggled(), endOn);
    QCOMPARE(f.toggle.value(), endOn ? 99 : 0);
    QCOMPARE(f.toggle.sliderPosition(), endOn ? 99 : 0);
    QCOMPARE(spy.count(), emissions);
    // Where two emissions are expected, the first must already carry the final state, not the old
    // one.
    for (const QList<QVariant>& args : spy)
        QCOMPARE(args.at(0).toBool(), endOn);
}

void TestToggleSwitch::clickFlips()
{
    // A real mouse click on the handle, without moving, flips the switch each time.
    ToggleFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.toggle));
    QSignalSpy spy(&f.toggle, &QToggleSwitch::toggled);

    QTest::mouseClick(&f.toggle, Qt::LeftButton, {}, f.handleCentre());
    QVERIFY(f.toggle.isToggled());
    QCOMPARE(f.toggle.value(), 99);
    QCOMPARE(spy.count(), 2);

    spy.clear();
    // The handle centre is worked out again because the first click moved the handle to the other
    // end.
    QTest::mouseClick(&f.toggle, Qt::LeftButton, {}, f.handleCentre());
    QVERIFY(!f.toggle.isToggled());
    QCOMPARE(f.toggle.value(), 0);
    QCOMPARE(spy.count(), 2);
}

void TestToggleSwitch::steps_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("endOn");
    QTest::addColumn<int>("emissions");

    // From 0 a page step reaches only 10, below the 49 a drag needs, yet the switch has to turn
    // on: for keys the direction decides.
    QTest::newRow("page up on an off switch") << false << int(Qt::Key_PageUp) << true << 2;
    QTest::newRow("page down on an on switch") << true << int(Qt::Key_PageDown) << false << 2;
    QTest::newRow("arrow right on an off switch") << false << int(Qt::Key_Right) << true << 2;
    // A key that pushes against the end already reached must emit nothing, unlike a drag that
    // keeps the state.
    QTest::newRow("page up on an on switch does nothing") << true << int(Qt::Key_PageUp) << true << 0;
    QTest::newRow("page down on an off switch does nothing") << false << int(Qt::Key_PageDown) << false << 0;
}

void TestToggleSwitch::steps()
{
    QFETCH(bool, startOn);
    QFETCH(int, key);
    QFETCH(bool, endOn);
    QFETCH(int, emissions);

    ToggleFixture f;
    f.setOn(startOn);
    QSignalSpy spy(&f.toggle, &QToggleSwitch::toggled);
    QTest::keyClick(&f.toggle, Qt::Key(key));

    QCOMPARE(f.toggle.isToggled(), endOn);
    QCOMPARE(f.toggle.value(), endOn ? 99 : 0);
    QCOMPARE(spy.count(), emissions);
}

void TestToggleSwitch::setToggled_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("emissions");

    QTest::newRow("off to on") << false << true << 2;
    QTest::newRow("on to off") << true << false << 2;
    // Setting the state the switch already has still reports once.
    QTest::newRow("off kept") << false << false << 1;
    QTest::newRow("on kept") << true << true << 1;
}

void TestToggleSwitch::setToggled()
{
    QFETCH(bool, startOn);
    QFETCH(bool, set);
    QFETCH(int, emissions);

    ToggleFixture f;
    f.setOn(startOn);
    QSignalSpy spy(&f.toggle, &QToggleSwitch::toggled);
    f.toggle.setToggled(set);
    QCOMPARE(f.toggle.isToggled(), set);
    QCOMPARE(spy.count(), emissions);
    for (const QList<QVariant>& args : spy)
        QCOMPARE(args.at(0).toBool(), set);
}

QTEST_MAIN(TestToggleSwitch)
#include "test_toggleswitch.moc"
