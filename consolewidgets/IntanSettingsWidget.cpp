/*
 * Edits an Intan record together with the rate and trigger that the console shares in mGlobal. The
 * electrode buttons drive most of the page: their count sets the rates on offer, the rate sets the
 * cut-off limits, and the selected electrodes set which filter rows are shown and can be targeted
 * by the global filter. updateViewFromSettings loads a copy of a record in that order, and
 * updateSettingsFromView checks the form and writes the copy and the shared record. Until then, a
 * change on the page leaves the shared record as it was.
 */
#include "consolewidgets/IntanSettingsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/WarningBox.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "consolewidgets/HeadstageFormConstants.h"
#include "common/constants/SignalConstants.h"
#include "consolewidgets/WidgetTexts.h"
#include "consolewidgets/IntanElectrodeSettingWidget.h"
#include "consolewidgets/TriggerChoices.h"
#include "widgets/FormWidgets.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "signals/SignalEditorFields.h"

namespace
{
// Has to be a count the form accepts, 4, 8 or 16, so that a new page starts valid.
constexpr int initialElectrodes = 8;
constexpr int initialUpperBandwidthRow = 2;  // 10 kHz
constexpr int initialLowerBandwidthRow = 26; // 0.1 Hz
// Stored as item data in the "Apply to" list. Being below every electrode index, it also keeps its
// entry first when updateApplyToList inserts in ascending order.
constexpr int everyElectrode = -1;
const QString electrodeErrorStyle = QStringLiteral("border-color: red;");
const QString electrodeCountStyle = QStringLiteral("color: #3d8ec9;");
const QString electrodeCountErrorStyle = QStringLiteral("color: red;");
const QString bandwidthErrorStyle = QStringLiteral("background-color: red;");
const QString electrodeButtonStyle = QStringLiteral("QPushButton:checked{background-color: #3d8ec9;}");
const QString electrodeCountHint = QStringLiteral("* 4, 8 or 16 probes need to be selected");
const QString globalFilterErrorTitle = QStringLiteral("Global Filtering Options Error");
const QString globalFilterErrorText = QStringLiteral("<b>Could not apply global filtering to electrode(s)...</b>");
const QString globalFilterErrorInformative = QStringLiteral("Please verify the cutoff frequencies used.");

using formWidgets::label;
using formWidgets::plainFont;
using formWidgets::titleFont;

QLabel* bigCentredLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = label(name, text, parent);
    QFont font = l->font();
    font.setPointSize(14);
    font.setBold(true);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Looks a name up in reverse, from the stored text to the combo index. A name not in the map gives
// 0, the first entry, which is "None" for filter types and "Butterworth" for families.
int keyOf(const QMap<int, QString>& map, const QString& name)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value() == name)
            return it.key();
    return 0;
}
} // namespace

// The steps depend on each other: createElectrodeWidgets looks up the buttons buildForm names, and
// initView places the rows made there. The combo boxes and the trigger choices are filled before
// initConnections, so filling them calls no slot of this page.
IntanSettingsWidget::IntanSettingsWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global, QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent)
    , mGlobal(global ? std::move(global) : QSharedPointer<AInGlobalSettings>::create())
{
    buildForm();
    stackedWidget->setCurrentIndex(0);
    stackedWidget_Electrode->setCurrentIndex(0);
    createElectrodeWidgets();
    initView();
    nsTriggerChoices::resetChoices(cb_trigSource, cb_trigMode, nsConsoleDevices::ManualTrigger);
    initConnections();
}

IntanSettingsWidget::~IntanSettingsWidget()
{
    // The buttons belong to their group box; only the list of pointers is emptied.
    mElectrodeButtons.clear();
    // The rows leave the page they are laid out on before the page's children go.
    mElectrodeWidgets.clear();
    mSettings.clear();
}

// Builds the widgets and their layouts without filling the combo boxes. The order in which the
// pages are added fixes their indexes, and checkChannelAvailable and onElectrodeToggled select
// pages by those numbers.
void IntanSettingsWidget::buildForm()
{
    setObjectName(QStringLiteral("IntanSettingsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1346, 552);
    auto* root = new QVBoxLayout(this);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(stackedWidget);

    auto* page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QVBoxLayout(page);

    // Row 1: channel options and the electrode selection.
    auto* firstRow = new QHBoxLayout;
    firstRow->addStretch();
    gb_channelOptions = new QGroupBox(QStringLiteral("Channel Options"), page);
    gb_channelOptions->setObjectName(QStringLiteral("gb_channelOptions"));
    auto* channelLayout = new QVBoxLayout(gb_channelOptions);
    gb_hdmiOptions = new QGroupBox(QStringLiteral("HDMI/Intan. Options"), gb_channelOptions);
    gb_hdmiOptions->setObjectName(QStringLiteral("gb_hdmiOptions"));
    auto* hdmiLayout = new QFormLayout(gb_hdmiOptions);
    cb_acquisition_rate = new QComboBox(gb_hdmiOptions);
    cb_acquisition_rate->setObjectName(QStringLiteral("cb_acquisition_rate"));
    cb_channel_lower_cutoff = new QComboBox(gb_hdmiOptions);
    cb_channel_lower_cutoff->setObjectName(QStringLiteral("cb_channel_lower_cutoff"));
    cb_channel_upper_cutoff = new QComboBox(gb_hdmiOptions);
    cb_channel_upper_cutoff->setObjectName(QStringLiteral("cb_channel_upper_cutoff"));
    hdmiLayout->addRow(label("lb_acquisition", QStringLiteral("Acquisition rate:"), gb_hdmiOptions),
                       cb_acquisition_rate);
    lb_streamedRate = label("lb_streamedRate", QString(), gb_hdmiOptions);
    lb_streamedRate->setStyleSheet(accentTextStyleSheet);
    hdmiLayout->addRow(lb_streamedRate);
    hdmiLayout->addRow(SignalEditorFields::line(gb_hdmiOptions, QStringLiteral("line")));
    hdmiLayout->addRow(label("label_2", QStringLiteral("Lower Cutoff Freq.:"), gb_hdmiOptions),
                       cb_channel_lower_cutoff);
    hdmiLayout->addRow(label("label_3", QStringLiteral("Upper Cutoff Freq. :"), gb_hdmiOptions),
                       cb_channel_upper_cutoff);
    auto* everyProbe = label("label", QStringLiteral("* These options will be applied to every probes"), gb_hdmiOptions);
    everyProbe->setStyleSheet(accentTextStyleSheet);
    hdmiLayout->addRow(everyProbe);
    channelLayout->addWidget(gb_hdmiOptions);

    gb_triggerOptions = new QGroupBox(QStringLiteral("Trigger Options"), gb_channelOptions);
    gb_triggerOptions->setObjectName(QStringLiteral("gb_triggerOptions"));
    auto* triggerLayout = new QFormLayout(gb_triggerOptions);
    cb_trigSource = new QComboBox(gb_triggerOptions);
    cb_trigSource->setObjectName(QStringLiteral("cb_trigSource"));
    cb_trigMode = new QComboBox(gb_triggerOptions);
    cb_trigMode->setObjectName(QStringLiteral("cb_trigMode"));
    triggerLayout->addRow(label("lb_sourceTrig", QStringLiteral("Source :"), gb_triggerOptions), cb_trigSource);
    triggerLayout->addRow(label("lb_modeTrig", QStringLiteral("Mode :"), gb_triggerOptions), cb_trigMode);
    channelLayout->addWidget(gb_triggerOptions);
    firstRow->addWidget(gb_channelOptions);

    auto* selectionColumn = new QVBoxLayout;
    gb_electrodeSelection = new QGroupBox(QStringLiteral("Electrode(s) Selection"), page);
    gb_electrodeSelection->setObjectName(QStringLiteral("gb_electrodeSelection"));
    gb_electrodeSelection->setMinimumSize(200, 200);
    auto* selectionLayout = new QVBoxLayout(gb_electrodeSelection);
    auto* grid = new QGridLayout;
    for (int i = 0; i < electrodeCount; ++i) {
        auto* button = new QPushButton(QString::number(i + 1), gb_electrodeSelection);
        // createElectrodeWidgets finds the buttons by this name, so the pattern has to be the same
        // in both places.
        button->setObjectName(QStringLiteral("pushButton_%1").arg(i + 1));
        button->setCheckable(true);
        button->setStyleSheet(electrodeButtonStyle);
        grid->addWidget(button, i / 4, i % 4);
    }
    selectionLayout->addLayout(grid);
    cb_selectAll = new QCheckBox(QStringLiteral("Select All"), gb_electrodeSelection);
    cb_selectAll->setObjectName(QStringLiteral("cb_selectAll"));
    selectionLayout->addWidget(cb_selectAll);
    lb_nb_probe = label("lb_nb_probe", electrodeCountHint, gb_electrodeSelection);
    lb_nb_probe->setStyleSheet(electrodeCountStyle);
    selectionLayout->addWidget(lb_nb_probe);
    selectionColumn->addWidget(gb_electrodeSelection);
    selectionColumn->addStretch();
    firstRow->addLayout(selectionColumn);
    firstRow->addStretch();
    pageLayout->addLayout(firstRow);

    // Row 2: global filtering.
    gb_global = new QGroupBox(QStringLiteral("Global Filtering Options"), page);
    gb_global->setObjectName(QStringLiteral("gb_global"));
    auto* globalLayout = new QVBoxLayout(gb_global);
    auto* globalColumns = new QHBoxLayout;
    // Puts a centred title above its control and adds the pair as the next column of the global
    // filter.
    auto addColumn = [&](QLabel* title, QWidget* control) {
        title->setAlignment(Qt::AlignCenter);
        auto* column = new QVBoxLayout;
        column->addWidget(title);
        column->addWidget(control);
        globalColumns->addLayout(column);
    };
    cb_applyTo = new QComboBox(gb_global);
    cb_applyTo->setObjectName(QStringLiteral("cb_applyTo"));
    addColumn(label("label_12", QStringLiteral("Apply to"), gb_global), cb_applyTo);
    cb_filterFamily = new QComboBox(gb_global);
    cb_filterFamily->setObjectName(QStringLiteral("cb_filterFamily"));
    addColumn(label("label_17", QStringLiteral("Filter Family"), gb_global), cb_filterFamily);
    cb_filterType = new QComboBox(gb_global);
    cb_filterType->setObjectName(QStringLiteral("cb_filterType"));
    addColumn(label("label_13", QStringLiteral("Filter Type"), gb_global), cb_filterType);
    sb_filterOrder = new QSpinBox(gb_global);
    sb_filterOrder->setObjectName(QStringLiteral("sb_filterOrder"));
    // The same limits as the order box of an electrode row, so an order applied from here is never
    // cut.
    sb_filterOrder->setRange(1, 10);
    sb_filterOrder->setValue(4);
    sb_filterOrder->setMinimumWidth(75);
    sb_filterOrder->setAlignment(Qt::AlignCenter);
    addColumn(label("label_18", QStringLiteral("Filter Order"), gb_global), sb_filterOrder);
    // Matches the cut-off boxes of an electrode row: disabled until a filter type needs it, and
    // showing "-" at 0. The upper limit of 5000 holds until onAcquisitionRateChanged sets one from
    // the rate.
    auto hertzBox = [&](const char* name) {
        auto* box = new QDoubleSpinBoxWithError(gb_global);
        box->setObjectName(QString::fromLatin1(name));
        box->setEnabled(false);
        box->setRange(0, 5000);
        box->setValue(0);
        box->setSuffix(QStringLiteral(" Hz"));
        box->setSpecialValueText(QStringLiteral("-"));
        box->setAlignment(Qt::AlignCenter);
        return box;
    };
    dsb_global_lower_cutoff = hertzBox("dsb_global_lower_cutoff");
    addColumn(label("label_14", QStringLiteral("Lower Cutoff Freq."), gb_global), dsb_global_lower_cutoff);
    dsb_global_upper_cutoff = hertzBox("dsb_global_upper_cutoff");
    addColumn(label("label_15", QStringLiteral("Upper Cutoff Freq."), gb_global), dsb_global_upper_cutoff);
    lb_passbandRippleGlobal = label("lb_passbandRippleGlobal", QStringLiteral("Passband Ripple"), gb_global);
    dsb_passbandRipple = new QDoubleSpinBox(gb_global);
    dsb_passbandRipple->setObjectName(QStringLiteral("dsb_passbandRipple"));
    // Needed before the range: with the default 2 decimals the minimum of 0.001 would be rounded
    // to 0.
    dsb_passbandRipple->setDecimals(3);
    dsb_passbandRipple->setRange(0.001, 12);
    dsb_passbandRipple->setValue(0.01);
    dsb_passbandRipple->setSuffix(QStringLiteral(" dB"));
    dsb_passbandRipple->setAlignment(Qt::AlignCenter);
    addColumn(lb_passbandRippleGlobal, dsb_passbandRipple);
    lb_stopbandRippleGlobal = label("lb_stopbandRippleGlobal", QStringLiteral("Stopband Ripple"), gb_global);
    dsb_stopbandRipple = new QDoubleSpinBox(gb_global);
    dsb_stopbandRipple->setObjectName(QStringLiteral("dsb_stopbandRipple"));
    dsb_stopbandRipple->setDecimals(1);
    // Starts above the 2 dB at which an electrode row shows "-", so a ripple applied from here
    // always appears as a number there.
    dsb_stopbandRipple->setRange(3, 60);
    dsb_stopbandRipple->setValue(30);
    dsb_stopbandRipple->setSuffix(QStringLiteral(" dB"));
    dsb_stopbandRipple->setAlignment(Qt::AlignCenter);
    addColumn(lb_stopbandRippleGlobal, dsb_stopbandRipple);
    globalLayout->addLayout(globalColumns);
    auto* applyRow = new QHBoxLayout;
    applyRow->addStretch();
    pb_apply = new QPushButton(QStringLiteral("Apply"), gb_global);
    pb_apply->setObjectName(QStringLiteral("pb_apply"));
    applyRow->addWidget(pb_apply);
    globalLayout->addLayout(applyRow);
    pageLayout->addWidget(gb_global);

    // Row 3: one filter row per selected electrode.
    gb_electrodeOptions = new QGroupBox(QStringLiteral("Electrode(s) Options"), page);
    gb_electrodeOptions->setObjectName(QStringLiteral("gb_electrodeOptions"));
    auto* optionsLayout = new QVBoxLayout(gb_electrodeOptions);
    stackedWidget_Electrode = new QStackedWidget(gb_electrodeOptions);
    stackedWidget_Electrode->setObjectName(QStringLiteral("stackedWidget_Electrode"));
    // Page 0 of the inner stack holds the filter rows and page 1 the notice that no electrode is
    // selected.
    electrodeRowsPage = new QWidget(stackedWidget_Electrode);
    electrodeRowsPage->setObjectName(QStringLiteral("page_2"));
    auto* rowsLayout = new QVBoxLayout(electrodeRowsPage);
    rowsLayout->setSpacing(0);
    stackedWidget_Electrode->addWidget(electrodeRowsPage);
    auto* noneSelected = new QWidget(stackedWidget_Electrode);
    noneSelected->setObjectName(QStringLiteral("page_3"));
    auto* noneLayout = new QVBoxLayout(noneSelected);
    noneLayout->addStretch();
    auto* noneLabel = label("label_16", QStringLiteral("No Electrode Selected !"), noneSelected);
    noneLabel->setStyleSheet(errorTextStyleSheet);
    noneLabel->setAlignment(Qt::AlignCenter);
    noneLayout->addWidget(noneLabel);
    noneLayout->addStretch();
    stackedWidget_Electrode->addWidget(noneSelected);
    optionsLayout->addWidget(stackedWidget_Electrode);
    pageLayout->addWidget(gb_electrodeOptions);
    pageLayout->addStretch();
    // The form itself is page 0 of the outer stack; the page with the no-channel text follows as 1
    // and the one with the no-chip text as 2.
    stackedWidget->addWidget(page);

    auto* full = new QWidget(stackedWidget);
    full->setObjectName(QStringLiteral("page_4"));
    auto* fullLayout = new QVBoxLayout(full);
    fullLayout->addStretch();
    fullLayout->addWidget(bigCentredLabel("label_8", noChannelAvailableText, full));
    fullLayout->addStretch();
    stackedWidget->addWidget(full);

    auto* noChip = new QWidget(stackedWidget);
    noChip->setObjectName(QStringLiteral("page_5"));
    auto* noChipLayout = new QVBoxLayout(noChip);
    noChipLayout->addStretch();
    noChipLayout->addWidget(bigCentredLabel("label_9", noIntanChipText, noChip));
    auto* plugHint = label("label_10",
                           QStringLiteral("Please, plug the INTAN device into the HDMI port before trying to configure it."),
                           noChip);
    plugHint->setAlignment(Qt::AlignCenter);
    noChipLayout->addWidget(plugHint);
    noChipLayout->addStretch();
    stackedWidget->addWidget(noChip);
}

// Creates a row for each of the 16 electrodes, selected or not, so that a place in
// mElectrodeWidgets or mElectrodeButtons is the electrode's index. The record has to exist before
// initView, where checking buttons already passes a sampling rate to it.
void IntanSettingsWidget::createElectrodeWidgets()
{
    mSettings = QSharedPointer<IntanSettings>::create();
    for (int i = 0; i < electrodeCount; ++i)
        mElectrodeWidgets.append(QSharedPointer<IntanElectrodeSettingWidget>::create(i, nullptr));
    for (int i = 0; i < electrodeCount; ++i)
        mElectrodeButtons.append(findChild<QPushButton*>(QStringLiteral("pushButton_%1").arg(i + 1)));
}

void IntanSettingsWidget::initView()
{
    for (QGroupBox* box : {gb_channelOptions, gb_electrodeSelection, gb_global, gb_electrodeOptions})
        box->setStyleSheet(groupBoxTitleTopCenterStyle);
    for (QGroupBox* box : {gb_hdmiOptions, gb_triggerOptions})
        box->setStyleSheet(groupBoxTitleTopLeftStyle);
    // Fonts after the style sheets, which would otherwise put the inherited font back.
    QWidget* page = stackedWidget->widget(0);
    const QFont title = titleFont(font());
    for (QGroupBox* box :
         {gb_channelOptions, gb_hdmiOptions, gb_triggerOptions, gb_electrodeSelection, gb_global, gb_electrodeOptions})
        box->setFont(title);
    // What the titled groups hold is in the plain font; the column titles are bold.
    const QFont plain = plainFont(font());
    // The search goes through all levels of the page, but the electrode rows are placed on it only
    // further down and so keep the fonts they set themselves, bold titles included.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (!qobject_cast<QGroupBox*>(child))
            child->setFont(plain);
    QFont bold = plain;
    bold.setBold(true);
    for (QLabel* columnTitle : gb_global->findChildren<QLabel*>())
        columnTitle->setFont(bold);

    auto* rowsLayout = electrodeRowsPage->layout();
    for (int i = 0; i < mElectrodeWidgets.size(); ++i) {
        IntanElectrodeSettingWidget* row = mElectrodeWidgets.at(i).data();
        // Adding the row to the layout also makes it a child of the page, although the shared
        // pointer in the list still owns it. The destructor therefore has to release the rows
        // before the page deletes its children.
        rowsLayout->addWidget(row);
        // Rows 9 to 16 have to be hidden here, because their buttons start unchecked and send no
        // signal that would do it.
        row->setVisible(i < initialElectrodes);
        row->setHeaderHidden(i != 0);
    }

    // The item data is the rate in samples per second, and the code reads only that. These two
    // entries are replaced as soon as the buttons checked below reach a valid count.
    cb_acquisition_rate->addItem(QStringLiteral("1 kSps"), 1000);
    cb_acquisition_rate->addItem(QStringLiteral("30 kSps"), 30000);
    // Labels and values are matched by position, and the value becomes the item data, so limits
    // can be compared as numbers.
    for (int i = 0; i < intanUpperBandwidthLabels.size(); ++i)
        cb_channel_upper_cutoff->addItem(intanUpperBandwidthLabels.at(i), intanUpperBandwidthValues.value(i));
    cb_channel_upper_cutoff->setCurrentIndex(initialUpperBandwidthRow);
    for (int i = 0; i < intanLowerBandwidthLabels.size(); ++i)
        cb_channel_lower_cutoff->addItem(intanLowerBandwidthLabels.at(i), intanLowerBandwidthValues.value(i));
    cb_channel_lower_cutoff->setCurrentIndex(initialLowerBandwidthRow);

    for (int i = 0; i < intanFilterTypeLabels.size(); ++i)
        cb_filterType->addItem(intanFilterTypeLabels.at(i), i);
    for (int i = 0; i < intanFilterFamilyLabels.size(); ++i)
        cb_filterFamily->addItem(intanFilterFamilyLabels.at(i), i);
    cb_filterType->setCurrentIndex(0);
    cb_filterFamily->setCurrentIndex(0);

    // The first family, Butterworth, has no ripple, and the slot that shows these fields is not
    // connected yet.
    for (QWidget* ripple : QList<QWidget*>{lb_passbandRippleGlobal, dsb_passbandRipple, lb_stopbandRippleGlobal,
                                           dsb_stopbandRipple})
        ripple->hide();
    dsb_global_lower_cutoff->setIsMax(false);
    dsb_global_upper_cutoff->setIsMax(true);
    dsb_global_lower_cutoff->setAssociate(dsb_global_upper_cutoff);
    dsb_global_upper_cutoff->setAssociate(dsb_global_lower_cutoff);

    cb_applyTo->addItem(everyElectrodeLabel, everyElectrode);

    // The buttons are connected before any is checked, so the first eight go through
    // onElectrodeToggled like clicks do. That shows the rows, fills the "Apply to" list and, at
    // eight, leaves 1 and 20 kSps to choose from.
    for (QPushButton* button : qAsConst(mElectrodeButtons))
        connect(button, &QPushButton::toggled, this, &IntanSettingsWidget::onElectrodeToggled);
    // Electrodes 1 to 8 at first, as a fresh record has them.
    for (int i = 0; i < initialElectrodes; ++i)
        mElectrodeButtons.at(i)->setChecked(true);
    cb_applyTo->setCurrentIndex(0);
    centerAllComboBoxes(this);
}

// Connects the controls other than the electrode buttons, which initView has already connected.
// Both cut-off boxes share one slot, which tells them apart by the sender.
void IntanSettingsWidget::initConnections()
{
    connect(cb_acquisition_rate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onAcquisitionRateChanged);
    connect(cb_selectAll, &QCheckBox::toggled, this, &IntanSettingsWidget::onSelectAllToggled);
    connect(cb_trigMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onTriggerModeChanged);
    connect(cb_trigSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onTriggerSourceChanged);
    connect(cb_filterType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onGlobalFilterTypeChanged);
    connect(cb_filterFamily, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onGlobalFilterFamilyChanged);
    connect(pb_apply, &QPushButton::clicked, this, &IntanSettingsWidget::onGlobalApplyClicked);
    connect(dsb_global_lower_cutoff, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanSettingsWidget::onGlobalCutoffFrequencyChanged);
    connect(dsb_global_upper_cutoff, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanSettingsWidget::onGlobalCutoffFrequencyChanged);
    connect(cb_channel_upper_cutoff, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onOnChipUpperCutoffFrequencyChanged);
    connect(cb_channel_lower_cutoff, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onOnChipLowerCutoffFrequencyChanged);
}

// Takes an index from 0 and gives null outside the list, so callers have to test the result.
IntanElectrodeSettingWidget* IntanSettingsWidget::electrodeRow(int electrode) const
{
    return electrode >= 0 && electrode < mElectrodeWidgets.size() ? mElectrodeWidgets.at(electrode).data() : nullptr;
}

// The indexes count from 0 and are in ascending order, because the buttons are walked in electrode
// order. updateElectrodeWidgets relies on the first one being the topmost visible row.
QList<int> IntanSettingsWidget::getSelectedElectrodes() const
{
    QList<int> selected;
    for (int i = 0; i < mElectrodeButtons.size(); ++i)
        if (mElectrodeButtons.at(i)->isChecked())
            selected.append(i);
    return selected;
}

bool IntanSettingsWidget::hasSelectedElectrode() const
{
    for (QPushButton* button : mElectrodeButtons)
        if (button->isChecked())
            return true;
    return false;
}

// The page can be applied when the lower bandwidth is below the upper one, the shown rows have
// valid cut-offs and 4, 8 or 16 electrodes are selected. Equal bandwidths are refused.
bool IntanSettingsWidget::isFormValid() const
{
    bool valid = cb_channel_lower_cutoff->currentData().toDouble() < cb_channel_upper_cutoff->currentData().toDouble();
    for (int i = 0; i < mElectrodeWidgets.size() && valid; ++i) {
        const IntanElectrodeSettingWidget* row = mElectrodeWidgets.at(i).data();
        // isHidden is true only for a row hidden by an explicit call, while isVisible would also
        // be false as long as the page itself is not on screen. Rows of unselected electrodes are
        // skipped.
        if (!row->isHidden() && !row->isCutoffValid())
            valid = false;
    }
    if (!hasSelectedElectrode())
        return false;
    const int n = getSelectedElectrodes().size();
    if (n != 4 && n != 8 && n != 16)
        return false;
    return valid;
}

// Updates everything that follows from the selection. The button's state has already changed when
// the signal comes, so the count below includes this change.
void IntanSettingsWidget::onElectrodeToggled(bool toggled)
{
    // indexOf gives -1 when the sender is not one of the buttons; the parts that depend on the
    // count are still updated then.
    const int i = mElectrodeButtons.indexOf(qobject_cast<QPushButton*>(sender()));
    if (i >= 0) {
        updateElectrodeWidgets(i, toggled);
        updateApplyToList(i, toggled);
    }
    const int n = getSelectedElectrodes().size();
    if (n == 4 || n == 8 || n == 16) {
        // The fastest rate falls as electrodes are added: 30 kSps for 4, 20 for 8 and 10 for 16.
        // At any other count the list keeps the rates of the last valid one, so going from 8 to 9
        // only turns the hint red and clears the streamed rate.
        updateAcquisitionRates(n == 4 ? 30 : n == 8 ? 20 : 10);
        gb_electrodeSelection->setStyleSheet(QString());
        lb_nb_probe->setStyleSheet(electrodeCountStyle);
    } else {
        gb_electrodeSelection->setStyleSheet(electrodeErrorStyle);
        lb_nb_probe->setStyleSheet(electrodeCountErrorStyle);
    }
    updateSelectAllState();
    updateStreamedRate();
    // Page 1 replaces the rows with the notice when the last electrode is deselected.
    stackedWidget_Electrode->setCurrentIndex(n > 0 ? 0 : 1);
}

void IntanSettingsWidget::updateElectrodeWidgets(int electrode, bool selected)
{
    IntanElectrodeSettingWidget* row = electrodeRow(electrode);
    if (!row)
        return;
    if (selected) {
        row->show();
    } else {
        // Clears the filter of a deselected electrode, so it starts from the defaults when
        // selected again. updateSettingsFromView also saves hidden rows, which would otherwise
        // carry the old filter into the record.
        row->resetFilter();
        row->hide();
    }
    const QList<int> chosen = getSelectedElectrodes();
    // The titles go to the first selected row alone: with electrodes 2 and 5 selected, row 2 shows
    // them. The value -1 matches no row, so an empty selection hides them all.
    const int first = chosen.isEmpty() ? -1 : chosen.first();
    for (int j = 0; j < mElectrodeWidgets.size(); ++j)
        mElectrodeWidgets.at(j)->setHeaderHidden(j != first);
}

// Keeps the targets of the global filter in step with the selection, in ascending order and
// without duplicates. With entries for all, 0 and 5, adding electrode 2 stops at the entry holding
// 5 and inserts at position 2. If no entry is greater, the new one goes to the end.
void IntanSettingsWidget::updateApplyToList(int electrode, bool selected)
{
    if (selected) {
        if (cb_applyTo->findData(electrode) < 0) {
            int row = cb_applyTo->count();
            for (int k = 0; k < cb_applyTo->count(); ++k) {
                if (cb_applyTo->itemData(k).toInt() > electrode) {
                    row = k;
                    break;
                }
            }
            cb_applyTo->insertItem(row, intanElectrodeLabelFormat.arg(electrode + 1), electrode);
        }
    } else {
        const int row = cb_applyTo->findData(electrode);
        if (row >= 0)
            cb_applyTo->removeItem(row);
    }
    // Run after each change, so that an entry just added is centred too.
    setComboBoxCentered(cb_applyTo);
}

// Buttons that already have the wanted state send nothing; each of the others runs
// onElectrodeToggled in turn. The selection therefore passes through the counts in between, and
// the rate list may be rebuilt more than once on the way.
void IntanSettingsWidget::onSelectAllToggled(bool toggled)
{
    for (QPushButton* button : qAsConst(mElectrodeButtons))
        button->setChecked(toggled);
}

void IntanSettingsWidget::updateSelectAllState()
{
    // The box has to change silently. While "Select All" is still checking buttons, the count is
    // below 16 and the box is set back to unchecked; with signals on, that would call
    // onSelectAllToggled(false) and undo the selection.
    const QSignalBlocker blocker(cb_selectAll);
    cb_selectAll->setChecked(getSelectedElectrodes().size() == electrodeCount);
}

void IntanSettingsWidget::updateAcquisitionRates(int limitKsps)
{
    // More electrodes leave the chip less time per sample. The list is rebuilt silently (an
    // emptied list has no rate, which must reach nothing: a rate of 0 would zero every cut-off)
    // and the new rate applied once.
    {
        const QSignalBlocker blocker(cb_acquisition_rate);
        cb_acquisition_rate->clear();
        cb_acquisition_rate->addItem(QStringLiteral("1 kSps"), 1000);
        // A limit of 10 or 20 offers 1 kSps and the limit itself, while 30 offers 1, 25 and 30
        // kSps. Any other limit leaves 1 kSps alone.
        if (limitKsps == 10) {
            cb_acquisition_rate->addItem(QStringLiteral("10 kSps"), 10000);
        } else if (limitKsps == 20) {
            cb_acquisition_rate->addItem(QStringLiteral("20 kSps"), 20000);
        } else if (limitKsps == 30) {
            cb_acquisition_rate->addItem(QStringLiteral("25 kSps"), 25000);
            cb_acquisition_rate->addItem(QStringLiteral("30 kSps"), 30000);
        }
        // A rebuilt list always starts at 1 kSps, whatever was selected before.
        // updateViewFromSettings therefore chooses the rate only after it has set the buttons.
        cb_acquisition_rate->setCurrentIndex(0);
    }
    // The blocker went out of scope with the block above, and the slot is called by hand because
    // the silent rebuild did not run it.
    onAcquisitionRateChanged(cb_acquisition_rate->currentIndex());
}

// Passes the chosen rate to the cut-off limits, the filters and the rows. The index argument is
// ignored and the combo box read instead, so the method can also be called when the selection has
// not changed.
void IntanSettingsWidget::onAcquisitionRateChanged(int)
{
    const int rate = cb_acquisition_rate->currentIndex() >= 0 ? cb_acquisition_rate->currentData().toInt() : 0;
    if (rate <= 0)
        return;
    // Half the sampling rate is the highest frequency that samples can represent, so no cut-off
    // may exceed it: 500 Hz at 1 kSps, 10000 Hz at 20 kSps. Cut-offs above the new limit are
    // pulled down to it at once.
    const double maximum = rate * 0.5;
    dsb_global_lower_cutoff->setMaximum(maximum);
    dsb_global_upper_cutoff->setMaximum(maximum);
    // The shared rate is written when the page is applied; until then only this record's
    // filters and rows follow the rate shown.
    if (mSettings)
        mSettings->setFiltersSamplingRate(rate);
    for (const auto& row : qAsConst(mElectrodeWidgets)) {
        // The maximum goes first, but the two do not affect each other: one limits the boxes and
        // the other only stores the rate in the row's parameters.
        row->setCutoffMaximum(maximum);
        row->setSamplingRate(rate);
    }
    updateStreamedRate();
}

// The text needs both a valid electrode count and a selected rate; otherwise the streamed rate is
// 0 and the label is emptied. The number is always written in the English form with two decimals,
// whatever the system's locale.
void IntanSettingsWidget::updateStreamedRate()
{
    const int n = getSelectedElectrodes().size();
    const int rate = cb_acquisition_rate->currentIndex() >= 0 ? cb_acquisition_rate->currentData().toInt() : 0;
    const double streamed = (n == 4 || n == 8 || n == 16) ? IntanSettings::streamedRate(rate, n) : 0.0;
    lb_streamedRate->setText(streamed > 0.0 ? intanStreamedRateText.arg(QLocale(QLocale::English).toString(streamed, 'f', 2))
                                            : QString());
}

// Both boxes are coloured together, since the fault lies in the pair. Changing either one to a
// fitting value clears both.
void IntanSettingsWidget::markBandwidth(bool wrong)
{
    for (QComboBox* box : {cb_channel_lower_cutoff, cb_channel_upper_cutoff})
        box->setStyleSheet(wrong ? bandwidthErrorStyle : QString());
}

void IntanSettingsWidget::onOnChipLowerCutoffFrequencyChanged(int)
{
    // Equal values count as wrong, the same rule isFormValid uses when the page is applied.
    markBandwidth(cb_channel_lower_cutoff->currentData().toDouble() >=
                  cb_channel_upper_cutoff->currentData().toDouble());
}

void IntanSettingsWidget::onOnChipUpperCutoffFrequencyChanged(int)
{
    markBandwidth(cb_channel_upper_cutoff->currentData().toDouble() <=
                  cb_channel_lower_cutoff->currentData().toDouble());
}

// Follows the same rules as the type slot of an electrode row: a cut-off that the type does not
// use is disabled and set to 0.
void IntanSettingsWidget::onGlobalFilterTypeChanged(int index)
{
    switch (index) {
    case IntanElectrodeSettingWidget::BandPass:
    case IntanElectrodeSettingWidget::BandStop:
        dsb_global_lower_cutoff->setEnabled(true);
        dsb_global_upper_cutoff->setEnabled(true);
        break;
    case IntanElectrodeSettingWidget::LowPass:
        dsb_global_lower_cutoff->setEnabled(false);
        dsb_global_lower_cutoff->setValue(0);
        dsb_global_upper_cutoff->setEnabled(true);
        break;
    case IntanElectrodeSettingWidget::HighPass:
        dsb_global_lower_cutoff->setEnabled(true);
        dsb_global_upper_cutoff->setEnabled(false);
        dsb_global_upper_cutoff->setValue(0);
        break;
    default:
        dsb_global_lower_cutoff->setEnabled(false);
        dsb_global_lower_cutoff->setValue(0);
        dsb_global_upper_cutoff->setEnabled(false);
        dsb_global_upper_cutoff->setValue(0);
        break;
    }
    // The marks are cleared last, because setting a box to 0 runs the cut-off check. Going from a
    // band of 100 to 300 Hz to high-pass sets the upper box to 0, which is below 100 and marked as
    // an error until this line.
    dsb_global_lower_cutoff->setIsError(false);
    dsb_global_upper_cutoff->setIsError(false);
}

// Shows the one ripple the family uses, and none for Butterworth and Bessel. A hidden box keeps
// its value, which is why onGlobalApplyClicked decides by family and not by what the box holds.
void IntanSettingsWidget::onGlobalFilterFamilyChanged(int index)
{
    const bool passband = index == IntanElectrodeSettingWidget::ChebyshevI;
    const bool stopband = index == IntanElectrodeSettingWidget::ChebyshevII;
    lb_passbandRippleGlobal->setVisible(passband);
    dsb_passbandRipple->setVisible(passband);
    lb_stopbandRippleGlobal->setVisible(stopband);
    dsb_stopbandRipple->setVisible(stopband);
}

// Checks the cut-off that changed against its partner by the same rule as an electrode row. For a
// band with a lower cut-off of 300, an upper one of 100 is an error. Both at 0 is accepted except
// when a low-pass has its upper cut-off changed to 0.
void IntanSettingsWidget::onGlobalCutoffFrequencyChanged(double value)
{
    auto* box = qobject_cast<QDoubleSpinBoxWithError*>(sender());
    if (!box || !box->getAssociate())
        return;
    const double other = box->getAssociate()->value();
    const int type = cb_filterType->currentData().toInt();
    bool error = false;
    if (box->isMax())
        error = value < other || (value == other && (value != 0 || type == IntanElectrodeSettingWidget::LowPass));
    else
        error = (value > other && type != IntanElectrodeSettingWidget::HighPass) || (value == other && value != 0);
    box->setIsError(error);
}

void IntanSettingsWidget::onGlobalApplyClicked(bool)
{
    // Tested before any row is touched, so a refused filter leaves all rows as they were.
    if (dsb_global_upper_cutoff->isError() || dsb_global_lower_cutoff->isError()) {
        showGlobalFilterError();
        return;
    }
    QList<IntanElectrodeSettingWidget*> targets;
    const int target = cb_applyTo->currentData().toInt();
    if (target == everyElectrode) {
        // Hidden rows belong to unselected electrodes and keep their defaults.
        for (const auto& row : qAsConst(mElectrodeWidgets))
            if (!row->isHidden())
                targets.append(row.data());
    } else if (IntanElectrodeSettingWidget* row = electrodeRow(target)) {
        targets.append(row);
    }
    const int family = cb_filterFamily->currentIndex();
    for (IntanElectrodeSettingWidget* row : qAsConst(targets)) {
        // Type and family go first, because selecting them can clear cut-offs and ripples in the
        // row; the values set afterwards are the ones that stay.
        row->setFilterTypeIndex(cb_filterType->currentIndex());
        row->setFilterFamilyIndex(family);
        row->onFilterOrderChanged(sb_filterOrder->value());
        row->onLowerCutoffFrequencyChanged(dsb_global_lower_cutoff->value());
        row->onUpperCutoffFrequencyChanged(dsb_global_upper_cutoff->value());
        row->setSamplingRate(cb_acquisition_rate->currentData().toDouble());
        row->onPassbandRippleChanged(family == IntanElectrodeSettingWidget::ChebyshevI ? dsb_passbandRipple->value()
                                                                                       : 0.0);
        // The ripple the family does not use is passed as 0. The stopband slot stores that 0
        // although the row's box cannot go below 2, so this call also replaces a 2 that the family
        // change may have stored.
        row->onStopbandRippleChanged(family == IntanElectrodeSettingWidget::ChebyshevII ? dsb_stopbandRipple->value()
                                                                                        : 0.0);
    }
}

void IntanSettingsWidget::showGlobalFilterError()
{
    beepAndWarn(globalFilterErrorTitle, globalFilterErrorText, globalFilterErrorInformative);
}

// The modes on offer depend on the source, so they are refilled after the source list. The shared
// record's choice is then selected again, which drops a trigger choice that was made on the page
// but not applied.
void IntanSettingsWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mChannelMap = triggerSources;
    fillComboBoxFromList(cb_trigSource, nsTriggerChoices::sourceItems(nsConsoleDevices::ManualTrigger, triggerSources),
                         cb_trigSource->currentData());
    updateTriggerModes();
    selectTriggerFromSettings();
}

void IntanSettingsWidget::onTriggerSourceChanged(int)
{
    // The shared trigger is written when the page is applied.
    if (cb_trigSource->currentIndex() < 0)
        return;
    updateTriggerModes();
}

// The shared trigger mode is written when the page is applied.
void IntanSettingsWidget::onTriggerModeChanged(int) {}

void IntanSettingsWidget::updateTriggerModes()
{
    // The modes come from the source shown on the page, while the mode passed along is the one in
    // the shared record.
    nsTriggerChoices::fillModes(cb_trigMode, cb_trigSource->currentData().toInt(), int(mGlobal->getTriggerMode()));
}

void IntanSettingsWidget::selectTriggerFromSettings()
{
    const auto& global = mGlobal;
    selectComboBoxData(cb_trigMode, int(global->getTriggerMode()));
    // If this changes the source, onTriggerSourceChanged refills the modes and passes the shared
    // record's mode along again.
    selectComboBoxData(cb_trigSource, int(global->getTriggerSource()));
}

// Loads a record into the page. The order is fixed by what limits what: the buttons decide the
// rates on offer, the rate decides the highest cut-off, and only then can the filters be filled in
// without being held to the wrong limit. A record of another kind, or a null one, shows the
// defaults of a new IntanSettings.
void IntanSettingsWidget::updateViewFromSettings(QSharedPointer<SignalSettings> settings)
{
    const auto intan = qSharedPointerDynamicCast<IntanSettings>(settings);
    // The caller's record is never changed.
    mSettings = QSharedPointer<IntanSettings>(intan ? new IntanSettings(*intan) : new IntanSettings());
    const QList<int> electrodes = mSettings->getElectrodes();
    // Only buttons whose state differs send a signal, and those update rows and rates through
    // onElectrodeToggled. Deselected rows are reset on the way.
    for (int i = 0; i < mElectrodeButtons.size(); ++i)
        mElectrodeButtons.at(i)->setChecked(electrodes.contains(i));
    selectComboBoxData(cb_channel_lower_cutoff, mSettings->getLowCutoffFreqPre());
    selectComboBoxData(cb_channel_upper_cutoff, mSettings->getHighCutoffFreqPre());
    const int rate = mGlobal->getAcquisitionRate();
    const int row = cb_acquisition_rate->findData(rate);
    // When the shared rate is not offered for this number of electrodes, the last and fastest
    // entry is taken. A rate of 30000 with 8 electrodes is not found, so row 1, 20 kSps, is
    // selected.
    cb_acquisition_rate->setCurrentIndex(row >= 0 ? row : cb_acquisition_rate->count() - 1);
    // The rate in force reaches the record's filters and rows even when the selection did not
    // change.
    onAcquisitionRateChanged(cb_acquisition_rate->currentIndex());

    // A record with fewer than 16 filters leaves the missing electrodes' rows at their defaults.
    const QVector<DspFilterParams> filters = mSettings->getFilters();
    // Filter j belongs to electrode j, selected or not, which is the order updateSettingsFromView
    // writes them in.
    for (int j = 0; j < mElectrodeWidgets.size() && j < filters.size(); ++j) {
        IntanElectrodeSettingWidget* filterRow = mElectrodeWidgets.at(j).data();
        const DspFilterParams& filter = filters.at(j);
        filterRow->setFilterTypeIndex(keyOf(intanFilterTypeMap, filter.filterType));
        filterRow->setFilterFamilyIndex(keyOf(intanFilterFamilyMap, filter.filterFamily));
        filterRow->onFilterOrderChanged(filter.order);
        // The box holds the cut-off to half the rate selected above: at 10 kSps a stored 8000 Hz
        // becomes 5000.
        filterRow->onLowerCutoffFrequencyChanged(filter.lowCutoff);
        filterRow->onUpperCutoffFrequencyChanged(filter.highCutoff);
        filterRow->setSamplingRate(filter.samplingRate);
        // Only the ripple that fits the family is taken from the record. The other is set to 0, in
        // the same way as when the global filter is applied.
        if (filter.filterFamily == intanFilterFamilyMap.value(IntanElectrodeSettingWidget::ChebyshevI)) {
            filterRow->onPassbandRippleChanged(filter.passBandRipple);
            filterRow->onStopbandRippleChanged(0);
        } else if (filter.filterFamily == intanFilterFamilyMap.value(IntanElectrodeSettingWidget::ChebyshevII)) {
            filterRow->onPassbandRippleChanged(0);
            filterRow->onStopbandRippleChanged(filter.stopBandRipple);
        } else {
            filterRow->onPassbandRippleChanged(0);
            filterRow->onStopbandRippleChanged(0);
        }
    }
    selectTriggerFromSettings();
}

QSharedPointer<SignalSettings> IntanSettingsWidget::getSettings()
{
    // Hands out the page's working record itself, not a copy. Edits on the page are in it only
    // after updateSettingsFromView has run, apart from the filters' sampling rate, which follows
    // the selected rate at once.
    return mSettings;
}

// Writes the page into the working record and the shared one. An invalid form only sets the error
// flags and returns, so neither the trigger and rate of the console nor the rest of the record is
// half changed.
void IntanSettingsWidget::updateSettingsFromView()
{
    if (!isFormValid()) {
        mSettings->setIsValid(false);
        setIsError(true);
        return;
    }
    mSettings->setIsValid(true);
    mSettings->setChannelIndex(0);
    const auto& global = mGlobal;
    global->setTriggerModeName(cb_trigMode->currentText());
    // The number in the item data is the enum value, while the visible text is stored beside it as
    // the name.
    global->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(cb_trigMode->currentData().toInt()));
    global->setTriggerSourceName(cb_trigSource->currentText());
    global->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(cb_trigSource->currentData().toInt()));
    mSettings->setElectrodes(getSelectedElectrodes());
    const int rate = cb_acquisition_rate->currentData().toInt();
    // A quint16 holds up to 65535, so the highest rate on offer, 30000, fits.
    global->setAcquisitionRate(quint16(rate));
    QVector<DspFilterParams> filters;
    // The rows of unselected electrodes are saved too, so that a place in the list stays the
    // electrode's index when the record is loaded again.
    for (const auto& row : qAsConst(mElectrodeWidgets))
        filters.append(row->getFilterParams());
    mSettings->setFilters(filters);
    // Every filter is designed for the rate the samples will come at, also a row loaded from a
    // record made at another rate.
    mSettings->setFiltersSamplingRate(rate);
    mSettings->setLowCutoffFreqPre(cb_channel_lower_cutoff->currentData().toDouble());
    mSettings->setHighCutoffFreqPre(cb_channel_upper_cutoff->currentData().toDouble());
    setIsError(false);
}

// A channel counts as configured when the map has false for it or no entry at all. With one
// channel and an empty map the count is 1.
void IntanSettingsWidget::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    mChannelMap = channels;
    int configured = 0;
    for (int c = 0; c < mNbOfChannels; ++c)
        if (!channels.value(c, false))
            ++configured;
    // When an existing channel is edited its own place is taken, so the count is passed as 0 and
    // does not lock the page.
    checkChannelAvailable(editMode ? 0 : configured);
}

// Chooses the page to show: 0 is the form, 1 the text for no free channel, and 2 the text for no
// Intan chip, used when the channel count is 0. On the last two the whole widget is disabled as
// well.
void IntanSettingsWidget::checkChannelAvailable(int count)
{
    const bool available = mNbOfChannels > 0 && isBelowChannelCount(count);
    setEnabled(available);
    stackedWidget->setCurrentIndex(available ? 0 : mNbOfChannels > 0 ? 1 : 2);
}
