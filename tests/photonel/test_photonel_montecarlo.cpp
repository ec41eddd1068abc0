// The Monte-Carlo light model: snapshots of the probe, one worker thread per fiber kind,
// progress, completion, cancelling, and the light placed into the result grid.
#include "plugins/Photonel/model/CompleteSimulation.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/MonteCarloSolver.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

using namespace Photonel::Model;

namespace {

// Expected numbers in prepareTakesSnapshotsAndAGrid() follow from this step: a grid side of 5000
// µm gives 5000 / 50 + 1 = 101 points. Another step needs other expected values there.
constexpr double testResolution = 50; // µm: 101 points per axis
constexpr int testPhotons = 30000;

// The position is that of the tip: the tests find the core at smaller z and the emitted light at
// larger z. The returned pointer serves to change the fiber once it sits in the tree; no caller
// deletes it. The default power of 10 has to match the one in coreIrradiance.
OpticalFiber* addFiber(SimulatorModel& model, double x, double y, double z, double power = 10)
{
    auto* fiber = new OpticalFiber(model.opticalFibersRoot()->nextOpticalFiberName());
    fiber->setPositionX(x);
    fiber->setPositionY(y);
    fiber->setPositionZ(z);
    fiber->setPower(power);
    model.opticalFibersRoot()->appendRow(fiber);
    return fiber;
}

// A tree and its Monte-Carlo model set up for short, reproducible runs.
struct Bench
{
    SimulatorModel tree;
    QProgressBar bar;
    MonteCarloModel* model = tree.monteCarloModel();
    // Declaration order matters here: the model pointer is taken from the tree and the spy
    // attaches to the model, so tree must be initialised before model, and model before complete.
    QSignalSpy complete{model, &MonteCarloModel::simulationComplete};

    Bench()
    {
        model->setProgressBar(&bar);
        model->setPhotonCount(testPhotons);
        model->setSeed(1234);
    }
    void prepare()
    {
        model->prepareSimulation(testResolution, tree.opticalFibersRoot()->opticalFibers(),
                                 tree.electrodesRoot()->electrodes());
    }
    // Prepares afresh on each call, so edits made to the tree since the last run take effect. A
    // refused launch returns false at once. Otherwise wait() runs the event loop, which the
    // workers' queued reports need to reach the model, and returns true only for a new completion
    // within 60 s, so one Bench can run several times.
    bool runToCompletion()
    {
        prepare();
        if (!model->launchSimulation(0.89))
            return false;
        return complete.wait(60000);
    }
};

// Power over the area of a core of radius 100 µm, times 1e6 to go from µm² to mm²: 10 / 31415.9 ·
// 1e6 ≈ 318.31 mW/mm².
const double coreIrradiance = 10 / (3.141592653589793 * 100 * 100) * 1e6;

} // namespace

// Each test builds its own tree, so no state passes from one to the next. Most go through Bench,
// which fixes the seed and the photon count; modelDestroyedMidRun() builds the tree by hand
// because it has to choose the moment of its destruction.
class TestPhotonelMonteCarlo : public QObject
{
    Q_OBJECT

private slots:
    void prepareTakesSnapshotsAndAGrid()
    {
        Bench bench;
        addFiber(bench.tree, 0, 0, 1000);
        addFiber(bench.tree, 100, 0, 1100);
        auto* electrode = new Electrode("Electrode 1");
        bench.tree.electrodesRoot()->appendRow(electrode);
        // Attached after the fibers and the electrode are in the tree, so that a count above 0 can
        // only come from prepare().
        QSignalSpy rows(&bench.tree, &QAbstractItemModel::rowsInserted);
        QSignalSpy columns(&bench.tree, &QAbstractItemModel::columnsInserted);
        QVERIFY(!bench.model->grid());
        QCOMPARE(bench.model->samplesPerAxis(3000), 0);
        QVERIFY(!bench.model->createCompleteSimulation());

        bench.prepare();
        QCOMPARE(rows.count() + columns.count(), 0); // the copies raise no model signal
        QCOMPARE(bench.model->opticalFibers().size(), 2);
        QCOMPARE(bench.model->electrodes().size(), 1);
        QVERIFY(bench.model->opticalFibers().at(0) != bench.tree.opticalFibersRoot()->opticalFibers().at(0));
        QCOMPARE(bench.model->opticalFibers().at(1)->data(PositionXRole).toDouble(), 100.0);
        // Centred on the mean position (50, 0, 1050): x ±2500, z from 55 to 5055.
        const Grid3D* grid = bench.model->grid();
        QVERIFY(grid);
        QCOMPARE(grid->nx(), 101);
        QCOMPARE(grid->xLow(), -2450.0);
        QCOMPARE(grid->xHigh(), 2550.0);
        QCOMPARE(grid->zLow(), 55.0);
        QCOMPARE(grid->zHigh(), 5055.0);
        // The product is 60.6 and the conversion drops the fraction.
        QCOMPARE(bench.model->samplesPerAxis(3000), 60); // int(3000 / 5000 · 101)

        // A second prepare replaces the copies.
        bench.tree.opticalFibersRoot()->removeRowAt(bench.tree.opticalFibersRoot()->child(0)->index());
        bench.prepare();
        QCOMPARE(bench.model->opticalFibers().size(), 1);
        QCOMPARE(bench.model->opticalFibers().at(0)->text(), QString("Optical fiber 2"));
        QCOMPARE(bench.model->grid()->nx(), 101);
    }

    // Fibers of one kind share a worker, whose light is placed at each of their positions. Power
    // counts towards the kind as well: the two 10 mW fibers here need one worker, while
    // cancelledRunNeverCompletes() gets three from powers of 10 and 20 mW and a different
    // aperture.
    void oneWorkerPerFiberKind()
    {
        Bench bench;
        addFiber(bench.tree, -600, 0, 500);
        addFiber(bench.tree, 700, 0, 500);
        OpticalFiber* dark = addFiber(bench.tree, 0, 800, 500, 0);
        dark->setCoreRadius(50); // another kind, but no power: no worker
        QVERIFY(bench.runToCompletion());
        QCOMPARE(bench.model->workerCount(), 1);
        QCOMPARE(bench.bar.value(), 100);

        const Grid3D* grid = bench.model->grid();
        // Both tips get light below them, centred on their own axes.
        for (double x : {-600.0, 700.0}) {
            const double below = grid->valueAtPoint(x, 0, 800);
            QVERIFY2(below > 1, qPrintable(QString::number(below)));
            QVERIFY(below > 5 * grid->valueAtPoint(x + 600, 0, 800) || grid->valueAtPoint(x + 600, 0, 800) == 0);
        }
        const double left = grid->valueAtPoint(-600, 0, 800);
        const double right = grid->valueAtPoint(700, 0, 800);
        QVERIFY2(std::abs(left / right - 1) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        // Inside the cores: the fiber's irradiance; the dark fiber's core holds 0.
        QVERIFY(std::abs(grid->valueAtPoint(-600, 0, 450) - coreIrradiance) < 1e-9);
        // 50 µm off the axis, within the 100 µm core, and 400 µm above the tip: the irradiance is
        // the same across the core and along it.
        QVERIFY(std::abs(grid->valueAtPoint(750, 0, 100) - coreIrradiance) < 1e-9);
        QVERIFY(std::abs(coreIrradiance - 318.31) < 0.01);
        QCOMPARE(grid->valueAtPoint(0, 800, 450), 0.0);
        // The light reaches the whole depth of the histogram inside the grid, not only 2 mm.
        double deep = 0;
        // Sums 41 points across the row because so few photons get this deep that a single point
        // could well hold 0.
        for (double x = -1000; x <= 1000; x += 50)
            deep += grid->valueAtPoint(x, 0, 500 + 3200);
        QVERIFY2(deep > 0, "no light 3.2 mm below the tips");
    }

    void progressBarShowsTheMostAdvancedWorker()
    {
        Bench bench;
        bench.model->acknowledgeProgress(30);
        QCOMPARE(bench.bar.value(), 30);
        bench.model->acknowledgeProgress(20);
        QCOMPARE(bench.bar.value(), 30);
        bench.model->acknowledgeProgress(0); // a cancelled worker's last word
        QCOMPARE(bench.bar.value(), 30);
        bench.model->acknowledgeProgress(64);
        QCOMPARE(bench.bar.value(), 64);
        QCOMPARE(bench.bar.maximum(), 100);
    }

    void nothingToSimulate()
    {
        Bench bench;
        addFiber(bench.tree, 0, 0, 0, 0);
        bench.prepare();
        QSignalSpy refused(bench.model, &MonteCarloModel::simulationNotStarted);
        // Has to be installed before the launch. It also makes the warning compulsory: the test
        // fails if this exact text is not logged.
        QTest::ignoreMessage(QtWarningMsg, "Nothing to simulate: no optical fiber has a power above 0 mW.");
        QVERIFY(!bench.model->launchSimulation(0.89));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(bench.model->workerCount(), 0);
        QCOMPARE(bench.complete.count(), 0);
    }

    void cancelledRunNeverCompletes()
    {
        Bench bench;
        // Enough photons that the run is still going when it is cancelled.
        bench.model->setPhotonCount(5000000);
        addFiber(bench.tree, 0, 0, 0, 10);
        addFiber(bench.tree, 300, 0, 0, 20);
        OpticalFiber* third = addFiber(bench.tree, -300, 0, 0, 10);
        third->setNumericalAperture(0.5);
        bench.prepare();
        QVERIFY(bench.model->launchSimulation(0.89));
        QCOMPARE(bench.model->workerCount(), 3);
        // Waits for a visible percentage first; with the bar still at 0, the check that the
        // workers' final 0 does not lower it would hold trivially.
        QTRY_VERIFY_WITH_TIMEOUT(bench.bar.value() >= 1, 20000);
        const int shown = bench.bar.value();
        bench.model->cancelSimulation();
        QTest::qWait(300);
        QVERIFY(bench.bar.value() >= shown); // not lowered by the workers' final 0
        bench.prepare();                      // discards the cancelled workers
        QTest::qWait(100);
        QCOMPARE(bench.complete.count(), 0);
        QCOMPARE(bench.model->workerCount(), 0);
    }

    void modelDestroyedMidRun()
    {
        // On the heap so that it can be deleted while the workers run. No progress bar is set, so
        // the run has to do without one, and the two powers, 10 and 5, make two kinds and thus two
        // workers.
        auto* tree = new SimulatorModel;
        addFiber(*tree, 0, 0, 0);
        addFiber(*tree, 0, 0, 0, 5);
        MonteCarloModel* model = tree->monteCarloModel();
        model->setPhotonCount(5000000);
        model->prepareSimulation(testResolution, tree->opticalFibersRoot()->opticalFibers(), {});
        QVERIFY(model->launchSimulation(0.89));
        QTest::qWait(50);
        delete tree; // cancels, stops and waits for both workers
        QTest::qWait(50); // queued reports addressed to the model are dropped with it
    }

    void snapshotsKeepTheirRun()
    {
        Bench bench;
        OpticalFiber* fiber = addFiber(bench.tree, 0, 0, 0);
        QVERIFY(bench.runToCompletion());
        CompleteSimulation* first = bench.model->createCompleteSimulation();
        QVERIFY(first);
        // Equal pointers show that both grids read the same buffer, which is why the next run must
        // fill a new one instead of writing over it.
        QCOMPARE(first->grid().constData(), bench.model->grid()->constData()); // shared, not copied
        const double before = first->computeIntensity({0}, {0}, {300})->at(0);
        QVERIFY(before > 0);

        // These setters change the fiber in the tree only; the model sees them when
        // runToCompletion() takes new copies.
        fiber->setPower(40);
        fiber->setPositionX(200);
        QVERIFY(bench.runToCompletion());
        QCOMPARE(bench.complete.count(), 2);
        QCOMPARE(first->computeIntensity({0}, {0}, {300})->at(0), before);
        QCOMPARE(first->opticalFibers().at(0)->data(PowerRole).toDouble(), 10.0);
        // The point lies 300 µm below the moved tip, as the first one did below the old tip. Power
        // rose from 10 to 40, so about four times the light is expected, and twice leaves room for
        // noise.
        QVERIFY(bench.model->computeIntensity({200}, {0}, {300})->at(0) > 2 * before);
        CompleteSimulation* second = bench.model->createCompleteSimulation();
        QVERIFY(second->grid().constData() != first->grid().constData());
    }

    void runsAreReproducibleWithASeed()
    {
        Bench one;
        addFiber(one.tree, 0, 0, 0);
        QVERIFY(one.runToCompletion());
        Bench two;
        addFiber(two.tree, 0, 0, 0);
        QVERIFY(two.runToCompletion());
        // Exact equality of the doubles, with no tolerance: the same seed has to give the same
        // draws in the same order.
        QCOMPARE(one.model->grid()->toVector(), two.model->grid()->toVector());
        two.model->setSeed(4321);
        two.complete.clear();
        QVERIFY(two.runToCompletion());
        QVERIFY(one.model->grid()->toVector() != two.model->grid()->toVector());
    }
};

// Bench holds a QProgressBar, and a widget needs the full application object that this macro sets
// up; the guiless variant would not do.
QTEST_MAIN(TestPhotonelMonteCarlo)
#include "test_photonel_montecarlo.moc"
