/*
 * Designs a low-pass kernel for the cut-off in the spin box and plots its gain in dB. A cut-off
 * edit, new settings and an outside request all run onUpdateResponseFilter, which checks the
 * form's mode, designs the kernel, keeps it and then draws it. The spin box is the source of the
 * cut-off; the record copied in setSettings is not read for it.
 */
#include "consolewidgets/AInLockInFilterSettingWidget.h"

#include "consolewidgets/ConsoleFormConstants.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/LockInFilterDesign.h"
#include "plots/ChannelPlot.h"
#include "plots/FilterResponseAxisRect.h"
#include "signals/AInSettings.h"

#include "ui_AInLockInFilterSettingWidget.h"

namespace
{
// Stays on the frequency axis only when the response has no points; otherwise plotResponse
// replaces it.
const QCPRange initialFrequencyRange(1, 1000);
} // namespace

AInLockInFilterSettingWidget::AInLockInFilterSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::AInLockInFilterSettingWidget)
{
    mUi->setupUi(this);
    // Tall enough to read the pass band and the first side lobes.
    mUi->filterResponse->setMinimumHeight(180);
    connect(mUi->dsb_cutoffFreq, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &AInLockInFilterSettingWidget::onCutOffChanged);
}

AInLockInFilterSettingWidget::~AInLockInFilterSettingWidget()
{
    // The rect leaves the plot's layout while the plot still exists.
    mResponseRect.reset();
}

QSharedPointer<SignalSettings> AInLockInFilterSettingWidget::getSettings()
{
    return mSettings;
}

ChannelPlot* AInLockInFilterSettingWidget::responsePlot() const
{
    return mUi->filterResponse;
}

void AInLockInFilterSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    // Works on a private copy; null gives a default record.
    mSettings = QSharedPointer<AInSettings>(settings ? new AInSettings(*settings) : new AInSettings());
    mUi->filterResponse->setTheme();
    onUpdateResponseFilter();
}

void AInLockInFilterSettingWidget::setCutoff(double hz)
{
    mUi->dsb_cutoffFreq->setValue(hz);
}

double AInLockInFilterSettingWidget::getCutoff() const
{
    return mUi->dsb_cutoffFreq->value();
}

void AInLockInFilterSettingWidget::onCutOffChanged()
{
    onUpdateResponseFilter();
}

bool AInLockInFilterSettingWidget::isLockinMode() const
{
    // The enclosing analog-input form, however deep the page sits in its tabs and stacks.
    for (QObject* ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto* form = qobject_cast<AInSettingWidget*>(ancestor)) {
            // The mode comes from the form's record, not its combo box, so the form must store a
            // new mode before asking for a redraw.
            const auto input = qSharedPointerObjectCast<AInSettings>(form->getSettings());
            return input && input->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition;
        }
    }
    return false;
}

void AInLockInFilterSettingWidget::onUpdateResponseFilter()
{
    if (!isLockinMode())
        return;
    mCutoff = mUi->dsb_cutoffFreq->value();
    mKernel = nsLockInFilter::designLowPass(mCutoff, mSamplingRate, mKernelLength);
    plotResponse();
}

void AInLockInFilterSettingWidget::plotResponse()
{
    ChannelPlot* plot = mUi->filterResponse;
    // The rect is created while the plot has no graph; later calls only empty the existing graphs
    // before new data goes in.
    if (plot->graphCount() == 0) {
        mResponseRect = QSharedPointer<ChannelAxisRect>(new FilterResponseAxisRect(plot, true));
    } else {
        for (int i = 0; i < plot->graphCount(); ++i)
            plot->graph(i)->data()->clear();
    }
    QCPAxisRect* rect = plot->axisRect(0);
    rect->axis(QCPAxis::atBottom)->setRange(initialFrequencyRange);
    plot->graph(0)->setPen(QPen(QColor(accentColor)));

    const QVector<double> db = nsLockInFilter::responseDb(mKernel, mSamplingRate);
    QVector<double> keys(db.size());
    // The index serves as the frequency, so db[50] is drawn at 50. The keys therefore ascend,
    // which lets setData skip sorting (its last argument).
    for (int f = 0; f < db.size(); ++f)
        keys[f] = f;
    plot->graph(0)->setData(keys, db, true);

    if (!keys.isEmpty()) {
        const QCPRange range(1, keys.last());
        plot->setDefaultX(range);
        rect->axis(QCPAxis::atBottom)->setRange(range);
    }
    // Rescaled to the data, with room above the pass band so that 0 dB is not drawn on the edge.
    QCPAxis* gain = rect->axis(QCPAxis::atLeft);
    // Rescaling first matters: data from -80 to 0 gives -80 to 5, and without it each redraw would
    // add another 5.
    gain->rescale();
    gain->setRange(gain->range().lower, gain->range().upper + 5.0);
    plot->setTheme();
    plot->replot(QCustomPlot::rpRefreshHint);
}
