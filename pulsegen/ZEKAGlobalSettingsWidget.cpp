/*
 * Builds two mode buttons and two combo boxes in code and keeps them in step with one settings
 * record. A control's handler writes the record and then emits that same object, not a copy of it.
 * Loading a record goes the other way, through refresh(), and a combo box row that moves there
 * runs the same handler as a user's choice. Combo items carry their meaning as item data, so the
 * handlers store that data and not the row number. The combo boxes have to be filled before their
 * signals are connected.
 */
#include "pulsegen/ZEKAGlobalSettingsWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "widgets/ComboBoxUtils.h"
#include "pulsegen/ZEKATexts.h"

using namespace zekaTexts;

// Works on its own copy of the given record, or on a default one when the pointer is null, until
// setGlobalSettings() puts another in its place.
ZEKAGlobalSettingsWidget::ZEKAGlobalSettingsWidget(ZEKADeviceDescription description,
                                                   QSharedPointer<ZEKAGlobalSettings> settings, QWidget* parent)
    : QWidget(parent), form(new Ui), deviceDescription(description)
{
    // Comes first, as everything below reaches into the controls it creates.
    buildForm();
    globalSettings.reset(settings ? new ZEKAGlobalSettings(*settings) : new ZEKAGlobalSettings);
    // The record has no QObject parent, so that the shared pointers alone decide when it is
    // deleted.
    globalSettings->setParent(nullptr);
    applyModeView();

    // Filled before the connects below: the first item added to an empty combo box becomes current
    // and emits currentIndexChanged, and the handler would then overwrite the record's rate with
    // that item's.
    for (const auto& item : samplingFrequencies)
        form->cb_samplingFreq_2->addItem(item.second, item.first);
    form->cb_samplingFreq_2->setCurrentIndex(form->cb_samplingFreq_2->findData(globalSettings->getSamplingFrequencyHz()));
    // Item data is the one-based channel number, with 0 for manual, while the record holds a
    // zero-based index: data 3 stands for index 2, data 0 for index -1.
    form->cb_globalTriggerSource_2->addItem(manualSource, 0);
    for (int k : nsZEKA::triggerSourceChannels(deviceDescription.deviceKind))
        form->cb_globalTriggerSource_2->addItem(channelTitlePattern.arg(k), k);
    selectTriggerSourceOfRecord();

    connect(form->tb_standardmode, &QToolButton::clicked, this, &ZEKAGlobalSettingsWidget::onStandardModeClicked);
    connect(form->tb_recordingmode, &QToolButton::clicked, this, &ZEKAGlobalSettingsWidget::onRecordingModeClicked);
    connect(form->cb_globalTriggerSource_2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKAGlobalSettingsWidget::onTriggerSourceChanged);
    connect(form->cb_samplingFreq_2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZEKAGlobalSettingsWidget::onSamplingFreqChanged);
    form->tb_standardmode->setIcon(HasAccessToQtAwesome::fontIcon(iconUserCircle));
    form->tb_recordingmode->setIcon(HasAccessToQtAwesome::fontIcon(iconDotCircle));
    centerAllComboBoxes(this);
}

ZEKAGlobalSettingsWidget::~ZEKAGlobalSettingsWidget()
{
    // Frees only the struct of pointers; the controls are children of this widget and Qt deletes
    // them with it.
    delete form;
}

void ZEKAGlobalSettingsWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    resize(483, 100);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(layout->contentsMargins().left(), 0, layout->contentsMargins().right(), 0);
    const auto makeButton = [this](const QString& name, const QString& text) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(text);
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Asked after text, icon size and button style are set, because the size hint depends on
        // them. A hint of 110 gives a minimum width of 110, a hint of 80 gives 95.
        button->setMinimumSize(qMax(95, button->sizeHint().width()), 100);
        return button;
    };
    form->tb_standardmode = makeButton(QStringLiteral("tb_standardmode"), QStringLiteral("Standard \nMode"));
    form->tb_recordingmode = makeButton(QStringLiteral("tb_recordingmode"), QStringLiteral("Record \nMode"));
    layout->addWidget(form->tb_standardmode);
    layout->addWidget(form->tb_recordingmode);

    auto* column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    // This spacer and its twin below the rows share the spare height, which keeps the rows
    // vertically centred.
    column->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* rows = new QFormLayout;
    rows->setObjectName(QStringLiteral("formLayout_2"));
    form->lb_samplingFreq = new QLabel(QStringLiteral("Sampling Frequency :"), this);
    form->lb_samplingFreq->setObjectName(QStringLiteral("lb_samplingFreq"));
    form->lb_samplingFreq->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->cb_samplingFreq_2 = new QComboBox(this);
    form->cb_samplingFreq_2->setObjectName(QStringLiteral("cb_samplingFreq_2"));
    form->lb_globalTriggerSource = new QLabel(QStringLiteral("Trigger Source :"), this);
    form->lb_globalTriggerSource->setObjectName(QStringLiteral("lb_globalTriggerSource"));
    form->cb_globalTriggerSource_2 = new QComboBox(this);
    form->cb_globalTriggerSource_2->setObjectName(QStringLiteral("cb_globalTriggerSource_2"));
    for (QComboBox* box : {form->cb_samplingFreq_2, form->cb_globalTriggerSource_2}) {
        box->setFixedWidth(120);
        box->setMinimumHeight(25);
    }
    rows->addRow(form->lb_samplingFreq, form->cb_samplingFreq_2);
    rows->addRow(form->lb_globalTriggerSource, form->cb_globalTriggerSource_2);
    column->addLayout(rows);
    column->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(column);
    layout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Help → Help, then a click on a control, says what it does.
    form->tb_standardmode->setWhatsThis(QStringLiteral(
        "<b>Standard Mode</b>: the channels play their pulses and nothing is sampled for a recording."));
    form->tb_recordingmode->setWhatsThis(QStringLiteral(
        "<b>Record Mode</b>: the box also samples its channels, so that Start Recording can write them to a "
        "file. Changing the mode, once you confirm it, sets every channel up again."));
    form->cb_samplingFreq_2->setWhatsThis(QStringLiteral(
        "<b>Sampling Frequency</b> (record mode): how often the box samples its channels for the recording, "
        "100 Hz to 10 kHz."));
    form->cb_globalTriggerSource_2->setWhatsThis(QStringLiteral(
        "<b>Trigger Source</b> (record mode): <i>Manual</i> starts the channels from the program; a channel "
        "here starts every channel when its trigger input fires."));
}

// Brings buttons and rows in line with the record's mode without changing the record. It has to
// run after each change of the mode.
void ZEKAGlobalSettingsWidget::applyModeView()
{
    const bool recording = globalSettings->getGlobalMode() != 0;
    // The button of the current mode is disabled, so a click can only ask for the other mode and
    // the click handlers need not compare modes.
    form->tb_standardmode->setEnabled(recording);
    form->tb_standardmode->setStyleSheet(recording ? inactiveModeStyle : activeModeStyle);
    form->tb_recordingmode->setEnabled(!recording);
    form->tb_recordingmode->setStyleSheet(recording ? activeModeStyle : inactiveModeStyle);
    for (QWidget* w : {static_cast<QWidget*>(form->lb_samplingFreq), static_cast<QWidget*>(form->cb_samplingFreq_2),
                       static_cast<QWidget*>(form->lb_globalTriggerSource),
                       static_cast<QWidget*>(form->cb_globalTriggerSource_2)})
        w->setVisible(recording);
    form->cb_samplingFreq_2->setEnabled(recording);
    form->cb_globalTriggerSource_2->setEnabled(recording);
}

// Once the signals are connected, a row that changes here runs onTriggerSourceChanged, which
// writes the selection back and reports it.
void ZEKAGlobalSettingsWidget::selectTriggerSourceOfRecord()
{
    if (globalSettings->isStartAllOnTrigger()) {
        // Index 2 is looked up as item data 3. If no item has that channel, findData gives -1 and
        // the row stays as it was.
        const int row = form->cb_globalTriggerSource_2->findData(globalSettings->getGlobalTriggerSourceIndex() + 1);
        if (row >= 0)
            form->cb_globalTriggerSource_2->setCurrentIndex(row);
    } else {
        form->cb_globalTriggerSource_2->setCurrentIndex(0);
    }
}

void ZEKAGlobalSettingsWidget::selectSamplingOfRecord()
{
    // A rate that no item carries (a configuration file can hold one) is kept in the record:
    // no item is selected rather than one that would replace it.
    const int row = form->cb_samplingFreq_2->findData(globalSettings->getSamplingFrequencyHz());
    // A blocker made with a null pointer blocks nothing, so a rate found in the list still runs
    // onSamplingFreqChanged when the row moves, while clearing the selection stays silent.
    const QSignalBlocker blocker(row < 0 ? form->cb_samplingFreq_2 : nullptr);
    form->cb_samplingFreq_2->setCurrentIndex(row);
}

// On false the click handlers leave before anything is changed or emitted.
bool ZEKAGlobalSettingsWidget::confirmSwitch(bool toRecording)
{
    return nsZEKA::confirm(toRecording ? switchToRecordingTitle : switchToStandardTitle,
                           toRecording ? switchToRecordingText : switchToStandardText, everyChannelReinitialized);
}

void ZEKAGlobalSettingsWidget::onRecordingModeClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (!confirmSwitch(true))
        return;
    // Sent while the record still holds the old mode; the new configuration follows after the
    // reset.
    emit sendResetAllChannels();
    globalSettings->setGlobalMode(1);
    applyModeView();
    emit sendGlobalConfigurationChanged(globalSettings);
}

void ZEKAGlobalSettingsWidget::onStandardModeClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (!confirmSwitch(false))
        return;
    emit sendResetAllChannels();
    globalSettings->setGlobalMode(0);
    // The trigger combo box is hidden in standard mode, so starting all channels on a trigger is
    // switched off together with the mode.
    globalSettings->setStartAllOnTrigger(false);
    applyModeView();
    emit sendGlobalConfigurationChanged(globalSettings);
}

void ZEKAGlobalSettingsWidget::onSamplingFreqChanged(int index)
{
    // A cleared selection arrives as index -1; currentData() would then be invalid and convert to
    // a rate of 0.
    if (index < 0)
        return;
    globalSettings->setSamplingFrequencyHz(form->cb_samplingFreq_2->currentData().toInt());
    emit sendGlobalConfigurationChanged(globalSettings);
}

void ZEKAGlobalSettingsWidget::onTriggerSourceChanged(int index)
{
    if (index < 0)
        return;
    const int k = form->cb_globalTriggerSource_2->currentData().toInt();
    // Item data 3 stores index 2 and turns start-all on; manual, with data 0, stores -1 and turns
    // it off.
    globalSettings->setGlobalTriggerSourceIndex(k - 1);
    globalSettings->setStartAllOnTrigger(k - 1 >= 0);
    emit sendGlobalConfigurationChanged(globalSettings);
}

// While recording, a channel that is already an active input cannot be picked as the global
// trigger source; in standard mode the rows are enabled again. When the current row is disabled,
// the move to manual runs onTriggerSourceChanged, so the record is updated and reported too.
void ZEKAGlobalSettingsWidget::onAvailableChannelsReceived(QList<nsZEKA::ZEKAChannelState> availableChannels)
{
    QComboBox* box = form->cb_globalTriggerSource_2;
    const bool recording = globalSettings->getGlobalMode() == 1;
    // Starts at 1 because row 0 is manual, which stays selectable.
    for (int row = 1; row < box->count(); ++row) {
        const int channel = box->itemData(row).toInt() - 1;
        // A short list is read only as far as it goes.
        const bool activeInput = channel >= 0 && channel < availableChannels.size()
                                 && availableChannels.at(channel).isActive && availableChannels.at(channel).isInput;
        if (activeInput && recording)
            nsZEKA::disableItem(box, row);
        else
            nsZEKA::enableItem(box, row);
    }
    // The current source may not stay on a disabled item: back to "Manual", as a user would.
    if (box->currentIndex() > 0 && !nsZEKA::isItemEnabled(box, box->currentIndex()))
        box->setCurrentIndex(0);
}

// Shares the record instead of copying it as the constructor does: later changes made with the
// controls go straight into the caller's object. A null pointer leaves the present record in
// place.
void ZEKAGlobalSettingsWidget::setGlobalSettings(QSharedPointer<ZEKAGlobalSettings> settings)
{
    if (!settings)
        return;
    globalSettings = settings;
    refresh();
}

// Reports the record once in any case, and again when selecting its values moves a combo box to
// another item, since that runs the item's handler.
void ZEKAGlobalSettingsWidget::refresh()
{
    applyModeView();
    emit sendGlobalConfigurationChanged(globalSettings);
    selectTriggerSourceOfRecord();
    selectSamplingOfRecord();
}
