/*
 * Edits the record of one analog output through combo boxes and three signal editors, and draws
 * the resulting waveform. Changes flow from the controls through the slots into mSettings, and the
 * preview is then generated from that record. Loading goes the other way: setSettings copies a
 * record, sends its values to the editor of its signal form and selects channel and mode in the
 * boxes. The editor slots also set the page's error state, which decides whether updatePreview
 * shows the curve or the other page of the preview stack.
 */
#include "consolewidgets/AOutSettingWidget.h"

#include <QList>
#include <QPair>

#include "common/Constants.h"
#include "consolewidgets/ChannelChoice.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/TriggerChoices.h"
#include "widgets/ComboBoxUtils.h"
#include "plots/PreviewPlot.h"
#include "signals/AOutSettings.h"
#include "signals/CwSignalWidget.h"
#include "signals/PulseTrainFields.h"
#include "signals/SignalPreview.h"
#include "signals/SineSignalWidget.h"
#include "signals/SquareSignalWidget.h"

#include "ui_AOutSettingWidget.h"

// The order matters: the record exists before the first preview reads it, the editors exist before
// they are connected, and the boxes are filled before their signals reach the slots of this page.
AOutSettingWidget::AOutSettingWidget(int nbOfChannels, QWidget* parent)
    : ChannelChoicePage(nbOfChannels, parent), mUi(new Ui::AOutSettingWidget)
{
    mUi->setupUi(this);
    setChannelControls(mUi->cb_channel, mUi->stackedWidget);
    mUi->stackedWidget->setCurrentIndex(0);
    mUi->sw_previewAO->setCurrentIndex(0);

    mSettings = QSharedPointer<AOutSettings>::create();

    mUi->gb_previewAO->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_sequenceAO->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_channel->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_AOOptions->setStyleSheet(groupBoxTitleTopLeftStyle);
    mUi->gb_triggerOptions->setStyleSheet(groupBoxTitleTopLeftStyle);
    centerAllComboBoxes(this);

    // With an interval of 0 the timeout waits for the event loop, so several start() calls made in
    // one pass end in a single redraw.
    mPreviewTimer.setSingleShot(true);
    mPreviewTimer.setInterval(0);
    connect(&mPreviewTimer, &QTimer::timeout, this, &AOutSettingWidget::updatePreview);

    // The base holds the preview plot and releases it before the form's widgets go.
    mPreviewPlot = QSharedPointer<PreviewPlot>(mUi->previewAO);
    mUi->previewAO->setVoltageAxis(QStringLiteral("V"));
    // This direct call works before the editors exist because updatePreview reads just the record,
    // the error state and the form.
    updatePreview();

    mCwEditor = new CWAdvancedSignalWidget(this);
    mSquareEditor = new SquareSignalWidget(this);
    mSineEditor = new SineSignalWidget(this);
    // The three pages have to be added in the order of the items of cb_mode, since
    // onChannelModeChanged uses the item index as page number.
    mUi->sw_sequence->addWidget(mCwEditor);
    mUi->sw_sequence->addWidget(mSquareEditor);
    mUi->sw_sequence->addWidget(mSineEditor);
    // The console counts the output's times in 32-bit microseconds: a longer one is marked
    // where it is typed, and the page is not applied with it.
    for (AbstractSignalWidget* editor : {static_cast<AbstractSignalWidget*>(mCwEditor),
                                         static_cast<AbstractSignalWidget*>(mSquareEditor),
                                         static_cast<AbstractSignalWidget*>(mSineEditor)})
        editor->setLongestTimeMs(ConsoleUSBEncoder::kLongestTimeMs);
    connect(mCwEditor, &CWAdvancedSignalWidget::configurationChanged, this, &AOutSettingWidget::onCWSequenceChanged);
    connect(mSquareEditor, &SquareSignalWidget::configurationChanged, this,
            &AOutSettingWidget::onSquareSequenceChanged);
    connect(mSineEditor, &SineSignalWidget::configurationChanged, this, &AOutSettingWidget::onSineSequenceChanged);
    // A signal record goes to the one editor of its form, whereas the mode name and the gating
    // further down are broadcast to all three editors.
    connect(this, &AOutSettingWidget::sendCWSignal, mCwEditor, &CWAdvancedSignalWidget::setSignal);
    connect(this, &AOutSettingWidget::sendSquareSignal, mSquareEditor, &SquareSignalWidget::setSignal);
    connect(this, &AOutSettingWidget::sendSineSignal, mSineEditor, &SineSignalWidget::setSignal);
    connect(this, &AOutSettingWidget::sendConfigurationChanged, mCwEditor,
            &CWAdvancedSignalWidget::updateConfiguration);
    connect(this, &AOutSettingWidget::sendConfigurationChanged, mSquareEditor,
            &SquareSignalWidget::updateConfiguration);
    connect(this, &AOutSettingWidget::sendConfigurationChanged, mSineEditor, &SineSignalWidget::updateConfiguration);
    connect(this, &AOutSettingWidget::sendIsGated, mCwEditor, &CWAdvancedSignalWidget::setIsGated);
    connect(this, &AOutSettingWidget::sendIsGated, mSquareEditor, &SquareSignalWidget::setIsGated);
    connect(this, &AOutSettingWidget::sendIsGated, mSineEditor, &SineSignalWidget::setIsGated);

    // The text counts from 1, the item data from 0; onChannelChanged stores the item data, so the
    // record keeps the zero-based index.
    for (int i = 0; i < nbOfChannels; ++i)
        mUi->cb_channel->addItem(analogOutChannelNamePattern.arg(i + 1), i);
    mUi->cb_channel->setCurrentIndex(0);

    // Item index = page of sw_sequence.
    mUi->cb_mode->addItem(cwModeName, int(nsConsoleDevices::ContinuousWaveMode));
    mUi->cb_mode->addItem(squareModeName, int(nsConsoleDevices::SquareMode));
    mUi->cb_mode->addItem(sineModeName, int(nsConsoleDevices::SineMode));
    mUi->cb_mode->setCurrentIndex(0);
    // The mode box already shows its first item, but its signal is not connected yet, so the
    // record is brought into line by hand.
    mSettings->resetToContinuousWave();

    nsTriggerChoices::resetChoices(mUi->cb_sourceTrigAO, mUi->cb_modeTrigAO, nsConsoleDevices::ListedManualTrigger);

    connect(mUi->cb_channel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AOutSettingWidget::onChannelChanged);
    connect(mUi->cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AOutSettingWidget::onChannelModeChanged);
    // The slot works with the name of the source, so the index is turned into text here. An
    // emptied box reports index -1, which becomes an empty name.
    connect(mUi->cb_sourceTrigAO, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onTriggerSourceChanged(mUi->cb_sourceTrigAO->itemText(index)); });
    connect(mUi->cb_modeTrigAO, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onTriggerModeChanged(mUi->cb_modeTrigAO->itemText(index)); });
}

// Members such as mUi are destroyed right after this body, while child widgets are deleted later
// by the QWidget destructor, so this is the last point where the connections can be cut in time.
AOutSettingWidget::~AOutSettingWidget()
{
    // The editors are children; they report while they are deleted, and this form is gone by then.
    for (QObject* editor : {static_cast<QObject*>(mCwEditor), static_cast<QObject*>(mSquareEditor),
                            static_cast<QObject*>(mSineEditor)})
        editor->disconnect(this);
}

// Hands out the page's own record, not a copy: later edits on the page show in it, and the shared
// pointer keeps it alive after the page is deleted.
QSharedPointer<SignalSettings> AOutSettingWidget::getSettings()
{
    return mSettings;
}

void AOutSettingWidget::prepareForDialog(QSharedPointer<SignalSettings>) {}

void AOutSettingWidget::updateSettingsFromView() {}

bool AOutSettingWidget::isError() const
{
    return AbstractSettingsWidget::isError();
}

void AOutSettingWidget::setIsError(bool isError)
{
    AbstractSettingsWidget::setIsError(isError);
}

void AOutSettingWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    const auto* aout = qobject_cast<const AOutSettings*>(settings.data());
    // Working on a copy means that a cancelled dialog leaves the caller's record as it was. The
    // copy must be in place before any box is moved, because the slots write into mSettings.
    mSettings = QSharedPointer<AOutSettings>(aout ? new AOutSettings(*aout) : new AOutSettings());
    const int row = mSettings->getChannelIndex();
    // A record whose index is not listed leaves the box where it is: with four channels, rows 0 to
    // 3 are selected and 4 is ignored.
    if (row >= 0 && row < mUi->cb_channel->count())
        mUi->cb_channel->setCurrentIndex(row);
    updateViewFromSettings();
    schedulePreview();
}

// The mode name picks the editor that is filled, while the numeric mode picks the item of the box,
// so the two fields of a record have to agree. A name that matches none of the three forms fills
// no editor.
void AOutSettingWidget::updateViewFromSettings()
{
    const QString modeName = mSettings->getModeName();
    if (modeName == squareModeName) {
        // The values are gathered in a local signal before anything is emitted, so an editor that
        // reports back while it is being filled cannot alter values still to be read from the
        // record.
        SquareSignal signal;
        copyPulseTrain(*mSettings, signal);
        signal.setMaxVoltage(mSettings->getMaxVoltage());
        signal.setMinVoltage(mSettings->getMinVoltage());
        emit sendSquareSignal(signal);
    } else if (modeName == cwModeName) {
        CwSignal signal;
        signal.setStartingDelayInMs(mSettings->getStartingDelayInMs());
        signal.setTimeOnInMs(mSettings->getTimeOnInMs());
        signal.setMaxVoltage(mSettings->getMaxVoltage());
        emit sendCWSignal(signal);
    } else if (modeName == sineModeName) {
        SineSignal signal;
        signal.setStartingDelayInMs(mSettings->getStartingDelayInMs());
        signal.setNbPulsePerSequence(mSettings->getNbPulsePerSequence());
        signal.setFrequencyInHz(mSettings->getFrequencyInHz());
        signal.setPeriodInMs(mSettings->getPeriodInMs());
        signal.setNbOfSequence(mSettings->getNbOfSequence());
        signal.setDelayBetweenSequenceInMs(mSettings->getDelayBetweenSequenceInMs());
        signal.setMaxVoltage(mSettings->getMaxVoltage());
        signal.setMinVoltage(mSettings->getMinVoltage());
        signal.setPhase(mSettings->getPhase());
        emit sendSineSignal(signal);
    }
    // The console's lock-in carrier is a sine.
    int mode = int(mSettings->getMode());
    // cb_mode has no item for the carrier mode, so without this mapping there would be nothing to
    // select.
    if (mode == int(nsConsoleDevices::LockinCarrierMode))
        mode = int(nsConsoleDevices::SineMode);
    selectComboBoxData(mUi->cb_mode, mode);
}

void AOutSettingWidget::onChannelChanged(int index)
{
    // A combo box without a selection reports -1, and there is no item data to store then.
    if (index < 0)
        return;
    mSettings->setChannelIndex(mUi->cb_channel->itemData(index).toInt());
}

// The record takes the new mode before the editors hear of it, because an editor may answer at
// once with its configuration, and those values land in the same record.
void AOutSettingWidget::onChannelModeChanged(int index)
{
    if (index < 0)
        return;
    const QString modeName = mUi->cb_mode->currentText();
    mSettings->setModeName(modeName);
    mSettings->setMode(static_cast<nsConsoleDevices::ChannelModes>(mUi->cb_mode->currentData().toInt()));
    emit sendConfigurationChanged(modeName);
    mUi->sw_sequence->setCurrentIndex(index);
    schedulePreview();
}

void AOutSettingWidget::onCWSequenceChanged(CwSignal signal)
{
    mSettings->setMaxVoltage(signal.getMaxVoltage());
    mSettings->setStartingDelayInMs(signal.getStartingDelayInMs());
    mSettings->setTimeOnInMs(signal.getTimeOnInMs());
    // A continuous wave brings no frequency of its own. With this fixed value the dock's preview,
    // which spans ten periods, runs to 10 / 0.01 = 1000 on its time axis.
    mSettings->setFrequencyInHz(0.01);
    // A constant level has neither a period nor a minimum to compare with, so the time bound is
    // the sole check. Passing false also clears an error left by another editor.
    setIsError(mCwEditor->hasTimeBeyondBound());
    schedulePreview();
}

void AOutSettingWidget::onSquareSequenceChanged(SquareSignal signal)
{
    // copyPulseTrain takes the source first: here the signal fills the record, the reverse of the
    // call in updateViewFromSettings.
    copyPulseTrain(signal, *mSettings);
    mSettings->setMaxVoltage(signal.getMaxVoltage());
    mSettings->setMinVoltage(signal.getMinVoltage());
    mSettings->setTotalTime(signal.getTotalTime());
    // The state is worked out anew at each report, so correcting the wrong value clears the error.
    // The redraw scheduled next reads it through isError().
    setIsError(!(signal.isTimeOnValid() && signal.isVoltageRangeValid()) || mSquareEditor->hasTimeBeyondBound());
    schedulePreview();
}

void AOutSettingWidget::onSineSequenceChanged(SineSignal signal)
{
    mSettings->setStartingDelayInMs(signal.getStartingDelayInMs());
    mSettings->setNbPulsePerSequence(signal.getNbPulsePerSequence());
    mSettings->setFrequencyInHz(signal.getFrequencyInHz());
    mSettings->setPeriodInMs(signal.getPeriodInMs());
    mSettings->setDelayBetweenSequenceInMs(signal.getDelayBetweenSequenceInMs());
    mSettings->setNbOfSequence(signal.getNbOfSequence());
    mSettings->setMaxVoltage(signal.getMaxVoltage());
    mSettings->setMinVoltage(signal.getMinVoltage());
    mSettings->setPhase(signal.getPhase());
    // The total time travels one way, from the signal to the record; updateViewFromSettings does
    // not send it to the sine editor.
    mSettings->setTotalTime(signal.getTotalTime());
    setIsError(!(signal.isTimeOnValid() && signal.isVoltageRangeValid()) || mSineEditor->hasTimeBeyondBound());
    schedulePreview();
}

// The gating goes to all three editors, not just to the visible one, so the others already know it
// when the mode is switched later.
void AOutSettingWidget::onTriggerModeChanged(const QString& triggerModeName)
{
    const bool gated = nsTriggerChoices::takeMode(*mSettings, mUi->cb_modeTrigAO, triggerModeName);
    emit sendIsGated(gated, mSettings->getMode());
}

void AOutSettingWidget::onTriggerSourceChanged(const QString& triggerSourceName)
{
    nsTriggerChoices::takeSource(*mSettings, mUi->cb_sourceTrigAO, triggerSourceName);
    // Which trigger modes can be chosen depends on the source, so their list is rebuilt after the
    // record has taken the new source.
    refillTriggerModes();
}

void AOutSettingWidget::refillTriggerModes()
{
    // The record's mode is handed over as the wanted selection. If the source does not offer it,
    // the box ends on another item, which the comparison below detects.
    nsTriggerChoices::fillModes(mUi->cb_modeTrigAO, mUi->cb_sourceTrigAO->currentData().toInt(),
                                int(mSettings->getTriggerMode()));
    // A gated output whose new source cannot gate it would show "Triggered (Normal)" yet reach
    // the box as gated: the record follows what the form shows.
    if (mUi->cb_modeTrigAO->currentData().toInt() != int(mSettings->getTriggerMode()))
        onTriggerModeChanged(mUi->cb_modeTrigAO->currentText());
}

void AOutSettingWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mChannelMap = triggerSources;
    fillComboBoxFromList(mUi->cb_sourceTrigAO,
                         nsTriggerChoices::sourceItems(nsConsoleDevices::ListedManualTrigger, triggerSources),
                         QVariant());
    // The rebuilt list may lack the record's source or show another one, so box and record are
    // matched again.
    selectTriggerFromSettings();
}

void AOutSettingWidget::selectTriggerFromSettings()
{
    selectComboBoxData(mUi->cb_modeTrigAO, int(mSettings->getTriggerMode()));
    // findData returns -1 for a missing value, so 0, the first item, counts as found.
    if (mUi->cb_sourceTrigAO->findData(int(mSettings->getTriggerSource())) >= 0) {
        selectComboBoxData(mUi->cb_sourceTrigAO, int(mSettings->getTriggerSource()));
        return;
    }
    // The stored source can no longer trigger (that line is now an output): the record takes the
    // source the form shows, so what is sent is what the user sees.
    onTriggerSourceChanged(mUi->cb_sourceTrigAO->currentText());
}

void AOutSettingWidget::schedulePreview()
{
    mPreviewTimer.start();
}

void AOutSettingWidget::updatePreview()
{
    // When called directly, this drops a pending timeout that would draw the same curve a second
    // time.
    mPreviewTimer.stop();
    const nsSignalPreview::Curve curve = nsSignalPreview::generateSignalPreview(mSettings);
    // The plot keeps its old curve while page 1 covers it; it gets new data when a curve can be
    // drawn and the page is free of errors.
    if (curve.isEmpty() || isError()) {
        mUi->sw_previewAO->setCurrentIndex(1);
        return;
    }
    mUi->sw_previewAO->setCurrentIndex(0);
    mUi->previewAO->setPreviewData(curve);
}
