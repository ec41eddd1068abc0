// Shows the channel plots, the headstage plots, the filter-response chart and the plot
// dialogs as a user sees them and saves each to a PNG in the folder given as argument.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1600x1000x24" plot_screenshots <folder>
#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "plots/AxisXMenu.h"
#include "common/CommonResources.h"
#include "common/Constants.h"
#include "plots/AxisYMenu.h"
#include "plots/ChannelGraph.h"
#include "usb/DataModel.h"
#include "platform/dsp/Dsp.h"
#include "plots/FilterResponseAxisRect.h"
#include "plots/GraphVisibilityDialog.h"
#include "plots/NoteDialog.h"
#include "tests/plots/PlotTestUtils.h"
#include "tests/support/ProgramLook.h"
#include "plotbase/QCPPointMarker.h"
#include "plots/VoltAxisRect.h"

namespace {
// Set once in main before the first scene runs. save reads it for each picture, so the scene
// functions need no folder argument.
QString gFolder;

// Shows the widget, lets pending layout and paint events run, then grabs it into a PNG. Dialogs go
// through show() rather than exec(), so none of them blocks the run. The result of the wait is
// ignored: a window that is not exposed in time delays its picture but does not cancel it.
void save(QWidget* widget, const QString& name)
{
    widget->show();
    (void)QTest::qWaitForWindowExposed(widget);
    QApplication::processEvents();
    // A QCustomPlot paints from a buffer that replot fills, so it is redrawn once the pending
    // resize has been handled. Dialogs fail the cast and skip this step.
    if (auto* plot = qobject_cast<QCustomPlot*>(widget))
        plot->replot();
    QApplication::processEvents();
    widget->grab().save(gFolder + "/" + name + ".png");
}

constexpr double rate = 12166.0;

// Appends one display tick (10 ms) of a synthetic trace to each model, then drops what the
// console would have saved beyond the window.
void appendTick(const QList<QSharedPointer<DataModel>>& models, qint64& sample, double amplitude)
{
    // 12166 / 100 is 121.66, cut to 121, so one tick advances the trace by 121 / 12166 = 9.95 ms.
    // The caller's sample counter carries on from tick to tick, which keeps the time keys rising
    // without a gap or repeat between blocks.
    const int count = static_cast<int>(rate / 100.0);
    QVector<QPointF> raw, slow, spikes;
    for (int i = 0; i < count; ++i, ++sample) {
        const double t = sample / rate;
        const double noise = (QRandomGenerator::global()->generateDouble() - 0.5) * 0.2;
        const double base = 2.5 + amplitude * std::sin(2 * M_PI * 0.7 * t) + 0.3 * std::sin(2 * M_PI * 13 * t);
        raw << QPointF(t, base + noise);
        slow << QPointF(t, 2.5 + amplitude * std::sin(2 * M_PI * 0.7 * t));
        // High for 40 samples (3.3 ms) out of every 4000 (0.33 s): sample 8010 leaves 10 and gives
        // 4.8, sample 8040 leaves 40 and gives 0.4.
        spikes << QPointF(t, (sample % 4000 < 40) ? 4.8 : 0.4);
    }
    // Series are matched to models by position, so the caller must list them as raw, filtered,
    // digital. The first model is required, the other two are optional.
    models.at(0)->addProcessedPoints(raw);
    if (models.size() > 1)
        models.at(1)->addProcessedPoints(slow);
    if (models.size() > 2)
        models.at(2)->addProcessedPoints(spikes);
}

void channelPlot()
{
    ChannelPlot plot;
    auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&plot, true));
    plot.setMainAxisRect(rect);
    plot.setAllowNotes(true);
    plot.clearAllData();
    plot.setAutoscrolling(true);
    plot.setAutoscrollingWindow(10);
    auto raw = makeProperties(0, 0, 0, "AIn-1");
    // The raw and filtered traces share physical index 0 and differ in trace index; the digital
    // trace has a physical index of its own.
    raw->graphColor = QColor(52, 152, 219);
    auto filtered = makeProperties(0, 1, 0, "AIn-1 Filtered");
    filtered->graphColor = QColor(241, 196, 15);
    filtered->penSize = 2;
    auto digital = makeProperties(1, 2, 0, "DI/O-1");
    digital->graphColor = QColor(46, 204, 113);
    plot.setGraphsProperties({raw, filtered, digital});
    // Adding the legend to this inset layout takes it out of the layout that held it before, so it
    // is drawn over the top right corner of the traces.
    rect->insetLayout()->addElement(plot.legend, Qt::AlignTop | Qt::AlignRight);
    plot.legend->setBrush(QBrush(plotBackgroundColor));
    plot.setLegendVisible(true);
    QList<QSharedPointer<DataModel>> models;
    // Collected only after the graph properties are set, because the graphs must exist by then.
    // Their order here decides which series each one receives in appendTick.
    for (QCPGraph* graph : rect->graphs()) {
        graph->addToLegend();
        models << static_cast<ChannelGraph*>(graph)->getDataModel();
    }
    plot.resize(1200, 500);
    plot.show();
    (void)QTest::qWaitForWindowExposed(&plot);
    qint64 sample = 0;
    for (int tick = 0; tick < 1450; ++tick) {  // 14.5 s of acquisition
        appendTick(models, sample, 1.2);
        // Time comes from the sample counter, not from a clock, so the ticks run as fast as the
        // machine allows. Handling events after each one lets the window repaint as it would live.
        plot.updatePlot();
        QApplication::processEvents();
    }
    const double noteKey = 11.3;
    NoteRecord note;
    note.time = keyToTime(noteKey);
    note.title = "Stimulus";
    note.text = "LED on";
    note.label = buildNoteLabel(note.title, note.text);
    auto* graph = rect->graphs().first();
    // The pixel position depends on the axis ranges and the widget size, so it can be worked out
    // only after the plot is shown and the last tick is drawn. Keys 11.3 and 8.0 both lie within
    // the last 10 s of data, about 4.4 to 14.4 s.
    plot.addNote(QPoint(qRound(graph->keyAxis()->coordToPixel(noteKey)), qRound(graph->valueAxis()->coordToPixel(2.5))),
                 note);
    QMouseEvent click(QEvent::MouseButtonDblClick,
                      QPoint(qRound(graph->keyAxis()->coordToPixel(8.0)), qRound(graph->valueAxis()->coordToPixel(2.5))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The slot is called directly with a made-up event, so no real mouse input or hit test is
    // involved; the event supplies the click position.
    rect->onAddPointMarkerReceived(graph, 0, &click);
    save(&plot, "channelplot_scrolling");
}

void tavoPlot()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    plot.clearAllData();
    QList<QSharedPointer<GraphProperties>> records;
    records << makeProperties(0, 0, -1, "LED");
    records.first()->graphColor = QColor(231, 76, 60);
    const QColor colors[] = {QColor(26, 188, 156), QColor(52, 152, 219), QColor(155, 89, 182), QColor(241, 196, 15)};
    for (int e = 1; e <= 4; ++e) {
        // Electrode e reads physical model e but has the zero-based associate channel e - 1, so
        // electrode 3 gets 3 and 2. The LED keeps physical index 0 and associate -1.
        records << makeProperties(e, 0, e - 1, QStringLiteral("Electrode %1").arg(e));
        records.last()->graphColor = colors[e - 1];
    }
    plot.setGraphsProperties(records);
    plot.setAutoscrolling(true);
    plot.setAutoscrollingWindow(10);
    QList<QSharedPointer<DataModel>> models;
    for (QCPGraph* graph : plot.getAllGraphs())
        models << static_cast<ChannelGraph*>(graph)->getDataModel();
    plot.resize(1200, 800);
    plot.show();
    (void)QTest::qWaitForWindowExposed(&plot);
    qint64 sample = 0;
    // 1200 ticks of 121 samples make about 11.9 s, longer than the 10 s window, so the picture
    // shows a plot that has already scrolled.
    for (int tick = 0; tick < 1200; ++tick) {
        const int count = static_cast<int>(rate / 100.0);
        QVector<QVector<QPointF>> series(5);
        for (int i = 0; i < count; ++i, ++sample) {
            const double t = sample / rate;
            // The LED is on for the first 0.5 s of every 2 s: t = 4.3 leaves 0.3 and gives 150, t
            // = 5.1 leaves 1.1 and gives 0.
            series[0] << QPointF(t, (std::fmod(t, 2.0) < 0.5) ? 150.0 : 0.0);
            for (int e = 1; e <= 4; ++e) {
                const double noise = (QRandomGenerator::global()->generateDouble() - 0.5) * 1.5;
                // The spike period differs per electrode, from 3700 samples for the first to 5800
                // for the fourth, so the spikes do not line up across the rects.
                const double spike = (sample % (3000 + 700 * e) < 25) ? -4.5 : 0.0;
                series[e] << QPointF(t, noise + spike + 0.8 * std::sin(2 * M_PI * (4 + e) * t));
            }
        }
        // Layout order is electrodes 1..4 then the LED; graphs come rect by rect.
        for (int i = 0; i < models.size(); ++i) {
            // Series 0 is the LED, but its graph comes last: models 0 to 3 take series 1 to 4 and
            // model 4 takes series 0.
            const int electrode = (i < 4) ? i + 1 : 0;
            models.at(i)->addProcessedPoints(series[electrode]);
        }
        plot.updatePlot();
        QApplication::processEvents();
    }
    save(&plot, "tavo_headstage_plot");
}

void intanPlot()
{
    IntanChannelPlot plot;
    arrangeIntanPlot(&plot, {0, 3, 6, 9});
    plot.clearAllData();
    QList<QSharedPointer<GraphProperties>> records;
    for (int e = 0; e < 4; ++e) {
        records << makeProperties(e, 0, 0, QStringLiteral("E%1").arg(e + 1));
        records.last()->graphColor = QColor(52, 152, 219);
    }
    plot.setGraphsProperties(records);
    plot.legend->setVisible(false);
    plot.setAutoscrolling(true);
    plot.setAutoscrollingWindow(5);
    QList<QSharedPointer<DataModel>> models;
    for (QCPGraph* graph : plot.getAllGraphs())
        models << static_cast<ChannelGraph*>(graph)->getDataModel();
    plot.resize(1200, 600);
    plot.show();
    (void)QTest::qWaitForWindowExposed(&plot);
    qint64 sample = 0;
    for (int tick = 0; tick < 600; ++tick) {
        // At 20000 samples per second 200 samples are exactly 10 ms, so 600 ticks give 6 s of data
        // for the 5 s window.
        const int count = 200;
        QVector<QVector<QPointF>> series(4);
        for (int i = 0; i < count; ++i, ++sample) {
            const double t = sample / 20000.0;
            for (int e = 0; e < 4; ++e)
                series[e] << QPointF(t, (QRandomGenerator::global()->generateDouble() - 0.5) * 3
                                            + ((sample % (5000 + 1300 * e)) < 20 ? -7.5 : 0.0));
        }
        for (int i = 0; i < models.size(); ++i)
            models.at(i)->addProcessedPoints(series[i]);
        plot.updatePlot();
        QApplication::processEvents();
    }
    save(&plot, "intan_headstage_plot");
}

void filterResponse()
{
    ChannelPlot plot;
    auto rect = QSharedPointer<ChannelAxisRect>(new FilterResponseAxisRect(&plot, true));
    Dsp::FilterDesign<Dsp::Butterworth::Design::BandPass<10>, 1, Dsp::DirectFormII> filter;
    Dsp::Params params;
    params[0] = 30000.0;  // sampling rate
    params[1] = 4;        // order
    params[2] = 1000.0;   // centre
    params[3] = 1400.0;   // width
    filter.setParams(params);
    QVector<double> keys, values;
    for (int i = 0; i <= 2000; ++i) {
        // Spaces 2001 points evenly on a logarithmic scale from 1 Hz to 13000 Hz; the middle one,
        // i = 1000, is about 114 Hz. The end stays below half the sampling rate, 15000 Hz.
        const double f = std::pow(10.0, i * std::log10(13000.0) / 2000.0);
        // The filter expects frequency as a fraction of the sampling rate, so 1000 Hz is passed as
        // 0.0333.
        const double gain = std::abs(filter.response(f / params[0]));
        keys << f;
        // Converts gain to decibels, 0.5 becoming about -6. The floor of 1e-12 limits the result
        // to -240 and keeps a zero gain from giving minus infinity.
        values << 20.0 * std::log10(std::max(gain, 1e-12));
    }
    // The keys are produced in rising order, so the flag tells the graph to skip sorting. Graph 0
    // must already exist at this point, as this function adds none itself.
    plot.graph(0)->setData(keys, values, true);
    plot.resize(900, 450);
    save(&plot, "filter_response");
}

void dialogs()
{
    NoteDialog note;
    note.prepareNewNote(QTime(0, 0, 11, 300));
    save(&note, "note_dialog");
    AxisXMenu timeMenu(QCPRange(4.5, 14.5));
    save(&timeMenu, "axis_x_menu");
    AxisYMenu valueMenu(QCPRange(-1, 200));
    valueMenu.setUnit(" mA");
    valueMenu.setAllowedRange(QCPRange(0, 250));
    save(&valueMenu, "axis_y_menu");
    AxisYMenu invalidMenu(QCPRange(2, 8));
    invalidMenu.setUnit(" V");
    invalidMenu.setAllowedRange(QCPRange(-25, 25));
    // Sets the maximum to 2, equal to the minimum, to picture the menu with an empty range. The
    // lookup depends on the spin box's object name, so renaming it in the dialog breaks this line.
    invalidMenu.findChild<QDoubleSpinBox*>("dsb_max")->setValue(2);
    save(&invalidMenu, "axis_y_menu_invalid");
    GraphVisibilityDialog visibility;
    save(&visibility, "graph_visibility_dialog");
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Applied before any scene creates its widgets, so every picture is taken with the same style.
    useProgramStyleSheet();
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Creates missing parent folders too and accepts an existing folder; saving a picture would
    // not create the folder by itself.
    QDir().mkpath(gFolder);
    channelPlot();
    tavoPlot();
    intanPlot();
    filterResponse();
    dialogs();
    return 0;
}
