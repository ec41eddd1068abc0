/*
 * Edits the two reference outputs and the preconfiguration of an interleaved acquisition.
 * setSettings fills the boxes from the record and then selects its values. From then on the two
 * channel boxes constrain each other: the first decides which group the second may use and
 * proposes a partner, while the second only blocks its own row in the first. The record changes
 * only in updateSettingsFromView.
 */
#include "consolewidgets/AInInterleavedSettingWidget.h"

#include "consolewidgets/HdmiFormSupport.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/AInSettings.h"

#include "ui_AInInterleavedSettingWidget.h"

namespace
{
// Reference keys 0-3 are the digital lines, 4-7 the analog outputs.
constexpr int firstAnalogKey = 4;
constexpr int lastKey = 7;

// A value not in the list gives row -1, which clears the selection.
void selectDataOrNothing(QComboBox* box, int value)
{
    box->setCurrentIndex(box->findData(value));
}
} // namespace

AInInterleavedSettingWidget::AInInterleavedSettingWidget(int nbOfChannels, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mUi(new Ui::AInInterleavedSettingWidget)
{
    mUi->setupUi(this);
}

AInInterleavedSettingWidget::~AInInterleavedSettingWidget() = default;

QSharedPointer<SignalSettings> AInInterleavedSettingWidget::getSettings()
{
    return mSettings;
}

void AInInterleavedSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    // Keeps the caller's record itself, not a copy, so updateSettingsFromView writes straight into
    // it.
    mSettings = settings;
    if (!mSettings)
        return;
    // Disconnected while the lists are refilled, so that the handlers do not react to half-filled
    // boxes, and so that repeated calls do not stack up connections.
    for (QComboBox* box : {static_cast<QComboBox*>(mUi->cb_channelSeq1), static_cast<QComboBox*>(mUi->cb_channelSeq2),
                           mUi->cb_preConfig})
        box->disconnect(this);

    fillComboBox(mUi->cb_channelSeq1, mSettings->getInterleavedChannelNames(), QVariant());
    disableComboBoxItem(mUi->cb_channelSeq1, mSettings->getInterleavedChannel2());
    fillComboBox(mUi->cb_channelSeq2, mSettings->getReferenceChannelNames(), QVariant());
    disableComboBoxItem(mUi->cb_channelSeq2, mSettings->getInterleavedChannel1());
    fillComboBox(mUi->cb_preConfig, mSettings->getInterleavedPreconfigurationNames(), QVariant());

    centerAllComboBoxes(this);
    mUi->pb_configSeqAI->setEnabled(false);
    mUi->pb_configSeqAI->hide();

    connect(mUi->cb_channelSeq1, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInInterleavedSettingWidget::onChannel1Changed);
    connect(mUi->cb_channelSeq2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInInterleavedSettingWidget::onChannel2Changed);

    // The order matters: a change in the first box makes its handler propose a partner in the
    // second, which the recorded second channel then replaces.
    selectDataOrNothing(mUi->cb_channelSeq1, mSettings->getInterleavedChannel1());
    selectDataOrNothing(mUi->cb_channelSeq2, mSettings->getInterleavedChannel2());
    selectDataOrNothing(mUi->cb_preConfig, mSettings->getInterleavedPreconfiguration());
}

// The row number is compared with the keys, so the rows must stay in key order, 0 to 7.
void AInInterleavedSettingWidget::onChannel1Changed(int a)
{
    QComboBox* second = mUi->cb_channelSeq2;
    // Everything is enabled first to undo the limits set by the previous choice.
    for (int i = 0; i < second->count(); ++i)
        enableComboBoxItem(second, i);
    // With no first channel, the second falls back to the digital lines.
    if (a < 0) {
        for (int i = firstAnalogKey; i <= lastKey; ++i)
            disableComboBoxItem(second, i);
        second->setCurrentIndex(0);
        return;
    }
    // Both references belong to one group, and are two different outputs.
    const bool digital = a < firstAnalogKey;
    for (int i = digital ? firstAnalogKey : 0; i <= (digital ? lastKey : firstAnalogKey - 1); ++i)
        disableComboBoxItem(second, i);
    disableComboBoxItem(second, a);
    // The partner always differs from `a` and stays in its group: 0 gives 1, 3 gives 1, 4 gives 5
    // and 6 gives 4.
    second->setCurrentIndex(digital ? (a % 3) + 1 : (a % 3) + firstAnalogKey);
}

// Leaves the other group selectable in the first box, since that is where the user switches
// between digital and analog.
void AInInterleavedSettingWidget::onChannel2Changed(int b)
{
    QComboBox* first = mUi->cb_channelSeq1;
    for (int i = 0; i < first->count(); ++i)
        enableComboBoxItem(first, i);
    disableComboBoxItem(first, b);
}

void AInInterleavedSettingWidget::setChannelPair(int channel1Index, int channel2Index)
{
    // Set first because its handler may move the second box: for the pair 4 and 7 it proposes 5,
    // and the next line then selects 7.
    mUi->cb_channelSeq1->setCurrentIndex(channel1Index);
    mUi->cb_channelSeq2->setCurrentIndex(channel2Index);
}

void AInInterleavedSettingWidget::updateSettingsFromView()
{
    if (!mSettings)
        return;
    mSettings->setInterleavedChannel1(static_cast<quint16>(currentIntData(mUi->cb_channelSeq1)));
    mSettings->setInterleavedChannel2(static_cast<quint16>(currentIntData(mUi->cb_channelSeq2)));
    mSettings->setInterleavedPreconfiguration(currentIntData(mUi->cb_preConfig));
}
