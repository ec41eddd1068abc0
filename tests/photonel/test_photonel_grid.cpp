// The 3-D result grid, the diffusion model over it, and frozen complete simulations.
#include "plugins/Photonel/model/CompleteSimulation.h"
#include "plugins/Photonel/model/DiffusionModel.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <QFile>
#include <QtTest>

using namespace Photonel::Model;

namespace {

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    // The fields of statm are counted in pages, so the second one, the resident pages, is
    // multiplied by a page size taken as 4096 bytes. A failed open or a short line gives -1, which
    // the caller reads as "no measurement".
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data only fills the table of rows,
// and the slot of the same name without the suffix then runs once per row.
class TestPhotonelGrid : public QObject
{
    Q_OBJECT

private slots:
    void pointCounts_data()
    {
        QTest::addColumn<double>("resolution");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("points");
        // 5000 / 15 = 333.33 rounds to 333 steps, and a grid has one point more than steps: 334.
        QTest::newRow("Monte-Carlo grid") << 15.0 << -2500.0 << 2500.0 << 334;
        QTest::newRow("0 to 10 by 5") << 5.0 << 0.0 << 10.0 << 3;
        QTest::newRow("0 to 10 by 4") << 4.0 << 0.0 << 10.0 << 4; // qRound(2.5) = 3
        // 5 / 20 = 0.25 rounds to no step at all, which still leaves one point per axis and a
        // valid grid.
        QTest::newRow("finer than the box") << 20.0 << 0.0 << 5.0 << 1;
    }

    void pointCounts()
    {
        QFETCH(double, resolution);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(int, points);
        const Grid3D grid(resolution, low, high, low, high, low, high);
        QCOMPARE(grid.nx(), points);
        QCOMPARE(grid.ny(), points);
        QCOMPARE(grid.nz(), points);
        QVERIFY(grid.isValid());
        // For the Monte-Carlo row this is 334³ = 37,259,704 values, about 298 MB as doubles.
        QCOMPARE(grid.toVector().size(), points * points * points);
    }

    void monteCarloGridBox()
    {
        // Only z has a shifted box, but it is also 5000 wide, so the count stays 334 while the
        // bounds must be kept per axis.
        const Grid3D grid(15, -2500, 2500, -2500, 2500, -995, 4005);
        QCOMPARE(grid.nx(), 334);
        QCOMPARE(grid.ny(), 334);
        QCOMPARE(grid.nz(), 334);
        QCOMPARE(grid.zLow(), -995.0);
        QCOMPARE(grid.zHigh(), 4005.0);
        QCOMPARE(grid.resolution(), 15.0);
    }

    void nearestPointAndStrictBox()
    {
        // Three points per axis, at 0, 5 and 10. A coordinate goes to the nearest one: 9 / 5 = 1.8
        // gives index 2.
        Grid3D grid(5, 0, 10, 0, 10, 0, 10);
        grid.setValueAtPoint(1, 5, 5, 5);  // index 1
        grid.setValueAtPoint(2, 10, 5, 5); // on the box: ignored
        grid.setValueAtPoint(3, 9, 5, 5);  // index 2
        // The switch between neighbours lies halfway: 7.4 / 5 = 1.48 rounds to index 1, 7.5 / 5 =
        // 1.5 to index 2.
        QCOMPARE(grid.valueAtPoint(7.4, 5, 5), 1.0);
        QCOMPARE(grid.valueAtPoint(7.5, 5, 5), 3.0);
        QCOMPARE(grid.valueAtPoint(0, 5, 5), 0.0);
        // Index 2 holds 3 here, so the 0 shows that a point on the box is refused before any
        // rounding.
        QCOMPARE(grid.valueAtPoint(10, 5, 5), 0.0);
        QCOMPARE(grid.valueAtPoint(9.99, 5, 5), 3.0);
        QCOMPARE(grid.valueAtPoint(9.99, 5, 10), 0.0);
        QCOMPARE(grid.valueAtPoint(-1, 5, 5), 0.0);
        // NaN compares false with both bounds, so a check that only rejects "below or above" would
        // let it through to the index.
        QCOMPARE(grid.valueAtPoint(std::nan(""), 5, 5), 0.0);

        // Both additions round to index 1 on every axis (4 / 5 = 0.8, 5.5 / 5 = 1.1), so they
        // gather in the same point.
        grid.addValueAtPoint(0.25, 4, 6, 5);
        grid.addValueAtPoint(0.5, 5.5, 4.5, 4.9);
        QCOMPARE(grid.valueAtPoint(5, 5, 5), 1.75); // added to the stored 1
        grid.setValueAtPoint(-2, 5, 5, 5);
        QCOMPARE(grid.valueAtPoint(5, 5, 5), -2.0);
    }

    void toVectorRunsXFastest()
    {
        Grid3D grid(1, 0, 2, 0, 3, 0, 4); // 3 × 4 × 5 points
        // The loops leave out the first and last index of each axis: at resolution 1 those
        // coordinates lie on the box, where writes are ignored.
        for (int i = 1; i < 2; ++i)
            for (int j = 1; j < 3; ++j)
                for (int k = 1; k < 4; ++k)
                    grid.setValueAtPoint(100 * i + 10 * j + k, i, j, k);
        const QVector<double> flat = grid.toVector();
        QCOMPARE(flat.size(), 60);
        // Undoes n = i + 3·j + 12·k. The value 123 (i 1, j 2, k 3) sits at n = 1 + 6 + 36 = 43,
        // and 43 % 3 = 1, 14 % 4 = 2, 43 / 12 = 3.
        for (int n = 0; n < flat.size(); ++n) {
            const int i = n % 3;
            const int j = (n / 3) % 4;
            const int k = n / 12;
            const bool inner = i == 1 && j >= 1 && j <= 2 && k >= 1 && k <= 3;
            QCOMPARE(flat.at(n), inner ? double(100 * i + 10 * j + k) : 0.0);
        }
    }

    void copiesAreIndependent()
    {
        Grid3D source(5, 0, 10, 0, 10, 0, 10);
        source.fill(7);
        Grid3D copy(source);
        QCOMPARE(copy.valueAtPoint(5, 5, 5), 7.0);
        // Each side is written once after the copy, so a buffer still shared in either direction
        // would show.
        source.setValueAtPoint(1, 5, 5, 5);
        // 2 / 5 = 0.4 rounds to index 0: a point strictly inside the box can still reach the
        // outermost grid point.
        copy.addValueAtPoint(1, 2, 2, 2);
        QCOMPARE(copy.valueAtPoint(5, 5, 5), 7.0);
        QCOMPARE(source.valueAtPoint(2, 2, 2), 7.0);
        QCOMPARE(copy.valueAtPoint(2, 2, 2), 8.0);
    }

    void invalidGrids_data()
    {
        QTest::addColumn<double>("resolution");
        QTest::addColumn<double>("xLow");
        QTest::addColumn<double>("xHigh");
        QTest::addColumn<bool>("warns");
        // Resolution -1 is a marker for the test below, which then uses the default constructor.
        // The negative row uses -5 so that it does reach the full one.
        QTest::newRow("default") << -1.0 << 0.0 << 0.0 << false;
        QTest::newRow("resolution 0") << 0.0 << 0.0 << 10.0 << true;
        QTest::newRow("negative resolution") << -5.0 << 0.0 << 10.0 << true;
        QTest::newRow("resolution NaN") << std::nan("") << 0.0 << 10.0 << true;
        QTest::newRow("flat box") << 5.0 << 10.0 << 10.0 << true;
        QTest::newRow("reversed box") << 5.0 << 10.0 << 0.0 << true;
        // 1e6 / 1e-6 asks for about 1e12 points along x alone, more than an int can count.
        QTest::newRow("too many points") << 1e-6 << 0.0 << 1e6 << true;
    }

    void invalidGrids()
    {
        QFETCH(double, resolution);
        QFETCH(double, xLow);
        QFETCH(double, xHigh);
        QFETCH(bool, warns);
        // Must be registered before the grid is built. It also makes the test fail if the warning
        // never comes.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Grid3D: .*the grid is empty$"));
        const Grid3D grid = resolution == -1.0 ? Grid3D() : Grid3D(resolution, xLow, xHigh, 0, 10, 0, 10);
        QVERIFY(!grid.isValid());
        QVERIFY(grid.toVector().isEmpty());
        QCOMPARE(grid.nx() * grid.ny() * grid.nz(), 0);
        QCOMPARE(grid.valueAtPoint(5, 5, 5), 0.0);
        // Copies of an empty grid must accept writes as no-ops, since there is no storage behind
        // them.
        Grid3D copy(grid);
        copy.setValueAtPoint(1, 5, 5, 5);
        copy.addValueAtPoint(1, 5, 5, 5);
        QVERIFY(!copy.isValid());
        QCOMPARE(copy.valueAtPoint(5, 5, 5), 0.0);
    }

    void diffusionModelHasNoResult()
    {
        SimulatorModel model;
        DiffusionModel* diffusion = model.diffusionModel();
        QVERIFY(!diffusion->grid().isValid());
        QVERIFY(diffusion->opticalFibers().isEmpty());
        QVERIFY(diffusion->electrodes().isEmpty());
        QCOMPARE(diffusion->samplesPerAxis(3000), 0);
        // Without a result there is still one value per point asked, all 0.
        QCOMPARE(*diffusion->computeIntensity({0, 1}, {0, 1}, {10, 20}), QVector<double>({0, 0}));
        CompleteSimulation* snapshot = diffusion->createCompleteSimulation();
        QVERIFY(snapshot);
        QVERIFY(!snapshot->grid().isValid());
    }

    void snapshotIsFrozen()
    {
        SimulatorModel model;
        auto* fiber = new OpticalFiber("Optical fiber 1");
        fiber->setPositionX(100);
        model.opticalFibersRoot()->appendRow(fiber);
        auto* electrode = new Electrode("Electrode 1");
        model.electrodesRoot()->appendRow(electrode);
        // An item has a valid index only once it is in the model, so the rows are appended first.
        model.opticalFibersRoot()->setCurrentIndex(fiber->index());
        model.electrodesRoot()->setCurrentIndex(electrode->index());

        Grid3D grid(15, -2500, 2500, -2500, 2500, -995, 4005);
        grid.setValueAtPoint(318.31, 100, 0, 500);
        auto snapshot = std::make_unique<CompleteSimulation>(grid, model.opticalFibersRoot()->opticalFibers(),
                                                             model.electrodesRoot()->electrodes(), &model);
        // 3000 / 15 = 200, one sample per grid step.
        QCOMPARE(snapshot->samplesPerAxis(3000), 200);
        QCOMPARE(snapshot->itemModel(), static_cast<QStandardItemModel*>(&model));
        QCOMPARE(snapshot->opticalFibers().size(), 1);
        QCOMPARE(snapshot->electrodes().size(), 1);
        QStandardItem* fiberCopy = snapshot->opticalFibers().at(0);
        QStandardItem* electrodeCopy = snapshot->electrodes().at(0);
        QVERIFY(fiberCopy != fiber);
        // The copy is another object than the live fiber, so the match cannot rest on the pointer.
        QVERIFY(snapshot->isCurrentOpticalFiber(fiberCopy));
        QVERIFY(snapshot->isCurrentElectrode(electrodeCopy));

        fiber->setPositionX(-700);
        grid.setValueAtPoint(0, 100, 0, 500);
        // After this, any value read from the live grid inside the box would be 1, not 0 or
        // 318.31.
        grid.fill(1);
        QCOMPARE(fiberCopy->data(PositionXRole).toDouble(), 100.0);
        // In turn: the written point, an unwritten one, one on the x bound and one on the z bound.
        const auto values = snapshot->computeIntensity({100, 100, 2500, 100}, {0, 0, 0, 0}, {500, 100, 500, 4005});
        QCOMPARE(*values, QVector<double>({318.31, 0, 0, 0}));

        // The copy keeps its old text, so renaming the live fiber breaks the match.
        fiber->setText("Optical fiber 9");
        QVERIFY(!snapshot->isCurrentOpticalFiber(fiberCopy));
        model.electrodesRoot()->setCurrentIndex(QModelIndex());
        QVERIFY(!snapshot->isCurrentElectrode(electrodeCopy));
    }

    void snapshotsShareTheGridAndOutliveEachOther()
    {
        SimulatorModel model;
        // About 40 MB of values.
        auto source = std::make_unique<Grid3D>(10, 0, 1700, 0, 1700, 0, 1700);
        // 1700 / 10 + 1 = 171 points per axis, and 171³ · 8 is 40,001,688 bytes.
        const qint64 gridBytes = qint64(source->nx()) * source->ny() * source->nz() * 8;
        QVERIFY(gridBytes > 35000000);
        source->setValueAtPoint(5, 500, 500, 500);

        // Measured after the source exists, so only what the snapshots add is counted.
        const qint64 before = residentBytes();
        auto first = std::make_unique<CompleteSimulation>(*source, QList<QStandardItem*>(),
                                                          QList<QStandardItem*>(), &model);
        CompleteSimulation* second = first->createCompleteSimulation(); // owned by the first
        auto third = std::make_unique<CompleteSimulation>(*source, QList<QStandardItem*>(),
                                                          QList<QStandardItem*>(), &model);
        const qint64 after = residentBytes();
        // Equal addresses mean one shared buffer. Reading through constData leaves the sharing
        // alone.
        QCOMPARE(first->grid().constData(), source->constData());
        QCOMPARE(second->grid().constData(), source->constData());
        // Even one real copy would add some 40 MB, ten times the 4 MB allowed. The check is
        // skipped where memory could not be read.
        if (before > 0)
            QVERIFY2(after - before < gridBytes / 10, qPrintable(QString::number(after - before)));

        // The source is written (as a later run would): the snapshots keep their values.
        source->setValueAtPoint(9, 500, 500, 500);
        QCOMPARE(first->grid().valueAtPoint(500, 500, 500), 5.0);
        source.reset();
        first.reset(); // takes the second with it
        // The third is now the last holder, so the values must live as long as any snapshot does.
        QCOMPARE(third->grid().valueAtPoint(500, 500, 500), 5.0);
        QCOMPARE(third->computeIntensity({500}, {500}, {500})->at(0), 5.0);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestPhotonelGrid)
#include "test_photonel_grid.moc"
