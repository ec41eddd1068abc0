/*
 * Designs a low-pass filter from a cut-off and an acquisition rate and plots its response. Every
 * redraw goes through onUpdateResponseFilter, which recomputes the coefficients and hands the rate
 * to drawResponse. The cut-off comes from the form's own copy of the channel record and the rate
 * from the shared global record, so a rate changed elsewhere shows only at the next redraw. The
 * first drawing creates the axes, and later ones reuse them.
 */
#include "consolewidgets/HdmiLockInFilterSettingWidget.h"

#include <algorithm>

#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/LockInFilterDesign.h"
#include "plots/ChannelPlot.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"

#include "ui_AInLockInFilterSettingWidget.h"

namespace
{
const QString attenuationAxisLabel = QStringLiteral("Attenuation (dB)");
const QString frequencyAxisLabel = QStringLiteral("Frequency (Hz)");
// The frequency axis before any point is drawn, and when the rate gives none.
const QCPRange initialFrequencyRange(1, 1000);
} // namespace

HdmiLockInFilterSettingWidget::HdmiLockInFilterSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global,
                                                             QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mUi(new Ui::AInLockInFilterSettingWidget)
    , mGlobal(global ? std::move(global) : QSharedPointer<HdmiGlobalSettings>::create())
{
    mUi->setupUi(this);
    mNbOfCoefficients = nsLockInFilter::defaultNbOfCoefficients;
}

HdmiLockInFilterSettingWidget::~HdmiLockInFilterSettingWidget() = default;

ChannelPlot* HdmiLockInFilterSettingWidget::responsePlot() const
{
    return mUi->filterResponse;
}

void HdmiLockInFilterSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);
    {
        // With signals blocked, a value that the box rounds or limits doesn't flow back into the
        // record, and the response isn't drawn an extra time.
        const QSignalBlocker blocker(mUi->dsb_cutoffFreq);
        mUi->dsb_cutoffFreq->setValue(mSettings->getCutoffFrequency());
    }
    mCoefficients.reset();
    onUpdateResponseFilter();
    // This has to follow the first drawing, because drawResponse is what gives the plot its xAxis.
    connect(mUi->filterResponse->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), mUi->filterResponse,
            &ChannelPlot::setRangeX, Qt::UniqueConnection);
    connect(mUi->dsb_cutoffFreq, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &HdmiLockInFilterSettingWidget::onCutoffFrequencyChanged, Qt::UniqueConnection);
}

QSharedPointer<SignalSettings> HdmiLockInFilterSettingWidget::getSettings()
{
    return mSettings;
}

// Nothing is left to collect: onCutoffFrequencyChanged stores each edit as it is made.
void HdmiLockInFilterSettingWidget::updateSettingsFromView() {}

void HdmiLockInFilterSettingWidget::onCutoffFrequencyChanged(double value)
{
    if (!mSettings)
        return;
    mSettings->setCutoffFrequency(value);
    onUpdateResponseFilter();
}

void HdmiLockInFilterSettingWidget::onUpdateResponseFilter()
{
    if (!mCoefficients)
        mCoefficients = QSharedPointer<QVector<double>>::create();
    mCoefficients->clear();
    // The slot is public and can run before setSettings; 12.0 then stands in for the missing
    // record.
    const double cutoff = mSettings ? mSettings->getCutoffFrequency() : 12.0;
    // The rate in force now, read from the console's record.
    const int rate = mGlobal->getAcquisitionRate();
    *mCoefficients = nsLockInFilter::designLowPass(cutoff, rate, mNbOfCoefficients);
    drawResponse(rate);
}

void HdmiLockInFilterSettingWidget::drawResponse(int rate)
{
    ChannelPlot* plot = mUi->filterResponse;
    // Once the graph exists only its data is cleared, so the axes, and the connection made to
    // xAxis in setSettings, survive each redraw.
    if (plot->graphCount() > 0) {
        for (int i = 0; i < plot->graphCount(); ++i)
            plot->graph(i)->data()->clear();
    } else {
        auto* rect = new QCPAxisRect(plot, true);
        QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        QCPGraph* graph = plot->addGraph(bottom, left);
        // The new row 0 gives the rect a cell of its own at the top, where axisRect(0) finds it
        // below.
        plot->plotLayout()->insertRow(0);
        plot->plotLayout()->addElement(0, 0, rect);
        left->setLabel(attenuationAxisLabel);
        bottom->setLabel(frequencyAxisLabel);
        // The plot's own axes are the ones of this rect: the base plot starts without any.
        plot->xAxis = bottom;
        plot->yAxis = left;
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setRangeZoomAxes(plot->xAxis, nullptr);
        graph->setPen(QPen(Qt::blue, 1, Qt::SolidLine));
        // A logarithmic axis can't show zero or negative keys, which is why the ranges set below
        // start at 1.
        plot->xAxis->setScaleType(QCPAxis::stLogarithmic);
        plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        // "eb" writes the ticks as powers of ten, and precision 0 drops the decimals of the
        // mantissa.
        plot->xAxis->setNumberFormat(QStringLiteral("eb"));
        plot->xAxis->setNumberPrecision(0);
    }
    QCPAxisRect* rect = plot->axisRect(0);
    // This range remains when the response is empty or too short to give one of its own.
    rect->axis(QCPAxis::atBottom)->setRange(initialFrequencyRange);

    const QVector<double> db = nsLockInFilter::responseDb(*mCoefficients, rate);
    if (!db.isEmpty()) {
        QVector<double> keys(db.size());
        // The index is the frequency in Hz, so db[50] is drawn at 50 Hz. The keys rise steadily,
        // which lets setData skip its sorting.
        for (int f = 0; f < db.size(); ++f)
            keys[f] = f;
        plot->graph(0)->setData(keys, db, true);
        // 501 points give keys 0 to 500 and a range of 1 to 500. With one or two points the last
        // key is 0 or 1, which would leave no width, so the initial range stays.
        if (keys.last() > 1)
            rect->axis(QCPAxis::atBottom)->setRange(1, keys.last());
    }

    plot->setTheme();
    rect->axis(QCPAxis::atLeft)->rescale();
    plot->replot(QCustomPlot::rpRefreshHint);
}
