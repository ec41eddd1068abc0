/*
 * Builds the form in which one light channel is configured, and turns its widgets into a Settings
 * value and back. Most of the work is done by change handlers: choosing a channel, a mode or a
 * checkbox sets off further changes in other widgets, which run their own handlers in turn, so the
 * order of the calls matters throughout. The current limit depends on the selected channel and on
 * the two checkboxes and is applied again whenever one of them changes. The preview is drawn from
 * the two hosted sequence forms, not from the stored settings. A form that was not built answers
 * its public calls without touching a widget.
 */
#include "lightsource/LightSourceSettingWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <limits>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "widgets/ComboBoxUtils.h"
#include "lightsource/CurrentEntry.h"
#include "lightsource/LightSourcePreviewPlot.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "lightsource/ModulationComplexWidget.h"
#include "lightsource/ModulationTLLWidget.h"
#include "widgets/FormWidgets.h"

namespace {
const QString overdriveChangedModeText =
    QStringLiteral("Overdrive: an overdriven LED may only pulse, so the mode was changed from Continuous Wave to "
                   "External TTL (trigger Gated). On OK the channel is armed: it lights while its TTL input is "
                   "high.");

const QString kTitleCentred = QStringLiteral("QGroupBox::title {subcontrol-position: top center;}");
const QString kTitleLeft = QStringLiteral("QGroupBox::title {subcontrol-position: top left;}");
// A row of the trigger box, and so tied to the order of triggerModeNames; selectedTrigger()
// returns the entry's code instead.
constexpr int kGatedRow = 2;

QGroupBox* titledGroup(QWidget* parent, const QString& name, const QString& title, const QString& style)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setFont(formWidgets::titleFont(group->font()));
    group->setStyleSheet(style);
    return group;
}

// Children of a titled group keep a plain font.
template<typename W>
W* plain(W* widget)
{
    // Setting each attribute explicitly, even to false, marks it as the widget's own, so the
    // group's title font is no longer inherited for it.
    QFont font = widget->font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    widget->setFont(font);
    return widget;
}

QLabel* label(QWidget* parent, const QString& text)
{
    return plain(new QLabel(text, parent));
}

// The page's index is its place in the order of creation. The calls to setCurrentIndex use these
// numbers, so pages must not be created in another order.
QWidget* page(QStackedWidget* stack, const QString& name)
{
    auto* widget = new QWidget(stack);
    widget->setObjectName(name);
    stack->addWidget(widget);
    return widget;
}

QLabel* bigLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* big = new QLabel(text, parent);
    big->setObjectName(name);
    QFont font = big->font();
    font.setPointSize(14);
    font.setBold(true);
    big->setFont(font);
    big->setAlignment(Qt::AlignCenter);
    return big;
}

// An entry that cannot be chosen from the list (it stays selectable by program).
void setRowSelectable(QComboBox* box, int row, bool selectable)
{
    // A row that does not exist, such as the -1 that modeRow returns for an unknown mode, gives no
    // item and changes nothing.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    QStandardItem* item = model ? model->item(row) : nullptr;
    if (!item)
        return;
    // Without ItemIsEnabled the entry is greyed and cannot be picked, while setCurrentIndex still
    // reaches it.
    item->setFlags(selectable ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled) : Qt::ItemIsEditable);
}
} // namespace

// Fills the widgets first and connects them last, so that no handler runs while the hosted forms
// are still missing. General type 4 gets no form: the constructor returns before buildForm and
// leaves mIsBuilt unset, the flag that the other methods test.
LightSourceSettingWidget::LightSourceSettingWidget(int generalType, int eepromLightType, bool isSmoothingAvailable,
                                                   QWidget* parent)
    : QWidget(parent),
      mGeneralType(generalType),
      mEepromLightType(eepromLightType),
      mIsSmoothingAvailable(isSmoothingAvailable),
      mName(nsLightSources::generalTypeNames.value(generalType))
{
    nsLightSources::registerLightSourceMetaTypes();
    if (generalType == 4)
        return;
    buildForm();
    mSettings = nsLightSources::Settings();
    mSettings.eepromLightType = nsLightSources::EPROMLightType(eepromLightType);
    centerAllComboBoxes(this);
    applyOptionVisibility();
    fillModeEntries();
    fillTriggerEntries();
    mTtlOutput->setChecked(false);

    mSquareForm = QSharedPointer<ModulationTLLWidget>(new ModulationTLLWidget(mIsSmoothingAvailable, nullptr));
    mComplexTable = QSharedPointer<ModulationComplexWidget>(new ModulationComplexWidget(nullptr));
    mSquareForm->setPulseType(nsLightSources::CwPulse);
    // Added behind the page made in buildForm, the square form gets index 1 and the complex table
    // index 2, the numbers onModeChanged uses.
    mModeStack->addWidget(mSquareForm.data());
    mModeStack->addWidget(mComplexTable.data());
    mModeStack->setCurrentIndex(0);
    mIsBuilt = true;

    connect(mChannelMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LightSourceSettingWidget::onModeChanged);
    connect(mCurrentSlider, &QSlider::valueChanged, this, &LightSourceSettingWidget::onCurrentSliderValueChanged);
    connect(mOverdrive, &QCheckBox::toggled, this, &LightSourceSettingWidget::onOverdriveToggled);
    connect(mChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LightSourceSettingWidget::onChannelChanged);
    connect(mCurrentBox, &CurrentEntry::currentEntered, this, &LightSourceSettingWidget::onCurrentValueChanged);
    connect(mLowPower, &QCheckBox::toggled, this, &LightSourceSettingWidget::onLowPowerToggled);
    connect(mTriggerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LightSourceSettingWidget::onTriggerModeChanged);
    connect(mSquareForm.data(), &ModulationTLLWidget::requestForPreviewUpdate, this,
            &LightSourceSettingWidget::updatePreview);
    connect(mComplexTable.data(), &ModulationComplexWidget::requestForPreviewUpdate, this,
            &LightSourceSettingWidget::updatePreview);
}

LightSourceSettingWidget::~LightSourceSettingWidget()
{
    // The hosted forms are owned by their shared pointers, not by the stacked widget.
    if (mSquareForm)
        mSquareForm->setParent(nullptr);
    // Detached, the forms are no longer children of the stack, which deletes its children when
    // this widget goes down. The pointers are null when no form was built, hence the tests.
    if (mComplexTable)
        mComplexTable->setParent(nullptr);
}

// Creates the widgets and their layouts without connecting anything. Pages are numbered by
// creation: in the main stack 0 is the form and 1 the text for no channel, in the preview stack 0
// is the plot and 1 the text for an invalid setting, and in the mode stack 0 is the page without
// options.
void LightSourceSettingWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    resize(1166, 644);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mMainStack = new QStackedWidget(this);
    mMainStack->setObjectName(QStringLiteral("sw_main"));
    outer->addWidget(mMainStack);

    QWidget* formPage = page(mMainStack, QStringLiteral("page_7"));
    QWidget* emptyPage = page(mMainStack, QStringLiteral("page_8"));
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addWidget(bigLabel(emptyPage, QStringLiteral("label_2"), lightSourceFormTexts::noChannelText));

    auto* formLayout = new QHBoxLayout(formPage);

    // Channel options: channel, mode, current and trigger.
    QGroupBox* channelOptions =
        titledGroup(formPage, QStringLiteral("gb_channelOptions"), QStringLiteral("Channel Options"), kTitleCentred);
    // At least 325 px, wider where a channel's name needs it (the dialog grows with it): the
    // form's labels are never squeezed.
    channelOptions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* channelLayout = new QVBoxLayout(channelOptions);
    const QMargins margins = channelLayout->contentsMargins();
    // In a vertical layout a strut sets the least width inside the margins, so these are taken
    // off: with 11 px on each side the strut is 303 px and the group 325 px wide.
    channelLayout->addStrut(325 - margins.left() - margins.right());

    QGroupBox* lightOptions = titledGroup(channelOptions, QStringLiteral("gb_lightOptions"),
                                          QStringLiteral("Light Source Options"), kTitleLeft);
    auto* lightForm = new QFormLayout(lightOptions);
    mNameField = plain(new QLineEdit(lightOptions));
    mNameField->setObjectName(QStringLiteral("le_name"));
    mNameField->setEnabled(false);
    mNameField->setReadOnly(true);
    mNameField->setAlignment(Qt::AlignCenter);
    lightForm->addRow(mNameField);
    mChannel = plain(new QComboBox(lightOptions));
    mChannel->setObjectName(QStringLiteral("cb_channel"));
    lightForm->addRow(label(lightOptions, QStringLiteral("Channel :")), mChannel);
    mChannelMode = plain(new QComboBox(lightOptions));
    mChannelMode->setObjectName(QStringLiteral("cb_channelMode"));
    lightForm->addRow(label(lightOptions, QStringLiteral("Mode :")), mChannelMode);
    channelLayout->addWidget(lightOptions);

    mCurrentOptions = titledGroup(channelOptions, QStringLiteral("gb_currentOptions"),
                                  QStringLiteral("Current Options"), kTitleLeft);
    auto* currentLayout = new QVBoxLayout(mCurrentOptions);
    auto* currentRow = new QHBoxLayout;
    currentRow->addWidget(label(mCurrentOptions, QStringLiteral("Current :")));
    mCurrentSlider = plain(new QSlider(Qt::Horizontal, mCurrentOptions));
    mCurrentSlider->setObjectName(QStringLiteral("hs_maxCurrent"));
    // Only a starting range: applyCurrentLimit and setSettings put the real limit in place of
    // 2000.
    mCurrentSlider->setRange(0, 2000);
    mCurrentSlider->setMinimumWidth(75);
    currentRow->addWidget(mCurrentSlider, 1);
    mCurrentBox = plain(new CurrentEntry(mCurrentOptions));
    mCurrentBox->setObjectName(QStringLiteral("sb_maxCurrent"));
    mCurrentBox->setAlignment(Qt::AlignCenter);
    mCurrentBox->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    currentRow->addWidget(mCurrentBox);
    currentLayout->addLayout(currentRow);
    // The label comes from the entry box itself; here it is only styled and given its place in the
    // layout.
    plain(mCurrentBox->limitLabel())->setAlignment(Qt::AlignRight);
    currentLayout->addWidget(mCurrentBox->limitLabel());
    auto* optionRow = new QHBoxLayout;
    mOverdrive = plain(new QCheckBox(QStringLiteral("Overdrive"), mCurrentOptions));
    mOverdrive->setObjectName(QStringLiteral("cb_overdrive"));
    mLowPower = plain(new QCheckBox(QStringLiteral("Low-Power"), mCurrentOptions));
    mLowPower->setObjectName(QStringLiteral("cb_lowPower"));
    optionRow->addWidget(mOverdrive);
    optionRow->addWidget(mLowPower);
    optionRow->addStretch(1);
    currentLayout->addLayout(optionRow);
    mOverdriveNotice = plain(new QLabel(mCurrentOptions));
    mOverdriveNotice->setObjectName(QStringLiteral("lb_overdriveNotice"));
    mOverdriveNotice->setWordWrap(true);
    mOverdriveNotice->setStyleSheet(QStringLiteral("color: rgb(230, 126, 34);"));
    // Stays hidden until onOverdriveToggled has had to change the mode.
    mOverdriveNotice->hide();
    currentLayout->addWidget(mOverdriveNotice);
    channelLayout->addWidget(mCurrentOptions);

    QGroupBox* triggerOptions = titledGroup(channelOptions, QStringLiteral("gb_triggerOptions"),
                                            QStringLiteral("Trigger Options"), kTitleLeft);
    auto* triggerForm = new QFormLayout(triggerOptions);
    mTriggerMode = plain(new QComboBox(triggerOptions));
    mTriggerMode->setObjectName(QStringLiteral("cb_triggerMode"));
    triggerForm->addRow(label(triggerOptions, QStringLiteral("Mode :")), mTriggerMode);
    mTtlOutput = plain(new QCheckBox(QStringLiteral("TTL Output"), triggerOptions));
    mTtlOutput->setObjectName(QStringLiteral("cb_ttlOutput"));
    triggerForm->addRow(mTtlOutput);
    channelLayout->addWidget(triggerOptions);
    channelLayout->addStretch(1);
    formLayout->addWidget(channelOptions);

    // Sequence options above the preview.
    auto* rightColumn = new QVBoxLayout;
    QGroupBox* sequenceOptions = titledGroup(formPage, QStringLiteral("gb_sequenceOptions"),
                                             QStringLiteral("Sequence(s) Options"), kTitleCentred);
    auto* sequenceLayout = new QVBoxLayout(sequenceOptions);
    mModeStack = new QStackedWidget(sequenceOptions);
    mModeStack->setObjectName(QStringLiteral("sw_mode"));
    mModeStack->setFont(QWidget::font());
    QWidget* noOptionsPage = page(mModeStack, QStringLiteral("page_3"));
    auto* noOptionsLayout = new QVBoxLayout(noOptionsPage);
    noOptionsLayout->addWidget(bigLabel(noOptionsPage, QStringLiteral("lb_noOptions"), lightSourceFormTexts::noOptionsText));
    sequenceLayout->addWidget(mModeStack);
    rightColumn->addWidget(sequenceOptions, 1);

    QGroupBox* preview =
        titledGroup(formPage, QStringLiteral("gb_preview"), QStringLiteral("Preview"), kTitleCentred);
    // Tall enough for the current axis to hold its title.
    preview->setMinimumHeight(240);
    auto* previewLayout = new QVBoxLayout(preview);
    mPreviewStack = new QStackedWidget(preview);
    mPreviewStack->setObjectName(QStringLiteral("sw_preview"));
    QWidget* plotPage = page(mPreviewStack, QStringLiteral("page"));
    auto* plotLayout = new QVBoxLayout(plotPage);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    mPreviewPlot = new LightSourcePreviewPlot(plotPage);
    mPreviewPlot->setObjectName(QStringLiteral("previewPlot"));
    plotLayout->addWidget(mPreviewPlot);
    QWidget* invalidPage = page(mPreviewStack, QStringLiteral("page_2"));
    auto* invalidLayout = new QVBoxLayout(invalidPage);
    auto* invalid = plain(new QLabel(lightSourceFormTexts::invalidPreviewText, invalidPage));
    invalid->setObjectName(QStringLiteral("lb_invalidPreview"));
    invalid->setAlignment(Qt::AlignCenter);
    invalidLayout->addWidget(invalid);
    previewLayout->addWidget(mPreviewStack);
    rightColumn->addWidget(preview, 1);
    formLayout->addLayout(rightColumn, 1);
}

// ---------------------------------------------------------------------------------------------

int LightSourceSettingWidget::limitFor(int maxCurrent) const
{
    // One rule for the form, the dock and the command encoder: low power, then overdrive,
    // then half of the head's maximum.
    nsLightSources::Settings probe;
    // The checkboxes are read as they stand on the form, not as the channel has them stored, so
    // the limit follows a click before anything is saved.
    probe.maxCurrent = maxCurrent;
    probe.isLowPower = mLowPower->isChecked();
    probe.overdrive = mOverdrive->isChecked();
    return LightSourceUSBEncoder::currentLimit(probe);
}

// Must read the same checkboxes as limitFor, or the reason shown would not belong to the limit
// beside it. The general type goes in as well, which the limit itself is computed without.
QString LightSourceSettingWidget::limitReasonFor(int maxCurrent) const
{
    nsLightSources::Settings probe;
    probe.generalType = mGeneralType;
    probe.maxCurrent = maxCurrent;
    probe.isLowPower = mLowPower->isChecked();
    probe.overdrive = mOverdrive->isChecked();
    return CurrentEntry::limitReason(probe);
}

QSpinBox* LightSourceSettingWidget::currentBox() const
{
    return mCurrentBox;
}

QLabel* LightSourceSettingWidget::currentLimitLabel() const
{
    return mCurrentBox ? mCurrentBox->limitLabel() : nullptr;
}

// Returns 0 when no channel is selected, which leaves the slider no room above 0.
int LightSourceSettingWidget::currentLimit() const
{
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    return channel ? limitFor(channel->getSettings().maxCurrent) : 0;
}

// The channel travels as the data of its combo box entry. The pointer is empty when the form was
// not built or the list has no selection, so callers test it before use.
QSharedPointer<LightSourceChannel> LightSourceSettingWidget::selectedChannel() const
{
    if (!mIsBuilt || mChannel->currentIndex() < 0)
        return {};
    return mChannel->currentData().value<QSharedPointer<LightSourceChannel>>();
}

bool LightSourceSettingWidget::isChannelAvailable() const
{
    return mIsBuilt && mMainStack->currentIndex() == 0 && !selectedChannel().isNull();
}

// Returns the code stored with the entry, not its row, and -1 while nothing is selected, as
// happens for a moment when the box is cleared.
int LightSourceSettingWidget::selectedMode() const
{
    return mChannelMode->currentIndex() >= 0 ? mChannelMode->currentData().toInt() : -1;
}

int LightSourceSettingWidget::selectedTrigger() const
{
    return mTriggerMode->currentIndex() >= 0 ? mTriggerMode->currentData().toInt() : -1;
}

// Returns -1 when no entry carries the mode.
int LightSourceSettingWidget::modeRow(int mode) const
{
    return mChannelMode->findData(mode);
}

// Decides by general type which of the two checkboxes are offered, and resets the overdrive one.
// Types 1 and 2 show neither and have overdrive ticked for good measure of their limit; type 3
// shows Low-Power, and Overdrive unless the head is of one of the two excluded kinds; other types
// show Overdrive only.
void LightSourceSettingWidget::applyOptionVisibility()
{
    if (mGeneralType == 1 || mGeneralType == 2) {
        mLowPower->hide();
        mOverdrive->hide();
        // Hidden before it is ticked, because onOverdriveToggled looks at isHidden: ticked while
        // shown, it would bar the Continuous Wave entry for these types.
        mOverdrive->setChecked(true);
    } else if (mGeneralType == 3) {
        mLowPower->show();
        mOverdrive->setVisible(mEepromLightType != nsLightSources::EepromHalfCurrent
                               && mEepromLightType != nsLightSources::EepromYCable);
        mOverdrive->setChecked(false);
    } else {
        mLowPower->hide();
        mOverdrive->show();
        mOverdrive->setChecked(false);
    }
}

// Each entry carries its mode code as data, found by looking its name up backwards in modeCodes; a
// name without a code gets 0. Row and code may therefore differ, and selectedMode and modeRow
// translate between them.
void LightSourceSettingWidget::fillModeEntries()
{
    for (const QString& name : nsLightSources::modeNames)
        mChannelMode->addItem(name, nsLightSources::modeCodes.key(name, 0));
}

void LightSourceSettingWidget::fillTriggerEntries()
{
    for (const QString& name : nsLightSources::triggerModeNames)
        mTriggerMode->addItem(name, nsLightSources::triggerModeCodes.key(name, 0));
}

// Goes by the type of the channel or setting at hand, where applyOptionVisibility goes by the one
// given to the constructor. For general types 1 and 2 outside the two excluded kinds the tick is
// left alone, and for types other than 1 to 3 the box stays as it is.
void LightSourceSettingWidget::showOverdriveFor(int eepromLightType)
{
    if (eepromLightType == nsLightSources::EepromHalfCurrent || eepromLightType == nsLightSources::EepromYCable) {
        mOverdrive->hide();
        mOverdrive->setChecked(false);
    } else if (mGeneralType == 1 || mGeneralType == 2) {
        mOverdrive->hide();
    } else if (mGeneralType == 3) {
        mOverdrive->show();
    }
}

// Gives one limit to the slider, the entry box and the complex table, so that they cannot
// disagree. Lowering the slider's maximum also cuts its value: at 800 with a new limit of 500 it
// drops to 500, and its handler passes 500 on to the entry, the settings and the square form.
// Raising the limit leaves the value alone.
void LightSourceSettingWidget::applyCurrentLimit(int limit)
{
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    mCurrentSlider->setMaximum(limit);
    mCurrentBox->setLimit(limit, limitReasonFor(channel ? channel->getSettings().maxCurrent : 0));
    mComplexTable->setMaxCurrent(limit);
}

// Brings the options back to their starting state. The handlers stay connected, so clearing and
// refilling the mode box runs onModeChanged, first with no selection and then with the first
// entry, which ends up selected. The new entries are all selectable again.
void LightSourceSettingWidget::resetOptions()
{
    if (!mIsBuilt)
        return;
    applyOptionVisibility();
    // Filled again from empty lists, so that no entry is doubled.
    mChannelMode->clear();
    fillModeEntries();
    mTriggerMode->clear();
    fillTriggerEntries();
    mTtlOutput->setChecked(false);
}

// ---------------------------------------------------------------------------------------------

void LightSourceSettingWidget::setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& channels)
{
    if (!mIsBuilt)
        return;
    {
        // Blocked only for the clearing. Once the blocker is gone, the first addItem on the empty
        // box selects row 0 and so runs onChannelChanged for that channel.
        const QSignalBlocker blocker(mChannel);
        mChannel->clear();
    }
    for (const QSharedPointer<LightSourceChannel>& channel : channels) {
        // Empty pointers and channels of another general type are left out, so a list with
        // channels can still lead to the page for no channel.
        if (!channel || channel->getGeneralType() != mGeneralType)
            continue;
        const nsLightSources::Settings settings = channel->getSettings();
        // Channels count from 0 inside and from 1 on screen: index 0 is shown as 1. The pointer
        // stored with the entry is what selectedChannel returns.
        mChannel->addItem(nsLightSources::channelComboItemFormat.arg(settings.channelIndex + 1)
                              .arg(channel->getDescription()),
                          QVariant::fromValue(channel));
    }
    if (mChannel->count() == 0) {
        mMainStack->setCurrentIndex(1);
        return;
    }
    mMainStack->setCurrentIndex(0);
    applyOptionVisibility();
    // Comes after the checkboxes have been set, because the limit is computed from them.
    applyCurrentLimit(currentLimit());
}

void LightSourceSettingWidget::onChannelChanged(int index)
{
    // The box reports -1 when it loses its selection; there is no channel to show then.
    if (index < 0)
        return;
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    if (!channel)
        return;
    const nsLightSources::Settings settings = channel->getSettings();
    // Must come before the limit is computed below: it may untick overdrive, which limitFor reads.
    showOverdriveFor(settings.eepromLightType);
    mNameField->setText(channel->getChannelLabel());
    // The read-only name shows whole: the channel column widens with it.
    QStyleOptionFrame frame;
    frame.initFrom(mNameField);
    // The text's width plus 8 px is handed to the style, which adds the frame and returns the
    // width of the whole field.
    const QSize text(mNameField->fontMetrics().horizontalAdvance(mNameField->text()) + 8, mNameField->height());
    mNameField->setMinimumWidth(mNameField->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, mNameField).width());
    applyCurrentLimit(limitFor(settings.maxCurrent));
    updatePreview();
}

// Puts the form into the state a mode needs: the pulse type of the square form, the page of the
// mode stack, the trigger, and which groups can be used. The modes without a sequence also set a
// pulse type, because updatePreview takes their pulse from the square form although its page is
// not shown.
void LightSourceSettingWidget::onModeChanged(int index)
{
    Q_UNUSED(index)
    const int mode = selectedMode();
    // Read before the switch changes it. A disabled trigger box means that the previous mode had
    // forced the gated entry, so a sequence mode starts again from row 0; otherwise the user's own
    // choice is kept.
    const bool triggerWasEnabled = mTriggerMode->isEnabled();
    switch (mode) {
    case nsLightSources::ModeContinuousWave:
        mSquareForm->setPulseType(nsLightSources::CwPulse);
        mTtlOutput->setEnabled(true);
        mModeStack->setCurrentIndex(0);
        mTriggerMode->setCurrentIndex(0);
        mCurrentOptions->setEnabled(true);
        mTriggerMode->setEnabled(true);
        break;
    case nsLightSources::ModeExternalTtl:
        mSquareForm->setPulseType(nsLightSources::CwPulse);
        mTtlOutput->setEnabled(true);
        mModeStack->setCurrentIndex(0);
        // The input decides when the light is on, so the gated entry is selected and then locked.
        mTriggerMode->setCurrentIndex(kGatedRow);
        mCurrentOptions->setEnabled(true);
        mTriggerMode->setEnabled(false);
        break;
    case nsLightSources::ModeExternalAnalog:
        mSquareForm->setPulseType(nsLightSources::CwPulse);
        // Unticked before it is disabled, so that no tick stays behind that the user could not
        // remove. The four other named modes enable the box again.
        mTtlOutput->setChecked(false);
        mTtlOutput->setEnabled(false);
        mModeStack->setCurrentIndex(0);
        mTriggerMode->setCurrentIndex(kGatedRow);
        mCurrentOptions->setEnabled(true);
        mTriggerMode->setEnabled(false);
        break;
    case nsLightSources::ModeSquareSequence:
        mSquareForm->setPulseType(nsLightSources::SquarePulse);
        mTtlOutput->setEnabled(true);
        mModeStack->setCurrentIndex(1);
        if (!triggerWasEnabled)
            mTriggerMode->setCurrentIndex(0);
        mCurrentOptions->setEnabled(true);
        mTriggerMode->setEnabled(true);
        break;
    case nsLightSources::ModeComplexSequence:
        // The rows carry their own currents: the channel runs at its full range.
        mOverdrive->setChecked(true);
        // Works only after overdrive has been ticked: the toggle runs onOverdriveToggled, which
        // applies the new limit, and maximum() then returns it.
        mCurrentSlider->setValue(mCurrentSlider->maximum());
        mTtlOutput->setEnabled(true);
        mModeStack->setCurrentIndex(2);
        if (!triggerWasEnabled || selectedTrigger() == 2)
            mTriggerMode->setCurrentIndex(0);
        // Locks the slider, the entry and both checkboxes, which have just been set for the whole
        // table.
        mCurrentOptions->setEnabled(false);
        mTriggerMode->setEnabled(true);
        break;
    // Reached when the box has no selection, for example while resetOptions clears it.
    default:
        mModeStack->setCurrentIndex(0);
        mTriggerMode->setCurrentIndex(0);
        mCurrentOptions->setEnabled(true);
        mTriggerMode->setEnabled(true);
        break;
    }

    // Rebuild the trigger entries; a complex sequence cannot be gated.
    const int remembered = mTriggerMode->currentIndex();
    // New entries have their normal flags, so the gated row barred for a complex sequence can be
    // chosen again in the next mode. The remembered row still fits because the entries are filled
    // in the same order.
    mTriggerMode->clear();
    fillTriggerEntries();
    if (mode == nsLightSources::ModeComplexSequence)
        setRowSelectable(mTriggerMode, kGatedRow, false);
    mTriggerMode->setCurrentIndex(remembered);
    updatePreview();
}

// Also runs when the slider is moved by program, which is how a lowered limit or a complex
// sequence's full range reaches the entry and the square form.
void LightSourceSettingWidget::onCurrentSliderValueChanged(int value)
{
    mCurrentBox->showCurrent(value);
    mSettings.current = value;
    mSquareForm->onCurrentChanged(value);
    updatePreview();
}

void LightSourceSettingWidget::onCurrentValueChanged(int value)
{
    {
        // The slider still moves but does not report it. Its handler would write the value back
        // into the entry the user is working in; the lines below do the rest of that handler's
        // work.
        const QSignalBlocker blocker(mCurrentSlider);
        mCurrentSlider->setValue(value);
    }
    mSettings.current = value;
    mSquareForm->onCurrentChanged(value);
    updatePreview();
}

// Keeps three rules: overdrive excludes low power, an overdriven head may not run a continuous
// wave, and the limit follows the tick. The second rule holds only where the box is offered; for
// general types 1 and 2 it is ticked but hidden, and Continuous Wave stays available.
void LightSourceSettingWidget::onOverdriveToggled(bool isChecked)
{
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    const int cwRow = modeRow(nsLightSources::ModeContinuousWave);
    // With isHidden and not isVisible, a box counts as offered even while the whole form is not
    // yet on screen, so settings loaded before the dialog opens are treated alike.
    const bool offered = !mOverdrive->isHidden();
    if (isChecked) {
        // This runs onLowPowerToggled with false, which only applies the limit again and does not
        // touch overdrive, so the two handlers cannot chase each other.
        mLowPower->setChecked(false);
        if (offered) {
            // An overdriven head may only pulse.
            setRowSelectable(mChannelMode, cwRow, false);
            mSquareForm->setOverdriveLimit(true);
            mComplexTable->setOverdrive(true);
            if (mChannelMode->currentIndex() == cwRow) {
                // Runs onModeChanged at once, which selects and locks the gated trigger and
                // redraws the preview. The notice follows only here, where a mode was really
                // changed.
                mChannelMode->setCurrentIndex(modeRow(nsLightSources::ModeExternalTtl));
                mOverdriveNotice->setText(overdriveChangedModeText);
                mOverdriveNotice->show();
            }
        }
    } else if (offered) {
        // Makes the continuous wave available again but does not return to it: the channel stays
        // in the mode it was changed to.
        mOverdriveNotice->hide();
        setRowSelectable(mChannelMode, cwRow, true);
        mSquareForm->setOverdriveLimit(false);
        mComplexTable->setOverdrive(false);
    }
    if (channel)
        applyCurrentLimit(limitFor(channel->getSettings().maxCurrent));
}

// The counterpart of onOverdriveToggled. Ticking low power while overdrive is on unticks overdrive
// first, whose handler lifts its restrictions; the limit is then computed with only low power
// ticked.
void LightSourceSettingWidget::onLowPowerToggled(bool isChecked)
{
    if (isChecked)
        mOverdrive->setChecked(false);
    if (const QSharedPointer<LightSourceChannel> channel = selectedChannel())
        applyCurrentLimit(limitFor(channel->getSettings().maxCurrent));
}

void LightSourceSettingWidget::onTriggerModeChanged(int index)
{
    Q_UNUSED(index)
    mSquareForm->applyGatedTrigger(selectedTrigger() == 2);
}

void LightSourceSettingWidget::setCurrent(int current)
{
    if (!mIsBuilt)
        return;
    // Set directly as well as through the slider, because the slider emits nothing when its value
    // does not change.
    mCurrentBox->showCurrent(current);
    mCurrentSlider->setValue(current);
}

// ---------------------------------------------------------------------------------------------

nsLightSources::Settings LightSourceSettingWidget::getSettings()
{
    if (!mIsBuilt)
        return mSettings;
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    if (!channel) {
        // Nothing to configure: the setting cannot be used.
        nsLightSources::Settings none = mSettings;
        // Marks a copy, so the stored settings keep their own validity for the time when a channel
        // is selected again.
        none.isValid = false;
        return none;
    }
    // What describes the light source is taken from the channel each time, over anything
    // setSettings brought in; what the user chooses comes from the widgets below.
    const nsLightSources::Settings from = channel->getSettings();
    mSettings.lightType = from.lightType;
    mSettings.maxCurrent = from.maxCurrent;
    mSettings.wavelength = from.wavelength;
    mSettings.maxPower = from.maxPower;
    mSettings.channelIndex = from.channelIndex;
    mSettings.eepromLightType = from.eepromLightType;
    mSettings.mode = selectedMode();
    mSettings.triggerMode = selectedTrigger();
    // A number still being typed is an entry too: taken, and cut to the limit.
    mCurrentBox->interpretText();
    mSettings.current = qMin(mCurrentBox->value(), mCurrentBox->limit());
    mSettings.ttlOutput = mTtlOutput->isChecked();
    mSettings.overdrive = mOverdrive->isChecked();
    mSettings.isLowPower = mLowPower->isChecked();
    mSettings.generalType = mGeneralType;
    // The pulse and the rows are both taken over whatever the mode is, so the sequence not in use
    // is kept with the setting.
    mSettings.pulse = mSquareForm->getPulse();
    mSettings.sequences = mComplexTable->getSequences();

    // The starting point for the modes without a sequence: no duration of their own, and valid.
    // The sequence modes replace both values below.
    mSettings.totalDurationInMs = 0;
    mSettings.isValid = true;
    if (mSettings.mode == nsLightSources::ModeSquareSequence) {
        mSettings.totalDurationInMs = mSettings.pulse.totalDurationInMs;
        mSettings.isValid = mSettings.pulse.isValid;
    } else if (mSettings.mode == nsLightSources::ModeComplexSequence) {
        // Summed in 64 bits and cut to what an int holds: two rows of 1500000000 ms give
        // 3000000000, which is stored as 2147483647.
        qint64 total = 0;
        for (const nsLightSources::PulseSettings& row : qAsConst(mSettings.sequences)) {
            total += row.totalDurationInMs;
            // One invalid row makes the whole setting invalid; later valid rows cannot make up for
            // it.
            mSettings.isValid = mSettings.isValid && row.isValid;
        }
        mSettings.totalDurationInMs = int(qMin<qint64>(total, std::numeric_limits<int>::max()));
    }
    return mSettings;
}

// Loads a setting through the same widgets the user works with, so the handlers run as it goes.
// The order keeps a later handler from overwriting what was already loaded.
void LightSourceSettingWidget::setSettings(const nsLightSources::Settings& settings)
{
    if (!mIsBuilt)
        return;
    mSettings = settings;
    mChannelMode->setCurrentIndex(mChannelMode->findData(settings.mode));
    // After the mode, because onModeChanged selects a trigger of its own and refills the box.
    mTriggerMode->setCurrentIndex(mTriggerMode->findData(settings.triggerMode));
    // Before the overdrive tick is loaded, since its handler acts differently for a hidden box.
    showOverdriveFor(settings.eepromLightType);
    if (mChannel->count() > 0)
        mChannel->setCurrentIndex(0);
    mOverdrive->setChecked(settings.overdrive);
    // Each tick removes the other, so if a setting has both, low power, loaded last, remains.
    mLowPower->setChecked(settings.isLowPower);
    mTtlOutput->setChecked(settings.ttlOutput);
    // Taken from the setting itself, so it also holds when no channel is listed. The maximum must
    // be in place before the value: with an old maximum of 500 a current of 800 would be cut to
    // 500.
    const int limit = LightSourceUSBEncoder::currentLimit(settings);
    mCurrentSlider->setMaximum(limit);
    mCurrentBox->setLimitOf(settings);
    mCurrentSlider->setValue(settings.current);
    mCurrentBox->showCurrent(settings.current);
    // After the slider, whose handler hands its current to the square form.
    mSquareForm->setPulse(settings.pulse);
    mComplexTable->setSequences(settings.sequences);
}

// Collects the curves for the selected mode and shows either the plot or the text for an invalid
// setting. It runs after nearly any change on the form, often several times for one click, and
// reads the widgets afresh each time.
void LightSourceSettingWidget::updatePreview()
{
    if (!mIsBuilt)
        return;
    QList<LightSourcePreviewPlot::Curve> curves;
    const int mode = selectedMode();
    // An external channel (TTL-gated or analog) drives its current while the input holds it:
    // it is previewed as the level a continuous wave has, not as an invalid setting (an
    // overdriven LED's continuous wave becomes External TTL).
    const bool level = mode == nsLightSources::ModeContinuousWave || mode == nsLightSources::ModeExternalTtl ||
                       mode == nsLightSources::ModeExternalAnalog;
    if (level || mode == nsLightSources::ModeSquareSequence) {
        nsLightSources::PulseSettings pulse = mSquareForm->getPulse();
        if (!pulse.isValid) {
            // The list of curves stays empty, so the plot behind the text is emptied further down.
            mPreviewStack->setCurrentIndex(1);
        } else {
            mPreviewStack->setCurrentIndex(0);
            // For a continuous wave the generator turns an on-time of 0 into a level that lasts to
            // one day, 86400 s on the time axis.
            if (level)
                pulse.timeOnInMs = 0.0;
            curves.append(mGenerator.generateCurve(pulse));
        }
    } else if (mode == nsLightSources::ModeComplexSequence) {
        const QList<nsLightSources::PulseSettings> rows = mComplexTable->getSequences();
        for (const nsLightSources::PulseSettings& row : rows) {
            if (!row.isValid) {
                // The first invalid row ends the method, so the plot keeps its former curves, out
                // of sight behind the text.
                mPreviewStack->setCurrentIndex(1);
                return;
            }
            mPreviewStack->setCurrentIndex(0);
            // Each curve begins at its row's own starting delay; the plot merges them all into one
            // line.
            curves.append(mGenerator.generateCurve(row));
        }
    } else {
        // No mode is selected: there is nothing to draw, and the plot is emptied below.
        mPreviewStack->setCurrentIndex(1);
    }
    mPreviewPlot->setCurves(curves);
    const QSharedPointer<LightSourceChannel> channel = selectedChannel();
    // The scale goes by the head's maximum and not by the current limit, so it stays put when a
    // checkbox changes the limit. With a maximum of 1000 mA the axis ends at 1050. Without a
    // channel the stored setting supplies the maximum.
    const int maxCurrent = channel ? channel->getSettings().maxCurrent : mSettings.maxCurrent;
    mPreviewPlot->setCurrentRange(QCPRange(-0.5, maxCurrent + 50));
}
