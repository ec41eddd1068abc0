// The Kubelka-Munk light estimate: against a committed NumPy table, closed forms, and a
// sweep of the editors' whole ranges that must never give a non-finite value.
#include "tests/photonel/KubelkaMunkReference.h"

#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include "common/UsableCores.h"

#include <QDir>
#include <QtTest>

#include <cmath>
#include <thread>
#include <vector>

using namespace Photonel::Model;

namespace {

OpticalFiber* addFiber(SimulatorModel& model, double x, double y, double z)
{
    auto* fiber = new OpticalFiber(model.opticalFibersRoot()->nextOpticalFiberName());
    fiber->setPositionX(x);
    fiber->setPositionY(y);
    fiber->setPositionZ(z);
    model.opticalFibersRoot()->appendRow(fiber);
    return fiber;
}

double intensityAt(SimulatorModel& model, double x, double y, double z)
{
    return model.kubelkaMunkModel()->computeIntensity({x}, {y}, {z})->at(0);
}

// Empty when every value of the view is what its point gives alone (single points are
// computed afresh every time), else the first that differs; lit counts the lit points.
QString differsFromPointByPoint(SimulatorModel& model, const QVector<double>& x, const QVector<double>& y,
                                const QVector<double>& z, const QVector<double>& values, int* lit)
{
    if (values.size() != x.size())
        return QStringLiteral("%1 values for %2 points").arg(values.size()).arg(x.size());
    *lit = 0;
    for (int i = 0; i < x.size(); ++i) {
        const double alone = intensityAt(model, x[i], y[i], z[i]);
        if (values.at(i) != alone)
            return QStringLiteral("point %1: %2, alone %3").arg(i).arg(values.at(i), 0, 'g', 17).arg(alone, 0, 'g', 17);
        *lit += alone > 0 ? 1 : 0;
    }
    return QString();
}

constexpr double defaultTipIrradiance = 10 / (3.14159265359 * 0.01);

int threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestPhotonelLight : public QObject
{
    Q_OBJECT

private slots:
    // A live view's 200 x 200 points under 16 fibers, shared out over the cores: every point is
    // the value it has when asked alone, on one thread.
    void wholeViewAsPointByPoint()
    {
        SimulatorModel model;
        for (int f = 0; f < 16; ++f)
            addFiber(model, -1500 + 3000.0 * (f + 0.5) / 16, 30.0 * (f % 3), 200.0 * (f % 4));
        QVector<double> x, y, z;
        for (int i = 0; i < 200; ++i) {
            for (int k = 0; k < 200; ++k) {
                x.append(-1500 + 15.0 * i);
                y.append(10);
                z.append(-500 + 15.0 * k);
            }
        }
        const auto values = model.kubelkaMunkModel()->computeIntensity(x, y, z);
        int lit = 0;
        const QString differs = differsFromPointByPoint(model, x, y, z, *values, &lit);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        QVERIFY(lit > 1000);
    }

    // The live views ask for the same points again and again; what each fiber gives them is
    // kept between calls. After any change the view must be what the changed tree gives, point
    // by point (single points are computed afresh every time).
    void keptViewFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"nothing", "one fiber moved", "one fiber's power", "one fiber's core",
                                   "one fiber's aperture", "absorption", "scattering", "fiber removed",
                                   "fiber added", "other points between", "more point sets between than are kept"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void keptViewFollowsEveryChange()
    {
        QFETCH(QString, change);
        SimulatorModel model;
        std::vector<OpticalFiber*> fibers;
        for (int f = 0; f < 6; ++f)
            fibers.push_back(addFiber(model, -600 + 240.0 * f, 20.0 * (f % 2), 150.0 * (f % 3)));
        QVector<double> x, y, z;
        for (int i = 0; i < 60; ++i) {
            for (int k = 0; k < 60; ++k) {
                x.append(-900 + 30.0 * i);
                y.append(10);
                z.append(-200 + 30.0 * k);
            }
        }
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        QVERIFY(x.size() >= KubelkaMunkModel::leastCachedPoints);
        light->computeIntensity(x, y, z);
        if (change == "one fiber moved")
            fibers[2]->setPositionX(fibers[2]->positionX() + 7);
        else if (change == "one fiber's power")
            fibers[3]->setPower(fibers[3]->power() * 2);
        else if (change == "one fiber's core")
            fibers[1]->setCoreRadius(fibers[1]->coreRadius() * 1.5);
        else if (change == "one fiber's aperture")
            fibers[4]->setNumericalAperture(fibers[4]->numericalAperture() * 0.8);
        else if (change == "absorption")
            light->setAbsorptionCoefficient(light->absorptionCoefficient() * 3);
        else if (change == "scattering")
            light->setScatteringCoefficient(light->scatteringCoefficient() * 0.5);
        else if (change == "fiber removed")
            model.opticalFibersRoot()->removeRowAt(fibers[0]->index());
        else if (change == "fiber added")
            addFiber(model, 55, -30, 80);
        else if (change == "other points between") {
            QVector<double> shifted = x;
            for (double& v : shifted)
                v += 3;
            light->computeIntensity(shifted, y, z);
            light->computeIntensity(z, y, x);
        } else if (change == "more point sets between than are kept") {
            // The set asked first is dropped, and the memory of those dropped is taken over
            // by the sets after: each must be made again in full.
            for (int other = 1; other <= KubelkaMunkModel::cachedPointSets + 1; ++other) {
                QVector<double> shifted = x;
                for (double& v : shifted)
                    v += 40.0 * other;
                light->computeIntensity(shifted, y, z);
            }
        }
        const auto values = light->computeIntensity(x, y, z);
        int lit = 0;
        const QString differs = differsFromPointByPoint(model, x, y, z, *values, &lit);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        QVERIFY(lit > 100);
    }

    // Points a few rounding steps inside and outside the rim of a fiber's reach (rho = R + r),
    // all around the axis: the quick tests that pass over points and runs of points out of a
    // fiber's reach must pass over none that the full computation lights. Each point is asked
    // alone and as a run of 1024 copies of itself in a view; both must be the fiber's light
    // computed here from the overlap and the transmission.
    void rimPointsKeepTheirLight_data()
    {
        QTest::addColumn<double>("aperture");
        QTest::addColumn<double>("dz");
        QTest::newRow("NA 0.22, 37 um") << 0.22 << 37.0;
        QTest::newRow("NA 0.22, 1234.5 um") << 0.22 << 1234.5;
        QTest::newRow("NA 0.5, 3000 um") << 0.5 << 3000.0;
        QTest::newRow("NA 0.39, 0.25 um") << 0.39 << 0.25;
        QTest::newRow("NA 0.1, 777.7 um") << 0.1 << 777.7;
    }

    void rimPointsKeepTheirLight()
    {
        QFETCH(double, aperture);
        QFETCH(double, dz);
        SimulatorModel model;
        OpticalFiber* fiber = addFiber(model, 12.5, -7.25, 100);
        fiber->setNumericalAperture(aperture);
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        const double theta = std::asin(aperture / 1.36);
        const double reach = std::tan(theta) * dz + fiber->coreRadius();
        const double tip = fiber->power() / (3.14159265359 * 0.1 * 0.1);

        // 48 directions, 6 rounding steps either side of the reach.
        QVector<double> px, py, pz;
        for (int direction = 0; direction < 48; ++direction) {
            const double angle = direction * 2 * M_PI / 48;
            double radius = reach;
            for (int step = 0; step < 6; ++step)
                radius = std::nextafter(radius, 0.0);
            for (int step = 0; step < 13; ++step, radius = std::nextafter(radius, 2 * reach)) {
                px.append(fiber->positionX() + radius * std::cos(angle));
                py.append(fiber->positionY() + radius * std::sin(angle));
                pz.append(fiber->positionZ() + dz);
            }
        }
        QVector<double> x, y, z;
        for (int p = 0; p < px.size(); ++p) {
            for (int copy = 0; copy < 1024; ++copy) {
                x.append(px[p]);
                y.append(py[p]);
                z.append(pz[p]);
            }
        }
        const auto view = light->computeIntensity(x, y, z);
        int lit = 0;
        for (int p = 0; p < px.size(); ++p) {
            const double dx = fiber->positionX() - px[p];
            const double dy = fiber->positionY() - py[p];
            const double rho = std::sqrt(dy * dy + dx * dx);
            const double depth = pz[p] - fiber->positionZ();
            double expected = 0;
            if (!(rho > std::tan(theta) * depth + fiber->coreRadius())) {
                const double G = KubelkaMunkModel::coneOverlapFraction(rho, depth, theta, fiber->coreRadius());
                const double d = rho > fiber->coreRadius() ? std::hypot(rho - fiber->coreRadius(), depth) : depth;
                expected = tip * G
                           * KubelkaMunkModel::transmission(light->absorptionCoefficient(),
                                                            light->scatteringCoefficient(), d);
            }
            lit += expected != 0 ? 1 : 0;
            const double alone = intensityAt(model, px[p], py[p], pz[p]);
            for (double got : {alone, view->at(p * 1024), view->at(p * 1024 + 1023)}) {
                if (!(got >= 0) || (got == 0) != (expected == 0) || std::abs(got - expected) > 1e-12 * std::abs(expected))
                    QFAIL(qPrintable(QStringLiteral("point %1, rho %2 of reach %3: %4, expected %5")
                                         .arg(p)
                                         .arg(rho, 0, 'g', 17)
                                         .arg(reach, 0, 'g', 17)
                                         .arg(got, 0, 'g', 17)
                                         .arg(expected, 0, 'g', 17)));
            }
        }
        QVERIFY(lit > 0);         // some points inside the rim carry light ...
        QVERIFY(lit < px.size()); // ... and some outside it do not
    }

    // The threads that share out a large view are started once, with the first view that needs
    // them, at most one fewer than the usable cores (the caller is the last), none for each call
    // after; they end with the model.
    void workersStartOnceAndEndWithTheModel()
    {
        const int before = threadsOfThisProcess();
        {
            SimulatorModel model;
            for (int f = 0; f < 16; ++f)
                addFiber(model, -1500 + 3000.0 * (f + 0.5) / 16, 0, 200.0 * (f % 4));
            QVector<double> x, y, z;
            for (int i = 0; i < 200; ++i) {
                for (int k = 0; k < 200; ++k) {
                    x.append(-1500 + 15.0 * i);
                    y.append(0);
                    z.append(-500 + 15.0 * k);
                }
            }
            KubelkaMunkModel* light = model.kubelkaMunkModel();
            const auto first = light->computeIntensity(x, y, z);
            const int started = threadsOfThisProcess() - before;
            QVERIFY2(started >= 0 && started <= usableCores() - 1, qPrintable(QString::number(started)));
            const double scattering = light->scatteringCoefficient();
            for (int call = 0; call < 30; ++call) {
                light->setScatteringCoefficient(scattering * (1 + 1e-3 * (call % 2)));
                light->computeIntensity(x, y, z);
                QCOMPARE(threadsOfThisProcess() - before, started);
            }
            light->setScatteringCoefficient(scattering);
            QCOMPARE(*light->computeIntensity(x, y, z), *first);
        }
        QCOMPARE(threadsOfThisProcess(), before);
    }

    // Several threads asking for a view too large to keep at once: one has the model's workers,
    // the others compute alone; every answer is the same.
    void concurrentCallersGetTheSameView()
    {
        SimulatorModel model;
        for (int f = 0; f < 16; ++f)
            addFiber(model, -1500 + 3000.0 * (f + 0.5) / 16, 10.0 * (f % 3), 200.0 * (f % 4));
        QVector<double> x, y, z;
        for (int i = 0; i < 400; ++i) {
            for (int k = 0; k < 400; ++k) {
                x.append(-1500 + 7.5 * i);
                y.append(5);
                z.append(-500 + 7.5 * k);
            }
        }
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        QVERIFY(qint64(x.size()) * 16 > KubelkaMunkModel::cachedValuesPerPointSet); // not kept
        const auto reference = light->computeIntensity(x, y, z);
        std::vector<std::shared_ptr<QVector<double>>> answers(9);
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                for (int call = 0; call < 3; ++call)
                    answers[size_t(3 * t + call)] = light->computeIntensity(x, y, z);
            });
        }
        for (std::thread& caller : callers)
            caller.join();
        for (const auto& answer : answers)
            QVERIFY(*answer == *reference);
    }

    void defaults()
    {
        SimulatorModel model;
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        QCOMPARE(light->type(), 1004);
        QCOMPARE(light->text(), QString("Simulation parameters"));
        QCOMPARE(light->absorptionCoefficient(), 0.00037);
        QCOMPARE(light->scatteringCoefficient(), 0.00737);
        QCOMPARE(light->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(light->samplesPerAxis(1000), 200);
        QCOMPARE(light->samplesPerAxis(10000), 200);
        QVERIFY(!light->createCompleteSimulation());
        QCOMPARE(light->itemModel(), static_cast<QStandardItemModel*>(&model));

        OpticalFiber* fiber = addFiber(model, 0, 0, 0);
        QVERIFY(!light->isCurrentOpticalFiber(fiber)); // no current index
        model.opticalFibersRoot()->setCurrentIndex(fiber->index());
        QVERIFY(light->isCurrentOpticalFiber(fiber));
        OpticalFiber sameName(fiber);
        QVERIFY(!light->isCurrentOpticalFiber(&sameName)); // the live tree compares objects
        QCOMPARE(light->opticalFibers(), QList<QStandardItem*>{fiber});
    }

    void matchesTheReferenceTable_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(KubelkaMunkReference::cases)); ++i)
            QTest::newRow(KubelkaMunkReference::cases[i].name) << i;
    }

    void matchesTheReferenceTable()
    {
        QFETCH(int, index);
        const KubelkaMunkReference::Case& reference = KubelkaMunkReference::cases[index];
        SimulatorModel model;
        model.kubelkaMunkModel()->setAbsorptionCoefficient(reference.absorption);
        model.kubelkaMunkModel()->setScatteringCoefficient(reference.scattering);
        for (int f = 0; f < reference.fiberCount; ++f) {
            const KubelkaMunkReference::Fiber& placed = reference.fibers[f];
            OpticalFiber* fiber = addFiber(model, placed.x, placed.y, placed.z);
            fiber->setCoreRadius(placed.coreRadius);
            fiber->setPower(placed.power);
            fiber->setNumericalAperture(placed.numericalAperture);
        }
        const int n = KubelkaMunkReference::pointCount;
        QVector<double> x(n), y(n), z(n);
        for (int i = 0; i < n; ++i) {
            x[i] = KubelkaMunkReference::pointX[i];
            y[i] = KubelkaMunkReference::pointY[i];
            z[i] = KubelkaMunkReference::pointZ[i];
        }
        const auto values = model.kubelkaMunkModel()->computeIntensity(x, y, z);
        QCOMPARE(values->size(), n);
        int lit = 0;
        for (int i = 0; i < n; ++i) {
            const double expected = reference.intensity[i];
            const double got = values->at(i);
            if (expected > 0)
                ++lit;
            if (std::abs(got - expected) > 1e-9 * std::abs(expected) + 1e-300) {
                QFAIL(qPrintable(QStringLiteral("point %1 (%2, %3, %4): %5, expected %6")
                                     .arg(i)
                                     .arg(x[i])
                                     .arg(y[i])
                                     .arg(z[i])
                                     .arg(got, 0, 'g', 17)
                                     .arg(expected, 0, 'g', 17)));
            }
        }
        QVERIFY(lit > n / 10); // the table is not all darkness
    }

    void closedForms()
    {
        SimulatorModel model;
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        addFiber(model, 0, 0, 1000);

        // Just below the tip on the axis the cone is narrower than the core: I0 · T.
        QVERIFY(std::abs(defaultTipIrradiance - 318.30988618) < 1e-6);
        const double dz = 1e-3;
        QVERIFY(std::abs(intensityAt(model, 0, 0, 1000 + dz)
                         - defaultTipIrradiance * KubelkaMunkModel::transmission(0.00037, 0.00737, dz))
                < 1e-9);
        QVERIFY(std::abs(intensityAt(model, 0, 0, 1000 + dz) - 318.31) < 0.01);

        // No light at the tip's depth or above, however close to the axis.
        for (double x : {0.0, 50.0, 99.0, 2000.0}) {
            QCOMPARE(intensityAt(model, x, 0, 1000), 0.0);
            QCOMPARE(intensityAt(model, x, 0, 999.999), 0.0);
        }

        // K = 0: the pure-scattering limit 1 / (S·d + 1), on and off the core.
        light->setAbsorptionCoefficient(0);
        for (double d : {1.0, 250.0, 4000.0})
            QCOMPARE(KubelkaMunkModel::transmission(0, 0.00737, d), 1 / (0.00737 * d + 1));
        // On the axis, deep enough for the cone to cover the core: I0 · (r/R)² · T.
        const double deep = 3000;
        const double R = std::tan(std::asin(0.22 / 1.36)) * deep;
        QVERIFY(std::abs(intensityAt(model, 0, 0, 1000 + deep)
                         - defaultTipIrradiance * (100 * 100) / (R * R) / (0.00737 * deep + 1))
                < 1e-9 * defaultTipIrradiance);

        // S = 0: no attenuation at any distance.
        light->setAbsorptionCoefficient(0.00037);
        light->setScatteringCoefficient(0);
        for (double d : {0.5, 100.0, 5000.0, 1e6})
            QCOMPARE(KubelkaMunkModel::transmission(0.00037, 0, d), 1.0);
        QVERIFY(std::abs(intensityAt(model, 0, 0, 1000 + deep) - defaultTipIrradiance * (100 * 100) / (R * R))
                < 1e-9 * defaultTipIrradiance);
    }

    void twoSymmetricFibersGiveTwiceOne()
    {
        SimulatorModel one;
        addFiber(one, -60, 0, 0);
        SimulatorModel two;
        addFiber(two, -60, 0, 0);
        addFiber(two, 60, 0, 0);
        for (double z : {50.0, 400.0, 2000.0}) {
            const double single = intensityAt(one, 0, 0, z);
            QVERIFY(single > 0);
            QVERIFY(std::abs(intensityAt(two, 0, 0, z) - 2 * single) <= 1e-12 * single);
        }
    }

    void coneOverlapBranches_data()
    {
        QTest::addColumn<double>("rho");
        QTest::addColumn<double>("R");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("expected");
        const double pi5 = 3.14159;
        QTest::newRow("core inside cone") << 10.0 << 300.0 << 100.0 << (100.0 * 100) / (300.0 * 300);
        QTest::newRow("cone inside core") << 10.0 << 30.0 << 100.0 << 1.0;
        QTest::newRow("apart") << 500.0 << 300.0 << 100.0 << 0.0;
        QTest::newRow("on the axis, equal circles") << 0.0 << 100.0 << 100.0 << 1.0;
        QTest::newRow("touching outside") << 400.0 << 300.0 << 100.0 << 0.0;
        QTest::newRow("touching inside") << 200.0 << 300.0 << 100.0 << (100.0 * 100) / (300.0 * 300);
        // Two equal unit circles one radius apart: overlap 2π/3 − √3/2.
        QTest::newRow("lens") << 1.0 << 1.0 << 1.0 << (2 * M_PI / 3 - std::sqrt(3.0) / 2) / pi5;
        QTest::newRow("no cone") << 0.0 << 0.0 << 100.0 << 0.0;
        QTest::newRow("no core") << 0.0 << 50.0 << 0.0 << 0.0;
        QTest::newRow("no core, at the rim") << 50.0 << 50.0 << 0.0 << 0.0;
    }

    void coneOverlapBranches()
    {
        QFETCH(double, rho);
        QFETCH(double, R);
        QFETCH(double, r);
        QFETCH(double, expected);
        // theta = 45°: the cone's radius equals the depth.
        const double fraction = KubelkaMunkModel::coneOverlapFraction(rho, R, std::atan(1.0), r);
        QVERIFY2(std::isfinite(fraction), "not finite");
        QVERIFY2(std::abs(fraction - expected) < 1e-6, qPrintable(QString::number(fraction, 'g', 17)));
    }

    // Where the core's disc and the cone's cross-section touch, the lens formula cancels to a
    // few units in the last place of its terms, of either sign: the share is never below 0.
    void coneOverlapNeverNegativeNearTangency()
    {
        int lens = 0;
        for (int i = 0; i < 400; ++i) {
            const double R = 50 + 0.37 * i;
            for (double r : {25.0, 100.0, 480.0}) {
                double rho = R + r;
                for (int step = 0; step < 100; ++step) {
                    rho = std::nextafter(rho, 0.0);
                    const double share = KubelkaMunkModel::coneOverlapFraction(rho, R, std::atan(1.0), r);
                    if (!(share >= 0) || share > 1e-6)
                        QFAIL(qPrintable(QStringLiteral("rho %1, R %2, r %3: %4")
                                             .arg(rho, 0, 'g', 17).arg(R).arg(r).arg(share, 0, 'g', 17)));
                    lens += rho > std::abs(R - r) ? 1 : 0;
                }
            }
        }
        QCOMPARE(lens, 400 * 3 * 100); // all in the lens case
    }

    void darkFibersInsteadOfNaN_data()
    {
        QTest::addColumn<double>("coreRadius");
        QTest::addColumn<double>("aperture");
        QTest::addColumn<bool>("warns");
        QTest::newRow("aperture 0") << 100.0 << 0.0 << false;
        QTest::newRow("core radius 0") << 0.0 << 0.22 << false;
        QTest::newRow("aperture 1.36") << 100.0 << 1.36 << true;
        QTest::newRow("aperture 1.5") << 100.0 << 1.5 << true;
    }

    void darkFibersInsteadOfNaN()
    {
        QFETCH(double, coreRadius);
        QFETCH(double, aperture);
        QFETCH(bool, warns);
        SimulatorModel model;
        OpticalFiber* dark = addFiber(model, 0, 0, 0);
        dark->setCoreRadius(coreRadius);
        dark->setNumericalAperture(aperture);
        addFiber(model, 500, 0, 0); // a sound neighbour still lights
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("numerical aperture.*left dark"));
        const auto values = model.kubelkaMunkModel()->computeIntensity({0, 0, 500}, {0, 0, 0}, {1, 300, 300});
        QCOMPARE(values->at(0), 0.0);
        QVERIFY(std::isfinite(values->at(1)));
        QVERIFY(values->at(2) > 50);
    }

    // Every value the editors allow gives a finite intensity at every point of a view.
    void sweepOfTheEditorRanges()
    {
        const double apertures[] = {0.01, 0.1, 0.22, 0.39, 0.5, 0.66, 0.8, 1.0};
        const double radii[] = {25, 50, 100, 120, 150, 200, 240, 300, 480};
        const double absorptions[] = {0.0001, 0.00035, 0.0006, 0.00085, 0.001};
        const double scatterings[] = {0, 0.0001, 0.00737, 0.02, 0.04};
        const double powers[] = {0, 0.1, 10, 500};

        // A 40 × 40 side view around the tips, including points on the axes and on the tips'
        // depth, and one point far away.
        QVector<double> x, y, z;
        for (int i = 0; i < 40; ++i) {
            for (int k = 0; k < 40; ++k) {
                x.append(-1500 + 75.0 * i);
                y.append(0);
                z.append(-500 + 150.0 * k);
            }
        }
        x.append(1e5);
        y.append(-1e5);
        z.append(7000);

        SimulatorModel model;
        OpticalFiber* first = addFiber(model, 0, 0, 0);
        OpticalFiber* second = addFiber(model, 100, 0, 1000);
        KubelkaMunkModel* light = model.kubelkaMunkModel();
        int evaluated = 0;
        for (double aperture : apertures) {
            for (double radius : radii) {
                first->setNumericalAperture(aperture);
                first->setCoreRadius(radius);
                second->setNumericalAperture(1.01 - aperture);
                second->setCoreRadius(radii[(int(radius) / 25) % 9]);
                for (double K : absorptions) {
                    for (double S : scatterings) {
                        light->setAbsorptionCoefficient(K);
                        light->setScatteringCoefficient(S);
                        for (double power : powers) {
                            first->setPower(power);
                            second->setPower(500 - power);
                            const auto values = light->computeIntensity(x, y, z);
                            for (double v : *values) {
                                if (!std::isfinite(v) || v < 0)
                                    QFAIL(qPrintable(QStringLiteral("NA %1 r %2 K %3 S %4 P %5: %6")
                                                         .arg(aperture).arg(radius).arg(K).arg(S).arg(power).arg(v)));
                            }
                            evaluated += values->size();
                        }
                    }
                }
            }
        }
        QVERIFY(evaluated > 5000000);
    }
};

QTEST_GUILESS_MAIN(TestPhotonelLight)
#include "test_photonel_light.moc"
