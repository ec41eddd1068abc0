/*
 * Runs the stage panel's model, view, controller and device controller together against a
 * simulated stage whose clock the test moves by hand. Typing and clicking in the view go through
 * the controller to the device controller and the stage; answers come back as messages, which the
 * controller broadcasts to the model and the view. Positions follow manualTime instead of real
 * time, so long moves finish at once and at exact values. A test has to advance the clock and poll
 * the device before it reads a new position or label. One test leaves the panel out and calls the
 * stage's C functions directly.
 */
#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include "microscope/MicroManipulatorController.h"
#include "microscope/MicroManipulatorDeviceController.h"
#include "microscope/MicroManipulatorTabView.h"
#include "microscope/MicroMinipulatorModel.h"
#include "platform/pistage/PiGcs2.h"
#include "platform/pistage/SimulatedStage.h"
#include "tests/support/WindowHelpers.h"

using namespace microman;

namespace {

// Seconds on the simulated clock. The tests share it and never set it back; each goes on from the
// value it finds.
double manualTime = 0.0;

// The four classes wired by their signal pairs to one simulated stage.
struct Rig
{
    // The members are initialised in this order: the stage must be connected before its id is used
    // by find and by the device description, and the model must exist before the controller takes
    // its address.
    int stageId = SimulatedStage::connect(0.0, 25.0);
    std::shared_ptr<SimulatedStage> stage = SimulatedStage::find(stageId);
    MicroMinipulatorModel model;
    MicroManipulatorController controller{&model};
    MicroManipulatorTabView view;
    MicroManipulatorDeviceController device{MicroManipulatorDescription{stageId, '1'}};

    Rig()
    {
        // Direct slots run in the order they were connected, so the model already has a new value
        // when the view is told of it.
        QObject::connect(&controller, &MicroManipulatorController::broadcastValueChangedSignal, &model,
                         &MicroMinipulatorModel::updateValue);
        QObject::connect(&controller, &MicroManipulatorController::broadcastValueChangedSignal, &view,
                         &MicroManipulatorTabView::updateValue);
        QObject::connect(&view, &MicroManipulatorTabView::valueChangedSignal, &controller,
                         &MicroManipulatorController::acknowledgeValueChanged);
        QObject::connect(&view, &MicroManipulatorTabView::requestValueSignal, &controller,
                         &MicroManipulatorController::acknowledgeValueRequest);
        QObject::connect(&controller, &MicroManipulatorController::sendMsgToDevice, &device,
                         &MicroManipulatorDeviceController::handleMsgToDevice);
        QObject::connect(&device, &MicroManipulatorDeviceController::sendMsgToController, &controller,
                         &MicroManipulatorController::handleMsgToController);
        // Written straight into the model before Connected is handled, because the panel is
        // expected to show the identification right after that message. The two limits are the
        // ones typed speeds are clamped to.
        model.updateValue(ControllerId, stageId);
        model.updateValue(Axes, QStringLiteral("1"));
        model.updateValue(Identification, QStringLiteral("Simulated stage"));
        model.updateValue(MinVelocity, 0.0001);
        model.updateValue(MaxVelocity, 5.0);
        controller.handleMsgToController(Connected, true);
    }
    // Gives the id back; the shared pointer above keeps the stage object itself until the members
    // are destroyed.
    ~Rig() { SimulatedStage::disconnect(stageId); }

    // The leading :: picks the free helper. Without it the name would mean this member again.
    template <typename T>
    T* child(const char* name) { return ::child<T>(view, name); }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    void type(const char* name, const QString& text)
    {
        auto* box = child<QDoubleSpinBox>(name);
        box->setFocus();
        // With everything selected, the typed text replaces the old value instead of being added
        // to it; Enter then commits it.
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Enter);
    }
    // The move a user starts at 1000 um/s to that target.
    void startTo(const QString& target)
    {
        type("sb_speed", "1000");
        type("sb_targetpos", target);
        click("pb_start");
    }
    // Lets the stage run for `seconds` and polls it.
    void run(double seconds)
    {
        // The clock moves first, so the poll reports the position at the new time.
        manualTime += seconds;
        device.updatePosition();
    }
};

} // namespace

class TestMicroManipulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectShowsIdentification();
    void speedIsClamped_data();
    void speedIsClamped();
    void accelerationMode_data();
    void accelerationMode();
    void targetIsRelativeToZero();
    void motionState_data();
    void motionState();
    void setZeroWhileMovingChangesNothing();
    void setZeroThenStartKeepsAbsoluteTarget();
    void stopHaltAndReturn();
    void stageProfileAndErrors();
    void screenshot();
};

void TestMicroManipulator::initTestCase()
{
    SimulatedStage::setClock([] { return manualTime; });
}

void TestMicroManipulator::cleanupTestCase() { SimulatedStage::setClock({}); }

void TestMicroManipulator::connectShowsIdentification()
{
    Rig rig;
    QCOMPARE(rig.label("lb_identification"), QStringLiteral("Simulated stage"));
    // The label counts in um/s and the model in mm/s, so "100" stands for 0.1.
    QCOMPARE(rig.label("lb_velocity"), QStringLiteral("100"));
    QCOMPARE(rig.model.value(TargetPosition).toDouble(), 0.0);
    QCOMPARE(rig.model.value(ZeroOffset).toDouble(), 0.0);
}

void TestMicroManipulator::speedIsClamped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<QString>("shown");
    // Typed 250 um/s is 0.25 mm/s. A minimum of 0.5 raises it to 0.5, shown as "500"; a minimum of
    // 0.1 lets it through. 9000 is 9.0 and is cut to the rig's maximum of 5.0.
    QTest::newRow("below minimum") << "250" << 0.5 << 0.5 << "500";
    QTest::newRow("inside") << "250" << 0.1 << 0.25 << "250";
    QTest::newRow("above maximum") << "9000" << 0.1 << 5.0 << "5000";
}

void TestMicroManipulator::speedIsClamped()
{
    QFETCH(QString, typed);
    QFETCH(double, minimum);
    QFETCH(double, velocity);
    QFETCH(QString, shown);
    Rig rig;
    rig.model.updateValue(MinVelocity, minimum);
    QSignalSpy requested(&rig.view, &MicroManipulatorTabView::valueChangedSignal);
    rig.type("sb_speed", typed);
    // The view passes on what was typed, converted but not clamped; the limits are applied further
    // on. Taking the last signal leaves earlier ones, sent while typing, out of account.
    QCOMPARE(requested.last().at(0).value<MicroManStat>(), RequestedVelocity);
    QCOMPARE(requested.last().at(1).toDouble(), typed.toDouble() / 1000.0);
    QCOMPARE(rig.model.value(Velocity).toDouble(), velocity);
    QCOMPARE(rig.label("lb_velocity"), shown);
    QCOMPARE(rig.stage->velocity(), velocity);
}

void TestMicroManipulator::accelerationMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("rate");
    // These rates go with the velocity of 2.0 set in the test: the full value, a fifth of it and a
    // twentieth of it.
    QTest::newRow("fast") << "Fast" << 2.0;
    QTest::newRow("slow") << "Slow" << 0.4;
    QTest::newRow("other") << "Very slow" << 0.1;
}

void TestMicroManipulator::accelerationMode()
{
    QFETCH(QString, mode);
    QFETCH(double, rate);
    Rig rig;
    rig.model.updateValue(Velocity, 2.0);
    auto* box = rig.child<QComboBox>("cb_accmode");
    // Start from another entry so that choosing `mode` is a change.
    box->setCurrentIndex(box->findText(mode) == 0 ? 1 : 0);
    // The spy starts after the preparatory change, so it counts just the two commands of the
    // tested choice.
    QSignalSpy sent(&rig.controller, &MicroManipulatorController::sendMsgToDevice);
    box->setCurrentIndex(box->findText(mode));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).at(2).value<CommandList>(), CmdAcceleration);
    QCOMPARE(sent.at(1).at(2).value<CommandList>(), CmdDeceleration);
    QCOMPARE(rig.stage->acceleration(), rate);
    QCOMPARE(rig.stage->deceleration(), rate);
}

void TestMicroManipulator::targetIsRelativeToZero()
{
    Rig rig;
    // Set in the model and in the view, because writing to the model directly bypasses the
    // controller's broadcast.
    rig.model.updateValue(ZeroOffset, 10.0);
    rig.view.updateValue(ZeroOffset, 10.0);
    rig.type("sb_targetpos", "1.5");
    // The box counts from the zero point and the model holds absolute positions: 1.5 + 10 = 11.5.
    // The stage is sent the absolute value, while the box goes on showing 1.5.
    QCOMPARE(rig.model.value(TargetPosition).toDouble(), 11.5);
    QSignalSpy sent(&rig.controller, &MicroManipulatorController::sendMsgToDevice);
    rig.click("pb_start");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), rig.stageId);
    QCOMPARE(sent.at(0).at(2).value<CommandList>(), CmdMove);
    QCOMPARE(sent.at(0).at(3).toDouble(), 11.5);
    QCOMPARE(rig.stage->target(), 11.5);
    QCOMPARE(rig.child<QDoubleSpinBox>("sb_targetpos")->value(), 1.5);
}

void TestMicroManipulator::motionState_data()
{
    QTest::addColumn<bool>("moving");
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("state");
    // The target is 11.5. At 11.49995 the stage is 0.00005 away and counts as arrived; at 11.4998
    // it is 0.0002 away and does not. While it moves, the distance does not matter.
    QTest::newRow("within 1e-4") << false << 11.49995 << "On Target";
    QTest::newRow("short of target") << false << 11.4998 << "Stopped";
    QTest::newRow("moving") << true << 11.4998 << "Moving";
}

void TestMicroManipulator::motionState()
{
    QFETCH(bool, moving);
    QFETCH(double, position);
    QFETCH(QString, state);
    Rig rig;
    rig.model.updateValue(TargetPosition, 11.5);
    // The position goes in first, so that the state shown after the second message is judged by
    // it.
    rig.controller.handleMsgToController(Position, position);
    rig.controller.handleMsgToController(IsMoving, moving ? 1 : 0);
    QCOMPARE(rig.label("lb_motionstate"), state);
    QCOMPARE(rig.model.value(IsMoving).toBool(), moving);
}

void TestMicroManipulator::setZeroWhileMovingChangesNothing()
{
    Rig rig;
    rig.type("sb_targetpos", "5");
    rig.click("pb_start");
    rig.run(1.0);
    // Makes sure the move is still under way, as the checks below would mean nothing for a stage
    // at rest.
    QVERIFY(rig.model.value(IsMoving).toBool());
    QSignalSpy broadcast(&rig.controller, &MicroManipulatorController::broadcastValueChangedSignal);
    rig.click("pb_setzero");
    QCOMPARE(broadcast.size(), 0);
    QCOMPARE(rig.model.value(ZeroOffset).toDouble(), 0.0);
    QCOMPARE(rig.model.value(TargetPosition).toDouble(), 5.0);
}

void TestMicroManipulator::setZeroThenStartKeepsAbsoluteTarget()
{
    Rig rig;
    rig.startTo("5");
    // 5 mm at 1 mm/s takes about 5 s plus the ramps, so 10 s are enough to arrive.
    rig.run(10.0);
    QCOMPARE(rig.model.value(Position).toDouble(), 5.0);
    QCOMPARE(rig.label("lb_motionstate"), QStringLiteral("On Target"));

    rig.click("pb_setzero");
    // Setting zero moves the origin and not the target. The absolute target stays 5, and the box,
    // counting from the new zero, shows 5 - 5 = 0.
    QCOMPARE(rig.model.value(ZeroOffset).toDouble(), 5.0);
    QCOMPARE(rig.model.value(TargetPosition).toDouble(), 5.0);
    QCOMPARE(rig.child<QDoubleSpinBox>("sb_targetpos")->value(), 0.0);

    // Start again: the stage stays where the user put it instead of running to the old offset.
    rig.click("pb_start");
    rig.run(10.0);
    QCOMPARE(rig.stage->position(), 5.0);
    QCOMPARE(rig.label("lb_relativeposition"), QStringLiteral("0"));

    rig.type("sb_targetpos", "2");
    // The typed 2 is added to the offset of 5.
    QCOMPARE(rig.model.value(TargetPosition).toDouble(), 7.0);
    rig.click("pb_start");
    rig.run(10.0);
    QCOMPARE(rig.stage->position(), 7.0);
    QCOMPARE(rig.label("lb_position"), QStringLiteral("7"));
    QCOMPARE(rig.label("lb_relativeposition"), QStringLiteral("2"));
    QCOMPARE(rig.label("lb_zerooffset"), QStringLiteral("5"));
}

void TestMicroManipulator::stopHaltAndReturn()
{
    Rig rig;
    rig.startTo("10");
    rig.run(2.0);
    rig.click("pb_stop");
    rig.run(5.0);
    const double stopped = rig.stage->position();
    // After 2 s at 1 mm/s the stage is near 2 mm; the bounds leave room for speeding up and
    // braking.
    QVERIFY(stopped > 1.0 && stopped < 3.0);
    QVERIFY(!rig.stage->isMoving());
    QCOMPARE(rig.label("lb_motionstate"), QStringLiteral("Stopped"));
    // Reading the error clears it, so the second read shows 0.
    rig.device.updateControllerStatus();
    QCOMPARE(rig.label("lb_errorcode"), QString::number(SimulatedStage::StoppedByCommand));
    rig.device.updateControllerStatus();
    QCOMPARE(rig.label("lb_errorcode"), QStringLiteral("0"));

    rig.click("pb_start");
    rig.run(1.0);
    QVERIFY(rig.stage->isMoving());
    rig.click("pb_halt");
    // A halt must work without the clock moving on, whereas the stop above was given 5 s to brake.
    QVERIFY(!rig.stage->isMoving());

    rig.click("pb_retabszero");
    rig.run(20.0);
    QCOMPARE(rig.stage->position(), 0.0);
}

void TestMicroManipulator::stageProfileAndErrors()
{
    const int id = SimulatedStage::connect(0.0, 25.0);
    const double velocity = 1.0, acceleration = 10.0;
    QVERIFY(PI_VEL(id, "1", &velocity));
    QVERIFY(PI_ACC(id, "1", &acceleration));
    QVERIFY(PI_DEC(id, "1", &acceleration));
    const double target = 5.0;
    QVERIFY(PI_MOV(id, "1", &target));
    // 0.1 s ramps of 0.05 mm each and 4.9 s at 1 mm/s.
    const double start = manualTime;
    // On the first ramp 0.05 s gives 10 x 0.05 x 0.05 / 2 = 0.0125. At 2.55 s it is 0.05 + 2.45 =
    // 2.5. At 5.05 s the stage is 0.05 s from the end and so 0.0125 short of 5, and at 5.1 s it
    // has arrived.
    const QList<QPair<double, double>> profile{{0.05, 0.0125}, {0.1, 0.05}, {2.55, 2.5}, {5.05, 4.9875}, {5.1, 5.0}};
    for (const auto& point : profile) {
        manualTime = start + point.first;
        // A value the stage cannot report, so a call that writes nothing is noticed.
        double position = -1.0;
        QVERIFY(PI_qPOS(id, "1", &position));
        QVERIFY2(qAbs(position - point.second) < 1e-9, qPrintable(QString::number(position)));
    }
    manualTime = start + 5.2;
    int moving = -1;
    QVERIFY(PI_IsMoving(id, "1", &moving));
    QCOMPARE(moving, 0);

    const double outside = 30.0;
    // The stage was connected with limits 0 and 25. A refused call leaves its error code, which
    // PI_GetError hands out once and then returns 0.
    QVERIFY(!PI_MOV(id, "1", &outside));
    QCOMPARE(PI_GetError(id), int(SimulatedStage::PositionOutOfLimits));
    QCOMPARE(PI_GetError(id), 0);
    QVERIFY(!PI_MOV(id, "2", &target));
    QCOMPARE(PI_GetError(id), int(SimulatedStage::InvalidAxis));
    const double zero = 0.0;
    QVERIFY(!PI_VEL(id, "1", &zero));
    QCOMPARE(PI_GetError(id), int(SimulatedStage::ParameterOutOfRange));

    // One call fails with code 5, and the same move is accepted straight afterwards.
    SimulatedStage::find(id)->failNextCalls(1, 5);
    const double home = 1.0;
    QVERIFY(!PI_MOV(id, "1", &home));
    QCOMPARE(PI_GetError(id), 5);
    QVERIFY(PI_MOV(id, "1", &home));
    // Takes over from the unfinished move to 1.0 and ends at the lower limit, 0.0.
    QVERIFY(PI_FNL(id, "1"));
    manualTime += 100.0;
    double position = -1.0;
    QVERIFY(PI_qPOS(id, "1", &position));
    QCOMPARE(position, 0.0);

    SimulatedStage::disconnect(id);
    QVERIFY(!PI_qPOS(id, "1", &position));
    QCOMPARE(PI_GetError(id), 0);
}


// With ORVEX_SCREENSHOT_DIR set, saves the stage panel after a move (run under Xvfb).
void TestMicroManipulator::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    Rig rig;
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    rig.startTo("3");
    rig.run(10.0);
    rig.click("pb_setzero");
    rig.type("sb_targetpos", "1.25");
    rig.click("pb_start");
    // Catches the panel in the middle of a move: the absolute target is 3 + 1.25 = 4.25, and half
    // a second at 1 mm/s covers 0.5 mm at most.
    rig.run(0.5);
    rig.device.updateControllerStatus();
    // Rounding noise of the subtraction stays out of the label.
    QCOMPARE(rig.label("lb_relativeposition").size() < 8, true);
    // The folder must exist already, since saving does not create it.
    QVERIFY(rig.view.grab().save(dir + "/stage_panel.png"));
}

QTEST_MAIN(TestMicroManipulator)
#include "test_micromanipulator.moc"
