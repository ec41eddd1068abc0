#pragma once

#include <QList>
#include <QObject>
#include <QVector>

#include "lightsource/LightSourceSettings.h"

// Turns one pulse block into the polyline of drive current against time that the preview
// plots draw: first the times in seconds, then the currents in mA. Keeps no state; does not
// check the block (callers check isValid first).
class LightSourcePlotGenerator : public QObject
{
    Q_OBJECT

public:
    using Curve = QList<QVector<double>>;

    // Above this many pulses a train is drawn as one block.
    static constexpr qint64 maxDrawnPulses = 100000;
    // The end of a block drawn for an endless train or a continuous level: one day.
    static constexpr qint64 oneDayInMs = 86400000;
    // A square train without a pulse count plays this many pulses.
    static constexpr qint64 defaultSquarePulseCount = 10000;

    explicit LightSourcePlotGenerator(QObject* parent = nullptr);
    ~LightSourcePlotGenerator() override;

    // The block's shape by its pulse type: 1 triangle, 2 ramp up, 3 ramp down, 4 delay,
    // 5 continuous, any other square.
    Curve generateCurve(const nsLightSources::PulseSettings& pulse) const;
    // One pulse of level 1 showing the rising and falling ramps.
    Curve generateEdgePreview(const nsLightSources::PulseSettings& pulse) const;
};
