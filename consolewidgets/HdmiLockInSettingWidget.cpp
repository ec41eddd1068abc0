/*
 * Joins a carrier form and a filter form into one page and brings the edited cut-off back to the
 * page's own record. Both children are created in setSettings, so the accessors return null before
 * that call. Each child works on its own copy, and updateSettingsFromView carries the value
 * across.
 */
#include "consolewidgets/HdmiLockInSettingWidget.h"

#include <QVBoxLayout>

#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/HdmiLockInCarrierSettingWidget.h"
#include "consolewidgets/HdmiLockInFilterSettingWidget.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"

#include "ui_HdmiLockInSettingWidget.h"

HdmiLockInSettingWidget::HdmiLockInSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global,
                                                 QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mUi(new Ui::HdmiLockInSettingWidget)
    , mGlobal(global ? std::move(global) : QSharedPointer<HdmiGlobalSettings>::create())
{
    mUi->setupUi(this);
}

HdmiLockInSettingWidget::~HdmiLockInSettingWidget() = default;

void HdmiLockInSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);

    mCarrier = new HdmiLockInCarrierSettingWidget(2, this);
    // This must come before addWidget, which makes widget_Carrier the parent: the carrier form
    // finds the channel form through its parent's parent.
    mCarrier->setSettings(mSettings);
    auto* carrierLayout = new QVBoxLayout(mUi->widget_Carrier);
    carrierLayout->addWidget(mCarrier);

    mFilter = new HdmiLockInFilterSettingWidget(2, mGlobal, this);
    mFilter->setSettings(mSettings);
    auto* filterLayout = new QVBoxLayout(mUi->widget_Filter);
    filterLayout->addWidget(mFilter);

    connect(mCarrier, &HdmiLockInCarrierSettingWidget::requestUpdateFilter, mFilter,
            &HdmiLockInFilterSettingWidget::onUpdateResponseFilter);
    mFilter->onUpdateResponseFilter();
}

QSharedPointer<SignalSettings> HdmiLockInSettingWidget::getSettings()
{
    return mSettings;
}

void HdmiLockInSettingWidget::updateSettingsFromView()
{
    if (!mCarrier || !mFilter)
        return;
    mCarrier->updateSettingsFromView();
    mFilter->onUpdateResponseFilter();
    // A cut-off typed as 20 is so far only in the filter form's copy; this line brings it into the
    // page's copy, where the channel form picks it up.
    mSettings->setCutoffFrequency(mFilter->getHdmiSettings()->getCutoffFrequency());
}
