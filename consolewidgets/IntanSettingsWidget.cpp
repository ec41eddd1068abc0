#include "consolewidgets/IntanSettingsWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/constants/HeadstageWidgetConstants.h"
#include "common/constants/SignalConstants.h"
#include "common/constants/WidgetConstants.h"
#include "consolewidgets/HdmiFormSupport.h"
#include "consolewidgets/helpers/ComboBoxUtils.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"

namespace
{
constexpr int manualSource = 0;
constexpr int listedManualSource = 9;
constexpr int normalMode = 0;
constexpr int gatedMode = 1;
const QString electrodeErrorStyle = QStringLiteral("border-color: red;");
const QString electrodeCountStyle = QStringLiteral("color: #3d8ec9;");
const QString electrodeCountErrorStyle = QStringLiteral("color: red;");
const QString bandwidthErrorStyle = QStringLiteral("background-color: red;");

void selectData(QComboBox* box, const QVariant& value)
{
    const int row = box->findData(value);
    if (row >= 0)
        box->setCurrentIndex(row);
}

QLabel* bigCentredLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(14);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

IntanSettingsWidget::IntanSettingsWidget(int nbOfChannels, QWidget* parent) : AbstractSettingsWidget(nbOfChannels, parent)
{
    mSettings = QSharedPointer<IntanSettings>::create();
    buildForm();

    for (QPushButton* button : mElectrodeButtons)
        connect(button, &QPushButton::toggled, this, &IntanSettingsWidget::onElectrodeToggled);
    // Electrodes 1 to 8 at first, as a fresh record has them.
    for (int i = 0; i < 8; ++i)
        mElectrodeButtons.at(i)->setChecked(true);

    connect(mRate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onAcquisitionRateChanged);
    connect(mTriggerSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onTriggerSourceChanged);
    connect(mTriggerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onTriggerModeChanged);
    connect(mLowerCutoff, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onBandwidthChanged);
    connect(mUpperCutoff, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanSettingsWidget::onBandwidthChanged);
}

IntanSettingsWidget::~IntanSettingsWidget() = default;

void IntanSettingsWidget::buildForm()
{
    setObjectName(QStringLiteral("IntanSettingsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    auto* root = new QVBoxLayout(this);
    mStack = new QStackedWidget(this);
    mStack->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(mStack);

    auto* page = new QWidget(mStack);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QHBoxLayout(page);

    auto* channelBox = new QGroupBox(QStringLiteral("Channel Options"), page);
    channelBox->setObjectName(QStringLiteral("gb_channelOptions"));
    channelBox->setStyleSheet(groupBoxTitleCentredStyle);
    auto* channelLayout = new QVBoxLayout(channelBox);
    auto* hdmiBox = new QGroupBox(QStringLiteral("HDMI/Intan. Options"), channelBox);
    hdmiBox->setObjectName(QStringLiteral("gb_hdmiOptions"));
    hdmiBox->setStyleSheet(groupBoxTitleTopLeftStyle);
    auto* hdmiLayout = new QFormLayout(hdmiBox);
    mRate = new QComboBox(hdmiBox);
    mRate->setObjectName(QStringLiteral("cb_acquisition_rate"));
    mLowerCutoff = new QComboBox(hdmiBox);
    mLowerCutoff->setObjectName(QStringLiteral("cb_channel_lower_cutoff"));
    for (int i = 0; i < intanLowerBandwidthLabels.size(); ++i)
        mLowerCutoff->addItem(intanLowerBandwidthLabels.at(i), intanLowerBandwidthValues.value(i));
    mLowerCutoff->setCurrentIndex(mLowerCutoff->count() - 1);
    mUpperCutoff = new QComboBox(hdmiBox);
    mUpperCutoff->setObjectName(QStringLiteral("cb_channel_upper_cutoff"));
    for (int i = 0; i < intanUpperBandwidthLabels.size(); ++i)
        mUpperCutoff->addItem(intanUpperBandwidthLabels.at(i), intanUpperBandwidthValues.value(i));
    mUpperCutoff->setCurrentIndex(2);
    hdmiLayout->addRow(QStringLiteral("Acquisition rate:"), mRate);
    hdmiLayout->addRow(QStringLiteral("Lower Cutoff Freq.:"), mLowerCutoff);
    hdmiLayout->addRow(QStringLiteral("Upper Cutoff Freq.:"), mUpperCutoff);
    channelLayout->addWidget(hdmiBox);

    auto* triggerBox = new QGroupBox(QStringLiteral("Trigger Options"), channelBox);
    triggerBox->setObjectName(QStringLiteral("gb_triggerOptions"));
    triggerBox->setStyleSheet(groupBoxTitleTopLeftStyle);
    auto* triggerLayout = new QFormLayout(triggerBox);
    mTriggerSource = new QComboBox(triggerBox);
    mTriggerSource->setObjectName(QStringLiteral("cb_trigSource"));
    mTriggerSource->addItem(manualTriggerSourceName, manualSource);
    mTriggerMode = new QComboBox(triggerBox);
    mTriggerMode->setObjectName(QStringLiteral("cb_trigMode"));
    mTriggerMode->addItem(normalTriggerModeName, normalMode);
    triggerLayout->addRow(QStringLiteral("Source :"), mTriggerSource);
    triggerLayout->addRow(QStringLiteral("Mode :"), mTriggerMode);
    channelLayout->addWidget(triggerBox);
    pageLayout->addWidget(channelBox);

    mElectrodeBox = new QGroupBox(QStringLiteral("Electrode Selection"), page);
    mElectrodeBox->setObjectName(QStringLiteral("gb_electrodeSelection"));
    auto* electrodeLayout = new QVBoxLayout(mElectrodeBox);
    auto* grid = new QGridLayout;
    for (int i = 0; i < electrodeCount; ++i) {
        auto* button = new QPushButton(QString::number(i + 1), mElectrodeBox);
        button->setObjectName(QStringLiteral("pb_electrode%1").arg(i + 1));
        button->setCheckable(true);
        grid->addWidget(button, i / 4, i % 4);
        mElectrodeButtons.append(button);
    }
    electrodeLayout->addLayout(grid);
    mElectrodeCount = new QLabel(QStringLiteral("4, 8 or 16 electrodes"), mElectrodeBox);
    mElectrodeCount->setObjectName(QStringLiteral("lb_nb_probe"));
    electrodeLayout->addWidget(mElectrodeCount);
    pageLayout->addWidget(mElectrodeBox);
    mStack->addWidget(page);

    for (const auto& [text, name] : {std::pair<QString, QString>{noChannelAvailableText, QStringLiteral("page_2")},
                                     std::pair<QString, QString>{noIntanChipText, QStringLiteral("page_3")}}) {
        auto* message = new QWidget(mStack);
        message->setObjectName(name);
        auto* layout = new QVBoxLayout(message);
        layout->addStretch();
        layout->addWidget(bigCentredLabel(text, name + QStringLiteral("_text"), message));
        layout->addStretch();
        mStack->addWidget(message);
    }
    centerAllComboBoxes(this);
}

QList<int> IntanSettingsWidget::getSelectedElectrodes() const
{
    QList<int> selected;
    for (int i = 0; i < mElectrodeButtons.size(); ++i)
        if (mElectrodeButtons.at(i)->isChecked())
            selected.append(i);
    return selected;
}

bool IntanSettingsWidget::isFormValid() const
{
    const int n = getSelectedElectrodes().size();
    return mLowerCutoff->currentData().toDouble() < mUpperCutoff->currentData().toDouble()
           && (n == 4 || n == 8 || n == 16);
}

void IntanSettingsWidget::onElectrodeToggled()
{
    const int n = getSelectedElectrodes().size();
    const bool allowed = n == 4 || n == 8 || n == 16;
    if (allowed)
        updateAcquisitionRates(n == 4 ? 30 : n == 8 ? 20 : 10);
    mElectrodeBox->setStyleSheet(allowed ? QString() : electrodeErrorStyle);
    mElectrodeCount->setStyleSheet(allowed ? electrodeCountStyle : electrodeCountErrorStyle);
}

void IntanSettingsWidget::updateAcquisitionRates(int limitKsps)
{
    // More electrodes leave the chip less time per sample. The list is rebuilt silently (an
    // emptied list has no rate, which must reach nothing) and the new rate applied once.
    {
    const QSignalBlocker blocker(mRate);
    mRate->clear();
    mRate->addItem(QStringLiteral("1 kSps"), 1000);
    if (limitKsps == 10) {
        mRate->addItem(QStringLiteral("10 kSps"), 10000);
    } else if (limitKsps == 20) {
        mRate->addItem(QStringLiteral("20 kSps"), 20000);
    } else if (limitKsps == 30) {
        mRate->addItem(QStringLiteral("25 kSps"), 25000);
        mRate->addItem(QStringLiteral("30 kSps"), 30000);
    }
    mRate->setCurrentIndex(0);
    }
    onAcquisitionRateChanged(mRate->currentIndex());
}

void IntanSettingsWidget::onAcquisitionRateChanged(int)
{
    const int rate = mRate->currentIndex() >= 0 ? mRate->currentData().toInt() : 0;
    // The shared rate is written when the page is applied; until then only this record's
    // filters follow the rate shown.
    if (rate <= 0 || !mSettings)
        return;
    mSettings->setFiltersSamplingRate(rate);
}

void IntanSettingsWidget::onBandwidthChanged()
{
    const bool wrong = mLowerCutoff->currentData().toDouble() >= mUpperCutoff->currentData().toDouble();
    for (QComboBox* box : {mLowerCutoff, mUpperCutoff})
        box->setStyleSheet(wrong ? bandwidthErrorStyle : QString());
}

void IntanSettingsWidget::setSettings(QSharedPointer<IntanSettings> settings)
{
    // The caller's record is never changed.
    mSettings = QSharedPointer<IntanSettings>(settings ? new IntanSettings(*settings) : new IntanSettings());
    // Read before the electrodes are shown: a new selection offers its own rates and picks the
    // first of them.
    const int rate = IntanSettings::getGlobalSettings()->getAcquisitionRate();
    const QList<int> electrodes = mSettings->getElectrodes();
    for (int i = 0; i < mElectrodeButtons.size(); ++i)
        mElectrodeButtons.at(i)->setChecked(electrodes.contains(i));
    selectData(mLowerCutoff, mSettings->getLowCutoffFreqPre());
    selectData(mUpperCutoff, mSettings->getHighCutoffFreqPre());
    const int row = mRate->findData(rate);
    mRate->setCurrentIndex(row >= 0 ? row : mRate->count() - 1);
    // The rate in force reaches the record's filters even when the selection did not change.
    onAcquisitionRateChanged(mRate->currentIndex());
    selectTriggerFromSettings();
}

QSharedPointer<SignalSettings> IntanSettingsWidget::getSettings()
{
    return mSettings;
}

void IntanSettingsWidget::updateSettingsFromView()
{
    if (!isFormValid()) {
        mSettings->setIsValid(false);
        setIsError(true);
        return;
    }
    mSettings->setIsValid(true);
    mSettings->setChannelIndex(0);
    const auto global = IntanSettings::getGlobalSettings();
    global->setTriggerModeName(mTriggerMode->currentText());
    global->setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(mTriggerMode->currentData().toInt()));
    global->setTriggerSourceName(mTriggerSource->currentText());
    global->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(mTriggerSource->currentData().toInt()));
    mSettings->setElectrodes(getSelectedElectrodes());
    const int rate = mRate->currentData().toInt();
    global->setAcquisitionRate(quint16(rate));
    mSettings->setFiltersSamplingRate(rate);
    mSettings->setLowCutoffFreqPre(mLowerCutoff->currentData().toDouble());
    mSettings->setHighCutoffFreqPre(mUpperCutoff->currentData().toDouble());
    setIsError(false);
}

void IntanSettingsWidget::setTriggerSources(QMap<int, bool> triggerSources)
{
    mChannelMap = triggerSources;
    QList<QPair<int, QString>> items;
    items.append({manualSource, manualTriggerSourceName});
    int number = 1;
    for (auto it = triggerSources.cbegin(); it != triggerSources.cend(); ++it, ++number)
        if (it.value())
            items.append({number, digitalChannelNamePattern.arg(number)});
    fillComboBoxFromList(mTriggerSource, items, mTriggerSource->currentData());
    updateTriggerModes();
    selectTriggerFromSettings();
}

void IntanSettingsWidget::onTriggerSourceChanged(int)
{
    // The shared trigger is written when the page is applied.
    if (mTriggerSource->currentIndex() < 0)
        return;
    updateTriggerModes();
}

// The shared trigger mode is written when the page is applied.
void IntanSettingsWidget::onTriggerModeChanged(int) {}

void IntanSettingsWidget::updateTriggerModes()
{
    const QSignalBlocker blocker(mTriggerMode);
    const int source = mTriggerSource->currentData().toInt();
    mTriggerMode->clear();
    mTriggerMode->addItem(normalTriggerModeName, normalMode);
    if (source != manualSource && source != listedManualSource)
        mTriggerMode->addItem(gatedTriggerModeName, gatedMode);
    selectData(mTriggerMode, int(IntanSettings::getGlobalSettings()->getTriggerMode()));
}

void IntanSettingsWidget::selectTriggerFromSettings()
{
    const auto global = IntanSettings::getGlobalSettings();
    selectData(mTriggerMode, int(global->getTriggerMode()));
    selectData(mTriggerSource, int(global->getTriggerSource()));
}

void IntanSettingsWidget::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    int taken = 0;
    for (int c = 0; c < mNbOfChannels; ++c)
        if (!channels.value(c, false))
            ++taken;
    checkChannelAvailable(editMode ? 0 : taken);
}

void IntanSettingsWidget::checkChannelAvailable(int takenCount)
{
    const bool free = mNbOfChannels > 0 && isBelowChannelCount(takenCount);
    setEnabled(free);
    mStack->setCurrentIndex(free ? 0 : mNbOfChannels > 0 ? 1 : 2);
}
