// Shows a photometry console window scrolling live: four analog inputs, each with its filtered
// trace, fed at 12166 Hz in 10 ms blocks as the stream receivers feed them, refreshed by the
// window's 10 ms display timer, with every instant-value legend shown and the oldest points
// taken away as saving takes them. Saves screenshots along the way and prints the display
// cost: the average replot time of the plots and the time the event loop spent per tick.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1600x1000x24" live_screenshot <folder> [seconds]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "consolewidgets/AbstractChannelWidget.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "signals/AInSettings.h"
#include "tests/console/ConsoleFixtures.h"
#include "usb/DataModel.h"

namespace {

constexpr double rate = 12166.0;
constexpr double windowSeconds = 10.0;

class LiveView : public TestConsoleView
{
public:
    QTimer* displayTimer() const { return mDisplayTimer; }
};

QSharedPointer<AInSettings> analogIn(int channel)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(0);
    s->setIsValid(true);
    s->setSaturationLevel(4.5);
    DspFilterParams filter;
    filter.filterFamily = QStringLiteral("Butterworth");
    filter.filterType = QStringLiteral("LowPass");
    filter.highCutoff = 20;
    filter.lowCutoff = 20;
    filter.order = 2;
    filter.isActivated = true;
    s->setFilters({filter});
    s->setFiltersSamplingRate(int(rate));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const double runSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 15.0;
    QDir().mkpath(folder);

    LiveView view;
    QList<QSharedPointer<DataModel>> raw;
    QList<QSharedPointer<ChannelPlot>> plots;
    for (int channel = 0; channel < 4; ++channel) {
        const auto widget = view.createChannel(analogIn(channel));
        const auto plot = widget->getPlot();
        plot->setAutoscrolling(true);
        plot->setAutoscrollingWindow(windowSeconds);
        plot->setRangeY(QCPRange(-0.5, 5.5));
        if (plot->legend)
            plot->legend->setVisible(true);
        plots << plot;
        for (QCPGraph* graph : plot->getMainAxisRect()->graphs()) {
            if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
                raw << channelGraph->getDataModel();
        }
    }
    view.resize(1500, 950);
    view.show();

    qint64 sample = 0;
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator random(12166);
    // The receivers: every 10 ms the samples that came in since the last block.
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 due = qint64(clock.nsecsElapsed() / 1e9 * rate);
        QVector<QVector<QPointF>> blocks(4);
        for (; sample < due; ++sample) {
            const double t = sample / rate;
            for (int c = 0; c < 4; ++c) {
                double v = 2.0 + 0.4 * c + 0.6 * std::sin(2 * M_PI * (0.3 + 0.2 * c) * t)
                    + 0.2 * (random.generateDouble() - 0.5);
                if (random.bounded(6000u) == 0)
                    v += 2.0; // a single-sample spike
                blocks[c] << QPointF(t, v);
            }
        }
        for (int m = 0; m < raw.size(); ++m) {
            const int channel = raw.at(m)->getChannelIndex();
            raw.at(m)->addDataPoints(blocks.value(channel));
            // What saving would take: everything older than the display window.
            const int held = raw.at(m)->getNewPointCount();
            const int keep = int(windowSeconds * rate);
            if (held > keep + 300)
                raw.at(m)->removeDataBefore(raw.at(m)->getData()->at(held - keep - 1)->key);
        }
    });

    // Event-loop time per display tick: from one tick to the next, less the 10 ms interval.
    QVector<double> tickGaps;
    QElapsedTimer tickClock;
    QObject::connect(view.displayTimer(), &QTimer::timeout, [&] {
        if (tickClock.isValid())
            tickGaps << tickClock.nsecsElapsed() / 1e6;
        tickClock.start();
    });

    const auto shoot = [&](const QString& name) {
        view.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        std::printf("saved %s at %.1f s\n", qPrintable(name), clock.nsecsElapsed() / 1e9);
    };
    QTimer::singleShot(int(runSeconds * 500), [&] { shoot(QStringLiteral("live_half")); });
    QTimer::singleShot(int(runSeconds * 1000), [&] {
        shoot(QStringLiteral("live_end"));
        double replot = 0;
        for (const auto& plot : plots)
            replot += plot->replotTime(true);
        std::sort(tickGaps.begin(), tickGaps.end());
        double total = 0;
        for (double gap : tickGaps)
            total += gap;
        if (!tickGaps.isEmpty())
            std::printf("ticks %d, mean interval %.2f ms, 99th percentile %.2f ms, longest %.2f ms; "
                        "replot of the four plots %.2f ms on average\n",
                        tickGaps.size(), total / tickGaps.size(),
                        tickGaps.at(int(0.99 * (tickGaps.size() - 1))), tickGaps.last(), replot);
        app.quit();
    });

    feed.start(10);
    view.displayTimer()->start();
    return app.exec();
}
