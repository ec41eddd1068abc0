// The simulator's model tree: the three top rows, the roots, fibers and electrodes, the
// optogenetics settings and the locked mode.
#include "plugins/Photonel/model/DiffusionModel.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// Builds the simulator's item tree in memory and checks its structure, naming, locking and
// ownership through the model classes alone. Tests that need a tree create their own
// SimulatorModel and fill it through the helpers below, so the order in which they run does not
// matter. Locked-mode tests start from one shared probe layout, move a fiber and compare the other
// positions and the sequence of itemChanged signals. The metatype declared here lets the item
// pointer carried by itemChanged be read back out of a QSignalSpy.
Q_DECLARE_METATYPE(QStandardItem*)

using namespace Photonel::Model;

// Qt's hook for signal spies (exported by QtCore, declared only in its private headers).
struct QSignalSpyCallbackSet
{
    // These signatures and the member order below have to match the struct QtCore uses internally,
    // because the library calls through the pointers by position.
    typedef void (*BeginCallback)(QObject* caller, int signalOrMethodIndex, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// Takes a pointer, not a copy, so the set must stay alive for as long as it is registered. Passing
// nullptr switches the hook off.
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {
// Global because the hook is a plain function pointer and has no place to carry state. A test has
// to reset it before use.
int g_modelSignals = 0;
void countModelSignal(QObject* caller, int, void**)
{
    // The hook reports emissions from other kinds of QObject too, so the cast filters them. It
    // also works while a derived model's constructor is still running, since the object is already
    // a QAbstractItemModel by then.
    if (qobject_cast<QAbstractItemModel*>(caller))
        ++g_modelSignals;
}
} // namespace

namespace {

// Returns a borrowed pointer: the root owns the fiber once it is appended, so it dies with the
// model or when its row is removed.
OpticalFiber* addFiber(SimulatorModel& model, const QString& name, double x = 0, double y = 0, double z = 0)
{
    auto* fiber = new OpticalFiber(name);
    // The coordinates are set while the fiber is still outside the tree, so they cause no
    // itemChanged and a spy on the model sees one insertion of a finished item.
    fiber->setPositionX(x);
    fiber->setPositionY(y);
    fiber->setPositionZ(z);
    model.opticalFibersRoot()->appendRow(fiber);
    return fiber;
}

// Same order and ownership as addFiber, but under the electrodes root.
Electrode* addElectrode(SimulatorModel& model, const QString& name, double x = 0, double y = 0, double z = 0)
{
    auto* electrode = new Electrode(name);
    electrode->setPositionX(x);
    electrode->setPositionY(y);
    electrode->setPositionZ(z);
    model.electrodesRoot()->appendRow(electrode);
    return electrode;
}

// Reads the shared position roles instead of the typed getters, so one helper serves fibers and
// electrodes alike. QVector3D stores floats, which hold the whole-number coordinates used here
// exactly.
QVector3D positionOf(const QStandardItem* item)
{
    return QVector3D(float(item->data(PositionXRole).toDouble()), float(item->data(PositionYRole).toDouble()),
                     float(item->data(PositionZRole).toDouble()));
}

// A probe of three fibers and two electrodes, locked on the first fiber.
struct LockedProbe
{
    // Must stay the first member: the initialisers below run in declaration order and already use
    // the model. Their order also fixes the row order that the signal-order check relies on.
    SimulatorModel model;
    OpticalFiber* main = addFiber(model, "Optical fiber 1", 0, 0, 1000);
    OpticalFiber* second = addFiber(model, "Optical fiber 2", 300, -200, 1500);
    OpticalFiber* third = addFiber(model, "Optical fiber 3", -400, 100, 500);
    Electrode* first = addElectrode(model, "Electrode 1", 50, 60, 1200);
    Electrode* other = addElectrode(model, "Electrode 2", -50, 0, 900);
    // Locks after the five items exist, so the reference position is that of the main fiber at (0,
    // 0, 1000).
    LockedProbe() { model.setLockedMode(true, main); }
};

} // namespace

// QtTest runs the private slots one after another. A slot whose name ends in _data fills the table
// of rows for the test of the same name.
class TestPhotonelTree : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments by their run-time type, so the pointer type has to be
    // registered before the first spy on itemChanged is created.
    void initTestCase() { qRegisterMetaType<QStandardItem*>(); }

    void newModelHasThreeRowsAndNoRowSignal()
    {
        // Any signal a model emits while it is built would reach views with a half-made
        // tree; Qt's signal-spy hook sees every emission, connected or not.
        g_modelSignals = 0;
        // Only the signal-begin callback is filled in; Qt skips the null ones.
        QSignalSpyCallbackSet callbacks{countModelSignal, nullptr, nullptr, nullptr};
        qt_register_signal_spy_callbacks(&callbacks);
        auto* built = new SimulatorModel;
        // Taken off before the first check, because a failing QCOMPARE returns from the function
        // and would leave Qt pointing at a callback set that is gone from the stack.
        qt_register_signal_spy_callbacks(nullptr);
        // From here a failing check, which returns early, still deletes the model.
        QScopedPointer<SimulatorModel> owner(built);
        QCOMPARE(g_modelSignals, 0);

        SimulatorModel& model = *built;
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.item(0)->text(), QString("General configurations"));
        QCOMPARE(model.item(1)->text(), QString("Optical fibers"));
        QCOMPARE(model.item(2)->text(), QString("Electrodes"));
        // Qt leaves item types from QStandardItem::UserType (1000) upwards to applications, so
        // these values cannot clash with its own.
        QCOMPARE(model.item(0)->type(), 1000);
        QCOMPARE(model.item(1)->type(), 1011);
        QCOMPARE(model.item(2)->type(), 1012);
        // The typed accessors and the rows must lead to the same objects: views go by row, other
        // code by accessor.
        QCOMPARE(model.item(0), static_cast<QStandardItem*>(model.optogenetics()));
        QCOMPARE(model.item(1), static_cast<QStandardItem*>(model.opticalFibersRoot()));
        QCOMPARE(model.item(2), static_cast<QStandardItem*>(model.electrodesRoot()));
        // An exact comparison, so the three top rows must not be editable, unlike the fibers and
        // electrodes below them.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model.item(row)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QVERIFY(!model.isLocked());
        // Three, although the settings row already has children of its own: those are not part of
        // the list.
        QCOMPARE(model.allItems().size(), 3);

        // Once built, the model signals as usual.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        addFiber(model, "Optical fiber 1");
        QCOMPARE(inserted.count(), 1);
    }

    // hasChildren decides what a tree view offers to expand, so it deliberately differs from
    // rowCount here.
    void hasChildrenShowsOnlyTheRoots()
    {
        SimulatorModel model;
        // The invalid index stands for the invisible root; if it denied having children, a view
        // would show nothing.
        QVERIFY(model.hasChildren(QModelIndex()));
        QVERIFY(!model.hasChildren(model.optogenetics()->index()));
        QVERIFY(model.optogenetics()->rowCount() > 0); // it has children all the same
        // Both roots are still empty at this point, so the answer goes by the kind of item and not
        // by the number of rows.
        QVERIFY(model.hasChildren(model.opticalFibersRoot()->index()));
        QVERIFY(model.hasChildren(model.electrodesRoot()->index()));
        const OpticalFiber* fiber = addFiber(model, "Optical fiber 1");
        const Electrode* electrode = addElectrode(model, "Electrode 1");
        QVERIFY(!model.hasChildren(fiber->index()));
        QVERIFY(!model.hasChildren(electrode->index()));
        QVERIFY(!model.hasChildren(model.kubelkaMunkModel()->index()));
    }

    void nextOpticalFiberName_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("next");
        QTest::newRow("empty") << QStringList() << "Optical fiber 1";
        // The lowest free number wins: counting the fibers would give 3, and going past the
        // highest number would give 4.
        QTest::newRow("1 and 3 taken") << QStringList{"Optical fiber 1", "Optical fiber 3"} << "Optical fiber 2";
        // The comparison is case-sensitive, so "optical Fiber 1" leaves "Optical fiber 1" free.
        QTest::newRow("letter case does not block") << QStringList{"optical Fiber 1"} << "Optical fiber 1";
        QTest::newRow("1 to 3 taken") << QStringList{"Optical fiber 2", "Optical fiber 1", "Optical fiber 3"}
                                      << "Optical fiber 4";
    }

    void nextOpticalFiberName()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, next);
        SimulatorModel model;
        // Fibers are added in the order given, which in the last row is not numeric, so the search
        // may not rely on sorted names.
        for (const QString& name : taken)
            addFiber(model, name);
        QCOMPARE(model.opticalFibersRoot()->nextOpticalFiberName(), next);
    }

    void mainCurrentAndRemoval()
    {
        SimulatorModel model;
        OpticalFibersRoot* root = model.opticalFibersRoot();
        QVERIFY(!root->mainOpticalFiber());
        QVERIFY(!root->currentOpticalFiber());
        OpticalFiber* first = addFiber(model, "Optical fiber 1");
        OpticalFiber* second = addFiber(model, "Optical fiber 2");
        // With no main fiber chosen, the first one stands in for it; the index set next overrides
        // that.
        QCOMPARE(root->mainOpticalFiber(), static_cast<QStandardItem*>(first));
        root->setMainOpticalFiberIndex(second->index());
        QCOMPARE(root->mainOpticalFiber(), static_cast<QStandardItem*>(second));

        root->setCurrentIndex(second->index());
        QCOMPARE(root->currentOpticalFiber(), second);
        // An index of the wrong kind clears the current fiber instead of leaving the former one in
        // place.
        root->setCurrentIndex(model.electrodesRoot()->index()); // not a fiber
        QVERIFY(!root->currentOpticalFiber());

        Electrode* electrode = addElectrode(model, "Electrode 1");
        model.electrodesRoot()->setCurrentIndex(electrode->index());
        QCOMPARE(model.electrodesRoot()->currentElectrode(), electrode);

        // The order is part of the contract: the three top rows, then the fibers, then the
        // electrodes, regardless of when they were added.
        QCOMPARE(model.allItems(),
                 (QList<QStandardItem*>{model.optogenetics(), root, model.electrodesRoot(), first, second, electrode}));

        // Removing row 0 moves the second fiber up from row 1, and the list has to follow.
        root->removeRowAt(first->index());
        QCOMPARE(root->opticalFibers(), QList<QStandardItem*>{second});
        model.electrodesRoot()->removeRowAt(electrode->index());
        QVERIFY(model.electrodesRoot()->electrodes().isEmpty());
        QVERIFY(!model.electrodesRoot()->currentElectrode()); // its index went with it
        root->removeRowAt(QModelIndex());                      // nothing to remove
        QCOMPARE(root->opticalFibers().size(), 1);
    }

    void meanPosition()
    {
        SimulatorModel model;
        // Without fibers the mean is the origin, so the empty list must not lead to a division by
        // zero.
        QCOMPARE(model.opticalFibersRoot()->meanPosition(), QVector3D(0, 0, 0));
        addFiber(model, "a", 0, 10, 200);
        addFiber(model, "b", 100, -30, 400);
        // Per axis: (0 + 100) / 2 = 50, (10 - 30) / 2 = -10 and (200 + 400) / 2 = 300.
        QCOMPARE(model.opticalFibersRoot()->meanPosition(), QVector3D(50, -10, 300));
    }

    void lockedMoveOfTheMainFiberMovesTheProbe()
    {
        LockedProbe probe;
        QVERIFY(probe.model.isLocked());
        QCOMPARE(probe.model.opticalFibersRoot()->mainOpticalFiberIndex(), QModelIndex(probe.main->index()));
        // Connected after the lock was set, so the model's own handler runs before this spy. That
        // explains why the main fiber comes last in the order checked below.
        QSignalSpy changed(&probe.model, &QStandardItemModel::itemChanged);
        // The two edits shift the probe by +100 in X and -50 in Z, so the second fiber goes from
        // (300, -200, 1500) to (400, -200, 1450).
        probe.main->setPositionX(100);
        probe.main->setPositionZ(950);
        QCOMPARE(positionOf(probe.second), QVector3D(400, -200, 1450));
        QCOMPARE(positionOf(probe.third), QVector3D(-300, 100, 450));
        QCOMPARE(positionOf(probe.first), QVector3D(150, 60, 1150));
        QCOMPARE(positionOf(probe.other), QVector3D(50, 0, 850));
        QCOMPARE(positionOf(probe.main), QVector3D(100, 0, 950));
        // Each of the two main-fiber edits: the others in list order (re-emitted from inside
        // the main fiber's notification), then the main fiber itself reaches this spy.
        QCOMPARE(changed.count(), 2 * 5);
        // Entries 0 to 4 belong to the X edit; the Z edit fills the following five.
        const QList<QStandardItem*> order{probe.second, probe.third, probe.first, probe.other, probe.main};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(changed.at(i).at(0).value<QStandardItem*>(), order.at(i));
    }

    void lockedEditsOfOthersAndPowerChanges()
    {
        LockedProbe probe;
        QSignalSpy changed(&probe.model, &QStandardItemModel::itemChanged);
        // The lock works one way: moving a fiber other than the main one changes its place within
        // the probe and carries nothing along.
        probe.second->setPositionX(-20);
        QCOMPARE(changed.count(), 1); // only the edited fiber itself
        QCOMPARE(positionOf(probe.third), QVector3D(-400, 100, 500));
        QCOMPARE(positionOf(probe.main), QVector3D(0, 0, 1000));

        changed.clear();
        // A power change has a zero offset, so the positions stay, including the -20 set above.
        // The four other items and the main fiber still signal, which makes five.
        probe.main->setPower(20);
        QCOMPARE(positionOf(probe.second), QVector3D(-20, -200, 1500));
        QCOMPARE(positionOf(probe.first), QVector3D(50, 60, 1200));
        QCOMPARE(changed.count(), 5); // the views still hear of every other object
    }

    void lockedTinyMovesAreDropped()
    {
        LockedProbe probe;
        // Both steps are 0.00005 long, the second measured from 0.00005 to 0.0001, and each falls
        // under the threshold for passing a move on.
        probe.main->setPositionX(0.00005);
        QCOMPARE(probe.second->positionX(), 300.0);
        probe.main->setPositionX(0.0001);
        QCOMPARE(probe.second->positionX(), 300.0);
        QCOMPARE(probe.first->positionX(), 50.0);
        // The reference followed the main fiber, so the dropped offsets do not add up.
        probe.main->setPositionX(0.1001);
        // The step is 0.1001 - 0.0001 = 0.1, giving 300.1. Had the reference stayed at 0, the
        // result would be 300.1001.
        QCOMPARE(probe.second->positionX(), 300.1);
    }

    void unlockingStopsTheSync()
    {
        LockedProbe probe;
        probe.model.setLockedMode(false, nullptr);
        QVERIFY(!probe.model.isLocked());
        QVERIFY(!probe.model.opticalFibersRoot()->mainOpticalFiberIndex().isValid());
        // Now an ordinary edit: the main fiber moves to Y = 500 alone, and that is the place it
        // keeps when the probe is locked again.
        probe.main->setPositionY(500);
        QCOMPARE(positionOf(probe.second), QVector3D(300, -200, 1500));
        QCOMPARE(positionOf(probe.other), QVector3D(-50, 0, 900));
        // Locking again on another fiber takes its position as the new reference.
        probe.model.setLockedMode(true, probe.third);
        // The new main fiber goes from 500 to 600, so the others get +100 in Z: 1000 becomes 1100
        // and 1500 becomes 1600.
        probe.third->setPositionZ(600);
        QCOMPARE(positionOf(probe.main), QVector3D(0, 500, 1100));
        QCOMPARE(positionOf(probe.second), QVector3D(300, -200, 1600));
    }

    void fiberDefaultsAndCopies()
    {
        // Lives on the stack with no model, so the setters and getters must work for an item
        // outside a tree.
        OpticalFiber fiber("Optical fiber 7");
        QCOMPARE(fiber.text(), QString("Optical fiber 7"));
        QCOMPARE(fiber.type(), 1003);
        QCOMPARE(fiber.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        QCOMPARE(fiber.positionX(), 0.0);
        QCOMPARE(fiber.positionY(), 0.0);
        QCOMPARE(fiber.positionZ(), 0.0);
        QCOMPARE(fiber.coreRadius(), 100.0);
        QCOMPARE(fiber.claddingRadius(), 110.0);
        QCOMPARE(fiber.coatingRadius(), 120.0);
        QCOMPARE(fiber.power(), 10.0);
        QCOMPARE(fiber.numericalAperture(), 0.22);

        // Each value differs from its default, so a field that the copy forgets shows up in the
        // comparison.
        fiber.setPositionX(-125);
        fiber.setPositionY(250);
        fiber.setPositionZ(3050);
        fiber.setCoreRadius(200);
        fiber.setCladdingRadius(230);
        fiber.setCoatingRadius(230);
        fiber.setPower(42.5);
        fiber.setNumericalAperture(0.5);
        OpticalFiber copy(&fiber);
        QCOMPARE(copy.text(), fiber.text());
        QCOMPARE(copy.flags(), fiber.flags());
        // Walks the roles as numbers, so it relies on PositionXRole to NumericalApertureRole being
        // consecutive. A new role inside that range is covered automatically.
        for (int role = PositionXRole; role <= NumericalApertureRole; ++role)
            QCOMPARE(copy.data(role).toDouble(), fiber.data(role).toDouble());
        // Changes each side once to show that the two items share no data, in either direction.
        copy.setPower(1);
        fiber.setPositionX(9);
        QCOMPARE(fiber.power(), 42.5);
        QCOMPARE(copy.positionX(), -125.0);

        Electrode named("Electrode 3");
        QCOMPARE(named.type(), 1002);
        QCOMPARE(named.radius(), 7.5);
        QCOMPARE(named.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        QCOMPARE(Electrode().text(), QString("New electrode"));
        named.setPositionZ(800);
        named.setRadius(12.5);
        Electrode electrodeCopy(&named);
        QCOMPARE(electrodeCopy.text(), QString("Electrode 3"));
        QCOMPARE(electrodeCopy.positionZ(), 800.0);
        QCOMPARE(electrodeCopy.radius(), 12.5);
        named.setRadius(5);
        QCOMPARE(electrodeCopy.radius(), 12.5);
    }

    void fiberKeyOrder()
    {
        OpticalFiber a("a");
        OpticalFiber b("b");
        b.setCoatingRadius(240);
        // Keys differing only in the coating radius are equivalent.
        QVERIFY(!(a.parameterKey() < b.parameterKey()));
        QVERIFY(!(b.parameterKey() < a.parameterKey()));
        // A lower power orders first whatever the radii.
        b.setPower(5);
        // 480 against 100 would put b last if the core radius counted first; the lower power of 5
        // against 10 decides.
        b.setCoreRadius(480);
        QVERIFY(b.parameterKey() < a.parameterKey());
        QVERIFY(!(a.parameterKey() < b.parameterKey()));
        // Then the core radius, then the aperture.
        b.setPower(10);
        // With equal power the core radius decides, and a with 100 precedes b with 480.
        QVERIFY(a.parameterKey() < b.parameterKey());
        b.setCoreRadius(100);
        b.setNumericalAperture(0.1);
        // Power and core radius are now equal, so the aperture decides: 0.1 before 0.22.
        QVERIFY(b.parameterKey() < a.parameterKey());
        // The key still carries the coating radius although the order ignores it.
        QCOMPARE(b.parameterKey().coatingRadius, 240.0);
    }

    void radiusAtSNR_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("snr");
        QTest::addColumn<double>("expected");
        QTest::newRow("15 um at 10") << 7.5 << 10.0 << 27.6489;
        QTest::newRow("15 um at 5") << 7.5 << 5.0 << 39.1014;
        QTest::newRow("15 um at 2") << 7.5 << 2.0 << 61.8248;
        QTest::newRow("10 um at 10") << 5.0 << 10.0 << 22.8794;
        QTest::newRow("25 um at 2") << 12.5 << 2.0 << 71.0736;
        QTest::newRow("25 um at 5") << 12.5 << 5.0 << 44.9509;
        // A radius of 7.9 means a diameter of 15.8, which still counts as 15, while 8.0 gives 16
        // and finds no entry.
        QTest::newRow("7.9 is still 15 um") << 7.9 << 5.0 << 39.1014;
        QTest::newRow("8 matches nothing") << 8.0 << 10.0 << 0.0;
        QTest::newRow("SNR 3") << 7.5 << 3.0 << 0.0;
        // The ratio must match closely; a millionth too much already finds nothing.
        QTest::newRow("SNR 10.000001") << 7.5 << 10.000001 << 0.0;
    }

    void radiusAtSNR()
    {
        QFETCH(double, radius);
        QFETCH(double, snr);
        QFETCH(double, expected);
        Electrode electrode("Electrode 1");
        electrode.setRadius(radius);
        // An expected 0 marks the rows without a match. QtTest fails the test if an ignored
        // message does not arrive, so the warning is required here.
        if (expected == 0) {
            // The numbers are escaped because the dot in 7.5 would match any character. They are
            // formatted with QString::number, which keeps six significant digits, so 10.000001 is
            // expected as "10".
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("radiusAtSNR.*Could not match electrode "
                                                                   "Electrode 1 radius \\(%1\\) at SNR=%2$")
                                                        .arg(QRegularExpression::escape(QString::number(radius)),
                                                             QRegularExpression::escape(QString::number(snr)))));
        }
        QCOMPARE(electrode.radiusAtSNR(snr), expected);
    }

    void optogeneticsSettings()
    {
        SimulatorModel model;
        Optogenetics* settings = model.optogenetics();
        QCOMPARE(settings->optogeneticLowerBound(), 0.5);
        QCOMPARE(settings->optogeneticUpperBound(), 500.0);
        QCOMPARE(settings->rowCount(), 2);
        QCOMPARE(settings->child(0)->text(), QString("Simulation parameters"));
        QCOMPARE(settings->child(0), static_cast<QStandardItem*>(model.kubelkaMunkModel()));
        QCOMPARE(settings->child(1)->text(), QString("Monte Carlo"));
        QCOMPARE(settings->child(1)->type(), 1010);
        QCOMPARE(settings->child(1), static_cast<QStandardItem*>(model.monteCarloModel()));
        QVERIFY(model.diffusionModel());
        QCOMPARE(model.diffusionModel()->type(), 1013);
        QCOMPARE(model.diffusionModel()->text(), QString("Diffusion model"));
        // Outside the tree, so no parent item deletes it; the model has to free it separately.
        QVERIFY(!model.diffusionModel()->model()); // not in the tree

        QSignalSpy changed(&model, &QStandardItemModel::itemChanged);
        // 800 lies above the upper bound of 500 on purpose: the setter neither clamps the value
        // nor moves the other bound, and signals once.
        settings->setOptogeneticLowerBound(800);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QStandardItem*>(), static_cast<QStandardItem*>(settings));
        QCOMPARE(settings->optogeneticLowerBound(), 800.0); // above the upper bound: stored as given
        QCOMPARE(settings->optogeneticUpperBound(), 500.0);
    }

    void destroyingTheModelDestroysTheLightModels()
    {
        auto* model = new SimulatorModel;
        // A QPointer turns null when its object is destroyed, so it can be tested after the model
        // is gone, where a raw pointer could not.
        QPointer<MonteCarloModel> monteCarlo = model->monteCarloModel();
        QVERIFY(monteCarlo);
        delete model;
        QVERIFY(!monteCarlo);
        // The diffusion model and the Kubelka-Munk item go too; the address sanitizer build
        // would report them as leaks otherwise.
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestPhotonelTree)
#include "test_photonel_tree.moc"
