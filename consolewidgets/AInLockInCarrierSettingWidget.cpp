/*
 * Turns an analog input's list of lock-ins into four rows and the checked rows back into that
 * list. setSettings has to come first, since it creates the rows; until then the other methods
 * find none to work on. A row's error signal and its check box both lead to reportRowErrors, which
 * sends one combined error state to the enclosing page.
 */
#include "consolewidgets/AInLockInCarrierSettingWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "consolewidgets/LockInWidget.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"

#include "ui_AInLockInCarrierSettingWidget.h"

namespace
{
constexpr int nbOfCarriers = 4;
constexpr double defaultFrequencies[nbOfCarriers] = {208.616, 572.205, 333.786, 470.877};
} // namespace

// An index outside 0 to 3 falls back to the first carrier: 2 gives 333.786, while -1 and 4 both
// give 208.616.
double AInLockInCarrierSettingWidget::defaultReferenceFrequency(int carrier)
{
    return carrier >= 0 && carrier < nbOfCarriers ? defaultFrequencies[carrier] : defaultFrequencies[0];
}

AInLockInCarrierSettingWidget::AInLockInCarrierSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::AInLockInCarrierSettingWidget)
{
    mUi->setupUi(this);
    // Four rows beside the channel options must fit the configuration dialog.
    mUi->horizontalLayout_frame->setSpacing(2);
    mUi->horizontalLayout_frame->setContentsMargins(0, 0, 0, 0);
}

AInLockInCarrierSettingWidget::~AInLockInCarrierSettingWidget()
{
    for (LockInWidget* row : qAsConst(mRows))
        row->disconnect(this);
}

QSharedPointer<SignalSettings> AInLockInCarrierSettingWidget::getSettings()
{
    return mSettings;
}

void AInLockInCarrierSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    mSettings = settings;
    for (LockInWidget* row : qAsConst(mRows)) {
        // deleteLater waits for the event loop, so the old rows are disconnected first and their
        // signals no longer arrive here.
        row->disconnect(this);
        row->deleteLater();
    }
    mRows.clear();
    if (!mSettings)
        return;

    const QList<QSharedPointer<LockinSettings>> lockins = mSettings->getLockinSettings();
    for (int carrier = 0; carrier < nbOfCarriers; ++carrier) {
        // Used when no lock-in has this carrier: carrier 2 then gets an unchecked row at 333.786.
        auto record = QSharedPointer<LockinSettings>::create();
        record->setReferenceFrequency(defaultFrequencies[carrier]);
        record->setCarrierChannel(carrier);
        bool enabled = false;
        for (const QSharedPointer<LockinSettings>& lockin : lockins) {
            if (lockin && lockin->getCarrierChannel() == carrier) {
                // The row takes the input's own record, not a copy, and the first match wins. A
                // master channel of -1 fills the row but leaves it unchecked.
                record = lockin;
                enabled = lockin->getMasterChannel() != -1;
                break;
            }
        }
        auto* row = new LockInWidget(record);
        row->setMaximumWidth(125);
        row->setEnabledChecked(enabled);
        mUi->horizontalLayout_frame->addWidget(row);
        mRows.append(row);
        connect(row, &LockInWidget::updateIsError, this, &AInLockInCarrierSettingWidget::reportRowErrors);
        // Only checked rows count as errors, so ticking or clearing the box must trigger a new
        // check too.
        if (auto* box = row->findChild<QCheckBox*>(QStringLiteral("cb_enabled")))
            connect(box, &QCheckBox::toggled, this, &AInLockInCarrierSettingWidget::reportRowErrors);
    }
    reportRowErrors();
}

void AInLockInCarrierSettingWidget::updateSettingsFromView()
{
    if (!mSettings)
        return;
    // The whole list is replaced: with rows 0 and 2 checked it holds two records, with none
    // checked it becomes empty.
    QList<QSharedPointer<LockinSettings>> checked;
    for (LockInWidget* row : qAsConst(mRows)) {
        if (row->isEnabledChecked())
            checked.append(row->getSettings());
    }
    mSettings->setLockinSettings(checked);
}

void AInLockInCarrierSettingWidget::setChannelIndex(int index)
{
    for (LockInWidget* row : qAsConst(mRows))
        row->setChannelIndex(index);
}

void AInLockInCarrierSettingWidget::setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins)
{
    for (const QSharedPointer<LockinSettings>& lockin : qAsConst(lockins)) {
        if (!lockin)
            continue;
        // The record's own carrier number picks the row, not the map key; numbers without a row
        // are skipped.
        const int carrier = lockin->getCarrierChannel();
        if (carrier >= 0 && carrier < mRows.size())
            mRows.at(carrier)->setSettings(lockin);
    }
    reportRowErrors();
}

bool AInLockInCarrierSettingWidget::hasRowInError() const
{
    for (LockInWidget* row : mRows) {
        if (row->isEnabledChecked() && row->isError())
            return true;
    }
    return false;
}

void AInLockInCarrierSettingWidget::reportRowErrors()
{
    emit updateIsError(hasRowInError());
}
