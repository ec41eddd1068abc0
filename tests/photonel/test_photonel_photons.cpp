// Photon transport: the random numbers, the packet operations and their sampling laws, and
// the solver against physics (closed forms, energy balance, diffusion far from the source)
// and against the published reference figures of a thin turbid slab.
#include "plugins/Photonel/model/MonteCarloSolver.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Photonel::Model;

namespace {

constexpr double pi = 3.141592653589793;

// A slab between z = 0 and z = thickness, unbounded sideways, with the same refractive
// index as its surroundings: it records the weight that leaves through the top
// (reflectance) and through the bottom (transmittance), per launched photon.
class SlabTally : public MonteCarloTally
{
public:
    // The thickness is in µm, the unit of the photon's z.
    explicit SlabTally(double thickness)
        : m_thickness(thickness)
    {
    }
    // Both faces count as inside, the exact complement of the strict comparisons in escape(): a
    // packet outside the slab falls into one of its two branches and never into both. x and y are
    // not tested, which makes the slab unbounded sideways.
    bool contains(const MonteCarloPhoton& photon) const override
    {
        return photon.z >= 0 && photon.z <= m_thickness;
    }
    // Absorbed weight is not recorded; it shows only as the lower weight with which a packet
    // leaves.
    void deposit(const MonteCarloPhoton&) override {}
    void escape(const MonteCarloPhoton& photon) override
    {
        const double w = photon.weight;
        if (photon.z < 0) {
            m_reflected += w;
            m_reflectedSquares += w * w;
        } else if (photon.z > m_thickness) {
            m_transmitted += w;
            m_transmittedSquares += w * w;
        }
    }
    // Mean per photon and its standard error (each photon escapes once).
    static QPair<double, double> meanAndError(double sum, double squares, double photons)
    {
        // Divides by all launched photons, so one that never leaves counts as a weight of 0. With
        // 4 photons of which two leave with weight 1, the mean is 0.5 and the error √((0.5 − 0.25)
        // / 4) = 0.25. The photon count must be above 0.
        const double mean = sum / photons;
        return {mean, std::sqrt((squares / photons - mean * mean) / photons)};
    }
    QPair<double, double> reflectance(double photons) const
    {
        return meanAndError(m_reflected, m_reflectedSquares, photons);
    }
    QPair<double, double> transmittance(double photons) const
    {
        return meanAndError(m_transmitted, m_transmittedSquares, photons);
    }

private:
    double m_thickness;
    double m_reflected = 0, m_reflectedSquares = 0;
    double m_transmitted = 0, m_transmittedSquares = 0;
};

// The packet keeps a pointer to the parameters, so they must outlive it; a temporary would leave
// it dangling.
MonteCarloPhoton packet(const MonteCarloParameters& parameters)
{
    MonteCarloPhoton photon;
    photon.parameters = &parameters;
    photon.weight = 1;
    return photon;
}

// Runs a solver to its end in this thread.
MonteCarloResult runToEnd(MonteCarloSolver& solver)
{
    // Calling run() directly, without a thread, means it returns only when the run is over, so the
    // result can be read straight after.
    solver.run();
    return solver.result();
}

} // namespace

// The tests build on each other from the bottom up: the generator, single packet operations, their
// sampling laws over a million draws, then whole runs of the solver. Generators get fixed seeds,
// so the statistical checks give the same outcome on each run; a change in the order or number of
// draws shifts the figures within their tolerances.
class TestPhotonelPhotons : public QObject
{
    Q_OBJECT

private slots:
    void randomNumbers()
    {
        std::mt19937_64 engine(5489);
        QCOMPARE(quint64(engine()), Q_UINT64_C(14514284786278117030));
        // One number is drawn and 9998 are skipped, so the next is the 10000th, whose value the
        // C++ standard fixes for this engine and seed.
        engine.discard(9998);
        QCOMPARE(quint64(engine()), Q_UINT64_C(9981545732273789042));

        MonteCarloRandom random(5489);
        const double first = random.uniform();
        QVERIFY(std::abs(first - 0.786820954867802) < 1e-15);
        // The divisor is 2^64: uniform() scales the raw 64-bit output to the unit interval and
        // uses up one engine value per call.
        QCOMPARE(first, double(Q_UINT64_C(14514284786278117030)) / 18446744073709551616.0);
    }

    void parameterDefaults()
    {
        const MonteCarloParameters defaults;
        QCOMPARE(defaults.photonCount, 5000000);
        QCOMPARE(defaults.packetCount, 2000);
        QCOMPARE(defaults.radiusMax, 1500.0);
        QCOMPARE(defaults.depthMin, -3000.0);
        // Bin widths follow from the range and the bin count: 3 µm over a radius of 1500 µm means
        // 500 rings, and 14 µm over the 7000 µm from −3000 to 4000 means 500 depth bins.
        QCOMPARE(defaults.radialBinWidth(), 3.0);
        QCOMPARE(defaults.depthBinWidth(), 14.0);
        MonteCarloParameters fiber(100, 0.22);
        // Absorption comes first, then scattering, both per µm, then the anisotropy. Swapping the
        // first two would compile and give wrong light.
        fiber.setOptics(0.00037, 0.00737, 0.9);
        fiber.setDepthRange(-3200, 4000);
        QCOMPARE(fiber.launchRadius, 100.0);
        QCOMPARE(fiber.numericalAperture, 0.22);
        QCOMPARE(fiber.anisotropy, 0.9);
        QCOMPARE(fiber.depthMin, -3200.0);
        QCOMPARE(fiber.photonCount, 5000000);
    }

    void absorbKeepsTheScatteredShare()
    {
        const MonteCarloParameters parameters;
        MonteCarloPhoton photon = packet(parameters);
        photon.absorb();
        // The weight is multiplied by µs / (µa + µs). With the default µs of 0.0097 and a sum of
        // 0.00989 per µm, about 98.1 % survives each interaction.
        QCOMPARE(photon.weight, 0.0097 / 0.00989);
    }

    void packetsAfterConstruction()
    {
        MonteCarloParameters parameters(150, 0.39);
        parameters.photonCount = 10000;
        parameters.packetCount = 500;
        parameters.seed = 42;
        const MonteCarloSolver solver(parameters);
        QCOMPARE(int(solver.packets().size()), 500);
        // The constructor has already launched the first batch, and these 500 count towards the
        // 10000 photons of the run.
        QCOMPARE(solver.launchedCount(), quint64(500));
        // Smallest allowed uz: the aperture divided by the tissue index 1.33 is the sine of the
        // steepest angle in the tissue. 0.39 / 1.33 ≈ 0.293 gives c ≈ 0.956.
        const double c = std::cos(std::asin(0.39 / 1.33));
        for (const MonteCarloPhoton& photon : solver.packets()) {
            QCOMPARE(photon.weight, 1.0);
            QCOMPARE(photon.z, 1e-5);
            QVERIFY(photon.x * photon.x + photon.y * photon.y <= 150.0 * 150.0);
            QVERIFY(photon.uz >= c - 1e-15);
            QVERIFY(std::abs(photon.ux * photon.ux + photon.uy * photon.uy + photon.uz * photon.uz - 1) < 1e-12);
        }
        // Its own seed decides the first packets too: another seed, other packets.
        parameters.seed = 43;
        const MonteCarloSolver other(parameters);
        QVERIFY(other.packets().front().x != solver.packets().front().x);
        parameters.seed = 42;
        const MonteCarloSolver same(parameters);
        // Compares the last packet, which depends on the draws of all the launches before it, so
        // equality here covers the whole sequence.
        QCOMPARE(same.packets().back().uy, solver.packets().back().uy);
    }

    void scatterKeepsUnitLength_data()
    {
        QTest::addColumn<double>("g");
        QTest::newRow("tissue") << 0.89;
        QTest::newRow("backward") << -0.7;
        // The general formula divides by 2g, so g = 0 needs its own branch.
        QTest::newRow("isotropic") << 0.0;
        // At g = 1 the term t is 0 and the cosine 1: the packet keeps its direction, the limit
        // where rounding could push a square root below 0.
        QTest::newRow("forward only") << 1.0;
    }

    void scatterKeepsUnitLength()
    {
        QFETCH(double, g);
        MonteCarloParameters parameters;
        parameters.anisotropy = g;
        MonteCarloRandom random(7);
        MonteCarloPhoton photon = packet(parameters);
        // One packet is scattered 100000 times in a row, so that rounding errors can pile up; a
        // fresh packet per step would hide a slow drift from unit length.
        for (int i = 0; i < 100000; ++i) {
            photon.scatter(random);
            const double length = std::sqrt(photon.ux * photon.ux + photon.uy * photon.uy + photon.uz * photon.uz);
            // Written as a negated "less than" so that a NaN length fails too; a plain "greater
            // than" would let it pass.
            if (!(std::abs(length - 1) < 1e-8))
                QFAIL(qPrintable(QStringLiteral("step %1: length %2").arg(i).arg(length, 0, 'g', 17)));
        }

        // From straight down, the new uz is the deflection cosine itself: the same draws on
        // a fresh generator give cos θ of the Henyey-Greenstein law.
        MonteCarloRandom first(99);
        MonteCarloRandom again(99);
        MonteCarloPhoton down = packet(parameters);
        down.ux = down.uy = 0;
        down.uz = 1;
        down.scatter(first);
        // Works only because scatter() takes the cosine from its first draw; drawing the azimuth
        // first would break this comparison though the law stayed right.
        const double xi = again.uniform();
        double expected;
        if (g == 0) {
            expected = 2 * xi - 1;
        } else {
            // Inverts the cumulative law: ξ = 0 gives cos θ = −1 and ξ = 1 gives +1. For g = 0.5
            // and ξ = 0.5, t = 0.75 / 1 = 0.75 and the cosine is (1.25 − 0.5625) / 1 = 0.6875.
            const double t = (1 - g * g) / (1 - g + 2 * g * xi);
            expected = (1 + g * g - t * t) / (2 * g);
        }
        QVERIFY(std::abs(down.uz - expected) < 1e-12);
    }

    void samplingLaws_data()
    {
        QTest::addColumn<double>("g");
        QTest::newRow("g 0.89") << 0.89;
        QTest::newRow("g 0.5") << 0.5;
        QTest::newRow("g -0.3") << -0.3;
        QTest::newRow("g 0") << 0.0;
    }

    void samplingLaws()
    {
        QFETCH(double, g);
        MonteCarloParameters parameters;
        parameters.anisotropy = g;
        MonteCarloRandom random(2024);
        const int draws = 1000000;
        double sum = 0, squares = 0;
        for (int i = 0; i < draws; ++i) {
            // A new packet pointing straight down for each draw, so that uz after scattering is
            // the deflection cosine itself and the draws stay independent.
            MonteCarloPhoton photon = packet(parameters);
            photon.ux = photon.uy = 0;
            photon.uz = 1;
            photon.scatter(random);
            sum += photon.uz;
            squares += photon.uz * photon.uz;
        }
        // Henyey-Greenstein: ⟨cos θ⟩ = g, ⟨cos² θ⟩ = (1 + 2g²) / 3; the standard deviation
        // of a cosine is at most 1, so 5/√n bounds the error of a mean.
        const double tolerance = 5 / std::sqrt(double(draws));
        QVERIFY2(std::abs(sum / draws - g) < tolerance, qPrintable(QString::number(sum / draws)));
        QVERIFY2(std::abs(squares / draws - (1 + 2 * g * g) / 3) < tolerance,
                 qPrintable(QString::number(squares / draws)));
    }

    void launchSamplingLaws()
    {
        MonteCarloParameters parameters(200, 0.5);
        MonteCarloRandom random(31337);
        const int draws = 1000000;
        // 0.5 / 1.33 ≈ 0.376 gives c ≈ 0.927, so uz should fill [0.927, 1] evenly, with its middle
        // at about 0.963.
        const double c = std::cos(std::asin(0.5 / 1.33));
        double r2 = 0, uz = 0, uz2 = 0, phiX = 0;
        int belowMiddle = 0;
        for (int i = 0; i < draws; ++i) {
            MonteCarloPhoton photon = packet(parameters);
            photon.launch(random);
            r2 += photon.x * photon.x + photon.y * photon.y;
            uz += photon.uz;
            uz2 += photon.uz * photon.uz;
            phiX += photon.ux;
            if (photon.uz < (1 + c) / 2)
                ++belowMiddle;
        }
        // Uniform over the disc: ⟨r²⟩ = R²/2 (σ of r² is R²/√12).
        QVERIFY(std::abs(r2 / draws / (200.0 * 200 / 2) - 1) < 5 * (2 / std::sqrt(12.0)) / std::sqrt(double(draws)));
        // Uniform in uz on [c, 1]: mean (1 + c)/2, variance (1 − c)²/12, half below the middle.
        const double width = 1 - c;
        QVERIFY(std::abs(uz / draws - (1 + c) / 2) < 5 * width / std::sqrt(12.0 * draws));
        // The mean of the square over [c, 1] is (1 + c + c²)/3. Its deviation stays below the
        // width 1 − c, because uz² spans less than twice that width, so the plain width serves as
        // the bound.
        QVERIFY(std::abs(uz2 / draws - (1 + c + c * c) / 3) < 5 * width / std::sqrt(double(draws)));
        QVERIFY(std::abs(belowMiddle / double(draws) - 0.5) < 5 * 0.5 / std::sqrt(double(draws)));
        // With an azimuth that favours no side, ux averages to 0.
        QVERIFY(std::abs(phiX / draws) < 5 / std::sqrt(double(draws)));
    }

    void fluenceIsZeroOnTheCylinderSurface()
    {
        MonteCarloParameters parameters(100, 0.22);
        parameters.photonCount = 20000;
        // Coarser bins than the default, 1500 / 50 = 30 µm by 7000 / 70 = 100 µm, so that 20000
        // photons are enough to fill them.
        parameters.radialBinCount = 50;
        parameters.depthBinCount = 70;
        MonteCarloSolver solver(parameters);
        const MonteCarloHistogram histogram = runToEnd(solver).histogram;
        QVERIFY(histogram.fluenceAt(0, 0, 500) > 0);
        // Light just inside the wall shows that the zeros below come from the boundary and not
        // from an empty outer ring. Two places are tried because few photons get that far out.
        QVERIFY(histogram.fluenceAt(1499.9, 0, 0.5) > 0 || histogram.fluenceAt(1450, 0, 500) > 0);
        QCOMPARE(histogram.fluenceAt(1500, 0, 500), 0.0);
        QCOMPARE(histogram.fluenceAt(0, 1500, 500), 0.0);
        QCOMPARE(histogram.fluenceAt(0, 0, -3000), 0.0);
        QCOMPARE(histogram.fluenceAt(0, 0, 4000), 0.0);
        QCOMPARE(histogram.fluenceAt(0, 0, 4000.5), 0.0);
    }

    void runReportsAndEnds()
    {
        MonteCarloParameters parameters(100, 0.22);
        parameters.photonCount = 3000;
        // As many packets as photons: the constructor launches them all, none is left to replace a
        // finished one, and progress stands at 100 from the start.
        parameters.packetCount = 3000;
        MonteCarloSolver solver(parameters);
        QSignalSpy progress(&solver, &MonteCarloSolver::reportProgress);
        QSignalSpy complete(&solver, &MonteCarloSolver::simulationComplete);
        solver.run();
        QVERIFY(solver.packets().empty());
        QCOMPARE(progress.count(), 2); // 100 from the first sweep on, then the closing 100
        QCOMPARE(progress.first().at(0).value<uchar>(), uchar(100));
        QCOMPARE(progress.last().at(0).value<uchar>(), uchar(100));
        QCOMPARE(complete.count(), 1);

        // A longer run reports every new percent once, in order.
        parameters.photonCount = 200000;
        // The constructor launches 1000 of 200000 photons, 0.5 %, so the first report can still be
        // 0.
        parameters.packetCount = 1000;
        MonteCarloSolver longer(parameters);
        QSignalSpy steps(&longer, &MonteCarloSolver::reportProgress);
        longer.run();
        QCOMPARE(steps.count(), 102); // 0 to 100 while running, then the closing 100
        for (int i = 0; i <= 100; ++i)
            QCOMPARE(int(steps.at(i).at(0).value<uchar>()), i);
        QCOMPARE(int(steps.last().at(0).value<uchar>()), 100);
        QCOMPARE(longer.launchedCount(), quint64(200000));
    }

    void cancelledRunEndsWithoutResult()
    {
        MonteCarloParameters parameters(100, 0.22);
        parameters.photonCount = 100000;
        MonteCarloSolver solver(parameters);
        QSignalSpy progress(&solver, &MonteCarloSolver::reportProgress);
        QSignalSpy complete(&solver, &MonteCarloSolver::simulationComplete);
        // Set before run() starts, so the outcome does not depend on timing: run() finds the
        // request, reports a single 0 and emits no completion.
        solver.cancel();
        solver.run();
        QCOMPARE(complete.count(), 0);
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first().at(0).value<uchar>(), uchar(0));
        // run() clears the request as it ends, so isCanceled() cannot tell afterwards whether the
        // last run was cancelled.
        QVERIFY(!solver.isCanceled());
        QCOMPARE(int(solver.packets().size()), 2000); // still in flight
    }

    void apertureBeyondTheTissueIndexLeavesNoLight()
    {
        // 1.4 / 1.33 is above 1 and no angle has such a sine, so the launch directions are not
        // numbers. The run must still end and signal completion, with nothing put into any bin.
        MonteCarloParameters parameters(100, 1.4);
        parameters.photonCount = 5000;
        MonteCarloSolver solver(parameters);
        QSignalSpy complete(&solver, &MonteCarloSolver::simulationComplete);
        const MonteCarloHistogram histogram = runToEnd(solver).histogram;
        QCOMPARE(complete.count(), 1);
        for (int r = 0; r < histogram.radialBinCount(); ++r)
            for (int z = 0; z < histogram.depthBinCount(); ++z)
                QCOMPARE(histogram.bin(r, z), 0.0);
    }

    // No scattering, a straight beam: the light decays as e^(−µa·z) and spreads evenly over
    // the beam's cross-section, none outside it.
    void beamWithoutScattering()
    {
        // An aperture of 0 sends all packets straight down. Without scattering the surviving share
        // µs / (µa + µs) is 0, so a packet leaves its whole weight at its first interaction.
        MonteCarloParameters parameters(200, 0);
        parameters.setOptics(0.001, 0, 1);
        parameters.radiusMax = 400;
        // Rings of 400 / 20 = 20 µm put the beam's edge at 200 µm exactly between ring 9 and ring
        // 10, so no ring is partly lit.
        parameters.radialBinCount = 20;
        parameters.depthMin = 0;
        parameters.depthMax = 2000;
        parameters.depthBinCount = 10;
        parameters.photonCount = 1000000;
        parameters.seed = 11;
        MonteCarloSolver solver(parameters);
        const MonteCarloHistogram histogram = runToEnd(solver).histogram;
        const double beamArea = pi * 0.2 * 0.2; // mm²
        for (int depth = 0; depth < 10; ++depth) {
            const double z0 = depth * 200.0;
            const double z = z0 + 100;
            // The exact fluence averaged over the depth bin.
            const double expected = (std::exp(-0.001 * z0) - std::exp(-0.001 * (z0 + 200))) / (0.001 * 200) / beamArea;
            double weighted = 0, volume = 0;
            for (int ring = 0; ring < 10; ++ring) {
                const double r = (ring + 0.5) * 20;
                // Weighted by volume because the inner rings are small and catch few photons; a
                // plain mean would give their noise as much say as the large outer rings.
                weighted += histogram.fluenceAt(r, 0, z) * histogram.ringVolume(ring);
                volume += histogram.ringVolume(ring);
            }
            const double mean = weighted / volume;
            // The deepest bin takes e^(−1.8) − e^(−2) ≈ 3 % of the photons, about 30000, which
            // means a noise of 0.6 %; 2 % is more than three times that.
            QVERIFY2(std::abs(mean / expected - 1) < 0.02,
                     qPrintable(QStringLiteral("z %1: %2, expected %3").arg(z).arg(mean).arg(expected)));
            for (int ring = 10; ring < 20; ++ring)
                QCOMPARE(histogram.fluenceAt((ring + 0.5) * 20, 0, z), 0.0);
        }
    }

    // With absorption strong enough that nothing leaves the cylinder with weight, all the
    // launched power is absorbed inside it: Σ µa·φ·V = 1.
    void absorbedPowerBalances()
    {
        MonteCarloParameters parameters(100, 0.22);
        // A mean free path of 1 / 0.02 = 50 µm and a weight halved at each interaction: a packet
        // needs many steps to the wall 1000 µm away and arrives there with next to nothing.
        parameters.setOptics(0.01, 0.01, 0.5);
        parameters.radiusMax = 1000;
        parameters.radialBinCount = 50;
        parameters.depthMin = -1000;
        parameters.depthMax = 1000;
        parameters.depthBinCount = 50;
        parameters.photonCount = 50000;
        parameters.seed = 5;
        MonteCarloSolver solver(parameters);
        const MonteCarloHistogram histogram = runToEnd(solver).histogram;
        double absorbed = 0;
        const double dz = 2000.0 / 50;
        for (int ring = 0; ring < 50; ++ring) {
            const double inner = ring * 20.0 / 1000, outer = (ring + 1) * 20.0 / 1000; // mm
            // Worked out here and not taken from ringVolume(), so that an error in the histogram's
            // own volumes cannot cancel out of the balance.
            const double volume = pi * (outer * outer - inner * inner) * dz / 1000;    // mm³
            for (int depth = 0; depth < 50; ++depth) {
                const double phi = histogram.fluenceAt((ring + 0.5) * 20, 0, -1000 + (depth + 0.5) * dz);
                absorbed += 10 /* µa per mm */ * phi * volume;
            }
        }
        QVERIFY2(std::abs(absorbed - 1) < 0.01, qPrintable(QString::number(absorbed, 'g', 10)));
    }

    // Far from the source the light diffuses: the fluence averaged over a sphere of radius ρ
    // follows e^(−µeff·ρ) / (4π·D·ρ), D = 1 / (3(µa + µs(1 − g))), µeff = √(µa / D).
    void diffusionFarFromTheSource()
    {
        const double mua = 0.05, mus = 2.0, g = 0; // per mm
        MonteCarloParameters parameters(0, 0);
        // The coefficients above are per mm and the solver takes them per µm, hence the division
        // by 1000.
        parameters.setOptics(mua / 1000, mus / 1000, g);
        parameters.radiusMax = 10000;
        parameters.radialBinCount = 100;
        parameters.depthMin = -10000;
        parameters.depthMax = 10000;
        parameters.depthBinCount = 200;
        parameters.photonCount = 200000;
        parameters.seed = 77;
        MonteCarloSolver solver(parameters);
        const MonteCarloHistogram histogram = runToEnd(solver).histogram;
        const double D = 1 / (3 * (mua + mus * (1 - g)));
        const double muEff = std::sqrt(mua / D);
        // Starts at 2 mm, about four mean free paths of 1 / 2.05 ≈ 0.49 mm, as diffusion does not
        // hold near the source, and stops at 5 mm, half way to the wall, where lost light would
        // lower the fluence.
        for (double rho = 2; rho <= 5.01; rho += 0.5) {
            double sum = 0;
            const int samples = 400;
            for (int s = 0; s < samples; ++s) {
                // Equal steps in cos θ cut the sphere into bands of equal area, so the plain mean
                // of the samples is the mean over the surface. This evens out the source, which
                // points downwards while the formula assumes light sent equally in all directions.
                const double cosTheta = -1 + (s + 0.5) * 2.0 / samples;
                const double sinTheta = std::sqrt(1 - cosTheta * cosTheta);
                sum += histogram.fluenceAt(rho * 1000 * sinTheta, 0, rho * 1000 * cosTheta);
            }
            const double shell = sum / samples;
            // Here D ≈ 0.163 mm and µeff ≈ 0.555 per mm, which gives about 0.081 per mm² at ρ = 2
            // mm.
            const double diffusion = std::exp(-muEff * rho) / (4 * pi * D * rho);
            qDebug() << "rho" << rho << "mm: Monte Carlo" << shell << "diffusion" << diffusion << "ratio" << shell / diffusion;
            QVERIFY2(std::abs(shell / diffusion - 1) < 0.03,
                     qPrintable(QStringLiteral("rho %1 mm: %2 against %3").arg(rho).arg(shell).arg(diffusion)));
        }
    }

    // The published reference of a thin slab (µa 10 /cm, µs 90 /cm, g 0.75, 0.02 cm, matched
    // boundaries, pencil beam): diffuse reflectance 0.09739, total transmittance 0.66096.
    void publishedSlabFigures()
    {
        MonteCarloParameters parameters(0, 0);
        // The reference values turned from per cm to per µm: 10 / 10000 = 0.001 and 90 / 10000 =
        // 0.009. The thickness of 0.02 cm becomes 200 µm.
        parameters.setOptics(0.001, 0.009, 0.75);
        parameters.photonCount = 1000000;
        parameters.seed = 2026;
        auto tally = std::make_unique<SlabTally>(200);
        // Taken before the move, which leaves tally empty. The solver owns the object from then
        // on, so this pointer is valid only as long as the solver exists.
        const SlabTally* slab = tally.get();
        MonteCarloSolver solver(parameters, std::move(tally));
        solver.run();
        const double photons = parameters.photonCount;
        const auto reflectance = slab->reflectance(photons);
        const auto transmittance = slab->transmittance(photons);
        qDebug() << "slab: reflectance" << reflectance.first << "±" << reflectance.second << "transmittance"
                 << transmittance.first << "±" << transmittance.second;
        // The bound comes from the run's own scatter: no weight exceeds 1, so the standard error
        // is at most about 0.0003 for a million photons and the allowed gap about 0.0009. More
        // photons tighten the test.
        QVERIFY2(std::abs(reflectance.first - 0.09739) < 3 * reflectance.second,
                 qPrintable(QString::number(reflectance.first, 'g', 6)));
        QVERIFY2(std::abs(transmittance.first - 0.66096) < 3 * transmittance.second,
                 qPrintable(QString::number(transmittance.first, 'g', 6)));
    }
};

// No widget is used here, so the core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestPhotonelPhotons)
#include "test_photonel_photons.moc"
