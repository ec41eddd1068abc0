/*
 * Lets the user pick two lines and a preconfiguration, and keeps the two line lists from offering
 * the same row twice. setSettings copies the record, fills the boxes, connects the handlers and
 * then selects the stored values again. The choices stay in the view until updateSettingsFromView
 * writes them to the form's copy, which the owner then reads through getHdmiSettings.
 */
#include "consolewidgets/HdmiInterleavedSettingWidget.h"

#include "consolewidgets/HdmiFormSupport.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/HdmiSettings.h"

#include "ui_HdmiInterleavedSettingWidget.h"

namespace
{
// Re-enables every line of `box`, then greys the one at `row` (the other side's choice). The
// selection of `box` is left as it is.
void greyOtherSide(QComboBox* box, int row)
{
    // Enabling every row first releases the one greyed for the previous choice, so a single row at
    // most stays grey.
    for (int i = 0; i < box->count(); ++i)
        enableComboBoxItem(box, i);
    // A box without selection reports row -1, which leaves all rows enabled.
    if (row >= 0)
        disableComboBoxItem(box, row);
}
} // namespace

HdmiInterleavedSettingWidget::HdmiInterleavedSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::HdmiInterleavedSettingWidget)
{
    mUi->setupUi(this);
}

HdmiInterleavedSettingWidget::~HdmiInterleavedSettingWidget() = default;

void HdmiInterleavedSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);

    fillComboBox(mUi->cb_channelSeq1, mSettings->getInterleavedChannelNames(),
                 QVariant(mSettings->getInterleavedChannel1()));
    fillComboBox(mUi->cb_channelSeq2, mSettings->getReferenceChannelNames(),
                 QVariant(mSettings->getInterleavedChannel2()));
    fillComboBoxPadded(mUi->cb_preConfig, mSettings->getInterleavedPreconfigurationNames(),
                       QVariant(mSettings->getInterleavedPreconfiguration()));

    centerAllComboBoxes(this);
    mUi->pb_configSeqAI->setEnabled(false);

    // The row number of one box is applied to the other: choosing row 2 here greys row 2 there.
    // Both lists must therefore hold the same lines in the same order.
    connect(mUi->cb_channelSeq1, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int row) { greyOtherSide(mUi->cb_channelSeq2, row); });
    connect(mUi->cb_channelSeq2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int row) { greyOtherSide(mUi->cb_channelSeq1, row); });
    // The button is enabled only for the entry whose data is 0. The index test is needed because a
    // box without selection has invalid data, and that also converts to 0.
    connect(mUi->cb_preConfig, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        mUi->pb_configSeqAI->setEnabled(mUi->cb_preConfig->currentIndex() >= 0
                                        && mUi->cb_preConfig->currentData().toInt() == 0);
    });

    // A stored value that is not offered leaves the box without selection (saved as 0).
    mUi->cb_channelSeq1->setCurrentIndex(mUi->cb_channelSeq1->findData(mSettings->getInterleavedChannel1()));
    mUi->cb_channelSeq2->setCurrentIndex(mUi->cb_channelSeq2->findData(mSettings->getInterleavedChannel2()));
    mUi->cb_preConfig->setCurrentIndex(mUi->cb_preConfig->findData(mSettings->getInterleavedPreconfiguration()));
}

QSharedPointer<SignalSettings> HdmiInterleavedSettingWidget::getSettings()
{
    return mSettings;
}

void HdmiInterleavedSettingWidget::updateSettingsFromView()
{
    // Without a record from setSettings there is nothing to write to.
    if (!mSettings)
        return;
    mSettings->setIsValid(true);
    // The two lines are narrowed to 16 bits, while the preconfiguration is stored as a plain int.
    mSettings->setInterleavedChannel1(static_cast<quint16>(currentIntData(mUi->cb_channelSeq1)));
    mSettings->setInterleavedChannel2(static_cast<quint16>(currentIntData(mUi->cb_channelSeq2)));
    mSettings->setInterleavedPreconfiguration(currentIntData(mUi->cb_preConfig));
}
