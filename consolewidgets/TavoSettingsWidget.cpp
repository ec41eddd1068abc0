/*
 * Builds the page on which an antenna's LED sequence, trigger, filters and artifact width are
 * chosen, and keeps a TavoSettings record in step with it. Control runs both ways:
 * updateViewFromSettings copies a record into mSettings and refreshView pushes it into the boxes,
 * while the boxes' slots write edits straight back to mSettings. The pulse timing is edited in a
 * TtlSignalWidget that exchanges TtlSignal values with the page through signals. The filter check
 * and the sequence check each keep a flag, which refreshErrorFlag merges, and updatePreview
 * redraws the curve or shows a text instead. getSettings completes the record and hands it out.
 */
#include "consolewidgets/TavoSettingsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "consolewidgets/ConsoleFormConstants.h"
#include "consolewidgets/HeadstageFormConstants.h"
#include "common/constants/SignalConstants.h"
#include "consolewidgets/WidgetTexts.h"
#include "consolewidgets/FilterResponseTabWidget.h"
#include "consolewidgets/LedTriggerDialog.h"
#include "consolewidgets/TavoSmoothingEdgeDialog.h"
#include "consolewidgets/TriggerChoices.h"
#include "widgets/FormWidgets.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"
#include "signals/TavoSettings.h"
#include "signals/TtlSignalWidget.h"

namespace
{
// The LED driver takes at most 150 mA; the baseline never exceeds the current.
constexpr double maximumCurrent = 150.0;
// Rows of the cutoff lists selected when the page opens; updateFilters replaces them once a record
// with valid indexes is shown.
constexpr int initialLowPassIndex = 3;
constexpr int initialHighPassIndex = 1;

using formWidgets::label;
using formWidgets::plainFont;
using formWidgets::titleFont;

// The parent owns the box, so callers keep a plain pointer and must not delete it.
QGroupBox* group(const char* name, const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}
} // namespace

// The order matters. buildForm creates the widgets the later steps dereference, mSettings must
// exist before the sequence widget is connected to slots that write to it, and initConnections
// comes last so that filling the boxes does not run their slots.
TavoSettingsWidget::TavoSettingsWidget(int channelCount, int deviceIdentifier, QWidget* parent)
    : ChannelChoicePage(channelCount, parent), mDeviceIdentifier(deviceIdentifier)
{
    buildForm();
    setChannelControls(cb_antenna, stackedWidget);
    mSettings = QSharedPointer<TavoSettings>::create();
    mSettings->setDeviceIdentifier(static_cast<nsConsoleDevices::ConsoleDeviceIdentifier>(mDeviceIdentifier));
    mIsSequenceInvalid = false;
    initView();
    createFilterWidget();
    createSequenceWidget();
    // The base holds the preview plot and releases it before the form's widgets go.
    mPreviewPlot = QSharedPointer<PreviewPlot>(previewTavo);
    previewTavo->setCurrentAxis(QStringLiteral("mA"));
    updatePreview();
    initAntennas();
    initChannelModes();
    initLowPassFilters();
    initHighPassFilters();
    nsTriggerChoices::resetChoices(cb_triggerSource, cb_triggerMode, nsConsoleDevices::ManualTrigger);
    initConnections();
}

// The dialogs and the filter widget are created without a Qt parent, so these shared pointers are
// their owners. mSequenceWidget is absent here because its parent deletes it. The record goes
// last, after the dialog that was given it.
TavoSettingsWidget::~TavoSettingsWidget()
{
    mLedTriggerDialog.clear();
    mSmoothingEdgeDialog.clear();
    mFilterWidget.clear();
    mSettings.clear();
}

// Creates the widgets and layouts only; the combo boxes stay empty until the init methods fill
// them, and sw_sequence has no page until createSequenceWidget adds one.
void TavoSettingsWidget::buildForm()
{
    setObjectName(QStringLiteral("TavoSettingsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(762, 764);
    auto* root = new QVBoxLayout(this);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(stackedWidget);

    auto* page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QVBoxLayout(page);
    auto* columns = new QHBoxLayout;
    pageLayout->addLayout(columns);

    // Left column: acquisition settings.
    auto* left = new QVBoxLayout;
    gb_acq = group("gb_acq", QStringLiteral("Acquisition Settings"), page);
    auto* acquisitionLayout = new QVBoxLayout(gb_acq);
    left->addWidget(gb_acq);
    left->addStretch();
    columns->addLayout(left);

    gb_antenna = group("gb_antenna", QStringLiteral("Antenna Selection"), gb_acq);
    auto* antennaLayout = new QVBoxLayout(gb_antenna);
    cb_antenna = new QComboBox(gb_antenna);
    cb_antenna->setObjectName(QStringLiteral("cb_antenna"));
    antennaLayout->addWidget(cb_antenna);
    acquisitionLayout->addWidget(gb_antenna);

    gb_trigger = group("gb_trigger", QStringLiteral("Trigger Options"), gb_acq);
    auto* triggerLayout = new QFormLayout(gb_trigger);
    cb_triggerSource = new QComboBox(gb_trigger);
    cb_triggerSource->setObjectName(QStringLiteral("cb_triggerSource"));
    cb_triggerSource->setMaximumSize(300, 25);
    cb_triggerMode = new QComboBox(gb_trigger);
    cb_triggerMode->setObjectName(QStringLiteral("cb_triggerMode"));
    cb_triggerMode->setEditable(false);
    triggerLayout->addRow(label("label_5", QStringLiteral("Source :"), gb_trigger), cb_triggerSource);
    triggerLayout->addRow(label("label", QStringLiteral("Mode :"), gb_trigger), cb_triggerMode);
    acquisitionLayout->addWidget(gb_trigger);

    tw_processingfilter = new QTabWidget(gb_acq);
    tw_processingfilter->setObjectName(QStringLiteral("tw_processingfilter"));
    auto* preprocess = new QWidget(tw_processingfilter);
    preprocess->setObjectName(QStringLiteral("preprocess"));
    auto* filterLayout = new QFormLayout(preprocess);
    cb_lowPassTaVo = new QComboBox(preprocess);
    cb_lowPassTaVo->setObjectName(QStringLiteral("cb_lowPassTaVo"));
    cb_highPassTaVo = new QComboBox(preprocess);
    cb_highPassTaVo->setObjectName(QStringLiteral("cb_highPassTaVo"));
    filterLayout->addRow(label("lb_lowPassTaVo_3", QStringLiteral("Low-pass Cutoff :"), preprocess), cb_lowPassTaVo);
    filterLayout->addRow(label("lb_highPassTaVo_3", QStringLiteral("High-pass Cutoff :"), preprocess),
                         cb_highPassTaVo);
    tw_processingfilter->addTab(preprocess, QStringLiteral("Filter (Headstage)"));
    acquisitionLayout->addWidget(tw_processingfilter);

    gb_led = group("gb_led", QStringLiteral("LED Options"), gb_acq);
    auto* ledLayout = new QFormLayout(gb_led);
    cb_mode = new QComboBox(gb_led);
    cb_mode->setObjectName(QStringLiteral("cb_mode"));
    dsb_maxCurrent = new QDoubleSpinBoxWithError(gb_led);
    dsb_maxCurrent->setObjectName(QStringLiteral("dsb_maxCurrent"));
    dsb_maxCurrent->setDecimals(0);
    // The range has to precede the value: a QDoubleSpinBox starts with a maximum of 99.99 and
    // would not accept 110.
    dsb_maxCurrent->setRange(0, maximumCurrent);
    dsb_maxCurrent->setSingleStep(5);
    dsb_maxCurrent->setValue(110);
    dsb_maxCurrent->setSuffix(QStringLiteral(" mA"));
    dsb_maxCurrent->setAlignment(Qt::AlignCenter);
    sb_baseline = new QSpinBox(gb_led);
    sb_baseline->setObjectName(QStringLiteral("sb_baseline"));
    // The upper bound matches the 110 mA the current box starts with; from then on
    // onMaxCurrentChanged moves it along with the current.
    sb_baseline->setRange(0, 110);
    sb_baseline->setSuffix(QStringLiteral(" mA"));
    sb_baseline->setAlignment(Qt::AlignCenter);
    ledLayout->addRow(label("label_4", QStringLiteral("Mode :"), gb_led), cb_mode);
    ledLayout->addRow(label("label_2", QStringLiteral("Current :"), gb_led), dsb_maxCurrent);
    ledLayout->addRow(label("lb_baseline", QStringLiteral("Baseline* :"), gb_led), sb_baseline);
    acquisitionLayout->addWidget(gb_led);

    gb_artifacts = group("gb_artifacts", QStringLiteral("LED Artifacts Remover"), gb_acq);
    auto* artifactLayout = new QHBoxLayout(gb_artifacts);
    cb_removeSpikes = new QCheckBox(QStringLiteral("Activate"), gb_artifacts);
    cb_removeSpikes->setObjectName(QStringLiteral("cb_removeSpikes"));
    sb_cuttOffTime = new QDoubleSpinBox(gb_artifacts);
    sb_cuttOffTime->setObjectName(QStringLiteral("sb_cuttOffTime"));
    sb_cuttOffTime->setDecimals(1);
    sb_cuttOffTime->setRange(0.1, 1000);
    sb_cuttOffTime->setSingleStep(0.1);
    sb_cuttOffTime->setValue(0.5);
    sb_cuttOffTime->setSuffix(QStringLiteral(" ms"));
    artifactLayout->addWidget(cb_removeSpikes);
    artifactLayout->addStretch();
    artifactLayout->addWidget(label("label_6", QStringLiteral("Artifact width to correct:"), gb_artifacts));
    artifactLayout->addWidget(sb_cuttOffTime);
    acquisitionLayout->addWidget(gb_artifacts);

    // Right column: the headstage's LED sequence.
    gb_chan = group("gb_chan", QStringLiteral("Headstage Settings"), page);
    gb_chan->setMinimumWidth(300);
    gb_chan->setMaximumWidth(350);
    auto* channelLayout = new QVBoxLayout(gb_chan);
    gb_sequence = group("gb_sequence", QStringLiteral("Sequence Options"), gb_chan);
    gb_sequence->setMaximumWidth(350);
    auto* sequenceLayout = new QVBoxLayout(gb_sequence);
    sw_sequence = new QStackedWidget(gb_sequence);
    sw_sequence->setObjectName(QStringLiteral("sw_sequence"));
    sequenceLayout->addWidget(sw_sequence);
    channelLayout->addWidget(gb_sequence);
    auto* note = label("label_3",
                       QStringLiteral("   * Those functionnalities are only available for newer headstage (V2.5.0 +)"),
                       gb_chan);
    note->setStyleSheet(accentTextStyleSheet);
    note->setWordWrap(true);
    channelLayout->addWidget(note);
    gb_trigLed = group("gb_trigLed", QStringLiteral("Trigger Options"), gb_chan);
    auto* trigLedLayout = new QVBoxLayout(gb_trigLed);
    pb_ledTriggerOptions = new QPushButton(QStringLiteral("LED Trigger Options"), gb_trigLed);
    pb_ledTriggerOptions->setObjectName(QStringLiteral("pb_ledTriggerOptions"));
    trigLedLayout->addWidget(pb_ledTriggerOptions);
    channelLayout->addWidget(gb_trigLed);
    channelLayout->addStretch();
    columns->addWidget(gb_chan);

    gb_previewTaVo = group("gb_previewTaVo", QStringLiteral("Sequence Preview"), page);
    gb_previewTaVo->setMinimumHeight(200);
    gb_previewTaVo->setMaximumHeight(250);
    auto* previewLayout = new QVBoxLayout(gb_previewTaVo);
    sw_previewTaVo = new QStackedWidget(gb_previewTaVo);
    sw_previewTaVo->setObjectName(QStringLiteral("sw_previewTaVo"));
    auto* plotPage = new QWidget(sw_previewTaVo);
    plotPage->setObjectName(QStringLiteral("page_51"));
    auto* plotLayout = new QVBoxLayout(plotPage);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    previewTavo = new PreviewPlot(plotPage);
    previewTavo->setObjectName(QStringLiteral("previewTavo"));
    plotLayout->addWidget(previewTavo);
    auto* invalidPage = new QWidget(sw_previewTaVo);
    invalidPage->setObjectName(QStringLiteral("page_52"));
    auto* invalidLayout = new QVBoxLayout(invalidPage);
    auto* invalid = label("label_12", invalidPreviewText, invalidPage);
    invalid->setAlignment(Qt::AlignCenter);
    invalidLayout->addWidget(invalid);
    // updatePreview selects these pages by number, 0 for the plot and 1 for the text, so the order
    // of the two calls must stay.
    sw_previewTaVo->addWidget(plotPage);
    sw_previewTaVo->addWidget(invalidPage);
    previewLayout->addWidget(sw_previewTaVo);
    pageLayout->addWidget(gb_previewTaVo);
    pageLayout->addStretch();
    stackedWidget->addWidget(page);

    auto* full = new QWidget(stackedWidget);
    full->setObjectName(QStringLiteral("page_2"));
    auto* fullLayout = new QVBoxLayout(full);
    auto* fullText = label("label_7", noChannelAvailableText, full);
    fullText->setAlignment(Qt::AlignCenter);
    fullLayout->addStretch();
    fullLayout->addWidget(fullText);
    fullLayout->addStretch();
    // This becomes page 1. Page 0 must remain the form, since initView looks it up by that index
    // to set its fonts.
    stackedWidget->addWidget(full);

    const QFont plain = plainFont(font());
    QFont big = plain;
    big.setPointSize(14);
    big.setBold(true);
    fullText->setFont(big);
    stackedWidget->setCurrentIndex(0);
    sw_previewTaVo->setCurrentIndex(0);
}

// Needs the finished form from buildForm. Widgets added later, such as the sequence widget, are
// not reached by the font pass below and must set their own font.
void TavoSettingsWidget::initView()
{
    for (QGroupBox* box : {gb_previewTaVo, gb_acq, gb_chan, gb_sequence})
        box->setStyleSheet(groupBoxTitleTopCenterStyle);
    for (QGroupBox* box : {gb_antenna, gb_trigger, gb_trigLed, gb_led, gb_artifacts})
        box->setStyleSheet(groupBoxTitleTopLeftStyle);
    // The LED trigger is chosen on the channel's dock; the page does not offer it.
    gb_trigLed->hide();
    centerAllComboBoxes(this);
    // Only the form page is walked, which leaves the large bold text of the other page as
    // buildForm set it.
    QWidget* page = stackedWidget->widget(0);
    // Titles bold, italic and underlined; what they hold in the plain font.
    const QFont plain = plainFont(font());
    const QFont title = titleFont(font());
    for (QWidget* titled : QList<QWidget*>{gb_acq, gb_antenna, gb_trigger, tw_processingfilter, gb_led, gb_artifacts,
                                           gb_chan, gb_sequence, gb_trigLed, gb_previewTaVo})
        titled->setFont(title);
    // Children would otherwise inherit the title font of their group box. The tab widget and its
    // direct children, the tab bar among them, are left out so that the tab title stays in the
    // title font; the combo boxes inside the tab lie deeper and do become plain.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (!qobject_cast<QGroupBox*>(child) && child != tw_processingfilter &&
            child->parentWidget() != tw_processingfilter)
            child->setFont(plain);
}

// The filter widget gets no parent, so mFilterWidget alone decides its lifetime; giving it a
// parent as well would create a second owner. It supplies the filter parameters that updateFilters
// and getSettings copy into the record.
void TavoSettingsWidget::createFilterWidget()
{
    mFilterWidget = QSharedPointer<FilterResponseTabWidget>::create(nullptr);
    connect(mFilterWidget.data(), &FilterResponseTabWidget::filterParametersChanged, this,
            &TavoSettingsWidget::updateFilters);
}

// Wires the sequence form in both directions: its edits arrive in onTTLSequenceChanged, and the
// page answers through its own signals, which call the form's slots. sendTTLSignalSettings must be
// connected before the first updateSequenceFromSettings, or the form would miss the record's
// timing.
void TavoSettingsWidget::createSequenceWidget()
{
    mSequenceWidget = new TtlSignalWidget(this);
    mSequenceWidget->setObjectName(QStringLiteral("ttlSignalWidget"));
    connect(mSequenceWidget, &TtlSignalWidget::configurationChanged, this, &TavoSettingsWidget::onTTLSequenceChanged);
    connect(mSequenceWidget, &TtlSignalWidget::sendOpenSmoothingEdgesDialog, this,
            &TavoSettingsWidget::onOpenSmoothingEdgeReceived);
    connect(mSequenceWidget, &TtlSignalWidget::sendSmoothingEnabled, this, &TavoSettingsWidget::onSmoothingEdgeEnabled);
    connect(this, &TavoSettingsWidget::sendUpdateSmoothingEdges, mSequenceWidget,
            &TtlSignalWidget::onUpdateSmoothingEdgesReceived);
    connect(this, &TavoSettingsWidget::sendTTLSignalSettings, mSequenceWidget, &TtlSignalWidget::setSignal);
    connect(this, &TavoSettingsWidget::sendConfigurationChanged, mSequenceWidget,
            &TtlSignalWidget::updateConfiguration);
    mSequenceWidget->setSmoothingEdgesVisible(true);
    // initView has already run, and the group box around this widget carries the bold, italic,
    // underlined title font. Clearing each attribute explicitly keeps the form from inheriting it.
    QFont plain = font();
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    plain.setWeight(QFont::Normal);
    mSequenceWidget->setFont(plain);
    sw_sequence->addWidget(mSequenceWidget);
}

// Offers a single, locked entry. The label counts from 1 and the data from 0: Antenna1 gives data
// 0 with the number 1 in its label, any other identifier gives data 1 with the number 2. The row
// is 0 in both cases, so the channel must be read from the data and not from the row.
void TavoSettingsWidget::initAntennas()
{
    cb_antenna->clear();
    const int antenna = mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 0 : 1;
    cb_antenna->addItem(antennaEntryPattern.arg(antenna + 1), antenna);
    cb_antenna->setCurrentIndex(0);
    cb_antenna->setEnabled(false);
}

// Square is the one mode offered and the box is locked, so row 0 pairs with the single page of
// sw_sequence. A further mode would need a page at the same position, because initConnections ties
// row to page.
void TavoSettingsWidget::initChannelModes()
{
    cb_mode->clear();
    cb_mode->addItem(squareModeEntry, int(nsConsoleDevices::SquareMode));
    cb_mode->setCurrentIndex(0);
    cb_mode->setEnabled(false);
}

// The data holds the cutoff value, but the record stores the row (see onLowPassFilterChanged).
// Reordering the label list would therefore change the meaning of records already stored. value(i)
// yields a default if the values run shorter than the labels.
void TavoSettingsWidget::initLowPassFilters()
{
    cb_lowPassTaVo->clear();
    for (int i = 0; i < intanUpperBandwidthLabels.size(); ++i)
        cb_lowPassTaVo->addItem(intanUpperBandwidthLabels.at(i), intanUpperBandwidthValues.value(i));
    cb_lowPassTaVo->setCurrentIndex(initialLowPassIndex);
}

void TavoSettingsWidget::initHighPassFilters()
{
    cb_highPassTaVo->clear();
    for (int i = 0; i < intanLowerBandwidthLabels.size(); ++i)
        cb_highPassTaVo->addItem(intanLowerBandwidthLabels.at(i), intanLowerBandwidthValues.value(i));
    cb_highPassTaVo->setCurrentIndex(initialHighPassIndex);
}

// cb_removeSpikes is not connected: getSettings reads it when the record is asked for.
void TavoSettingsWidget::initConnections()
{
    // Connected ahead of onChannelModeChanged, and slots run in the order of connection, so the
    // matching page is in front before the mode is written to the record and sent on.
    connect(cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), sw_sequence,
            &QStackedWidget::setCurrentIndex);
    connect(cb_antenna, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onAntennaSelectionChanged);
    connect(cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onChannelModeChanged);
    connect(cb_triggerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onTriggerModeChanged);
    connect(cb_triggerSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onTriggerSourceChanged);
    connect(pb_ledTriggerOptions, &QPushButton::clicked, this, &TavoSettingsWidget::onLedTriggerOptionsClicked);
    connect(dsb_maxCurrent, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TavoSettingsWidget::onMaxCurrentChanged);
    connect(cb_lowPassTaVo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onLowPassFilterChanged);
    connect(cb_highPassTaVo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onHighPassFilterChanged);
    connect(sb_baseline, QOverload<int>::of(&QSpinBox::valueChanged), this, &TavoSettingsWidget::onBaselineChanged);
    connect(sb_cuttOffTime, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TavoSettingsWidget::onCutoffTimeChanged);
}

// Replaces mSettings with a copy of the given record. Null gives a default record that takes this
// page's device identifier, whereas a copied record keeps the identifier it came with.
void TavoSettingsWidget::updateViewFromSettings(QSharedPointer<TavoSettings> settings)
{
    {
        // Without this, filterParametersChanged could run updateFilters in the middle of the
        // exchange. The scope ends before refreshView, which calls updateFilters itself.
        const QSignalBlocker blocker(mFilterWidget.data());
        // The caller's record is never changed.
        mSettings = QSharedPointer<TavoSettings>(settings ? new TavoSettings(*settings) : new TavoSettings());
        if (!settings)
            mSettings->setDeviceIdentifier(static_cast<nsConsoleDevices::ConsoleDeviceIdentifier>(mDeviceIdentifier));
        // This must come before refreshView: updateFilters copies the widget's parameters into the
        // record, so a widget still holding the previous filters would overwrite the new ones.
        mFilterWidget->setFilterParams(mSettings->getFilters());
    }
    refreshView();
    updatePreview();
}

// Pushes mSettings into the form. Called after a new record arrives and after the smoothing edges
// change.
void TavoSettingsWidget::refreshView()
{
    // The boxes' slots run: a stored value outside a box's range is written back clamped.
    dsb_maxCurrent->setValue(mSettings->getMaxCurrent());
    // setValue emits nothing when the box already shows the value, so the slot is called directly.
    // It also has to run before the baseline is placed: with a maximum still at 110, a baseline of
    // 120 belonging to a 140 mA record would be cut to 110.
    onMaxCurrentChanged(dsb_maxCurrent->value());
    sb_baseline->setValue(int(std::trunc(mSettings->getMinCurrent())));
    onBaselineChanged(sb_baseline->value());
    updateSequenceFromSettings();
    updateFilters();
    updateSmoothingEdgeDialog();
    // The box keeps one decimal and starts at 0.1, and the next line writes back what it shows. A
    // record of 0.0005 s shows 0.5 ms and is unchanged; 0.00026 s shows 0.3 ms and becomes 0.0003
    // s.
    sb_cuttOffTime->setValue(mSettings->getCutoffTime() * 1000.0);
    onCutoffTimeChanged(sb_cuttOffTime->value());
    cb_removeSpikes->setChecked(mSettings->isRemoveLedSpikes());
    selectTriggerFromSettings();
    updatePreview();
}

void TavoSettingsWidget::updateSequenceFromSettings()
{
    if (mSettings->getModeName() == squareModeEntry) {
        // Only the timing travels in this signal. Current and baseline have their own boxes, and
        // the total time comes back from the sequence form in onTTLSequenceChanged.
        TtlSignal signal;
        signal.setDelayBetweenSequenceInMs(mSettings->getDelayBetweenSequenceInMs());
        signal.setDutyCycle(mSettings->getDutyCycle());
        signal.setFrequencyInHz(mSettings->getFrequencyInHz());
        signal.setNbOfSequence(mSettings->getNbOfSequence());
        signal.setNbPulsePerSequence(mSettings->getNbPulsePerSequence());
        signal.setPeriodInMs(mSettings->getPeriodInMs());
        signal.setStartingDelayInMs(mSettings->getStartingDelayInMs());
        signal.setTimeOnInMs(mSettings->getTimeOnInMs());
        signal.setRisingEdgeMs(mSettings->getRisingEdgeMs());
        signal.setFallingEdgeMs(mSettings->getFallingEdgeMs());
        // The page's own view of the sequence does not wait for the form's answer.
        mIsSequenceInvalid = !(signal.isTimeOnValid() && signal.isVoltageRangeValid());
        refreshErrorFlag();
        emit sendTTLSignalSettings(signal);
    }
    selectComboBoxData(cb_mode, int(mSettings->getMode()));
}

// Serves both refreshView and the filter widget's change signal: shows the record's cutoffs, takes
// over the widget's parameters and checks them against the headstage's sampling rate.
void TavoSettingsWidget::updateFilters()
{
    // Only the indexes in range are shown; a record with another index keeps it.
    if (mSettings->getHighPassIdx() >= 0 && mSettings->getHighPassIdx() < cb_highPassTaVo->count())
        cb_highPassTaVo->setCurrentIndex(mSettings->getHighPassIdx());
    // An index outside the list would clear the selection, and the box's slot would then store -1
    // in the record.
    if (mSettings->getLowPassIdx() >= 0 && mSettings->getLowPassIdx() < cb_lowPassTaVo->count())
        cb_lowPassTaVo->setCurrentIndex(mSettings->getLowPassIdx());
    mSettings->setFilters(mFilterWidget->getFilterParams());
    // setSamplingRate returns the error state, which is kept in its own flag so that a later
    // sequence change cannot erase it.
    mIsFilterInError = mFilterWidget->setSamplingRate(headstageSamplingRate);
    refreshErrorFlag();
}

// Has to be called after either flag changes. The page leaves the error state only when both are
// false: correcting the sequence does not help while the filter is still in error.
void TavoSettingsWidget::refreshErrorFlag()
{
    setIsError(mIsFilterInError || mIsSequenceInvalid);
}

// Reads mIsSequenceInvalid, so callers that check a sequence set the flag first.
void TavoSettingsWidget::updatePreview()
{
    if (!previewTavo || !mSettings)
        return;
    const nsSignalPreview::Curve curves = nsSignalPreview::generateSignalPreview(mSettings);
    // The plot needs at least two curves and a first one with points; anything less, or a sequence
    // marked invalid, switches to the text page and leaves the plot's data as it was.
    if (curves.size() < 2 || curves.first().isEmpty() || mIsSequenceInvalid) {
        sw_previewTaVo->setCurrentIndex(1);
        return;
    }
    sw_previewTaVo->setCurrentIndex(0);
    previewTavo->setPreviewData(curves);
}

// Takes the sequence form's timing into the record, along with the current, baseline and antenna
// as the boxes show them, then checks the sequence and redraws the preview.
void TavoSettingsWidget::onTTLSequenceChanged(TtlSignal signal)
{
    mSettings->setStartingDelayInMs(signal.getStartingDelayInMs());
    mSettings->setNbPulsePerSequence(signal.getNbPulsePerSequence());
    mSettings->setFrequencyInHz(signal.getFrequencyInHz());
    mSettings->setPeriodInMs(signal.getPeriodInMs());
    mSettings->setDutyCycle(signal.getDutyCycle());
    mSettings->setNbOfSequence(signal.getNbOfSequence());
    mSettings->setDelayBetweenSequenceInMs(signal.getDelayBetweenSequenceInMs());
    mSettings->setTimeOnInMs(signal.getTimeOnInMs());
    mSettings->setTotalTime(signal.getTotalTime());
    mSettings->setMaxCurrent(dsb_maxCurrent->value());
    mSettings->setMinCurrent(sb_baseline->value());
    // The sequence form is connected before initAntennas fills this box. With no row selected the
    // data would convert to 0 and be stored as channel 0.
    if (cb_antenna->currentIndex() >= 0)
        mSettings->setChannelIndex(cb_antenna->currentData().toInt());
    mSettings->setRisingEdgeMs(signal.getRisingEdgeMs());
    mSettings->setFallingEdgeMs(signal.getFallingEdgeMs());
    // An LED sequence whose time on is not below its period cannot run: the page is in error.
    mIsSequenceInvalid = !(signal.isTimeOnValid() && signal.isVoltageRangeValid());
    refreshErrorFlag();
    updatePreview();
}

void TavoSettingsWidget::onAntennaSelectionChanged(int)
{
    if (cb_antenna->currentIndex() >= 0)
        mSettings->setChannelIndex(cb_antenna->currentData().toInt());
}

// Stores the mode's name as well as its number, because updateSequenceFromSettings compares the
// name to decide whether to send the timing.
void TavoSettingsWidget::onChannelModeChanged(int)
{
    if (cb_mode->currentIndex() < 0)
        return;
    mSettings->setModeName(cb_mode->currentText());
    mSettings->setMode(static_cast<nsConsoleDevices::ChannelModes>(cb_mode->currentData().toInt()));
    emit sendConfigurationChanged(cb_mode->currentText());
    updatePreview();
}

void TavoSettingsWidget::onTriggerModeChanged(int)
{
    // Emptying or refilling the list can report row -1. Its missing data would convert to 0 and
    // overwrite the record's mode.
    if (cb_triggerMode->currentIndex() < 0)
        return;
    mSettings->setTriggerModeName(cb_triggerMode->currentText());
    mSettings->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(cb_triggerMode->currentData().toInt()));
}

void TavoSettingsWidget::onTriggerSourceChanged(int)
{
    if (cb_triggerSource->currentIndex() < 0)
        return;
    mSettings->setTriggerSourceName(cb_triggerSource->currentText());
    mSettings->setTriggerSource(
        static_cast<nsConsoleDevices::TriggerSource>(cb_triggerSource->currentData().toInt()));
    // The modes on offer depend on the source, so the list is rebuilt after each change of source.
    updateTriggerModes();
}

void TavoSettingsWidget::onMaxCurrentChanged(double value)
{
    mSettings->setMaxCurrent(value);
    // Keeps the baseline at or below the current. Lowering the current from 110 to 60 with the
    // baseline at 80 moves that box to 60, and its signal makes onBaselineChanged store 60 too.
    sb_baseline->setMaximum(int(std::trunc(value)));
    updatePreview();
}

void TavoSettingsWidget::onBaselineChanged(int value)
{
    mSettings->setMinCurrent(value);
    updatePreview();
}

void TavoSettingsWidget::onCutoffTimeChanged(double time)
{
    // The box shows milliseconds, the record holds seconds.
    mSettings->setCutoffTime(time / 1000.0);
}

// Stores the row in the list, not the cutoff value the row carries as data.
void TavoSettingsWidget::onHighPassFilterChanged(int index)
{
    mSettings->setHighPassIdx(index);
}

void TavoSettingsWidget::onLowPassFilterChanged(int index)
{
    mSettings->setLowPassIdx(index);
}

// Filters and the spike box are read here, at the moment of asking. The caller receives the page's
// own record and not a copy, so later edits on the page show in it until updateViewFromSettings
// puts another in its place.
QSharedPointer<SignalSettings> TavoSettingsWidget::getSettings()
{
    mSettings->setFilters(mFilterWidget->getFilterParams());
    mSettings->setIsRemoveLedSpikes(cb_removeSpikes->isChecked());
    return mSettings;
}

// Nothing is left to collect here: the slots store edits as they happen, and getSettings adds the
// rest.
void TavoSettingsWidget::updateSettingsFromView()
{
}

// Rebuilds the source list for the given map, then returns to the source and mode held in the
// record.
void TavoSettingsWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mChannelMap = triggerSources;
    {
        // Refilling would otherwise run onTriggerSourceChanged for passing selections and
        // overwrite the record's source, which selectTriggerFromSettings still needs below.
        const QSignalBlocker blocker(cb_triggerSource);
        fillComboBoxFromList(cb_triggerSource,
                             nsTriggerChoices::sourceItems(nsConsoleDevices::ListedManualTrigger, triggerSources),
                             cb_triggerSource->currentData());
        if (cb_triggerSource->currentIndex() < 0 && cb_triggerSource->count() > 0)
            cb_triggerSource->setCurrentIndex(0);
    }
    // The blocked slot would have done this, so the modes are refilled by hand, before the
    // record's mode is selected from them.
    updateTriggerModes();
    selectTriggerFromSettings();
}

void TavoSettingsWidget::selectTriggerFromSettings()
{
    selectComboBoxData(cb_triggerMode, int(mSettings->getTriggerMode()));
    int source = int(mSettings->getTriggerSource());
    // A record's "Manual" is 0, a built list's 9.
    if (cb_triggerSource->findData(source) < 0 && source == nsConsoleDevices::ManualTrigger)
        source = nsConsoleDevices::ListedManualTrigger;
    // If this changes the row, onTriggerSourceChanged runs: the record then holds the list's own
    // number, 9 for manual in place of 0, and the modes are refilled for that source.
    selectComboBoxData(cb_triggerSource, source);
}

// Passes the record's mode along with the source, so the refill knows which mode was chosen.
void TavoSettingsWidget::updateTriggerModes()
{
    nsTriggerChoices::fillModes(cb_triggerMode, cb_triggerSource->currentData().toInt(),
                                int(mSettings->getTriggerMode()));
}

// Disables the antennas already in use and counts them. Outside edit mode a selected row that is
// taken gives way to the next one, if there is one, and the count goes to checkChannelAvailable;
// in edit mode the selection stays where it is.
void TavoSettingsWidget::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    mChannelMap = channels;
    int configured = 0;
    for (int c = 0; c < mNbOfChannels; ++c) {
        // A channel absent from the map counts as taken: with two channels and a map holding only
        // 0 as true, configured ends at 1.
        if (channels.value(c, false))
            continue;
        ++configured;
        if (c < cb_antenna->count()) {
            disableComboBoxItem(cb_antenna, c);
            if (!editMode && cb_antenna->currentIndex() == c && c + 1 < cb_antenna->count())
                cb_antenna->setCurrentIndex(c + 1);
        }
    }
    if (!editMode)
        checkChannelAvailable(configured);
}

// Switching on only sets the flag and leaves the times alone; switching off also shortens the
// pulse. Either way refreshView carries the result to the sequence form and the preview.
void TavoSettingsWidget::onSmoothingEdgeEnabled(bool enable)
{
    mSettings->setIsSmoothedEdges(enable);
    if (!enable) {
        // The edges go back into the plateau: the pulse keeps its flat part only.
        mSettings->setTimeOnInMs(mSettings->getTimeOnInMs() -
                                 (mSettings->getFallingEdgeMs() + mSettings->getRisingEdgeMs()));
        // The edges are cleared only after the subtraction that reads them: 10 ms on with edges of
        // 2 and 3 ms leaves 5 ms. Switching off again then subtracts 0.
        mSettings->setRisingEdgeMs(0);
        mSettings->setFallingEdgeMs(0);
    }
    refreshView();
}

// exec blocks until the dialog closes. Its result is not read, so the page is refreshed from the
// record whether the dialog was accepted or dismissed.
void TavoSettingsWidget::onOpenSmoothingEdgeReceived()
{
    if (!mSmoothingEdgeDialog)
        mSmoothingEdgeDialog = QSharedPointer<TavoSmoothingEdgeDialog>::create(nullptr);
    mSmoothingEdgeDialog->setSettings(mSettings);
    mSmoothingEdgeDialog->exec();
    refreshView();
}

// updateViewFromSettings puts a new object in mSettings, so the dialog has to be given the current
// one again on each refresh. The signal tells the sequence form whether smoothing is on.
void TavoSettingsWidget::updateSmoothingEdgeDialog()
{
    if (!mSmoothingEdgeDialog)
        mSmoothingEdgeDialog = QSharedPointer<TavoSmoothingEdgeDialog>::create(nullptr);
    mSmoothingEdgeDialog->setSettings(mSettings);
    emit sendUpdateSmoothingEdges(mSettings->isSmoothedEdges());
}

void TavoSettingsWidget::onLedTriggerOptionsClicked(bool)
{
    // Created on the first call and kept, so later calls open the same dialog.
    if (!mLedTriggerDialog)
        mLedTriggerDialog = QSharedPointer<LedTriggerDialog>::create(nullptr);
    mLedTriggerDialog->exec();
}
