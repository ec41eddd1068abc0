/*
 * Edits a single filter description and plots its gain against frequency. Changes in the form end
 * in onParameterChanged, which checks the cut-offs against the stored sampling rate and emits the
 * record built by formRecord. setFilterParams fills the form from a list, checks it once more and
 * draws the curve if the check finds nothing wrong. The sampling rate comes from the owner through
 * setSamplingRate, and until it is known the cut-offs are neither marked nor limited.
 */
#include "consolewidgets/FilterResponseTabWidget.h"

#include "ui_FilterResponseTabWidget.h"

#include "realtime/DspFilter.h"
#include "widgets/ComboBoxUtils.h"
#include "plots/ChannelPlot.h"
#include "plots/FilterResponseAxisRect.h"
#include "platform/dsp/Dsp.h"
#include "consolewidgets/ConsoleFormConstants.h"

#include <QSharedPointer>

#include <cmath>

namespace {

// These names serve as both the visible text and the item data, and they are stored in the filter
// record. The comparisons further down use the same spellings, so a renamed entry must be changed
// there too.
const QStringList families = {"Butterworth", "Bessel", "ChebyshevI", "ChebyshevII"};
const QStringList types = {"BandPass", "BandStop", "LowPass", "HighPass"};

void fill(QComboBox *box, const QStringList &items)
{
    for (const QString &item : items)
        box->addItem(item, item);
}

// Band filters use both cut-offs, so they alone need the low one to be below the high one.
bool isBand(const QString &type)
{
    return type == QLatin1String("BandPass") || type == QLatin1String("BandStop");
}

} // namespace

// The signals are connected before the boxes are filled, so the slots already run while the form
// is being set up. mSamplingRate is still -1 then, which keeps the cut-off check from limiting
// anything.
FilterResponseTabWidget::FilterResponseTabWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FilterResponseTabWidget)
    , mResponseRect(new QSharedPointer<ChannelAxisRect>)
{
    ui->setupUi(this);
    ui->cb_applyFilter->setChecked(false);
    ui->lb_warning->setStyleSheet(accentTextStyleSheet);

    connect(ui->cb_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterResponseTabWidget::updateFrequencyControls);
    connect(ui->cb_FilterName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterResponseTabWidget::updateFilterControls);
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(ui->dsb_low), static_cast<QDoubleSpinBox *>(ui->dsb_high),
                                ui->dsb_passRipple, ui->dsb_stopRipple})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &FilterResponseTabWidget::onParameterChanged);
    connect(ui->sb_order, qOverload<int>(&QSpinBox::valueChanged), this, &FilterResponseTabWidget::onParameterChanged);
    connect(ui->cb_applyFilter, &QCheckBox::toggled, this, &FilterResponseTabWidget::onParameterChanged);

    fill(ui->cb_FilterName, families);
    ui->cb_FilterName->setCurrentIndex(0);
    setComboBoxCentered(ui->cb_FilterName);
    // Selecting row 0 again emits nothing, because adding the first item already made it current;
    // the explicit call sets the ripple controls in any case.
    updateFilterControls();

    fill(ui->cb_type, types);
    ui->cb_type->setCurrentIndex(ui->cb_type->findData(QStringLiteral("LowPass")));
    updateFrequencyControls();
    setComboBoxCentered(ui->cb_type);

    mPlot = ui->channelPlot;
}

FilterResponseTabWidget::~FilterResponseTabWidget()
{
    // The rect leaves the plot's layout while the plot still exists.
    mResponseRect.reset();
}

// Reads the boxes whether or not they are visible or enabled, so a ripple or cut-off that the
// chosen filter does not use is still part of the record.
DspFilterParams FilterResponseTabWidget::formRecord() const
{
    DspFilterParams p;
    p.filterFamily = ui->cb_FilterName->currentData().toString();
    p.filterType = ui->cb_type->currentData().toString();
    p.lowCutoff = ui->dsb_low->value();
    p.highCutoff = ui->dsb_high->value();
    p.samplingRate = mSamplingRate;
    p.isActivated = ui->cb_applyFilter->isChecked();
    p.passBandRipple = ui->dsb_passRipple->value();
    p.stopBandRipple = ui->dsb_stopRipple->value();
    p.order = ui->sb_order->value();
    return p;
}

QVector<DspFilterParams> FilterResponseTabWidget::getFilterParams() const
{
    return QVector<DspFilterParams>(4, formRecord());
}

// Loads the first entry; an empty list leaves the form as it is. An unknown type or family keeps
// the current selection. The setters may emit filterParametersChanged along the way with a partly
// loaded record.
void FilterResponseTabWidget::setFilterParams(const QVector<DspFilterParams> &filters)
{
    if (filters.isEmpty())
        return;
    const DspFilterParams &p = filters.first();
    const int type = ui->cb_type->findData(p.filterType);
    if (type >= 0)
        ui->cb_type->setCurrentIndex(type);
    const int family = ui->cb_FilterName->findData(p.filterFamily);
    if (family >= 0)
        ui->cb_FilterName->setCurrentIndex(family);
    ui->dsb_low->setValue(p.lowCutoff);
    ui->dsb_high->setValue(p.highCutoff);
    ui->cb_applyFilter->setChecked(p.isActivated);
    ui->dsb_passRipple->setValue(p.passBandRipple);
    ui->dsb_stopRipple->setValue(p.stopBandRipple);
    ui->sb_order->setValue(p.order);
    // The cut-offs are checked again now that the values are in place; a filter that is switched
    // on with an invalid cut-off is not plotted.
    if (!setSamplingRate(mSamplingRate))
        plotFilterResponse(formRecord());
}

// Compares the cut-offs with half the rate. For a rate of 1000 the limit is 500, so a high cut-off
// of 800 is marked and its maximum becomes 500. With the filter on, the method then returns true;
// with it off, the marks stay, the remaining checks run and the result is false.
bool FilterResponseTabWidget::setSamplingRate(double rate)
{
    const bool wasChecking = mChecking;
    mChecking = true;
    // Restores the flag on each of the return paths below. It puts back the earlier value and not
    // plain false, so a call made during another check does not end the outer one's protection.
    struct Restore
    {
        bool &flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{mChecking, wasChecking};

    mSamplingRate = rate;
    ui->dsb_low->setIsError(false);
    ui->dsb_high->setIsError(false);
    const double nyquist = rate / 2.0;
    // Without a rate the old marks are cleared and the maxima stay as they were.
    if (rate == -1.0)
        return false;

    const bool active = ui->cb_applyFilter->isChecked();
    if (ui->dsb_high->value() > nyquist) {
        ui->dsb_high->setIsError(true);
        ui->dsb_high->setMaximum(nyquist);
        if (active)
            return true;
    }
    if (ui->dsb_low->value() > nyquist) {
        ui->dsb_low->setIsError(true);
        ui->dsb_low->setMaximum(nyquist);
        if (active)
            return true;
    }
    if (isBand(ui->cb_type->currentData().toString()) && ui->dsb_low->value() >= ui->dsb_high->value()) {
        ui->dsb_low->setIsError(true);
        ui->dsb_high->setIsError(true);
        if (active)
            return true;
    }
    // Raises the limits again after the rate has grown: going from 1000 to 2000 lifts both maxima
    // from 500 to 1000.
    ui->dsb_low->setMaximum(nyquist);
    ui->dsb_high->setMaximum(nyquist);
    return false;
}

void FilterResponseTabWidget::clearActivation()
{
    ui->cb_applyFilter->setChecked(false);
}

// Pass-band ripple belongs to ChebyshevI and stop-band ripple to ChebyshevII; the other two
// families show neither.
void FilterResponseTabWidget::updateFilterControls()
{
    const QString family = ui->cb_FilterName->currentData().toString();
    const bool pass = family == QLatin1String("ChebyshevI");
    const bool stop = family == QLatin1String("ChebyshevII");
    ui->lb_passRipple->setVisible(pass);
    ui->dsb_passRipple->setVisible(pass);
    ui->lb_stopRipple->setVisible(stop);
    ui->dsb_stopRipple->setVisible(stop);
    onParameterChanged();
}

// A low-pass filter is set by its high cut-off and a high-pass filter by its low one, so the
// unused box is disabled; band types use both.
void FilterResponseTabWidget::updateFrequencyControls()
{
    const QString type = ui->cb_type->currentData().toString();
    ui->dsb_low->setEnabled(type != QLatin1String("LowPass"));
    ui->dsb_high->setEnabled(type != QLatin1String("HighPass"));
    onParameterChanged();
}

void FilterResponseTabWidget::onParameterChanged()
{
    const DspFilterParams record = formRecord();
    // While a check is running, a change caused by its own clamping is reported but does not start
    // another check.
    if (!mChecking)
        setSamplingRate(mSamplingRate);
    emit filterParametersChanged(record);
}

// Redraws the curve for the given record. If no valid design results, the old curve is cleared and
// the axes are still updated.
void FilterResponseTabWidget::plotFilterResponse(const DspFilterParams &params)
{
    if (!mPlot)
        return;
    std::unique_ptr<Dsp::Filter> design(DspFilter::createDesign(params));

    // The rect is created on the first plot and reused afterwards. Creating it must leave the plot
    // with a graph, because graph 0 is used right below.
    if (mPlot->graphCount() == 0)
        *mResponseRect = QSharedPointer<ChannelAxisRect>(new FilterResponseAxisRect(mPlot, true));
    else
        for (int i = 0; i < mPlot->graphCount(); ++i)
            mPlot->graph(i)->data()->clear();
    QCPGraph *graph = mPlot->graph(0);
    graph->setPen(QPen(QColor(accentColor)));

    // Each gain is drawn at the frequency it is computed for, from 1 Hz (the axis is
    // logarithmic) up to half the rate.
    const double rate = params.samplingRate;
    const int last = rate > 0 ? static_cast<int>(std::floor(rate / 2.0)) : 0;
    if (design && design->isValid()) {
        QVector<double> x, y;
        x.reserve(last);
        y.reserve(last);
        for (int i = 1; i <= last; ++i) {
            // The design takes frequency as a fraction of the sampling rate: at a rate of 1000, i
            // runs from 1 to 500 and the argument from 0.001 to 0.5.
            const double gain = std::abs(design->response(i / rate));
            // The gain is floored at 1e-5 before the logarithm, so a zero gain gives -100 dB, the
            // bottom of the axis, and not minus infinity. A gain of 0.5 gives about -6 dB. A NaN
            // passes through the floor and is skipped below.
            const double value = 20.0 * std::log10(std::max(gain, 1e-5));
            if (std::isnan(value))
                continue;
            x.append(i);
            y.append(value);
        }
        // The last argument says that the keys are already sorted, which holds because i only
        // grows.
        graph->setData(x, y, true);
    }

    // The upper end is at least 2, so the range stays valid even when the rate is -1 or very
    // small.
    const QCPRange frequencies(1, std::max(2.0, rate / 2.0));
    mPlot->setDefaultX(frequencies);
    if (QCPAxisRect *rect = mPlot->axisRect(0)) {
        rect->axis(QCPAxis::atBottom)->setRange(frequencies);
        rect->axis(QCPAxis::atLeft)->setRange(-100, 5);
    }
    mPlot->setTheme();
    mPlot->replot(QCustomPlot::rpRefreshHint);
}
