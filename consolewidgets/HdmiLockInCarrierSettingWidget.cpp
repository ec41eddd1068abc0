/*
 * Shows the carrier half of the lock-in page and holds a copy of the channel record that it never
 * edits; saving and channel changes have no effect here.
 */
#include "consolewidgets/HdmiLockInCarrierSettingWidget.h"

#include "consolewidgets/HdmiFormSupport.h"
#include "signals/HdmiSettings.h"

#include "ui_AInLockInCarrierSettingWidget.h"

HdmiLockInCarrierSettingWidget::HdmiLockInCarrierSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::AInLockInCarrierSettingWidget)
{
    mUi->setupUi(this);
}

HdmiLockInCarrierSettingWidget::~HdmiLockInCarrierSettingWidget() = default;

void HdmiLockInCarrierSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);
    // Follows the channel choice of the channel form (the lock-in page's parent) when there is one.
    QObject* page = parent();
    // The form is looked up two parents above, so setSettings must run before a layout gives this
    // widget another parent.
    QObject* channelForm = page ? page->parent() : nullptr;
    // Looking the signal up by its signature avoids depending on the form's class; a form without
    // it is simply not connected.
    if (channelForm && channelForm->metaObject()->indexOfSignal("channelIndexChanged(int)") >= 0)
        connect(channelForm, SIGNAL(channelIndexChanged(int)), this, SLOT(onChannelIndexChanged(int)),
                Qt::UniqueConnection);
}

QSharedPointer<SignalSettings> HdmiLockInCarrierSettingWidget::getSettings()
{
    return mSettings;
}

void HdmiLockInCarrierSettingWidget::updateSettingsFromView() {}

void HdmiLockInCarrierSettingWidget::onChannelIndexChanged(int) {}
