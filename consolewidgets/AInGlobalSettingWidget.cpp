/*
 * Shows and edits the rate and trigger held in the shared record mGlobal. The constructor fills
 * the lists from a fixed rate table, setSettings and setTriggerSources select the rows matching
 * the record, and updateSettingsFromView writes the choices back. In between, changing the source
 * refills the mode list, and changing the rate emits sendChange without touching the record.
 */
#include "consolewidgets/AInGlobalSettingWidget.h"

#include <QList>
#include <QPair>

#include "common/Constants.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/TriggerChoices.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"

#include "ui_AInGlobalSettingWidget.h"

namespace
{
// One row of the rate list: the text shown, the value stored as the item's data, and the code
// looked up from that value.
struct Rate
{
    const char* text;
    quint16 value;
    quint16 code;
};
// Kept in ascending order: setRateLocked takes the last row as the fastest rate.
constexpr Rate rates[] = {
    {"0.3 kSps *C", 372, 255},  {"1.0 kSps *C", 1008, 174},  {"2.5 kSps *C", 2534, 145},
    {"6.0 kSps *C", 6041, 134}, {"12.0 kSps *C", 12166, 130},
};
} // namespace

AInGlobalSettingWidget::AInGlobalSettingWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global,
                                               QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mUi(new Ui::AInGlobalSettingWidget)
    , mGlobal(global ? std::move(global) : QSharedPointer<AInGlobalSettings>::create())
{
    mUi->setupUi(this);
    mSettings = QSharedPointer<AInSettings>::create();
    mUi->gb_triggerOptionsAI->setStyleSheet(groupBoxTitleTopLeftStyle);
    centerAllComboBoxes(this);

    for (const Rate& rate : rates) {
        mRateCodes.insert(rate.value, rate.code);
        mUi->cb_acquisitionRateAI->addItem(QString::fromLatin1(rate.text), int(rate.value));
    }
    mUi->cb_acquisitionRateAI->setCurrentIndex(0);
    mUi->cb_trigSourceAI->addItem(manualTriggerSourceName, nsConsoleDevices::ManualTrigger);
    mUi->cb_trigModeAI->addItem(normalTriggerModeName, nsConsoleDevices::NormalTrigger);

    // Connected after the lists are filled, so that building the form emits no sendChange and
    // refills no modes.
    connect(mUi->cb_acquisitionRateAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInGlobalSettingWidget::onAcqRateChanged);
    connect(mUi->cb_trigSourceAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onTriggerSourceChanged(mUi->cb_trigSourceAI->itemText(index)); });
}

AInGlobalSettingWidget::~AInGlobalSettingWidget() = default;

QSharedPointer<SignalSettings> AInGlobalSettingWidget::getSettings()
{
    return mSettings;
}

void AInGlobalSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    mSettings = QSharedPointer<AInSettings>(settings ? new AInSettings(*settings) : new AInSettings());
    // A recorded rate that is not in the list leaves the current row selected. If the row does
    // change, sendChange is emitted as for a user's choice.
    const int row = mUi->cb_acquisitionRateAI->findData(int(mGlobal->getAcquisitionRate()));
    if (row >= 0)
        mUi->cb_acquisitionRateAI->setCurrentIndex(row);
}

void AInGlobalSettingWidget::updateSettingsFromView()
{
    const QSharedPointer<AInGlobalSettings>& global = mGlobal;
    // Held to the 16-bit range before the cast, so that a value outside it cannot wrap into
    // another rate.
    const quint16 rate = static_cast<quint16>(qBound(0, currentIntData(mUi->cb_acquisitionRateAI), 0xFFFF));
    global->setAcquisitionRate(rate);
    global->setTriggerModeName(mUi->cb_trigModeAI->currentText());
    global->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(currentIntData(mUi->cb_trigModeAI)));
    global->setTriggerSourceName(mUi->cb_trigSourceAI->currentText());
    global->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(currentIntData(mUi->cb_trigSourceAI)));
    // The code follows the chosen rate, for example 6041 gives 134; a rate missing from the table
    // gives 0.
    global->setAcquisitionRateCode(mRateCodes.value(rate, 0));
}

void AInGlobalSettingWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    fillComboBoxFromList(mUi->cb_trigSourceAI,
                         nsTriggerChoices::sourceItems(nsConsoleDevices::ManualTrigger, triggerSources), QVariant());

    const QSharedPointer<AInGlobalSettings>& global = mGlobal;
    // The mode is selected before the source. If selecting the source then changes its row,
    // onTriggerSourceChanged refills the modes and passes the recorded mode along.
    const int modeRow = mUi->cb_trigModeAI->findData(int(global->getTriggerMode()));
    if (modeRow >= 0)
        mUi->cb_trigModeAI->setCurrentIndex(modeRow);
    const int sourceRow = mUi->cb_trigSourceAI->findData(int(global->getTriggerSource()));
    if (sourceRow >= 0)
        mUi->cb_trigSourceAI->setCurrentIndex(sourceRow);
}

// The name is ignored; the modes depend on the data of the selected source.
void AInGlobalSettingWidget::onTriggerSourceChanged(const QString&)
{
    nsTriggerChoices::fillModes(mUi->cb_trigModeAI, currentIntData(mUi->cb_trigSourceAI),
                                int(mGlobal->getTriggerMode()));
}

void AInGlobalSettingWidget::onAcqRateChanged(int)
{
    emit sendChange();
}

void AInGlobalSettingWidget::setRateLocked(bool locked)
{
    // Selects the 12166 row, which emits sendChange if another was selected. Unlocking only
    // enables the box again and does not bring back the earlier rate.
    if (locked)
        mUi->cb_acquisitionRateAI->setCurrentIndex(mUi->cb_acquisitionRateAI->count() - 1);
    mUi->cb_acquisitionRateAI->setEnabled(!locked);
}

// Reads the box and not the record, so it also reflects a rate that has not been written yet.
double AInGlobalSettingWidget::currentAcquisitionRate() const
{
    return mUi->cb_acquisitionRateAI->currentData().toDouble();
}
