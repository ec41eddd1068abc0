#include "consolewidgets/TavoSettingsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "common/constants/HeadstageWidgetConstants.h"
#include "common/constants/SignalConstants.h"
#include "common/constants/WidgetConstants.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/helpers/ComboBoxUtils.h"
#include "signals/TavoSettings.h"

namespace
{
// Trigger values as the headstage records carry them: 0 and 9 both mean "Manual" (0 in a
// fresh record, 9 in every list built from the console's sources).
constexpr int manualSource = 0;
constexpr int listedManualSource = 9;
constexpr int normalMode = 0;
constexpr int gatedMode = 1;
// The LED driver takes at most 150 mA here; the baseline never exceeds the current.
constexpr double maximumCurrent = 150.0;

QGroupBox* titledGroup(const QString& title, const QString& style, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setStyleSheet(style);
    return box;
}

void selectData(QComboBox* box, const QVariant& value)
{
    const int row = box->findData(value);
    if (row >= 0)
        box->setCurrentIndex(row);
}
} // namespace

TavoSettingsWidget::TavoSettingsWidget(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier,
                                       QWidget* parent)
    : AbstractSettingsWidget(nbOfChannels, parent), mDeviceIdentifier(identifier)
{
    mSettings = QSharedPointer<TavoSettings>::create();
    mSettings->setDeviceIdentifier(mDeviceIdentifier);
    buildForm();
    refreshView();

    connect(mTriggerSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onTriggerSourceChanged);
    connect(mTriggerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoSettingsWidget::onTriggerModeChanged);
    connect(mAntenna, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        if (mAntenna->currentIndex() >= 0)
            mSettings->setChannelIndex(mAntenna->currentData().toInt());
    });
    connect(mLowPass, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { mSettings->setLowPassIdx(index); });
    connect(mHighPass, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { mSettings->setHighPassIdx(index); });
    connect(mMaxCurrent, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TavoSettingsWidget::onMaxCurrentChanged);
    connect(mBaseline, QOverload<int>::of(&QSpinBox::valueChanged), this, &TavoSettingsWidget::onBaselineChanged);
    connect(mCutoffTime, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TavoSettingsWidget::onCutoffTimeChanged);
}

TavoSettingsWidget::~TavoSettingsWidget() = default;

void TavoSettingsWidget::buildForm()
{
    setObjectName(QStringLiteral("TavoSettingsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    auto* root = new QVBoxLayout(this);
    mStack = new QStackedWidget(this);
    mStack->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(mStack);

    auto* page = new QWidget(mStack);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QVBoxLayout(page);
    auto* acquisition = titledGroup(QStringLiteral("Acquisition Settings"), groupBoxTitleCentredStyle, page);
    acquisition->setObjectName(QStringLiteral("gb_acq"));
    auto* acquisitionLayout = new QVBoxLayout(acquisition);
    pageLayout->addWidget(acquisition);
    pageLayout->addStretch();

    auto* antennaBox = titledGroup(QStringLiteral("Antenna Selection"), groupBoxTitleTopLeftStyle, acquisition);
    antennaBox->setObjectName(QStringLiteral("gb_antenna"));
    auto* antennaLayout = new QVBoxLayout(antennaBox);
    mAntenna = new QComboBox(antennaBox);
    mAntenna->setObjectName(QStringLiteral("cb_antenna"));
    const int antenna = mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 0 : 1;
    mAntenna->addItem(antennaEntryPattern.arg(antenna + 1), antenna);
    mAntenna->setEnabled(false);
    antennaLayout->addWidget(mAntenna);
    acquisitionLayout->addWidget(antennaBox);

    auto* triggerBox = titledGroup(QStringLiteral("Trigger Options"), groupBoxTitleTopLeftStyle, acquisition);
    triggerBox->setObjectName(QStringLiteral("gb_trigger"));
    auto* triggerLayout = new QFormLayout(triggerBox);
    mTriggerSource = new QComboBox(triggerBox);
    mTriggerSource->setObjectName(QStringLiteral("cb_triggerSource"));
    mTriggerSource->setMaximumSize(300, 25);
    mTriggerSource->addItem(manualTriggerSourceName, manualSource);
    mTriggerMode = new QComboBox(triggerBox);
    mTriggerMode->setObjectName(QStringLiteral("cb_triggerMode"));
    mTriggerMode->addItem(normalTriggerModeName, normalMode);
    triggerLayout->addRow(QStringLiteral("Source :"), mTriggerSource);
    triggerLayout->addRow(QStringLiteral("Mode :"), mTriggerMode);
    acquisitionLayout->addWidget(triggerBox);

    auto* filterBox = titledGroup(QStringLiteral("Filter (Headstage)"), groupBoxTitleTopLeftStyle, acquisition);
    filterBox->setObjectName(QStringLiteral("preprocess"));
    auto* filterLayout = new QFormLayout(filterBox);
    mLowPass = new QComboBox(filterBox);
    mLowPass->setObjectName(QStringLiteral("cb_lowPassTaVo"));
    for (int i = 0; i < intanUpperBandwidthLabels.size(); ++i)
        mLowPass->addItem(intanUpperBandwidthLabels.at(i), intanUpperBandwidthValues.value(i));
    mHighPass = new QComboBox(filterBox);
    mHighPass->setObjectName(QStringLiteral("cb_highPassTaVo"));
    for (int i = 0; i < intanLowerBandwidthLabels.size(); ++i)
        mHighPass->addItem(intanLowerBandwidthLabels.at(i), intanLowerBandwidthValues.value(i));
    filterLayout->addRow(QStringLiteral("Low-pass Cutoff :"), mLowPass);
    filterLayout->addRow(QStringLiteral("High-pass Cutoff :"), mHighPass);
    acquisitionLayout->addWidget(filterBox);

    auto* ledBox = titledGroup(QStringLiteral("LED Options"), groupBoxTitleTopLeftStyle, acquisition);
    ledBox->setObjectName(QStringLiteral("gb_led"));
    auto* ledLayout = new QFormLayout(ledBox);
    auto* mode = new QComboBox(ledBox);
    mode->setObjectName(QStringLiteral("cb_mode"));
    mode->addItem(squareModeEntry, int(nsConsoleDevices::SquareMode));
    mode->setEnabled(false);
    mMaxCurrent = new QDoubleSpinBox(ledBox);
    mMaxCurrent->setObjectName(QStringLiteral("dsb_maxCurrent"));
    mMaxCurrent->setDecimals(0);
    mMaxCurrent->setRange(0, maximumCurrent);
    mMaxCurrent->setSingleStep(5);
    mMaxCurrent->setSuffix(QStringLiteral(" mA"));
    mMaxCurrent->setAlignment(Qt::AlignCenter);
    mBaseline = new QSpinBox(ledBox);
    mBaseline->setObjectName(QStringLiteral("sb_baseline"));
    mBaseline->setRange(0, 110);
    mBaseline->setSuffix(QStringLiteral(" mA"));
    mBaseline->setAlignment(Qt::AlignCenter);
    ledLayout->addRow(QStringLiteral("Mode :"), mode);
    ledLayout->addRow(QStringLiteral("Current :"), mMaxCurrent);
    ledLayout->addRow(QStringLiteral("Baseline* :"), mBaseline);
    acquisitionLayout->addWidget(ledBox);

    auto* artifactBox = titledGroup(QStringLiteral("LED Artifacts Remover"), groupBoxTitleTopLeftStyle, acquisition);
    artifactBox->setObjectName(QStringLiteral("gb_artifacts"));
    auto* artifactLayout = new QHBoxLayout(artifactBox);
    mRemoveSpikes = new QCheckBox(QStringLiteral("Activate"), artifactBox);
    mRemoveSpikes->setObjectName(QStringLiteral("cb_removeSpikes"));
    mCutoffTime = new QDoubleSpinBox(artifactBox);
    mCutoffTime->setObjectName(QStringLiteral("sb_cuttOffTime"));
    mCutoffTime->setDecimals(1);
    mCutoffTime->setRange(0.1, 1000);
    mCutoffTime->setSingleStep(0.1);
    mCutoffTime->setValue(0.5);
    mCutoffTime->setSuffix(QStringLiteral(" ms"));
    artifactLayout->addWidget(mRemoveSpikes);
    artifactLayout->addStretch();
    artifactLayout->addWidget(new QLabel(QStringLiteral("Artifact width to correct:"), artifactBox));
    artifactLayout->addWidget(mCutoffTime);
    acquisitionLayout->addWidget(artifactBox);

    auto* note = new QLabel(
        QStringLiteral("   * Those functionnalities are only available for newer headstage (V2.5.0 +)"), page);
    note->setObjectName(QStringLiteral("label_3"));
    note->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    note->setWordWrap(true);
    pageLayout->insertWidget(1, note);
    mStack->addWidget(page);

    auto* full = new QWidget(mStack);
    full->setObjectName(QStringLiteral("page_2"));
    auto* fullLayout = new QVBoxLayout(full);
    auto* fullText = new QLabel(noChannelAvailableText, full);
    fullText->setObjectName(QStringLiteral("label_7"));
    QFont font = fullText->font();
    font.setPointSize(14);
    font.setBold(true);
    fullText->setFont(font);
    fullText->setAlignment(Qt::AlignCenter);
    fullLayout->addStretch();
    fullLayout->addWidget(fullText);
    fullLayout->addStretch();
    mStack->addWidget(full);

    mLowPass->setCurrentIndex(3);
    mHighPass->setCurrentIndex(1);
    centerAllComboBoxes(this);
}

void TavoSettingsWidget::setSettings(QSharedPointer<TavoSettings> settings)
{
    // The caller's record is never changed.
    mSettings = QSharedPointer<TavoSettings>(settings ? new TavoSettings(*settings) : new TavoSettings());
    if (!settings)
        mSettings->setDeviceIdentifier(mDeviceIdentifier);
    refreshView();
}

void TavoSettingsWidget::refreshView()
{
    // The boxes' slots run: a stored value outside a box's range is written back clamped.
    mMaxCurrent->setValue(mSettings->getMaxCurrent());
    onMaxCurrentChanged(mMaxCurrent->value());
    mBaseline->setValue(int(std::trunc(mSettings->getMinCurrent())));
    onBaselineChanged(mBaseline->value());
    if (mSettings->getLowPassIdx() >= 0 && mSettings->getLowPassIdx() < mLowPass->count())
        mLowPass->setCurrentIndex(mSettings->getLowPassIdx());
    if (mSettings->getHighPassIdx() >= 0 && mSettings->getHighPassIdx() < mHighPass->count())
        mHighPass->setCurrentIndex(mSettings->getHighPassIdx());
    mCutoffTime->setValue(mSettings->getCutoffTime() * 1000.0);
    onCutoffTimeChanged(mCutoffTime->value());
    mRemoveSpikes->setChecked(mSettings->isRemoveLedSpikes());
    selectTriggerFromSettings();
}

QSharedPointer<SignalSettings> TavoSettingsWidget::getSettings()
{
    mSettings->setIsRemoveLedSpikes(mRemoveSpikes->isChecked());
    return mSettings;
}

void TavoSettingsWidget::updateSettingsFromView()
{
}

void TavoSettingsWidget::onMaxCurrentChanged(double value)
{
    mSettings->setMaxCurrent(value);
    mBaseline->setMaximum(int(std::trunc(value)));
}

void TavoSettingsWidget::onBaselineChanged(int value)
{
    mSettings->setMinCurrent(value);
}

void TavoSettingsWidget::onCutoffTimeChanged(double milliseconds)
{
    mSettings->setCutoffTime(milliseconds / 1000.0);
}

void TavoSettingsWidget::onTriggerSourceChanged(int)
{
    if (mTriggerSource->currentIndex() < 0)
        return;
    mSettings->setTriggerSourceName(mTriggerSource->currentText());
    mSettings->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(mTriggerSource->currentData().toInt()));
    updateTriggerModes();
}

void TavoSettingsWidget::onTriggerModeChanged(int)
{
    if (mTriggerMode->currentIndex() < 0)
        return;
    mSettings->setTriggerModeName(mTriggerMode->currentText());
    mSettings->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(mTriggerMode->currentData().toInt()));
}

void TavoSettingsWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mChannelMap = triggerSources;
    // Sources are numbered from 1 by their position in the map.
    QList<QPair<int, QString>> items;
    items.append({listedManualSource, manualTriggerSourceName});
    int number = 1;
    for (auto it = triggerSources.cbegin(); it != triggerSources.cend(); ++it, ++number)
        if (it.value())
            items.append({number, digitalChannelNamePattern.arg(number)});
    const QSignalBlocker blocker(mTriggerSource);
    fillComboBoxFromList(mTriggerSource, items, mTriggerSource->currentData());
    if (mTriggerSource->currentIndex() < 0 && mTriggerSource->count() > 0)
        mTriggerSource->setCurrentIndex(0);
    updateTriggerModes();
    selectTriggerFromSettings();
}

void TavoSettingsWidget::selectTriggerFromSettings()
{
    selectData(mTriggerMode, int(mSettings->getTriggerMode()));
    int source = int(mSettings->getTriggerSource());
    // A record's "Manual" is 0, a built list's 9.
    if (mTriggerSource->findData(source) < 0 && source == manualSource)
        source = listedManualSource;
    selectData(mTriggerSource, source);
}

void TavoSettingsWidget::updateTriggerModes()
{
    const QSignalBlocker blocker(mTriggerMode);
    const int source = mTriggerSource->currentData().toInt();
    mTriggerMode->clear();
    mTriggerMode->addItem(normalTriggerModeName, normalMode);
    if (source != manualSource && source != listedManualSource)
        mTriggerMode->addItem(gatedTriggerModeName, gatedMode);
    selectData(mTriggerMode, int(mSettings->getTriggerMode()));
}

void TavoSettingsWidget::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    int taken = 0;
    for (int c = 0; c < mNbOfChannels; ++c) {
        if (channels.value(c, false))
            continue;
        ++taken;
        if (c < mAntenna->count()) {
            disableComboBoxItem(mAntenna, c);
            if (!editMode && mAntenna->currentIndex() == c && c + 1 < mAntenna->count())
                mAntenna->setCurrentIndex(c + 1);
        }
    }
    if (!editMode)
        checkChannelAvailable(taken);
}

void TavoSettingsWidget::setEditMode(bool editMode)
{
    mAntenna->setEnabled(!editMode);
}

void TavoSettingsWidget::checkChannelAvailable(int takenCount)
{
    const bool free = isBelowChannelCount(takenCount);
    setEnabled(free);
    mStack->setCurrentIndex(free ? 0 : 1);
}
