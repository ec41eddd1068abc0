/*
 * Offers an acquisition rate, a trigger mode and a trigger source in three combo boxes and stores
 * the choices in one shared record. setSettings has to run first, since it fills the boxes from
 * that record and connects them. The change slots do nothing, so a new choice stays in the view
 * until updateSettingsFromView reads the boxes. The record is held by shared pointer and not
 * copied, so its other holders see the new values at once, while the channel record is a private
 * copy.
 */
#include "consolewidgets/HdmiGlobalSettingWidget.h"

#include <QList>
#include <QPair>

#include "common/Constants.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"

#include "ui_HdmiGlobalSettingWidget.h"

// A null `global` is replaced by a default record, so the other methods use mGlobal without a
// check.
HdmiGlobalSettingWidget::HdmiGlobalSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global,
                                                 QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mUi(new Ui::HdmiGlobalSettingWidget)
    , mGlobal(global ? std::move(global) : QSharedPointer<HdmiGlobalSettings>::create())
{
    mUi->setupUi(this);
    mUi->gb_triggerOptionsAI->setStyleSheet(groupBoxTitleTopLeftStyle);
}

HdmiGlobalSettingWidget::~HdmiGlobalSettingWidget() = default;

void HdmiGlobalSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);
    const QSharedPointer<HdmiGlobalSettings>& global = mGlobal;

    // The rate labels are keyed by (rate, rate code); the item data is the rate.
    QList<QPair<int, QString>> rates;
    // Only the rate half of each key goes into the item data; the rate code is dropped, so the
    // rate is what gets read back.
    const QMap<HdmiGlobalSettings::RateKey, QString> rateNames = global->getAcquisitionRateNames();
    for (auto it = rateNames.cbegin(); it != rateNames.cend(); ++it)
        rates.append({it.key().first, it.value()});
    fillComboBoxFromList(mUi->cb_acquisitionRateAI, rates, QVariant(int(global->getAcquisitionRate())));
    fillComboBox(mUi->cb_trigModeAI, global->getTriggerModeNames(), QVariant(int(global->getTriggerMode())));
    fillComboBox(mUi->cb_trigSourceAI, global->getTriggerSourceNames(), QVariant(int(global->getTriggerSource())));

    centerAllComboBoxes(this);
    mUi->gb_globalOptionsAI->setStyleSheet(groupBoxTitleCentredStyle);

    // The unique connection type keeps a repeated setSettings from connecting a slot twice. It
    // works here because the targets are member functions; Qt can't compare lambdas.
    connect(mUi->cb_acquisitionRateAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HdmiGlobalSettingWidget::onAcqRateChanged, Qt::UniqueConnection);
    connect(mUi->cb_trigModeAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HdmiGlobalSettingWidget::onTriggerModeChanged, Qt::UniqueConnection);
    connect(mUi->cb_trigSourceAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HdmiGlobalSettingWidget::onTriggerSourceChanged, Qt::UniqueConnection);
}

QSharedPointer<SignalSettings> HdmiGlobalSettingWidget::getSettings()
{
    return mSettings;
}

// A caller may move the box into its own layout. mUi keeps pointing at it, so the choices can
// still be read here after the move.
QGroupBox* HdmiGlobalSettingWidget::getGlobalOptionsBox() const
{
    return mUi->gb_globalOptionsAI;
}

void HdmiGlobalSettingWidget::updateSettingsFromView()
{
    const QSharedPointer<HdmiGlobalSettings>& global = mGlobal;
    // mSettings is null until setSettings has run, whereas mGlobal is set from construction on.
    if (mSettings)
        mSettings->setIsValid(true);
    global->setIsValid(true);

    // Only values of the offered lists reach the shared record; an empty box gives 0.
    const int rate = currentIntData(mUi->cb_acquisitionRateAI);
    // Bounding comes before the narrowing: a rate of 70000 is stored as 65535, where the bare cast
    // would wrap it to 4464.
    global->setAcquisitionRate(static_cast<quint16>(qBound(0, rate, 0xFFFF)));
    global->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(currentIntData(mUi->cb_trigModeAI)));
    global->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(currentIntData(mUi->cb_trigSourceAI)));
}

// The choices take effect only when the dialog is accepted.
void HdmiGlobalSettingWidget::onAcqRateChanged(int) {}
void HdmiGlobalSettingWidget::onTriggerModeChanged(int) {}
void HdmiGlobalSettingWidget::onTriggerSourceChanged(int) {}
