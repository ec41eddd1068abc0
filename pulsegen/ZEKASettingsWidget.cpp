/*
 * Builds the form for editing one pulse generator channel and keeps its values in a settings
 * record of its own. User changes arrive through the combo boxes, the check box and the signal
 * editors; each slot writes its part into that record, and the sequence slots also redraw the
 * preview. The lists depend on each other: the channel decides which modes exist, the source
 * decides which trigger modes exist, and no channel may be its own source. List items carry their
 * meaning as item data, while the rows of the mode list double as page numbers of the editor
 * stack. Lists are refilled with their signals blocked, so the refilling code has to bring the
 * record up to date itself.
 */
#include "pulsegen/ZEKASettingsWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/FormWidgets.h"
#include "plots/PreviewPlot.h"
#include "pulsegen/ZEKATexts.h"
#include "signals/CwSignalWidget.h"
#include "signals/InputSignalWidget.h"
#include "signals/SignalPreview.h"
#include "signals/TtlSignalWidget.h"

using namespace zekaTexts;

namespace
{
// Setting the weight explicitly matters: a default QFont has no attribute marked as set, so a
// child widget would take over the weight of its group box's title font. 50 is the normal weight
// on QFont's 0 to 99 scale.
QFont plainFont()
{
    QFont font;
    font.setWeight(50);
    return font;
}
} // namespace

// Builds the widgets, then the editors, then the lists, and connects the form's own boxes last.
// Filling the lists here therefore runs none of the slots, and the record keeps the defaults it is
// given below.
ZEKASettingsWidget::ZEKASettingsWidget(ZEKADeviceDescription description,
                                       QSharedPointer<ZEKAGlobalSettings> global, QWidget* parent)
    : QWidget(parent), form(new Ui), globalSettings(global), deviceDescription(description)
{
    // Has to come first: everything below reaches through the form's pointers, which buildForm
    // fills in.
    buildForm();
    sequenceInvalid = false;
    // The record must exist before updatePreview and fillModeList run, since both read it.
    settings.reset(new ZEKASettings);

    form->gb_channel->setStyleSheet(centredTitleStyle);
    form->gb_sequence->setStyleSheet(centredTitleStyle);
    form->gb_previewTTL->setStyleSheet(centredTitleStyle);
    form->gb_digitalIO->setStyleSheet(leftTitleStyle);
    form->gb_triggerOptions->setStyleSheet(leftTitleStyle);
    if (deviceDescription.deviceKind == ZEKA4Firmware3 || deviceDescription.deviceKind == ZEKA8Before49)
        form->cb_invertOutput->hide();
    centerAllComboBoxes(this);

    previewPlot = nsZEKA::widgetHandle(form->previewTTL);
    updatePreview();

    // The pages are added in the order of the rows in fillModeList: 0 continuous, 1 square, 2
    // input. onChannelModeChanged uses the row as the page number, so a new mode has to be added
    // at the same position in both places.
    cwWidget = new CwSignalWidget(form->sw_sequence);
    ttlWidget = new TtlSignalWidget(form->sw_sequence);
    inputWidget = new InputSignalWidget(form->sw_sequence);
    form->sw_sequence->addWidget(cwWidget);
    form->sw_sequence->addWidget(ttlWidget);
    form->sw_sequence->addWidget(inputWidget);
    form->sw_sequence->setCurrentIndex(0);
    // Periods of whole 10 µs steps: the box counts in them.
    ttlWidget->setSnapToTenMicroseconds(true);
    // Each of the two editors is wired in both directions: its changes go into the record, a
    // loaded signal goes out to it, and sendConfigurationChanged asks it for its current values.
    // The input page has no such connections.
    connect(cwWidget, &CwSignalWidget::configurationChanged, this, &ZEKASettingsWidget::onCWSequenceChanged);
    connect(this, &ZEKASettingsWidget::sendCWSignalSettings, cwWidget, &CwSignalWidget::setSignal);
    connect(this, &ZEKASettingsWidget::sendConfigurationChanged, cwWidget, &CwSignalWidget::updateConfiguration);
    connect(ttlWidget, &TtlSignalWidget::configurationChanged, this, &ZEKASettingsWidget::onTTLSequenceChanged);
    connect(this, &ZEKASettingsWidget::sendTTLSignalSettings, ttlWidget, &TtlSignalWidget::setSignal);
    connect(this, &ZEKASettingsWidget::sendConfigurationChanged, ttlWidget, &TtlSignalWidget::updateConfiguration);

    fillChannelList();
    form->cb_channel->setCurrentIndex(0);
    fillModeList();
    form->cb_mode->setCurrentIndex(0);
    settings->resetToContinuousDefaults();
    fillTriggerSourceList();
    form->cb_trigMode->clear();
    form->cb_trigMode->addItem(triggeredNormal, 0);
    form->cb_trigMode->setCurrentIndex(0);

    // Connected after the first fill, so that the slots react to later changes and not to the
    // setup above.
    connect(form->cb_channel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKASettingsWidget::onChannelChanged);
    connect(form->cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKASettingsWidget::onChannelModeChanged);
    connect(form->cb_trigMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKASettingsWidget::onTriggerModeChanged);
    connect(form->cb_trigSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKASettingsWidget::onTriggerSourceChanged);
    connect(form->cb_invertOutput, &QCheckBox::toggled, this, &ZEKASettingsWidget::onInvertOutputToggled);
}

// The struct of pointers is freed here. The widgets it points to are children of this widget, and
// Qt deletes them afterwards in the base class destructor.
ZEKASettingsWidget::~ZEKASettingsWidget()
{
    previewPlot.clear();
    delete form;
}

// Creates all widgets and layouts by hand and stores them in the form. The page numbers of the two
// page stacks made here are used as state elsewhere, so their order must stay as it is.
void ZEKASettingsWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    resize(823, 690);
    auto* outer = new QHBoxLayout(this);
    outer->addSpacerItem(new QSpacerItem(56, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->stackedWidget = new QStackedWidget(this);
    form->stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(form->stackedWidget);
    outer->addSpacerItem(new QSpacerItem(55, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Page 0: the settings.
    form->page = new QWidget;
    form->page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QGridLayout(form->page);

    form->gb_channel = new QGroupBox(QStringLiteral("Channel Options"), form->page);
    form->gb_channel->setObjectName(QStringLiteral("gb_channel"));
    form->gb_channel->setFont(formWidgets::titleFont(QFont()));
    auto* channelLayout = new QVBoxLayout(form->gb_channel);
    // At least 300 px, wider where its choices need it: the trigger mode is never cut.
    const QMargins margins = channelLayout->contentsMargins();
    // The strut sets the minimum width inside the margins, so the margins are taken off first.
    // With 11 px on each side it is 278 px, which gives 300 px for the whole box.
    channelLayout->addStrut(300 - margins.left() - margins.right());

    form->gb_digitalIO = new QGroupBox(QStringLiteral("ZEKA Options"), form->gb_channel);
    form->gb_digitalIO->setObjectName(QStringLiteral("gb_digitalIO"));
    form->gb_digitalIO->setFont(formWidgets::titleFont(QFont()));
    auto* ioLayout = new QFormLayout(form->gb_digitalIO);
    form->lb_channelTTL = new QLabel(QStringLiteral("Channel :"), form->gb_digitalIO);
    form->lb_channelTTL->setObjectName(QStringLiteral("lb_channelTTL"));
    form->cb_channel = new QComboBox(form->gb_digitalIO);
    form->cb_channel->setObjectName(QStringLiteral("cb_channel"));
    form->lb_modeTTL = new QLabel(QStringLiteral("Mode :"), form->gb_digitalIO);
    form->lb_modeTTL->setObjectName(QStringLiteral("lb_modeTTL"));
    form->cb_mode = new QComboBox(form->gb_digitalIO);
    form->cb_mode->setObjectName(QStringLiteral("cb_mode"));
    form->cb_mode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->cb_invertOutput = new QCheckBox(QStringLiteral("Inverted Output"), form->gb_digitalIO);
    form->cb_invertOutput->setObjectName(QStringLiteral("cb_invertOutput"));
    ioLayout->addRow(form->lb_channelTTL, form->cb_channel);
    ioLayout->addRow(form->lb_modeTTL, form->cb_mode);
    ioLayout->addRow(form->cb_invertOutput);
    channelLayout->addWidget(form->gb_digitalIO);

    form->gb_triggerOptions = new QGroupBox(QStringLiteral("Trigger Options"), form->gb_channel);
    form->gb_triggerOptions->setObjectName(QStringLiteral("gb_triggerOptions"));
    form->gb_triggerOptions->setFont(formWidgets::titleFont(QFont()));
    auto* triggerLayout = new QFormLayout(form->gb_triggerOptions);
    form->lb_sourceTrigTTL = new QLabel(QStringLiteral("Source :   "), form->gb_triggerOptions);
    form->lb_sourceTrigTTL->setObjectName(QStringLiteral("lb_sourceTrigTTL"));
    form->cb_trigSource = new QComboBox(form->gb_triggerOptions);
    form->cb_trigSource->setObjectName(QStringLiteral("cb_trigSource"));
    form->lb_modeTrigTTL = new QLabel(QStringLiteral("Mode :    "), form->gb_triggerOptions);
    form->lb_modeTrigTTL->setObjectName(QStringLiteral("lb_modeTrigTTL"));
    form->cb_trigMode = new QComboBox(form->gb_triggerOptions);
    form->cb_trigMode->setObjectName(QStringLiteral("cb_trigMode"));
    triggerLayout->addRow(form->lb_sourceTrigTTL, form->cb_trigSource);
    triggerLayout->addRow(form->lb_modeTrigTTL, form->cb_trigMode);
    channelLayout->addWidget(form->gb_triggerOptions);

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(form->gb_channel);
    leftColumn->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pageLayout->addLayout(leftColumn, 0, 0);

    form->gb_sequence = new QGroupBox(QStringLiteral("Sequence(s) Options"), form->page);
    form->gb_sequence->setObjectName(QStringLiteral("gb_sequence"));
    form->gb_sequence->setMinimumWidth(320);
    form->gb_sequence->setFont(formWidgets::titleFont(QFont()));
    auto* sequenceLayout = new QVBoxLayout(form->gb_sequence);
    form->sw_sequence = new QStackedWidget(form->gb_sequence);
    form->sw_sequence->setObjectName(QStringLiteral("sw_sequence"));
    // Child widgets inherit the font of their group box, so the editors are given the plain one or
    // they would appear in the title font.
    form->sw_sequence->setFont(plainFont());
    sequenceLayout->addWidget(form->sw_sequence);
    pageLayout->addWidget(form->gb_sequence, 0, 1);

    form->gb_previewTTL = new QGroupBox(QStringLiteral("Sequence Preview"), form->page);
    form->gb_previewTTL->setObjectName(QStringLiteral("gb_previewTTL"));
    form->gb_previewTTL->setFixedHeight(200);
    form->gb_previewTTL->setFont(formWidgets::titleFont(QFont()));
    auto* previewLayout = new QVBoxLayout(form->gb_previewTTL);
    form->sw_previewTTL = new QStackedWidget(form->gb_previewTTL);
    form->sw_previewTTL->setObjectName(QStringLiteral("sw_previewTTL"));
    form->page_34 = new QWidget;
    form->page_34->setObjectName(QStringLiteral("page_34"));
    auto* plotLayout = new QVBoxLayout(form->page_34);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    form->previewTTL = new PreviewPlot(form->page_34);
    form->previewTTL->setObjectName(QStringLiteral("previewTTL"));
    form->previewTTL->setFont(plainFont());
    plotLayout->addWidget(form->previewTTL);
    form->page_35 = new QWidget;
    form->page_35->setObjectName(QStringLiteral("page_35"));
    auto* invalidLayout = new QVBoxLayout(form->page_35);
    form->label = new QLabel(invalidPreview, form->page_35);
    form->label->setObjectName(QStringLiteral("label"));
    form->label->setAlignment(Qt::AlignCenter);
    invalidLayout->addWidget(form->label);
    // Page 0 holds the plot and page 1 the text for an invalid sequence; updatePreview switches
    // between them by these numbers.
    form->sw_previewTTL->addWidget(form->page_34);
    form->sw_previewTTL->addWidget(form->page_35);
    form->sw_previewTTL->setCurrentIndex(0);
    previewLayout->addWidget(form->sw_previewTTL);
    pageLayout->addWidget(form->gb_previewTTL, 1, 0, 1, 2);
    pageLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0, 1, 2);

    // These widgets sit inside group boxes that have the title font and would inherit it without
    // an explicit font of their own.
    for (QWidget* w : {static_cast<QWidget*>(form->lb_channelTTL), static_cast<QWidget*>(form->cb_channel),
                       static_cast<QWidget*>(form->lb_modeTTL), static_cast<QWidget*>(form->cb_mode),
                       static_cast<QWidget*>(form->cb_invertOutput), static_cast<QWidget*>(form->lb_sourceTrigTTL),
                       static_cast<QWidget*>(form->cb_trigSource), static_cast<QWidget*>(form->lb_modeTrigTTL),
                       static_cast<QWidget*>(form->cb_trigMode), static_cast<QWidget*>(form->label)})
        w->setFont(plainFont());

    // Page 1: nothing left to configure.
    form->page_2 = new QWidget;
    form->page_2->setObjectName(QStringLiteral("page_2"));
    auto* emptyLayout = new QVBoxLayout(form->page_2);
    emptyLayout->addSpacerItem(new QSpacerItem(20, 262, QSizePolicy::Minimum, QSizePolicy::Expanding));
    form->label_2 = new QLabel(noChannelAvailable, form->page_2);
    form->label_2->setObjectName(QStringLiteral("label_2"));
    QFont big;
    big.setPointSize(14);
    big.setBold(true);
    form->label_2->setFont(big);
    form->label_2->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(form->label_2);
    emptyLayout->addSpacerItem(new QSpacerItem(20, 261, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Page 0 means there is something to edit, page 1 that no channel is left. disableUsedChannels
    // chooses the page and hasAvailableChannel reads it back as its answer.
    form->stackedWidget->addWidget(form->page);
    form->stackedWidget->addWidget(form->page_2);
    form->stackedWidget->setCurrentIndex(0);
}

// Gives the item data of the selected row, or -1 when nothing is selected. The "not available"
// entries of input channels carry -1 too, so one test for a negative value lets the slots ignore
// both cases.
int ZEKASettingsWidget::currentData(const QComboBox* box) const
{
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

// Gives the row whose item data equals the value, or -1 when there is none; callers have to test
// for that before selecting the row.
int ZEKASettingsWidget::indexOfData(const QComboBox* box, int data)
{
    return box->findData(data);
}

// The item data is the channel index counted from 0 and equals the row number. disableUsedChannels
// relies on that when it uses a row as an index into the channel states.
void ZEKASettingsWidget::fillChannelList()
{
    const QSignalBlocker blocker(form->cb_channel);
    form->cb_channel->clear();
    const int n = nsZEKA::channelCount(deviceDescription.deviceKind);
    for (int i = 0; i < n; ++i)
        form->cb_channel->addItem(nsZEKA::channelTitle(i), i);
}

// Refills the modes for the record's current channel, so the channel index must be stored in the
// record before the call. Signals are blocked, and a caller that needs a reaction has to compare
// the selected row before and after.
void ZEKASettingsWidget::fillModeList()
{
    const QSignalBlocker blocker(form->cb_mode);
    const int previous = form->cb_mode->currentIndex();
    form->cb_mode->clear();
    form->cb_mode->addItem(modeNames.value(nsZEKA::CW), int(nsZEKA::CW));
    form->cb_mode->addItem(modeNames.value(nsZEKA::Square), int(nsZEKA::Square));
    if (nsZEKA::channelCanBeInput(deviceDescription.deviceKind, settings->getChannelIndex()))
        form->cb_mode->addItem(modeNames.value(nsZEKA::Input), int(nsZEKA::Input));
    // The selection is restored by row. If row 2 (input) was selected and the new channel cannot
    // be an input, the list has just 2 rows, the test fails and the box stays on row 0,
    // continuous.
    if (previous >= 0 && previous < form->cb_mode->count())
        form->cb_mode->setCurrentIndex(previous);
}

// Item data 0 stands for manual triggering, and k for the channel numbered from 1, so source 3 is
// channel index 2. The new items start out enabled, which is why unusable sources have to be
// disabled again after each refill.
void ZEKASettingsWidget::fillTriggerSourceList()
{
    const QSignalBlocker blocker(form->cb_trigSource);
    const int previous = form->cb_trigSource->currentIndex();
    form->cb_trigSource->clear();
    form->cb_trigSource->addItem(manualSource, 0);
    for (int k : nsZEKA::triggerSourceChannels(deviceDescription.deviceKind))
        form->cb_trigSource->addItem(zekaTexts::channelTitlePattern.arg(k), k);
    if (!availableChannels.isEmpty())
        disableUnusableSources();
    if (previous >= 0 && previous < form->cb_trigSource->count())
        form->cb_trigSource->setCurrentIndex(previous);
}

// Offers gating only while a channel is the trigger source, and selects the record's trigger mode
// if it is still offered. Example: with mode 1 in the record and the source back at 0, the list
// holds just mode 0, the lookup gives -1, row 0 is selected and 0 is written to the record.
void ZEKASettingsWidget::rebuildTriggerModeList()
{
    {
        const QSignalBlocker blocker(form->cb_trigMode);
        form->cb_trigMode->clear();
        form->cb_trigMode->addItem(triggeredNormal, 0);
        if (currentData(form->cb_trigSource) > 0)
            form->cb_trigMode->addItem(gated, 1);
        const int wanted = indexOfData(form->cb_trigMode, settings->getTriggerMode());
        form->cb_trigMode->setCurrentIndex(wanted >= 0 ? wanted : 0);
    }
    // A gated channel whose source went back to "Manual" becomes triggered.
    settings->setTriggerMode(currentData(form->cb_trigMode));
    // Sent explicitly, because the blocked box did not run onTriggerModeChanged.
    emit sendIsGated(currentData(form->cb_trigSource) > 0 && settings->getTriggerMode() == 1, settings->getMode());
}

// Takes over the new channel and adapts the lists that depend on it. A cleared selection gives -1
// and is ignored.
void ZEKASettingsWidget::onChannelChanged(int index)
{
    Q_UNUSED(index)
    const int channel = currentData(form->cb_channel);
    if (channel < 0)
        return;
    // Stored first, since fillModeList and disableUnusableSources read the channel index from the
    // record.
    settings->setChannelIndex(channel);
    const int previousMode = form->cb_mode->currentIndex();
    fillModeList();
    fillTriggerSourceList();
    // fillModeList blocks the signals of the box, so when the old mode is not offered for this
    // channel its slot is called by hand; otherwise the record and the editor page would keep the
    // old mode.
    if (form->cb_mode->currentIndex() != previousMode)
        onChannelModeChanged(form->cb_mode->currentIndex());
    // The selected source is the new channel itself. Selecting row 0 with signals active runs
    // onTriggerSourceChanged, which stores manual triggering and rebuilds the mode list.
    if (currentData(form->cb_trigSource) == channel + 1)
        form->cb_trigSource->setCurrentIndex(0);
}

// Uses two different numbers: the item data is the mode for the record, while the row given as
// index is the editor page to show.
void ZEKASettingsWidget::onChannelModeChanged(int index)
{
    const int mode = currentData(form->cb_mode);
    if (mode < 0)
        return;
    // Must precede rebuildTriggerModeList, which sends the record's mode along with the gating
    // state.
    settings->setMode(nsZEKA::Mode(mode));
    const bool input = mode == nsZEKA::Input;
    if (!input) {
        fillTriggerSourceList();
        rebuildTriggerModeList();
        form->cb_trigSource->setEnabled(true);
        form->cb_trigMode->setEnabled(true);
    } else {
        // An input channel is not triggered, so both boxes show one entry with data -1. They are
        // blocked meanwhile so that clearing them does not run the trigger slots.
        for (QComboBox* box : {form->cb_trigSource, form->cb_trigMode}) {
            const QSignalBlocker blocker(box);
            box->clear();
            box->addItem(notAvailable, -1);
            box->setEnabled(false);
        }
        // If the box was checked, this runs onInvertOutputToggled, which clears the inversion in
        // the record as well.
        form->cb_invertOutput->setChecked(false);
    }
    form->cb_invertOutput->setEnabled(!input);
    if (index >= 0 && index < form->sw_sequence->count())
        form->sw_sequence->setCurrentIndex(index);
    // The editor now shown answers with its values, so the record takes them.
    emit sendConfigurationChanged(form->cb_mode->currentText());
    updatePreview();
}

void ZEKASettingsWidget::onTriggerModeChanged(int index)
{
    Q_UNUSED(index)
    const int mode = currentData(form->cb_trigMode);
    if (mode < 0)
        return;
    settings->setTriggerMode(mode);
    emit sendIsGated(mode == 1, settings->getMode());
}

void ZEKASettingsWidget::onTriggerSourceChanged(int index)
{
    Q_UNUSED(index)
    const int source = currentData(form->cb_trigSource);
    if (source < 0)
        return;
    // Stored before the check below. If the source turns out to be the channel itself, selecting
    // row 0 runs this slot again, and that inner call replaces the value with 0 and rebuilds the
    // mode list, so the outer call can just return.
    settings->setTriggerSource(source);
    if (source == settings->getChannelIndex() + 1) {
        form->cb_trigSource->setCurrentIndex(0); // a channel cannot trigger itself
        return;
    }
    rebuildTriggerModeList();
}

void ZEKASettingsWidget::onCWSequenceChanged(CwSignal signal)
{
    settings->setStartingDelayInMs(signal.getStartingDelayInMs());
    settings->setTimeOnInMs(signal.getTimeOnInMs());
    settings->setTotalDuration(signal.getTotalTime());
    settings->setFrequencyInHz(0.01);
    // Clears the mark that an invalid pulse train may have left, or the preview would stay hidden
    // for the continuous signal.
    sequenceInvalid = false;
    updatePreview();
}

// Copies the whole pulse train into the record, where mode 0 of the editor means that the
// frequency, or the on time, is the value in use. Invalid values are stored as well;
// sequenceInvalid marks them, so ask isSequenceInvalid before using the record.
void ZEKASettingsWidget::onTTLSequenceChanged(TtlSignal signal)
{
    settings->setIsFrequency(signal.getFrequencyMode() == 0);
    settings->setIsTimeOn(signal.getTimeOnMode() == 0);
    settings->setStartingDelayInMs(signal.getStartingDelayInMs());
    settings->setNbPulsePerSequence(signal.getNbPulsePerSequence());
    settings->setFrequencyInHz(signal.getFrequencyInHz());
    settings->setPeriodInMs(signal.getPeriodInMs());
    settings->setDutyCycle(signal.getDutyCycle());
    settings->setNbOfSequence(signal.getNbOfSequence());
    settings->setDelayBetweenSequenceInMs(signal.getDelayBetweenSequenceInMs());
    settings->setTimeOnInMs(signal.getTimeOnInMs());
    settings->setTotalDuration(signal.getTotalTime());
    sequenceInvalid = !(signal.isTimeOnValid() && signal.isVoltageRangeValid());
    updatePreview();
}

void ZEKASettingsWidget::onInvertOutputToggled(bool isToggled)
{
    settings->setIsInverted(isToggled);
    updatePreview();
}

// Draws the record's signal, or shows the text page if the sequence is marked invalid or there are
// fewer than two curves or no points in the first. The plot may already be gone, hence the test of
// its handle.
void ZEKASettingsWidget::updatePreview()
{
    if (!previewPlot)
        return;
    previewPlot->setStateAxis(onOffUnit);
    // The states are drawn at 0 and 1; the extra 0.1 on each side keeps the lines off the plot's
    // edges.
    previewPlot->setStateRangeY(QCPRange(-0.1, 1.1));
    const auto curves = nsSignalPreview::generateZEKASignalPreview(settings);
    if (curves.size() < 2 || curves.first().isEmpty() || sequenceInvalid) {
        form->sw_previewTTL->setCurrentIndex(1);
        return;
    }
    form->sw_previewTTL->setCurrentIndex(0);
    previewPlot->setPreviewData(curves);
}

// Loads an existing channel into the form. The order counts: the channel decides which modes are
// listed, and the source decides whether gating is listed, so each is selected before the value
// that depends on it. A null record leaves the form as it is.
void ZEKASettingsWidget::setEditedSettings(QSharedPointer<ZEKASettings> record)
{
    if (!record)
        return;
    // The form edits a copy: the channel's record changes only when the dialog is accepted.
    settings.reset(new ZEKASettings(*record));
    // The shared pointer must be the copy's sole owner, as a parent object would delete it too.
    settings->setParent(nullptr);
    form->cb_channel->setEnabled(false);
    const int channelRow = indexOfData(form->cb_channel, settings->getChannelIndex());
    if (channelRow >= 0)
        form->cb_channel->setCurrentIndex(channelRow);
    form->cb_invertOutput->setChecked(settings->isInverted());

    if (settings->getMode() == nsZEKA::Square) {
        TtlSignal signal;
        // The reverse of the mapping in onTTLSequenceChanged: true becomes mode 0, false mode 1.
        // Both places have to change together.
        signal.setFrequencyMode(settings->isFrequency() ? 0 : 1);
        signal.setTimeOnMode(settings->isTimeOn() ? 0 : 1);
        signal.setDelayBetweenSequenceInMs(settings->getDelayBetweenSequenceInMs());
        signal.setDutyCycle(settings->getDutyCycle());
        signal.setFrequencyInHz(settings->getFrequencyInHz());
        signal.setNbOfSequence(settings->getNbOfSequence());
        signal.setNbPulsePerSequence(settings->getNbPulsePerSequence());
        signal.setPeriodInMs(settings->getPeriodInMs());
        signal.setStartingDelayInMs(settings->getStartingDelayInMs());
        signal.setTimeOnInMs(settings->getTimeOnInMs());
        emit sendTTLSignalSettings(signal);
    } else if (settings->getMode() == nsZEKA::CW) {
        CwSignal signal;
        signal.setStartingDelayInMs(settings->getStartingDelayInMs());
        signal.setTimeOnInMs(settings->getTimeOnInMs());
        emit sendCWSignalSettings(signal);
    }
    const int modeRow = indexOfData(form->cb_mode, settings->getMode());
    if (modeRow >= 0) {
        {
            // Blocked because onChannelModeChanged would ask the editors for their values and
            // rebuild the trigger lists while the record is still being loaded. The page and the
            // input state are therefore set by hand below.
            const QSignalBlocker blocker(form->cb_mode);
            form->cb_mode->setCurrentIndex(modeRow);
        }
        form->sw_sequence->setCurrentIndex(modeRow);
        if (settings->getMode() == nsZEKA::Input) {
            for (QComboBox* box : {form->cb_trigSource, form->cb_trigMode}) {
                const QSignalBlocker blocker(box);
                box->clear();
                box->addItem(notAvailable, -1);
                box->setEnabled(false);
            }
            form->cb_invertOutput->setEnabled(false);
        }
    }
    // Read before the source is selected, since that selection can run rebuildTriggerModeList,
    // which writes a trigger mode to the record. With source 3 and mode 1, selecting the source
    // first adds the gated entry, and the lookup of mode 1 then finds row 1.
    const int triggerMode = settings->getTriggerMode();
    const int sourceRow = indexOfData(form->cb_trigSource, settings->getTriggerSource());
    if (sourceRow >= 0)
        form->cb_trigSource->setCurrentIndex(sourceRow);
    const int triggerModeRow = indexOfData(form->cb_trigMode, triggerMode);
    if (triggerModeRow >= 0)
        form->cb_trigMode->setCurrentIndex(triggerModeRow);
    updatePreview();
}

// Takes the state of each channel, indexed from 0. The used channels come first because that step
// may move the selection to another channel, and the sources are then judged against the new one.
void ZEKASettingsWidget::setAvailableChannels(QList<nsZEKA::ZEKAChannelState> states, bool isEditing)
{
    availableChannels = states;
    disableUsedChannels(isEditing);
    disableUnusableSources();
}

// Disables the channels in use and, for a new configuration, moves the selection off them.
void ZEKASettingsWidget::disableUsedChannels(bool isEditing)
{
    const int n = form->cb_channel->count();
    int active = 0;
    // A short list is read only as far as it goes; channels without a state stay free.
    for (int i = 0; i < availableChannels.size() && i < n; ++i) {
        if (!availableChannels.at(i).isActive)
            continue;
        nsZEKA::disableItem(form->cb_channel, i);
        ++active;
        if (!isEditing && form->cb_channel->currentIndex() == i) {
            // The next row may be in use too, but the loop reaches it in its next round and moves
            // on. With channels 0 and 1 in use and 0 selected, the selection goes to 1 and then to
            // 2. Past the last row the search starts again at 0 and takes the first free channel;
            // if there is none, the selection stays.
            int next = i + 1;
            if (next >= n) {
                next = -1;
                for (int j = 0; j < n; ++j)
                    if (j >= availableChannels.size() || !availableChannels.at(j).isActive) {
                        next = j;
                        break;
                    }
            }
            if (next >= 0)
                form->cb_channel->setCurrentIndex(next);
        }
    }
    // An empty list of states counts as no channel available. While editing, the settings page is
    // shown regardless, because the edited channel is itself in use.
    const bool allActive = availableChannels.isEmpty() || (active >= n && n > 0);
    form->stackedWidget->setCurrentIndex(allActive && !isEditing ? 1 : 0);
}

// Disables the sources that are active outputs and the channel itself; an active input stays
// usable. Row 0, manual, is skipped. Nothing is enabled again here, as that happens when
// fillTriggerSourceList makes new items.
void ZEKASettingsWidget::disableUnusableSources()
{
    for (int row = 1; row < form->cb_trigSource->count(); ++row) {
        const int k = form->cb_trigSource->itemData(row).toInt();
        if (k <= 0)
            continue;
        // k counts from 1 and the states from 0. A channel beyond the end of a short list counts
        // as free.
        const bool busyOutput = k - 1 < availableChannels.size() && availableChannels.at(k - 1).isActive
                                && !availableChannels.at(k - 1).isInput;
        if (busyOutput || k == settings->getChannelIndex() + 1)
            nsZEKA::disableItem(form->cb_trigSource, row);
    }
}

// Reads the page chosen by disableUsedChannels, so the answer is meaningful after
// setAvailableChannels; before that it is true.
bool ZEKASettingsWidget::hasAvailableChannel() const
{
    return form->stackedWidget->currentIndex() == 0;
}

// Renames the channels while their data stay the channel indices. The refill replaces the items,
// so channels disabled earlier lose that mark; call this before setAvailableChannels.
void ZEKASettingsWidget::showDigitalIOChannels()
{
    form->gb_digitalIO->setTitle(QStringLiteral("DI/O Options"));
    const int n = nsZEKA::channelCount(deviceDescription.deviceKind);
    {
        const QSignalBlocker blocker(form->cb_channel);
        form->cb_channel->clear();
        for (int i = 0; i < n; ++i) {
            // Indices 0 and 1 become CAM #1 and #2, 2 to 4 become EXC #1 to #3, and from 5 on they
            // are DI/O #1 and up.
            const QString text = i < 2   ? QStringLiteral("CAM #%1").arg(i + 1)
                                 : i < 5 ? QStringLiteral("EXC #%1").arg(i - 1)
                                         : QStringLiteral("DI/O #%1").arg(i - 4);
            form->cb_channel->addItem(text, i);
        }
    }
    // After the blocked refill row 0 is already selected, and selecting it again would send no
    // signal. Going through -1, which onChannelChanged ignores, makes the second call run the slot
    // for channel 0.
    form->cb_channel->setCurrentIndex(-1);
    form->cb_channel->setCurrentIndex(0);
}

// Combines the editor's verdict on its last values with the rule checked on the record itself;
// either one is enough.
bool ZEKASettingsWidget::isSequenceInvalid() const
{
    return sequenceInvalid || (settings && !nsZEKA::pulseTrainProblem(*settings).isEmpty());
}

// Gives the text for the user, starting with the channel's title, or an empty string if there is
// nothing to name. The pulse train rule goes first because its text is more specific; the editor's
// mark is considered for square mode only.
QString ZEKASettingsWidget::configurationProblem() const
{
    if (!settings)
        return QString();
    const QString channel = nsZEKA::channelTitle(settings->getChannelIndex());
    // The same rule the command encoder and the configuration loader apply.
    const QString train = nsZEKA::pulseTrainProblem(*settings);
    if (!train.isEmpty())
        return QStringLiteral("%1: %2").arg(channel, train);
    if (sequenceInvalid && settings->getMode() == nsZEKA::Square)
        return QStringLiteral("%1: the on time must be shorter than the period, and the high level above the low "
                              "level.")
            .arg(channel);
    return QString();
}

void ZEKASettingsWidget::showConfigurationError(const QString& problem)
{
    // The text is joined with a line break tag and shown as rich text, so the problem is escaped
    // first; a "<" in it could otherwise be read as the start of a tag. An empty problem leaves
    // just the general information.
    const QString info = problem.isEmpty() ? configurationErrorInfo
                                           : problem.toHtmlEscaped() + QStringLiteral("<br>") + configurationErrorInfo;
    nsZEKA::tell(QMessageBox::Critical, configurationErrorTitle, configurationErrorText, info);
}
