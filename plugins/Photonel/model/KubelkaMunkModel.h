#pragma once

#include "plugins/Photonel/model/SimulationModelInterface.h"
#include "plugins/Photonel/model/SimulatorItem.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Photonel {
namespace Model {

class SimulatorModel;

// The analytic light estimate of the probe editor, computed on demand from the live tree:
// Kubelka-Munk transmission along the path from the rim of each fiber's end face, times
// the share of the fiber's light cone that reaches the point, times the tip irradiance.
// Coefficients per µm.
class KubelkaMunkModel : public SimulatorItem, public SimulationModelInterface
{
public:
    KubelkaMunkModel();
    ~KubelkaMunkModel() override;

    int type() const override;

    double absorptionCoefficient() const { return number(AbsorptionCoefficientRole); }
    double scatteringCoefficient() const { return number(ScatteringCoefficientRole); }
    void setAbsorptionCoefficient(double value) { setNumber(AbsorptionCoefficientRole, value); }
    void setScatteringCoefficient(double value) { setNumber(ScatteringCoefficientRole, value); }

    int samplesPerAxis(int span) override;
    bool isCurrentOpticalFiber(QStandardItem* item) override;
    bool isCurrentElectrode(QStandardItem* item) override;
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                      const QVector<double>& y,
                                                      const QVector<double>& z) override;
    QList<QStandardItem*> opticalFibers() override;
    QList<QStandardItem*> electrodes() override;
    QStandardItemModel* itemModel() override;

    // Share of a light cone's cross-section of radius tan(theta)·dz that the core's disc
    // (radius r, centre rho away from the cone's axis) covers.
    static double coneOverlapFraction(double rho, double dz, double theta, double r);
    // Kubelka-Munk transmission over the path d for absorption K and scattering S.
    static double transmission(double K, double S, double d);

    // Point sets of at least this many points keep each fiber's light per point between calls
    // (the live views ask for the same slice again and again while one fiber moves, or none);
    // at most this many point sets are kept, the one used longest ago dropped first.
    // A point set is kept only while points x fibers stay within cachedValuesPerPointSet
    // (16 MiB of values), so the kept sets take 48 MiB at most.
    static constexpr int leastCachedPoints = 1024;
    static constexpr int cachedPointSets = 3;
    static constexpr qint64 cachedValuesPerPointSet = qint64(1) << 21;

private:
    struct ViewTables;
    class Workers;
    // The same for a cone's cross-section of radius R.
    static double overlapFraction(double rho, double R, double r);
    SimulatorModel* simulatorModel() const;

    std::mutex mTablesMutex;
    std::vector<std::unique_ptr<ViewTables>> mTables;
    quint64 mTablesUse = 0;
    // Threads that share out large point sets with the calling thread, started on the first
    // call that needs them and kept until the model goes.
    std::once_flag mWorkersStarted;
    std::unique_ptr<Workers> mWorkers;
};

} // namespace Model
} // namespace Photonel
