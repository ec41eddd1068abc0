// Live display cost of the consoles at their 10 ms display tick. One benchmark iteration is one
// tick: the tick's samples go into every trace through its data model (and through the trace's
// real-time operation: software lock-in, display filter), the oldest points leave the models as
// saving takes them, the legends' instant values are refreshed as the console refreshes them,
// and every plot autoscrolls, replots and redraws.
//
// Cases:
// - photometry: four analog inputs at 12166 Hz, each a channel plot of three traces (the raw
//   input, its software lock-in at a 208.616 Hz carrier, the input through a 4th-order
//   Butterworth display filter), with 60 s and 10 s windows;
// - headstage: the largest electrophysiology display, every electrode of both wireless
//   headstages (their LED current and four electrodes each at 14222 Hz) and 16 Intan electrodes
//   at 20 kHz, each electrode through its display filter, with a 10 s window, in three plots
//   that fill one 1920 × 1080 screen; the oversize case draws them at the 2.52 MP earlier
//   runs used;
// - both consoles: the two displays above side by side on one screen, in one tick;
// - trace count: photometry displays of 3, 12 and 24 traces, for the cost of one trace;
// - point store: the data models alone, for windows of 10 s to 4 min;
// - floor: the photometry, headstage and both-consoles displays with nothing drawn (every layer
//   hidden): the tick still takes its points in, lays the plots out, fills each plot's buffer
//   with its background and copies it onto the widget. What a case costs above its floor is
//   what drawing its traces, axes and legends costs; the floor itself is the machine's;
// - pixel traffic: for each display above, plain widgets of its plots' sizes whose tick fills
//   an image of every plot's pixels and copies it onto the widget (what redrawing every pixel
//   costs this machine today, with nothing drawn). A display case's figures are compared with
//   the anchor of the same run: the machine's speed changes from day to day, the ratio less.
//
// Every display case's figure counts one whole tick of the console's GUI thread: the samples
// into the models, the trims, the legend values every 50th tick, and every plot's replot and
// refresh of its widget.
//
// Counters, each also as a fraction of the 10 ms tick: the mean, the 99th percentile and the
// worst tick in wall time, the 99th percentile of the thread's own processor time (what the
// tick costs without the waits of a shared machine) with its mean and worst, the mean, 99th
// percentile and worst processor time of the tick's work on the point stores alone (store_*:
// no tick may copy a whole window), the mean per trace, and the growth of the resident memory
// once the windows are full (flat).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>
#include <unistd.h>

#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"
#include "bench/BenchSmoke.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plots/IntanAxisRect.h"
#include "plots/LegendText.h"
#include "plots/IntanChannelPlot.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"
#include "plots/TavoChannelPlot.h"
#include "plots/VoltAxisRect.h"
#include "realtime/DspFilter.h"
#include "realtime/LockinOperation.h"
#include "realtime/OffThreadOperation.h"
#include "usb/DataModel.h"
#include "common/TraceKinds.h"
#include "tests/support/InstantLegend.h"

namespace {

constexpr double tickSeconds = 0.010;
// Ticks between two refreshes of the legends' instant values, as the console views do.
constexpr int instantValuePeriod = 50;


DspFilterParams displayFilter(double rate, const char* type, double low, double high)
{
    DspFilterParams p;
    p.filterFamily = QStringLiteral("Butterworth");
    p.filterType = QLatin1String(type);
    p.lowCutoff = low;
    p.highCutoff = high;
    p.samplingRate = rate;
    p.isActivated = true;
    p.order = 4;
    return p;
}

QSharedPointer<GraphProperties> trace(int rect, int index, int hue)
{
    auto record = QSharedPointer<GraphProperties>::create();
    record->physicalDataModelIdx = rect;
    record->traceIdx = index;
    record->graphType = nsTraceKinds::Physical;
    record->graphName = QStringLiteral("T%1.%2").arg(rect).arg(index);
    record->graphColor = QColor::fromHsv(hue % 360, 200, 230);
    return record;
}

// One stream of samples (an input or an electrode) and the traces fed from it.
struct Stream
{
    double rate = 0;
    qint64 sample = 0;
    double phase = 0;
    QList<QSharedPointer<DataModel>> models;
    // The points a console keeps for display past which it hands points to saving.
    int pointsToKeep = 0;
    int minPointsToSave = 0;

    // One second of the signal, made once: the tick takes its samples from it, so that making
    // the signal costs nothing in the measured tick.
    std::vector<double> second;

    QVector<QPointF> nextTick()
    {
        if (second.empty()) {
            const int count = int(rate);
            second.resize(size_t(count));
            for (int i = 0; i < count; ++i) {
                const double t = i / rate;
                // A slow fluorescence-like level carried at 208.616 Hz, with a little fast
                // content.
                const double level = 1.0 + 0.3 * std::sin(2 * M_PI * 0.7 * t + phase);
                second[size_t(i)] = level * std::sin(2 * M_PI * 208.616 * t) + 0.02 * std::sin(2 * M_PI * 2999 * t);
            }
        }
        const int count = int(std::lround(rate * tickSeconds));
        QVector<QPointF> points(count);
        for (int i = 0; i < count; ++i, ++sample)
            points[i] = QPointF(sample / rate, second[size_t(sample % qint64(second.size()))]);
        return points;
    }

    void tick()
    {
        const QVector<QPointF> points = nextTick();
        for (const QSharedPointer<DataModel>& model : qAsConst(models))
            model->addDataPoints(points);
        for (const QSharedPointer<DataModel>& model : qAsConst(models)) {
            const int held = model->getNewPointCount();
            if (held >= pointsToKeep + minPointsToSave)
                model->removeDataBefore(model->getData()->at(held - pointsToKeep - 1)->key);
        }
    }
};

struct Display
{
    std::vector<std::unique_ptr<ChannelPlot>> plots;
    std::vector<Stream> streams;
    int ticks = 0;

    // Binds the trace of `record` in `plot` to `stream`, through `operation` when there is one.
    void feed(ChannelPlot* plot, const QSharedPointer<GraphProperties>& record, Stream& stream,
              RealTimeOperation* operation)
    {
        for (QCPGraph* graph : plot->getAllGraphs()) {
            auto* channel = static_cast<ChannelGraph*>(graph);
            if (channel->name() != record->graphName)
                continue;
            const QSharedPointer<DataModel> model = channel->getDataModel();
            if (operation)
                model->setOperation(operation);
            stream.models << model;
        }
    }

    void updateInstantValues()
    {
        if (++ticks % instantValuePeriod != 0)
            return;
        for (auto& plot : plots) {
            int row = 0;
            for (QCPGraph* graph : plot->getAllGraphs()) {
                if (graph->data()->isEmpty() || !plot->legend->hasElement(row, 1))
                    continue;
                if (auto* text = qobject_cast<QCPTextElement*>(plot->legend->element(row, 1)))
                    text->setText(QStringLiteral("%1 V").arg((graph->data()->constEnd() - 1)->value, 0, 'f', 3));
                ++row;
            }
        }
    }

    void show(double windowSeconds, int width, int height)
    {
        for (auto& plot : plots) {
            plot->setAutoscrolling(true);
            plot->setAutoscrollingWindow(windowSeconds);
            plot->resize(width, height);
            plot->show();
        }
        QApplication::processEvents();
    }

    // The thread's processor time in the last tick's work on the point stores (points in,
    // saved points out): on a shared machine its wall time mostly measures the waits.
    double lastStoreMs = 0;

    // What the program's event loop does between two ticks: hand over what other threads
    // posted (the lock-ins' windows, done on a worker thread) and clear the delivered events
    // from the thread's queue, which only a full pass of the loop does.
    static void runEventLoopPass() { QCoreApplication::sendPostedEvents(); }

    void tick()
    {
        runEventLoopPass();
        const double storeStart = threadCpuMs();
        for (Stream& stream : streams)
            stream.tick();
        lastStoreMs = threadCpuMs() - storeStart;
        updateInstantValues();
        for (auto& plot : plots) {
            plot->updatePlot();
            plot->replot(QCustomPlot::rpImmediateRefresh);
            // Moving the time axis asked for a queued replot, which the program's event loop
            // runs as the tick's one replot: here the immediate replot above is that replot.
            // Never run, the requests would pile up in the event queue, a tick's worth each.
            QCoreApplication::removePostedEvents(plot.get(), QEvent::MetaCall);
        }
    }

    // Hides every layer of every plot: a replot then draws nothing over the background.
    void drawNothing()
    {
        for (auto& plot : plots)
            for (int i = 0; i < plot->layerCount(); ++i)
                plot->layer(i)->setVisible(false);
    }

    // Fills every trace to its steady state without drawing: the display buffers full.
    void fill(double seconds)
    {
        const int count = int(seconds / tickSeconds);
        for (int i = 0; i < count; ++i) {
            runEventLoopPass();
            for (Stream& stream : streams)
                stream.tick();
        }
    }
};

std::unique_ptr<Display> photometryDisplay(int inputs = 4)
{
    constexpr double rate = 12166.0;
    auto display = std::make_unique<Display>();
    display->streams.resize(size_t(inputs));
    for (int p = 0; p < inputs; ++p) {
        Stream& stream = display->streams[size_t(p)];
        stream.rate = rate;
        stream.phase = p;
        stream.pointsToKeep = 60 * int(rate);
        stream.minPointsToSave = int(rate * 0.03);
        auto plot = std::make_unique<ChannelPlot>();
        auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(plot.get(), true));
        plot->setMainAxisRect(rect);
        plot->clearAllData();
        const QList<QSharedPointer<GraphProperties>> records{trace(p, 0, 0), trace(p, 1, 60), trace(p, 2, 120)};
        plot->setGraphsProperties(records);
        LockinParameters lockin;
        display->feed(plot.get(), records.at(0), stream, nullptr);
        // As the console makes them: on a worker thread.
        display->feed(plot.get(), records.at(1), stream, new OffThreadOperation(new LockinOperation(lockin)));
        display->feed(plot.get(), records.at(2), stream,
                      new OffThreadOperation(new DspFilter(displayFilter(rate, "LowPass", 0, 400))));
        addInstantLegend(plot.get());
        plot->setRangeY(QCPRange(-2, 2));
        display->plots.push_back(std::move(plot));
    }
    return display;
}

std::unique_ptr<Display> headstageDisplay()
{
    constexpr double antennaRate = 14222.0;
    constexpr double intanRate = 20000.0;
    constexpr int intanElectrodes = 16;
    auto display = std::make_unique<Display>();
    display->streams.resize(2 * 5 + intanElectrodes);
    size_t next = 0;
    const auto stream = [&](double rate) -> Stream& {
        Stream& s = display->streams[next];
        s.rate = rate;
        s.phase = double(next);
        s.pointsToKeep = 60 * int(rate);
        s.minPointsToSave = int(rate * 0.03);
        ++next;
        return s;
    };

    for (int antenna = 0; antenna < 2; ++antenna) {
        auto plot = std::make_unique<TavoChannelPlot>();
        TavoChannelPlot* tavo = plot.get();
        tavo->setAllowNotes(true);
        auto led = QSharedPointer<ChannelAxisRect>(new LedAxisRect(tavo, true));
        QCPLayoutGrid* grid = tavo->plotLayout();
        grid->take(led.data());
        grid->addElement(4, 0, led.data());
        tavo->setMainAxisRect(led);
        for (int electrode = 1; electrode <= 4; ++electrode) {
            auto* probe = new ProbeAxisRect(tavo, true);
            probe->setElectrodeNumber(electrode);
            grid->insertRow(electrode - 1);
            grid->addElement(electrode - 1, 0, probe);
            tavo->addAxisRect(QSharedPointer<ChannelAxisRect>(probe));
        }
        grid->simplify();
        QList<QSharedPointer<GraphProperties>> records;
        for (int series = 0; series < 5; ++series)
            records << trace(series, 0, 70 * series + 180 * antenna);
        tavo->setGraphsProperties(records);
        for (int series = 0; series < 5; ++series) {
            Stream& s = stream(antennaRate);
            display->feed(tavo, records.at(series), s,
                          series == 0 ? nullptr
                                      : new OffThreadOperation(
                                          new DspFilter(displayFilter(antennaRate, "BandPass", 300, 5000))));
        }
        addInstantLegend(tavo);
        display->plots.push_back(std::move(plot));
    }

    auto plot = std::make_unique<IntanChannelPlot>();
    IntanChannelPlot* intan = plot.get();
    QCPLayoutGrid* grid = intan->plotLayout();
    for (int e = 0; e < intanElectrodes; ++e) {
        auto* rect = new IntanAxisRect(intan, true);
        rect->setAxisLabel(QStringLiteral("E%1").arg(e + 1));
        if (e == intanElectrodes - 1)
            rect->showTimeAxis();
        if (e == 0) {
            intan->setMainAxisRect(QSharedPointer<ChannelAxisRect>(rect));
            continue;
        }
        grid->insertRow(e);
        grid->addElement(e, 0, rect);
        intan->addAxisRect(QSharedPointer<ChannelAxisRect>(rect));
        grid->simplify();
    }
    QList<QSharedPointer<GraphProperties>> records;
    for (int e = 0; e < intanElectrodes; ++e)
        records << trace(e, 0, 20 * e);
    intan->setGraphsProperties(records);
    for (int e = 0; e < intanElectrodes; ++e)
        display->feed(intan, records.at(e), stream(intanRate),
                      new OffThreadOperation(new DspFilter(displayFilter(intanRate, "BandPass", 300, 6000))));
    addInstantLegend(intan);
    display->plots.push_back(std::move(plot));
    return display;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(fraction * double(values.size() - 1)));
}

void measureTicks(benchmark::State& state, Display& display)
{
    // One untimed tick: the first append after the bulk fill grows every point container once
    // (a copy of the whole window each), which a console filling tick by tick spreads over its
    // first minute; it is not a cost of the steady state measured here.
    display.tick();

    std::vector<double> wallMs;
    std::vector<double> ownMs;
    std::vector<double> storeMs;
    wallMs.reserve(static_cast<size_t>(state.max_iterations));
    ownMs.reserve(static_cast<size_t>(state.max_iterations));
    storeMs.reserve(static_cast<size_t>(state.max_iterations));
    // Memory is compared from a third of the run on: by then every trace has been trimmed
    // several times and the point containers have reached their working size.
    const qint64 settleTick = state.max_iterations / 3;
    double memorySettled = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (static_cast<qint64>(wallMs.size()) == settleTick)
            memorySettled = residentMiB();
        const double ownStart = threadCpuMs();
        timer.start();
        display.tick();
        wallMs.push_back(timer.nsecsElapsed() / 1e6);
        ownMs.push_back(threadCpuMs() - ownStart);
        storeMs.push_back(display.lastStoreMs);
    }
    const double memoryEnd = residentMiB();
    double total = 0;
    for (double ms : wallMs)
        total += ms;
    const double mean = total / double(wallMs.size());
    const double p99 = percentile(wallMs, 0.99);
    const double worst = *std::max_element(wallMs.begin(), wallMs.end());
    const double ownP99 = percentile(ownMs, 0.99);
    double ownTotal = 0;
    for (double ms : ownMs)
        ownTotal += ms;
    state.counters["cpu_mean_ms"] = ownTotal / double(ownMs.size());
    state.counters["cpu_worst_ms"] = *std::max_element(ownMs.begin(), ownMs.end());
    const double tickMs = 1000 * tickSeconds;
    state.counters["mean_ms"] = mean;
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = worst;
    state.counters["cpu_p99_ms"] = ownP99;
    state.counters["mean_vs_tick"] = mean / tickMs;
    state.counters["p99_vs_tick"] = p99 / tickMs;
    state.counters["worst_vs_tick"] = worst / tickMs;
    state.counters["cpu_p99_vs_tick"] = ownP99 / tickMs;
    double storeTotal = 0;
    for (double ms : storeMs)
        storeTotal += ms;
    state.counters["store_mean_ms"] = storeTotal / double(storeMs.size());
    state.counters["store_p99_ms"] = percentile(storeMs, 0.99);
    state.counters["store_worst_ms"] = *std::max_element(storeMs.begin(), storeMs.end());
    int traces = 0;
    for (const Stream& stream : display.streams)
        traces += stream.models.size();
    state.counters["traces"] = traces;
    state.counters["mean_us_per_trace"] = 1000 * mean / traces;
    state.counters["points_per_trace"] = display.streams.front().models.first()->getNewPointCount();
    state.counters["rss_settled_MB"] = memorySettled;
    state.counters["rss_growth_MB"] = memoryEnd - memorySettled;
}

enum class Drawing { everything, nothing };

void consoleTick(benchmark::State& state, Drawing drawing)
{
    const double window = static_cast<double>(state.range(0));
    std::unique_ptr<Display> display = photometryDisplay();
    display->show(window, 1200, 260);
    if (drawing == Drawing::nothing)
        display->drawNothing();
    // Start in the steady state: the display buffers already hold a full minute.
    display->fill(60.0);
    measureTicks(state, *display);
}

// The headstage display's three docks side by side (the headstages' five rows and the Intan
// plot's sixteen), each plot of the given size.
void headstageTick(benchmark::State& state, Drawing drawing, int width, int height)
{
    const double window = static_cast<double>(state.range(0));
    std::unique_ptr<Display> display = headstageDisplay();
    display->show(window, width, height);
    if (drawing == Drawing::nothing)
        display->drawNothing();
    display->fill(60.0);
    measureTicks(state, *display);
}

void bothConsolesTick(benchmark::State& state, Drawing drawing)
{
    const double window = static_cast<double>(state.range(0));
    // Both consoles' docks on one 1920 × 1080 screen: the photometry console's four plots in a
    // column on one side, the electrophysiology console's three docks on the other, all fed
    // and drawn in each tick.
    std::unique_ptr<Display> display = photometryDisplay();
    std::unique_ptr<Display> headstage = headstageDisplay();
    display->show(window, 900, 250);
    headstage->show(window, 900, 330);
    for (auto& plot : headstage->plots)
        display->plots.push_back(std::move(plot));
    for (Stream& stream : headstage->streams)
        display->streams.push_back(std::move(stream));
    if (drawing == Drawing::nothing)
        display->drawNothing();
    display->fill(60.0);
    measureTicks(state, *display);
}

void BM_ConsoleDisplayTick(benchmark::State& state) { consoleTick(state, Drawing::everything); }
// On one 1920 × 1080 screen: three plots of 640 × 1080 fill it (2.07 MP).
constexpr int kScreenDockWidth = 640;
constexpr int kScreenDockHeight = 1080;
void BM_HeadstageDisplayTick(benchmark::State& state)
{
    headstageTick(state, Drawing::everything, kScreenDockWidth, kScreenDockHeight);
}
// The size this case had before: three plots of 1200 × 700 (2.52 MP, 22 % more than the
// screen), kept so that figures can be compared with earlier runs.
void BM_HeadstageOversizeDisplayTick(benchmark::State& state) { headstageTick(state, Drawing::everything, 1200, 700); }
void BM_BothConsolesDisplayTick(benchmark::State& state) { bothConsolesTick(state, Drawing::everything); }
void BM_ConsoleDisplayFloorTick(benchmark::State& state) { consoleTick(state, Drawing::nothing); }
void BM_HeadstageDisplayFloorTick(benchmark::State& state)
{
    headstageTick(state, Drawing::nothing, kScreenDockWidth, kScreenDockHeight);
}
void BM_BothConsolesDisplayFloorTick(benchmark::State& state) { bothConsolesTick(state, Drawing::nothing); }

// The pixel-traffic anchor: one plain widget per plot, of the plot's size, refreshed each tick
// from an image filled with the background, as a plot that redraws every pixel must at least.
class PixelTrafficWidget : public QWidget
{
public:
    explicit PixelTrafficWidget(const QSize& size)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
        mImage = QImage(size, QImage::Format_RGB32);
    }

    void tick()
    {
        mImage.fill(QColor(30, 30, 30 + (++mTicks % 2)));
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, mImage);
    }

private:
    QImage mImage;
    int mTicks = 0;
};

// The anchor of one display: `sizes` are its plots' sizes.
void pixelTrafficTick(benchmark::State& state, const std::vector<QSize>& sizes)
{
    std::vector<std::unique_ptr<PixelTrafficWidget>> widgets;
    qint64 pixels = 0;
    for (const QSize& size : sizes) {
        widgets.push_back(std::make_unique<PixelTrafficWidget>(size));
        widgets.back()->show();
        pixels += qint64(size.width()) * size.height();
    }
    QApplication::processEvents();
    std::vector<double> wallMs;
    wallMs.reserve(static_cast<size_t>(state.max_iterations));
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        for (auto& widget : widgets)
            widget->tick();
        wallMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    double total = 0;
    for (double ms : wallMs)
        total += ms;
    const double tickMs = 1000 * tickSeconds;
    const double mean = total / double(wallMs.size());
    state.counters["mean_ms"] = mean;
    state.counters["mean_vs_tick"] = mean / tickMs;
    state.counters["p99_vs_tick"] = percentile(wallMs, 0.99) / tickMs;
    state.counters["worst_vs_tick"] = *std::max_element(wallMs.begin(), wallMs.end()) / tickMs;
    state.counters["pixels"] = double(pixels);
}

std::vector<QSize> photometrySizes() { return std::vector<QSize>(4, QSize(1200, 260)); }
std::vector<QSize> headstageSizes() { return std::vector<QSize>(3, QSize(kScreenDockWidth, kScreenDockHeight)); }
std::vector<QSize> bothConsolesSizes()
{
    std::vector<QSize> sizes(4, QSize(900, 250));
    sizes.insert(sizes.end(), 3, QSize(900, 330));
    return sizes;
}

void BM_ConsolePixelTrafficTick(benchmark::State& state) { pixelTrafficTick(state, photometrySizes()); }
void BM_HeadstagePixelTrafficTick(benchmark::State& state) { pixelTrafficTick(state, headstageSizes()); }
void BM_BothConsolesPixelTrafficTick(benchmark::State& state) { pixelTrafficTick(state, bothConsolesSizes()); }

// A photometry display of the given number of traces (four inputs or more, three traces on
// each input's plot, the plots sharing a 1200 × 780 area), for the cost of a trace as the
// traces grow in number.
void BM_TraceCountDisplayTick(benchmark::State& state)
{
    const int traces = static_cast<int>(state.range(0));
    std::unique_ptr<Display> display = photometryDisplay(std::max(1, traces / 3));
    display->show(10.0, 1200, std::max(120, 780 / int(display->plots.size())));
    display->fill(60.0);
    measureTicks(state, *display);
}

// The point stores alone, without plots or operations: four traces at 12166 Hz fed 10 ms at a
// time and trimmed to their window as saving takes the oldest points, for windows of 10 s to
// 4 min. The processor time of a tick's store work (store_*) must not grow with the window.
void BM_PointStoreTick(benchmark::State& state)
{
    const double window = static_cast<double>(state.range(0));
    Display display;
    display.streams.resize(4);
    for (int p = 0; p < 4; ++p) {
        Stream& stream = display.streams[size_t(p)];
        stream.rate = 12166.0;
        stream.phase = p;
        stream.pointsToKeep = int(window * stream.rate);
        stream.minPointsToSave = int(stream.rate * 0.03);
        stream.models << QSharedPointer<DataModel>::create();
    }
    display.fill(window);
    std::vector<double> storeMs;
    storeMs.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const double start = threadCpuMs();
        for (Stream& stream : display.streams)
            stream.tick();
        storeMs.push_back(threadCpuMs() - start);
    }
    double total = 0;
    for (double ms : storeMs)
        total += ms;
    state.counters["store_mean_ms"] = total / double(storeMs.size());
    state.counters["store_p99_ms"] = percentile(storeMs, 0.99);
    state.counters["store_p999_ms"] = percentile(storeMs, 0.999);
    state.counters["store_worst_ms"] = *std::max_element(storeMs.begin(), storeMs.end());
    state.counters["points_per_trace"] = display.streams.front().models.first()->getNewPointCount();
    state.counters["rss_MB"] = residentMiB();
}

} // namespace

// The 60 s window shows the whole display buffer; a 10 s window shows its newest sixth.
// 3000 ticks are 30 s of acquisition past a full buffer: each trace is trimmed about five
// times (the point container squeezes its freed front every ~70000 points).
BENCHMARK(BM_ConsoleDisplayTick)->Arg(60)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadstageDisplayTick)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadstageOversizeDisplayTick)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothConsolesDisplayTick)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
// The same displays with nothing drawn: the floor under each case above.
BENCHMARK(BM_ConsoleDisplayFloorTick)->Arg(60)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadstageDisplayFloorTick)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothConsolesDisplayFloorTick)->Arg(10)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
// Every pixel of the same displays filled and copied to their widgets: the anchor of this run.
BENCHMARK(BM_ConsolePixelTrafficTick)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadstagePixelTrafficTick)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothConsolesPixelTrafficTick)->Iterations(benchSmoke::size(3000, 30))->Unit(benchmark::kMillisecond);
// 60 s of ticks past a full window: every trace moves to new storage or compacts several times.
BENCHMARK(BM_PointStoreTick)->Arg(10)->Arg(60)->Arg(240)->Iterations(benchSmoke::size(6000, 30))->Unit(benchmark::kMillisecond);
// 3 to 24 traces: the cost per trace (mean_us_per_trace) should stay flat.
BENCHMARK(BM_TraceCountDisplayTick)->Arg(3)->Arg(12)->Arg(24)->Iterations(benchSmoke::size(1500, 30))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
