/*
 * Edits one analog input: channel, acquisition mode, saturation level, filters and the options of
 * the chosen mode. setSettings takes a private copy of the record and fills the view from it; the
 * combo box slots then write single changes straight into that copy, and updateSettingsFromView
 * gathers the rest, which a caller reads with getSettings. The mode decides which stacked page
 * shows, whether the rate is locked and which parts of the record are cleared. Rate and filter
 * changes meet in updateChannelFilters, which refreshes the error state and the response plot.
 */
#include "consolewidgets/AInSettingWidget.h"

#include "common/Constants.h"
#include "consolewidgets/AInGlobalSettingWidget.h"
#include "consolewidgets/AInInterleavedSettingWidget.h"
#include "consolewidgets/AInLinearSettingWidget.h"
#include "consolewidgets/AInLockInSettingWidget.h"
#include "consolewidgets/ChannelChoice.h"
#include "consolewidgets/FilterResponseTabWidget.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "widgets/ComboBoxUtils.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"

#include "ui_AInSettingWidget.h"

namespace
{
// The pages of the mode stack run on the console's four outputs.
constexpr int nbOfReferenceChannels = 4;
// Must not be positive, since onSaturationChanged takes levels above 0 as presets and anything
// else as the custom row.
constexpr int customSaturation = -1;
} // namespace

AInSettingWidget::AInSettingWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global, QWidget* parent)
    : ChannelChoicePage(nbOfChannels, parent)
    , mUi(new Ui::AInSettingWidget)
    , mGlobalSettings(global ? std::move(global) : QSharedPointer<AInGlobalSettings>::create())
{
    mUi->setupUi(this);
    setChannelControls(mUi->cb_channelAI, mUi->stackedWidget);
    mUi->stackedWidget->setCurrentIndex(0);
    mUi->gb_channelOptions->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_AIOptions_2->setStyleSheet(groupBoxTitleTopLeftStyle);
    mUi->gb_global->setStyleSheet(groupBoxTitleTopCenterStyle);
    // The label keeps its whole text beside the saturation combo and box.
    mUi->label_2->setMinimumWidth(mUi->label_2->sizeHint().width());
    mUi->horizontalLayout->setContentsMargins(2, 2, 2, 2);

    // Stays hidden and outside the layout until setDisplayFilterEnabled(true), yet its filter
    // parameters and error state are used from the start.
    mFilterForm = QSharedPointer<FilterResponseTabWidget>::create();
    mFilterForm->hide();
    mUi->gb_filters->hide();
    centerAllComboBoxes(this);

    // The text counts from 1 but the item data from 0, and the data is what goes into the record.
    for (int i = 0; i < nbOfChannels; ++i)
        mUi->cb_channelAI->addItem(analogInChannelNamePattern.arg(i + 1), i);
    mUi->cb_channelAI->setCurrentIndex(0);
    // The row order must match the order in which the pages join sw_options below, because the row
    // number is used as the page number.
    mUi->cb_mode->addItem(linearAcquisitionModeName, nsConsoleDevices::LinearAcquisition);
    mUi->cb_mode->addItem(interleavedAcquisitionModeName, nsConsoleDevices::InterleavedAcquisition);
    mUi->cb_mode->addItem(lockInAcquisitionModeName, nsConsoleDevices::LockInAcquisition);
    mUi->cb_mode->setCurrentIndex(0);
    mUi->cb_saturation->addItem(QStringLiteral("Orvex Detector"), 5.0);
    mUi->cb_saturation->addItem(QStringLiteral("Newport Detector"), 7.5);
    mUi->cb_saturation->addItem(QStringLiteral("AIn Channel"), 10.0);
    // Custom has to stay the last row: updateViewFromSettings selects it as count() - 1.
    mUi->cb_saturation->addItem(QStringLiteral("Custom"), customSaturation);
    mUi->ds_custom_saturation->setEnabled(false);

    mGlobal = new AInGlobalSettingWidget(nbOfReferenceChannels, mGlobalSettings, this);
    mUi->verticalLayout_global->addWidget(mGlobal);
    connect(mGlobal, &AInGlobalSettingWidget::sendChange, this, &AInSettingWidget::updateChannelFilters);

    mLinear = new AInLinearSettingWidget(this);
    mInterleaved = new AInInterleavedSettingWidget(nbOfReferenceChannels, this);
    mLockIn = new AInLockInSettingWidget(nbOfReferenceChannels, this);
    mUi->sw_options->addWidget(mLinear);
    mUi->sw_options->addWidget(mInterleaved);
    mUi->sw_options->addWidget(mLockIn);
    mUi->sw_options->hide();

    // Connected after the combo boxes are filled, so that adding the rows does not run the slots.
    connect(mUi->cb_channelAI, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInSettingWidget::onChannelChanged, Qt::UniqueConnection);
    connect(mUi->cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInSettingWidget::onChannelModeChanged, Qt::UniqueConnection);
    connect(mUi->cb_saturation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AInSettingWidget::onSaturationChanged, Qt::UniqueConnection);
    connect(mUi->ds_custom_saturation, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &AInSettingWidget::onCustomSaturationChanged, Qt::UniqueConnection);
}

AInSettingWidget::~AInSettingWidget()
{
    // The pages report while they are deleted; this form is gone by then.
    if (mGlobal)
        mGlobal->disconnect(this);
    if (mFilterForm)
        mFilterForm->disconnect(this);
    for (QObject* box : {static_cast<QObject*>(mUi->cb_channelAI), static_cast<QObject*>(mUi->cb_mode),
                         static_cast<QObject*>(mUi->cb_saturation), static_cast<QObject*>(mUi->ds_custom_saturation)})
        box->disconnect(this);
}

QSharedPointer<SignalSettings> AInSettingWidget::getSettings()
{
    return mSettings;
}

int AInSettingWidget::currentMode() const
{
    return mUi->cb_mode->currentIndex() < 0 ? nsConsoleDevices::LinearAcquisition : mUi->cb_mode->currentData().toInt();
}

void AInSettingWidget::setDisplayFilterEnabled(bool enabled)
{
    mDisplayFilterEnabled = enabled;
    if (!enabled || !mFilterForm)
        return;
    mUi->verticalLayout_filters->addWidget(mFilterForm.data());
    mFilterForm->show();
    // Calling this twice must not make one filter edit run updateChannelFilters twice, hence the
    // unique connection.
    connect(mFilterForm.data(), &FilterResponseTabWidget::filterParametersChanged, this,
            &AInSettingWidget::updateChannelFilters, Qt::UniqueConnection);
    mUi->gb_filters->show();
}

void AInSettingWidget::setSettings(QSharedPointer<AInSettings> settings)
{
    mSettings = QSharedPointer<AInSettings>(settings ? new AInSettings(*settings) : new AInSettings());
    {
        // A sendChange during the fill would run updateChannelFilters, which would overwrite the
        // new record's filters with those still in the filter form.
        const QSignalBlocker blocker(mGlobal);
        mGlobal->setSettings(mSettings);
    }
    if (mInterleaved)
        mInterleaved->setSettings(mSettings);
    if (mLockIn) {
        // This page copies the record again, so its lock-in list and cut-off reach mSettings only
        // through updateSettingsFromView.
        mLockIn->setSettings(mSettings);
        mLockIn->setChannelIndex(mSettings->getChannelIndex());
    }
    updateViewFromSettings();
}

void AInSettingWidget::updateViewFromSettings()
{
    if (!mSettings)
        return;
    const int channel = mSettings->getChannelIndex();
    if (channel >= 0 && channel < mUi->cb_channelAI->count())
        mUi->cb_channelAI->setCurrentIndex(channel);

    const int mode = mSettings->getAcquisitionMode();
    const int modeRow = mUi->cb_mode->findData(mode);
    if (mode == nsConsoleDevices::LinearAcquisition) {
        // Cleared here as well, because onChannelModeChanged does not run when the combo box
        // already stands on linear.
        mSettings->setInterleavedChannel1(-1);
        mSettings->setInterleavedChannel2(-1);
    }
    if (modeRow >= 0)
        mUi->cb_mode->setCurrentIndex(modeRow);

    const double saturation = mSettings->getSaturationLevel();
    int saturationRow = -1;
    for (int i = 0; i < mUi->cb_saturation->count(); ++i) {
        // Exact comparison works for the presets since 5.0, 7.5 and 10.0 have exact binary forms;
        // 7.5 finds row 1, while 6.0 finds none and goes to the custom row.
        if (mUi->cb_saturation->itemData(i).toDouble() == saturation) {
            saturationRow = i;
            break;
        }
    }
    {
        const QSignalBlocker blocker(mUi->ds_custom_saturation);
        // The box must be filled before the row changes: choosing the custom row makes
        // onSaturationChanged read the box back into the record. With 6.0 loaded, filling it
        // afterwards would leave the old box value stored.
        mUi->ds_custom_saturation->setValue(saturation);
    }
    if (saturationRow >= 0) {
        mUi->cb_saturation->setCurrentIndex(saturationRow);
    } else {
        mUi->cb_saturation->setCurrentIndex(mUi->cb_saturation->count() - 1);
        mUi->ds_custom_saturation->setEnabled(true);
    }

    // A mode the combo box does not offer gives row -1, which falls back to page 0 with the
    // options hidden.
    const int page = qMax(0, modeRow);
    mUi->sw_options->setCurrentIndex(page);
    mUi->sw_options->setVisible(page != 0);
    mGlobal->setRateLocked(mode == nsConsoleDevices::InterleavedAcquisition || mode == nsConsoleDevices::LockInAcquisition);

    if (mFilterForm) {
        // The form has to receive the record's filters first, as updateChannelFilters copies them
        // from the form back into the record.
        mFilterForm->setFilterParams(mSettings->getFilters());
        updateChannelFilters();
    }
}

void AInSettingWidget::onChannelChanged(int index)
{
    if (index < 0 || !mSettings)
        return;
    mSettings->setChannelIndex(mUi->cb_channelAI->itemData(index).toInt());
    if (mLockIn)
        mLockIn->setChannelIndex(mSettings->getChannelIndex());
}

void AInSettingWidget::onChannelModeChanged(int index)
{
    if (index < 0 || !mSettings)
        return;
    const int mode = mUi->cb_mode->currentData().toInt();
    if (mode == nsConsoleDevices::LinearAcquisition && mDisplayFilterEnabled)
        mUi->gb_filters->show();
    if (mode == nsConsoleDevices::LockInAcquisition) {
        if (mDisplayFilterEnabled && mFilterForm) {
            mFilterForm->clearActivation();
            mUi->gb_filters->hide();
        }
        // The mode must be in the record before the redraw request: the filter page reads it
        // through getSettings and draws only in lock-in mode.
        mSettings->setAcquisitionMode(mode);
        if (mLockIn)
            mLockIn->onUpdateLockInResponseFilter();
    }
    mSettings->setAcquisitionMode(mode);
    mGlobal->setRateLocked(mode == nsConsoleDevices::LockInAcquisition || mode == nsConsoleDevices::InterleavedAcquisition);

    if (mode == nsConsoleDevices::InterleavedAcquisition) {
        // -1 means no channel chosen, so an input with neither set starts with outputs 0 and 1; a
        // stored pair such as 2 and 3 is kept.
        const int first = mSettings->getInterleavedChannel1() == -1 ? 0 : mSettings->getInterleavedChannel1();
        const int second = mSettings->getInterleavedChannel2() == -1 ? 1 : mSettings->getInterleavedChannel2();
        if (mInterleaved)
            mInterleaved->setChannelPair(first, second);
        mSettings->setInterleavedChannel1(first);
        mSettings->setInterleavedChannel2(second);
        if (mDisplayFilterEnabled && mFilterForm) {
            mFilterForm->clearActivation();
            mUi->gb_filters->hide();
        }
    } else {
        mSettings->setInterleavedChannel1(-1);
        mSettings->setInterleavedChannel2(-1);
    }

    mUi->sw_options->setVisible(index != 0);
    mUi->sw_options->setCurrentIndex(index);
}

void AInSettingWidget::onSaturationChanged(int index)
{
    mUi->ds_custom_saturation->setEnabled(false);
    if (index < 0 || !mSettings)
        return;
    // A preset such as 7.5 goes into the record and is shown in the disabled box; the blocker
    // keeps onCustomSaturationChanged from storing the box's value again.
    const double level = mUi->cb_saturation->itemData(index).toDouble();
    if (level > 0) {
        mSettings->setSaturationLevel(level);
        const QSignalBlocker blocker(mUi->ds_custom_saturation);
        mUi->ds_custom_saturation->setValue(level);
        return;
    }
    // The custom row carries -1, so the level comes from the box, which still shows the last value
    // as a starting point.
    mUi->ds_custom_saturation->setEnabled(true);
    mSettings->setSaturationLevel(mUi->ds_custom_saturation->value());
}

void AInSettingWidget::onCustomSaturationChanged(double saturation)
{
    if (mSettings)
        mSettings->setSaturationLevel(saturation);
}

void AInSettingWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mGlobal->setTriggerSources(triggerSources);
}

// In lock-in mode the carriers decide; in the other modes it is the result of the filter check
// stored by setIsError. Switching the mode can therefore change the answer with no new check.
bool AInSettingWidget::isError() const
{
    if (currentMode() == nsConsoleDevices::LockInAcquisition && mLockIn)
        return mLockIn->isError();
    return AbstractSettingsWidget::isError();
}

void AInSettingWidget::setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins)
{
    if (mLockIn)
        mLockIn->setUsedLockins(lockins);
}

DspFilterParams AInSettingWidget::getDisplayFilterParams() const
{
    DspFilterParams params;
    if (mFilterForm) {
        const QVector<DspFilterParams> filters = mFilterForm->getFilterParams();
        if (!filters.isEmpty()) {
            // The first filter's design, drawn as a response: not switched on by being drawn.
            params = filters.first();
            params.isActivated = false;
        }
    }
    params.samplingRate = mGlobal->currentAcquisitionRate();
    return params;
}

void AInSettingWidget::updateChannelFilters()
{
    if (!mFilterForm)
        return;
    if (mSettings)
        mSettings->setFilters(mFilterForm->getFilterParams());
    // The form takes the current rate and answers whether its filters are in error at it; the plot
    // below is skipped in that case.
    setIsError(mFilterForm->setSamplingRate(mGlobal->currentAcquisitionRate()));
    if (currentMode() == nsConsoleDevices::LinearAcquisition) {
        const DspFilterParams params = getDisplayFilterParams();
        if (!AbstractSettingsWidget::isError())
            mFilterForm->plotFilterResponse(params);
    }
}

void AInSettingWidget::updateSettingsFromView()
{
    if (!mSettings)
        return;
    mSettings->setIsValid(true);
    mSettings->setChannelIndex(currentIntData(mUi->cb_channelAI));
    mSettings->setAcquisitionMode(currentMode());
    if (mFilterForm)
        mSettings->setFilters(mFilterForm->getFilterParams());
    // The global page has to store its values first, because the rate read next comes from the
    // record it shares with this form.
    mGlobal->updateSettingsFromView();
    const int rate = mGlobalSettings->getAcquisitionRate();
    mSettings->setFiltersSamplingRate(rate);
    if (mFilterForm)
        setIsError(mFilterForm->setSamplingRate(rate));

    // Each case clears the interleaved pair or the lock-ins its mode does not use, so an input
    // switched from lock-in to linear keeps neither.
    switch (currentMode()) {
    case nsConsoleDevices::LinearAcquisition: {
        mSettings->setInterleavedChannel1(-1);
        mSettings->setInterleavedChannel2(-1);
        mSettings->releaseLockinSettings();
        const DspFilterParams params = getDisplayFilterParams();
        if (mFilterForm && !AbstractSettingsWidget::isError())
            mFilterForm->plotFilterResponse(params);
        break;
    }
    case nsConsoleDevices::InterleavedAcquisition:
        mSettings->releaseLockinSettings();
        if (mInterleaved)
            mInterleaved->updateSettingsFromView();
        break;
    case nsConsoleDevices::LockInAcquisition:
        mSettings->setInterleavedChannel1(-1);
        mSettings->setInterleavedChannel2(-1);
        if (mLockIn) {
            // The page must first collect the checked carriers into its own copy; the list fetched
            // below would otherwise be the old one.
            mLockIn->updateSettingsFromView();
            mSettings->setCutoffFrequency(mLockIn->getLowPassCutoff());
            mSettings->setLockinSettings(mLockIn->getLockinSettings());
        }
        break;
    default:
        break;
    }
}

void AInSettingWidget::setForQXE()
{
    for (AbstractSettingsWidget* page : {static_cast<AbstractSettingsWidget*>(mInterleaved),
                                         static_cast<AbstractSettingsWidget*>(mLockIn)}) {
        if (!page)
            continue;
        // removeWidget takes the page out of the stack but does not delete it, so deleteLater must
        // follow.
        mUi->sw_options->removeWidget(page);
        page->deleteLater();
    }
    // The pages live on until the event loop deletes them, but from here the null checks in the
    // other methods skip them.
    mInterleaved = nullptr;
    mLockIn = nullptr;
    fillComboBox(mUi->cb_mode, QMap<int, QString>{{nsConsoleDevices::LinearAcquisition, linearAcquisitionModeName}}, QVariant());
}
