/*
 * Builds the form of one channel from a mode selector, a stack with one page per mode and a group
 * box of shared options. setSettings copies the record and creates the pages, each of which makes
 * a further copy. updateSettingsFromView lets the pages collect their input, then merges the
 * results into the form's record. Until then getSettings returns the copy without the latest
 * choices.
 */
#include "consolewidgets/HdmiSettingWidget.h"

#include "consolewidgets/AInLinearSettingWidget.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/HdmiGlobalSettingWidget.h"
#include "consolewidgets/HdmiInterleavedSettingWidget.h"
#include "consolewidgets/HdmiLockInSettingWidget.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"

#include "ui_HdmiSettingWidget.h"

HdmiSettingWidget::HdmiSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mUi(new Ui::HdmiSettingWidget)
    , mGlobalSettings(global ? std::move(global) : QSharedPointer<HdmiGlobalSettings>::create())
{
    mUi->setupUi(this);
    mUi->gb_hdmiOptions_2->setStyleSheet(groupBoxTitleTopLeftStyle);
}

HdmiSettingWidget::~HdmiSettingWidget() = default;

void HdmiSettingWidget::setSettings(const QSharedPointer<SignalSettings>& settings)
{
    mSettings = copyHdmiSettings(settings);

    fillComboBox(mUi->cb_channelAI, mSettings->getChannelNames(), QVariant(mSettings->getChannelIndex()));
    fillComboBox(mUi->cb_typeAI, mSettings->getAcquisitionModeNames(), QVariant(mSettings->getAcquisitionMode()));

    // Counting down keeps the remaining indexes valid while pages are removed. removeWidget
    // doesn't delete the page, hence the deleteLater.
    for (int i = mUi->sw_options->count() - 1; i >= 0; --i) {
        QWidget* page = mUi->sw_options->widget(i);
        mUi->sw_options->removeWidget(page);
        page->deleteLater();
    }
    mUi->gb_channelOptions->setStyleSheet(groupBoxTitleCentredStyle);

    // Page index = acquisition mode.
    mLinear = new AInLinearSettingWidget(this);
    mUi->sw_options->addWidget(mLinear);
    mInterleaved = new HdmiInterleavedSettingWidget(2, this);
    mInterleaved->setSettings(mSettings);
    mUi->sw_options->addWidget(mInterleaved);
    mLockIn = new HdmiLockInSettingWidget(2, mGlobalSettings, this);
    // The page gets its settings while this form is still its parent. Once it is in the stack, the
    // carrier form's search for channelIndexChanged would end at the stack instead.
    mLockIn->setSettings(mSettings);
    mUi->sw_options->addWidget(mLockIn);

    // Only the global form's group box takes a place in this form.
    mGlobal = new HdmiGlobalSettingWidget(2, mGlobalSettings, this);
    mGlobal->setSettings(mSettings);
    // The hidden form stays as a child to fill and save the shared options. Its group box remains
    // visible because the layout below gives it a new parent.
    mGlobal->hide();
    mUi->verticalLayout_4->insertWidget(0, mGlobal->getGlobalOptionsBox());

    centerAllComboBoxes(this);
    // The box was filled before its signal is connected, so the matching page has to be selected
    // by hand.
    mUi->sw_options->setCurrentIndex(mUi->cb_typeAI->currentIndex());

    connect(mUi->cb_typeAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HdmiSettingWidget::onAcquisitionTypeChanged, Qt::UniqueConnection);
    connect(mUi->cb_channelAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HdmiSettingWidget::onChannelIndexChanged, Qt::UniqueConnection);
}

QSharedPointer<SignalSettings> HdmiSettingWidget::getSettings()
{
    return mSettings;
}

void HdmiSettingWidget::updateSettingsFromView()
{
    // The pages are created together with mSettings, so this test also covers their pointers.
    if (!mSettings)
        return;
    mSettings->setIsValid(true);
    mSettings->setChannelIndex(currentIntData(mUi->cb_channelAI));
    mSettings->setAcquisitionMode(currentIntData(mUi->cb_typeAI));

    // The lock-in page redraws with the rate in force before the global form stores the new one.
    mInterleaved->updateSettingsFromView();
    mLockIn->updateSettingsFromView();
    mGlobal->updateSettingsFromView();

    // Each page edits a copy of its own; the channel's record takes their values.
    const QSharedPointer<HdmiSettings> interleaved = mInterleaved->getHdmiSettings();
    mSettings->setInterleavedChannel1(interleaved->getInterleavedChannel1());
    mSettings->setInterleavedChannel2(interleaved->getInterleavedChannel2());
    mSettings->setInterleavedPreconfiguration(interleaved->getInterleavedPreconfiguration());
    // The cut-off passes from the filter form to the lock-in page and then here, so it is current
    // only after mLockIn->updateSettingsFromView().
    mSettings->setCutoffFrequency(mLockIn->getHdmiSettings()->getCutoffFrequency());
}

void HdmiSettingWidget::setEditMode(bool editing)
{
    // A disabled box keeps its current item, so saving in edit mode writes the same channel index
    // again.
    mUi->cb_channelAI->setEnabled(!editing);
}

void HdmiSettingWidget::onAcquisitionTypeChanged(int index)
{
    // The row is used directly as page number, so the mode list must run linear, interleaved,
    // lock-in, as the pages were added.
    mUi->sw_options->setCurrentIndex(index);
}

void HdmiSettingWidget::onChannelIndexChanged(int index)
{
    // This sends the row, not the item's data. The carrier form connects by the text
    // "channelIndexChanged(int)", so renaming the signal would drop that link without a compile
    // error.
    emit channelIndexChanged(index);
}
