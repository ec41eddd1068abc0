/*
 * Edits one digital line's record through a channel box, a mode box, two trigger boxes and a stack
 * of signal editors. A change travels from the widget's signal to a slot, into mSettings, and on
 * to the dependent controls and the preview. Loading runs the other way: setSettings replaces
 * mSettings first, then moves the editors and boxes, whose change signals pass through the same
 * slots and so write to the new record. The mode steers the rest, since it picks the visible
 * editor and decides whether the trigger boxes can be used.
 */
#include "consolewidgets/DigitalIOSettingWidget.h"

#include <QList>
#include <QPair>

#include "common/Constants.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/TriggerChoices.h"
#include "widgets/ComboBoxUtils.h"
#include "plots/PreviewPlot.h"
#include "signals/CwSignalWidget.h"
#include "signals/InputSignalWidget.h"
#include "signals/PulseTrainFields.h"
#include "signals/SignalPreview.h"
#include "signals/TTLSettings.h"
#include "signals/TtlSignalWidget.h"

#include "ui_DigitalIOSettingWidget.h"

namespace
{
// Item data of the placeholder row that the trigger boxes show in input mode.
constexpr int notApplicable = -1;
// The range starts slightly below zero, so a trace at 0 V is drawn just above the bottom edge of
// the plot and not on it.
const QCPRange digitalPreviewRange(-0.1, 5.5);
} // namespace

// The order matters. The record must exist before the preview is drawn, and the channel, mode and
// trigger boxes are filled before their signals are connected, so filling them does not run the
// slots on a half-built page.
DigitalIOSettingWidget::DigitalIOSettingWidget(int nbOfChannels, QWidget* parent)
    : ChannelChoicePage(nbOfChannels, parent), mUi(new Ui::DigitalIOSettingWidget)
{
    mUi->setupUi(this);
    setChannelControls(mUi->cb_channelTTL, mUi->stackedWidget);
    mUi->stackedWidget->setCurrentIndex(0);
    mUi->sw_previewTTL->setCurrentIndex(0);

    mSettings = QSharedPointer<TTLSettings>::create();
    mSettings->setTriggerSource(nsConsoleDevices::ListedManualTrigger);

    mUi->gb_channel->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_sequence->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_previewTTL->setStyleSheet(groupBoxTitleTopCenterStyle);
    mUi->gb_digitalIO->setStyleSheet(groupBoxTitleTopLeftStyle);
    mUi->gb_triggerOptions->setStyleSheet(groupBoxTitleTopLeftStyle);
    centerAllComboBoxes(this);

    // The base holds the preview plot and releases it before the form's widgets go.
    mPreviewPlot = QSharedPointer<PreviewPlot>(mUi->previewTTL);
    mUi->previewTTL->setVoltageAxis(QStringLiteral("V"));
    mUi->previewTTL->setRangeY(digitalPreviewRange);
    // The mode box is still empty at this point, so its current index is -1; updatePreview checks
    // for that.
    updatePreview();

    mCwEditor = new CwSignalWidget(nullptr);
    mTtlEditor = new TtlSignalWidget(nullptr);
    mInputEditor = new InputSignalWidget(nullptr);
    // The stack takes ownership of the editors, which were created without a parent. They are
    // added in the same order as the rows of cb_mode (continuous, square, input), because
    // onChannelModeChanged uses the row number as the stack index.
    mUi->sw_sequence->addWidget(mCwEditor);
    mUi->sw_sequence->addWidget(mTtlEditor);
    mUi->sw_sequence->addWidget(mInputEditor);
    // The console counts the line's times in 32-bit microseconds: a longer one is marked where
    // it is typed, and the page is not applied with it.
    mCwEditor->setLongestTimeMs(ConsoleUSBEncoder::kLongestTimeMs);
    mTtlEditor->setLongestTimeMs(ConsoleUSBEncoder::kLongestTimeMs);
    connect(mCwEditor, &CwSignalWidget::configurationChanged, this, &DigitalIOSettingWidget::onCWSequenceChanged);
    connect(mTtlEditor, &TtlSignalWidget::configurationChanged, this, &DigitalIOSettingWidget::onTTLSequenceChanged);
    connect(this, &DigitalIOSettingWidget::sendCwSignalSettings, mCwEditor, &CwSignalWidget::setSignal);
    connect(this, &DigitalIOSettingWidget::sendTtlSignalSettings, mTtlEditor, &TtlSignalWidget::setSignal);
    connect(this, &DigitalIOSettingWidget::sendConfigurationChanged, mCwEditor, &CwSignalWidget::updateConfiguration);
    connect(this, &DigitalIOSettingWidget::sendConfigurationChanged, mTtlEditor, &TtlSignalWidget::updateConfiguration);
    connect(this, &DigitalIOSettingWidget::sendIsGated, mCwEditor, &CwSignalWidget::setIsGated);
    connect(this, &DigitalIOSettingWidget::sendIsGated, mTtlEditor, &TtlSignalWidget::setIsGated);

    // The text counts from 1 and the item data from 0: the first row shows 1 and carries 0, which
    // is the value that goes into the record.
    for (int i = 0; i < nbOfChannels; ++i)
        mUi->cb_channelTTL->addItem(digitalChannelNamePattern.arg(i + 1), i);
    mUi->cb_channelTTL->setCurrentIndex(0);

    mUi->cb_mode->addItem(cwModeName, int(nsConsoleDevices::ContinuousWaveMode));
    mUi->cb_mode->addItem(squareModeName, int(nsConsoleDevices::SquareMode));
    mUi->cb_mode->addItem(inputModeName, int(nsConsoleDevices::InputMode));
    mUi->cb_mode->setCurrentIndex(0);
    // The mode box is not connected yet, so selecting its first row has not reached the record;
    // the matching mode is set here directly.
    mSettings->resetToContinuousWave();

    nsTriggerChoices::resetChoices(mUi->cb_sourceTrigTTL, mUi->cb_modeTrigTTL, nsConsoleDevices::ListedManualTrigger);

    connect(mUi->cb_channelTTL, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DigitalIOSettingWidget::onChannelChanged);
    connect(mUi->cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DigitalIOSettingWidget::onChannelModeChanged);
    connect(mUi->cb_sourceTrigTTL, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onTriggerSourceChanged(mUi->cb_sourceTrigTTL->itemText(index)); });
    connect(mUi->cb_modeTrigTTL, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onTriggerModeChanged(mUi->cb_modeTrigTTL->itemText(index)); });
}

// Defined here and not in the header because QScopedPointer needs the complete Ui type to delete
// it.
DigitalIOSettingWidget::~DigitalIOSettingWidget() = default;

QSharedPointer<SignalSettings> DigitalIOSettingWidget::getSettings()
{
    // This hands out the live record, not a copy. The caller sees later edits through it until
    // setSettings replaces the record.
    return mSettings;
}

// Replaces the record before any widget moves, because the slots that run as a result write to
// mSettings. A null argument gives a default record.
void DigitalIOSettingWidget::setSettings(QSharedPointer<TTLSettings> settings)
{
    // The caller's record is never changed.
    mSettings = QSharedPointer<TTLSettings>(settings ? new TTLSettings(*settings) : new TTLSettings());
    const int row = mSettings->getChannelIndex();
    // An index outside the list leaves the channel box where it is.
    if (row >= 0 && row < mUi->cb_channelTTL->count())
        mUi->cb_channelTTL->setCurrentIndex(row);
    pushSignalToEditors();
    selectTriggerFromSettings();
    // A box that is already on the right row emits no change, so the preview is refreshed here
    // whatever the steps above did.
    updatePreview();
}

// Sends the record's signal to the editor of its mode, then selects that mode. The signal goes
// first because the mode change makes onChannelModeChanged notify the editors; an editor that
// answered with its old values would overwrite the loaded ones. In input mode there is no signal
// to send.
void DigitalIOSettingWidget::pushSignalToEditors()
{
    const QString modeName = mSettings->getModeName();
    if (modeName == squareModeName) {
        TtlSignal signal;
        // The first argument is the source and the second the target; onTTLSequenceChanged copies
        // in the opposite direction.
        copyPulseTrain(*mSettings, signal);
        emit sendTtlSignalSettings(signal);
    } else if (modeName == cwModeName) {
        CwSignal signal;
        signal.setStartingDelayInMs(mSettings->getStartingDelayInMs());
        signal.setTimeOnInMs(mSettings->getTimeOnInMs());
        emit sendCwSignalSettings(signal);
    }
    selectComboBoxData(mUi->cb_mode, int(mSettings->getMode()));
}

// The source is selected last: when it changes, onTriggerSourceChanged refills the mode list for
// that source, again starting from the trigger mode in the record.
void DigitalIOSettingWidget::selectTriggerFromSettings()
{
    selectComboBoxData(mUi->cb_modeTrigTTL, int(mSettings->getTriggerMode()));
    selectComboBoxData(mUi->cb_sourceTrigTTL, int(mSettings->getTriggerSource()));
}

void DigitalIOSettingWidget::onChannelChanged(int index)
{
    mSettings->setChannelIndex(mUi->cb_channelTTL->itemData(index).toInt());
    // The list of trigger sources leaves out the page's own line, so it has to be rebuilt when
    // that line changes.
    updateTriggerControls();
}

// Stores the mode before anything else runs, since updateTriggerControls reads it from the record
// and the editors are then told of the new mode by name. The preview comes last so that it shows
// what those steps left in the record.
void DigitalIOSettingWidget::onChannelModeChanged(int index)
{
    const QString modeName = mUi->cb_mode->currentText();
    mSettings->setModeName(modeName);
    mSettings->setMode(static_cast<nsConsoleDevices::ChannelModes>(mUi->cb_mode->currentData().toInt()));
    mUi->sw_sequence->setCurrentIndex(index);
    updateTriggerControls();
    emit sendConfigurationChanged(modeName);
    updatePreview();
}

void DigitalIOSettingWidget::onTriggerSourceChanged(const QString& triggerSourceName)
{
    nsTriggerChoices::takeSource(*mSettings, mUi->cb_sourceTrigTTL, triggerSourceName);
    // The choice of trigger modes depends on the source, so the mode list follows each change of
    // source.
    refreshTriggerModes();
}

void DigitalIOSettingWidget::onTriggerModeChanged(const QString& triggerModeName)
{
    const bool gated = nsTriggerChoices::takeMode(*mSettings, mUi->cb_modeTrigTTL, triggerModeName);
    // Both editors receive the gating state together with the channel mode, whichever of them is
    // visible.
    emit sendIsGated(gated, mSettings->getMode());
}

// Copies the delay and on-time into the record. The frequency is fixed at 0.01 Hz, a period of 100
// s, whatever was typed.
void DigitalIOSettingWidget::onCWSequenceChanged(CwSignal signal)
{
    mSettings->setStartingDelayInMs(signal.getStartingDelayInMs());
    mSettings->setTimeOnInMs(signal.getTimeOnInMs());
    mSettings->setFrequencyInHz(0.01);
    // The error state must be set before the preview is updated, because updatePreview reads it to
    // choose which page to show.
    setIsError(mCwEditor->hasTimeBeyondBound());
    updatePreview();
}

void DigitalIOSettingWidget::onTTLSequenceChanged(TtlSignal signal)
{
    copyPulseTrain(signal, *mSettings);
    mSettings->setTotalTime(signal.getTotalTime());
    // One failed condition is enough for an error: an invalid on-time, an invalid voltage range,
    // or a time beyond the bound set in the constructor.
    setIsError(!(signal.isTimeOnValid() && signal.isVoltageRangeValid()) || mTtlEditor->hasTimeBeyondBound());
    updatePreview();
}

// Brings the trigger boxes in line with the mode. For an output, the sources are rebuilt from the
// remembered map, the modes are refilled and both boxes are enabled; for an input, both get a
// single disabled placeholder row.
void DigitalIOSettingWidget::updateTriggerControls()
{
    if (mSettings->getMode() != nsConsoleDevices::InputMode) {
        if (!mChannelMap.isEmpty())
            setTriggerSources(QMap<int, bool>(mChannelMap));
        refreshTriggerModes();
        mUi->cb_sourceTrigTTL->setEnabled(true);
        mUi->cb_modeTrigTTL->setEnabled(true);
        return;
    }
    // An input has no trigger; its record keeps the trigger values it had.
    for (QComboBox* box : {mUi->cb_sourceTrigTTL, mUi->cb_modeTrigTTL}) {
        // Without the blocker, clearing and refilling the box would run the trigger slots and
        // write the placeholder into the record.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(notApplicableText, notApplicable);
        box->setEnabled(false);
    }
}

void DigitalIOSettingWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    // The map is stored even in input mode, where the boxes keep their placeholder;
    // updateTriggerControls applies it once the line becomes an output again.
    mChannelMap = triggerSources;
    if (mSettings->getMode() == nsConsoleDevices::InputMode)
        return;

    // The page's own line is never offered.
    fillComboBoxFromList(mUi->cb_sourceTrigTTL,
                         nsTriggerChoices::sourceItems(nsConsoleDevices::ListedManualTrigger, triggerSources,
                                                       mSettings->getChannelIndex()),
                         mUi->cb_sourceTrigTTL->currentData());
    // Puts both boxes back on the record's trigger after the list has been rebuilt.
    selectTriggerFromSettings();
}

void DigitalIOSettingWidget::refreshTriggerModes()
{
    nsTriggerChoices::fillModes(mUi->cb_modeTrigTTL, mUi->cb_sourceTrigTTL->currentData().toInt(),
                                int(mSettings->getTriggerMode()));
}

// A line that is missing from the map counts as taken. With four lines, 0 and 1 taken and a new
// channel on row 0, the loop moves the box to 1, then to 2, and stops there because 2 is free;
// taken ends at 2. The move goes forward only and ends at the last row. In edit mode the selection
// stays where it is and the count is not passed on.
void DigitalIOSettingWidget::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    int taken = 0;
    for (int c = 0; c < mNbOfChannels; ++c) {
        if (channels.value(c, false))
            continue;
        ++taken;
        // No item flags: the row is greyed and cannot be chosen.
        mUi->cb_channelTTL->setItemData(c, 0, Qt::UserRole - 1);
        // A new channel moves past the taken ones.
        if (!editMode && mUi->cb_channelTTL->currentIndex() == c && c + 1 < mUi->cb_channelTTL->count())
            mUi->cb_channelTTL->setCurrentIndex(c + 1);
    }
    if (!editMode)
        checkChannelAvailable(taken);
}

// Page 1 of the preview stack replaces the plot when there is no curve, when the page is in error
// or when the line is an input. In the first two cases the plot keeps its previous data, which
// stays hidden until a valid curve arrives.
void DigitalIOSettingWidget::updatePreview()
{
    const nsSignalPreview::Curve curve = nsSignalPreview::generateSignalPreview(mSettings);
    if (curve.isEmpty() || isError()) {
        mUi->sw_previewTTL->setCurrentIndex(1);
        return;
    }
    const bool input = mUi->cb_mode->currentIndex() >= 0
                       && mUi->cb_mode->currentData().toInt() == int(nsConsoleDevices::InputMode);
    mUi->sw_previewTTL->setCurrentIndex(input ? 1 : 0);
    mUi->previewTTL->setPreviewData(curve);
}
