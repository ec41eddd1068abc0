/*
 * Holds the carrier and filter tabs of a lock-in input and gathers their values into one private
 * copy of the channel record. setSettings creates both tabs, so the calls that pass data to them
 * do nothing before it. The carrier tab shares this copy and writes its list there, while the
 * filter tab keeps a copy of its own, which is why the cut-off is fetched from it with getCutoff.
 * Carrier errors come up through updateError.
 */
#include "consolewidgets/AInLockInSettingWidget.h"

#include <QVBoxLayout>

#include "consolewidgets/AInLockInCarrierSettingWidget.h"
#include "consolewidgets/AInLockInFilterSettingWidget.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"

#include "ui_AInLockInSettingWidget.h"

namespace
{
constexpr int nbOfCarriers = 4;

// Reuses the layout from an earlier call, so rebuilding the tabs does not give the container a
// second one.
QVBoxLayout* containerLayout(QWidget* container)
{
    if (auto* layout = qobject_cast<QVBoxLayout*>(container->layout()))
        return layout;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

AInLockInSettingWidget::AInLockInSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::AInLockInSettingWidget)
{
    mUi->setupUi(this);
    mUi->verticalLayout->setContentsMargins(0, 0, 0, 0);
    // Keeps users from choosing hardware demodulation; a record that asks for it still shows this
    // button checked.
    mUi->rb_hard->setEnabled(false);
}

AInLockInSettingWidget::~AInLockInSettingWidget()
{
    if (mCarrier)
        mCarrier->disconnect(this);
}

QSharedPointer<SignalSettings> AInLockInSettingWidget::getSettings()
{
    return mSettings;
}

bool AInLockInSettingWidget::isError() const
{
    return AbstractSettingsWidget::isError();
}

void AInLockInSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    mSettings = QSharedPointer<AInSettings>(settings ? new AInSettings(*settings) : new AInSettings());
    // A second call rebuilds both tabs on the new copy.
    if (mCarrier) {
        mCarrier->disconnect(this);
        delete mCarrier;
    }
    delete mFilter;

    mCarrier = new AInLockInCarrierSettingWidget(nbOfCarriers, mUi->carrierWidget);
    containerLayout(mUi->carrierWidget)->addWidget(mCarrier);
    // Connected before setSettings, which ends by reporting the rows' state; connected later, an
    // inverted carrier in the loaded record would go unnoticed until the next change.
    connect(mCarrier, &AInLockInCarrierSettingWidget::updateIsError, this, &AInLockInSettingWidget::updateError);
    mCarrier->setSettings(mSettings);
    mUi->rb_soft->setChecked(mSettings->isLockinSoftware());
    mUi->rb_hard->setChecked(!mSettings->isLockinSoftware());

    mFilter = new AInLockInFilterSettingWidget(nbOfCarriers, mUi->widget_Filter);
    containerLayout(mUi->widget_Filter)->addWidget(mFilter);
    mFilter->setSettings(mSettings);
    {
        const QSignalBlocker blocker(mFilter);
        mFilter->setCutoff(mSettings->getCutoffFrequency());
    }
    connect(mCarrier, &AInLockInCarrierSettingWidget::requestUpdateFilter, mFilter,
            &AInLockInFilterSettingWidget::onUpdateResponseFilter);
    mFilter->onUpdateResponseFilter();
}

void AInLockInSettingWidget::updateSettingsFromView()
{
    if (!mCarrier || !mFilter)
        return;
    // Fills the list in the shared copy first, so that claimLockinSettings below works on the
    // checked lock-ins.
    mCarrier->updateSettingsFromView();
    mSettings->setIsLockinSoftware(mUi->rb_soft->isChecked());
    mSettings->setCutoffFrequency(mFilter->getCutoff());
    // Lock-ins without an input become this channel's.
    mSettings->claimLockinSettings();
}

void AInLockInSettingWidget::setChannelIndex(int index)
{
    if (mCarrier)
        mCarrier->setChannelIndex(index);
}

void AInLockInSettingWidget::setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins)
{
    if (mCarrier)
        mCarrier->setUsedLockins(lockins);
}

double AInLockInSettingWidget::getLowPassCutoff() const
{
    // The spin box wins over the record, so an edit counts before updateSettingsFromView has
    // stored it; without either the result is 0.
    return mFilter ? mFilter->getCutoff() : (mSettings ? mSettings->getCutoffFrequency() : 0.0);
}

QList<QSharedPointer<LockinSettings>> AInLockInSettingWidget::getLockinSettings() const
{
    return mSettings ? mSettings->getLockinSettings() : QList<QSharedPointer<LockinSettings>>();
}

void AInLockInSettingWidget::onUpdateLockInResponseFilter()
{
    // Goes through the carrier tab's signal, which setSettings wired to the filter tab's redraw.
    if (mCarrier)
        emit mCarrier->requestUpdateFilter();
}

void AInLockInSettingWidget::updateError(bool isError)
{
    if (mSettings)
        mSettings->setIsValid(!isError);
    setIsError(isError);
}
