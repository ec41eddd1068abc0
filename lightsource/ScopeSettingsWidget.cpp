/*
 * Lets the user pick a scope channel and a sampling rate, and turns the choice into a settings
 * record. The constructor builds the widgets and then fills in the rates; the channels come later
 * through setAvailableChannels, which also decides whether the form or the text page is visible.
 * getSettings merges the current choice into the record kept from the last setSettings. The
 * visible page is the only memory of whether a channel is available.
 */
#include "lightsource/ScopeSettingsWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "lightsource/LightSourceTexts.h"
#include "widgets/ComboBoxUtils.h"

using namespace scopeTexts;

ScopeSettingsWidget::ScopeSettingsWidget(int generalType, bool flag)
    : LightSourceSettingWidget(generalType, 0, flag, nullptr), mGeneralType(generalType)
{
    // Must run before the rates are added, because it creates mSamplingRate, which is null until
    // then.
    buildForm();
    mName = nsLightSources::generalTypeNames.value(mGeneralType);
    mScopeSettings = nsLightSources::Settings();
    for (int rate : samplingRates)
        mSamplingRate->addItem(QString::number(rate), rate);
    centerAllComboBoxes(this);
}

ScopeSettingsWidget::~ScopeSettingsWidget() = default;

void ScopeSettingsWidget::buildForm()
{
    setObjectName(QStringLiteral("ScopeSettingsWidget"));
    resize(1024, 616);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mPages = new QStackedWidget(this);
    mPages->setObjectName(QStringLiteral("sw_main"));
    outer->addWidget(mPages);

    auto* configPage = new QWidget(mPages);
    auto* configLayout = new QVBoxLayout(configPage);
    auto* group = new QGroupBox(settingsTitle, configPage);
    group->setFlat(false);
    group->setAlignment(Qt::AlignHCenter);
    group->setStyleSheet(QStringLiteral("QGroupBox::title {subcontrol-position: top center;}"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Channel:"), group), 0, 0);
    mScopeChannel = new QComboBox(group);
    mScopeChannel->setObjectName(QStringLiteral("cb_channel"));
    grid->addWidget(mScopeChannel, 0, 1, 1, 2);
    auto* rateLabel = new QLabel(QStringLiteral("Sampling rate:"), group);
    rateLabel->setMinimumWidth(80);
    grid->addWidget(rateLabel, 1, 0);
    mSamplingRate = new QComboBox(group);
    mSamplingRate->setObjectName(QStringLiteral("cb_samplingRate"));
    mSamplingRate->setMinimumWidth(56);
    // QComboBox takes no items beyond its maximum count, so an eleventh entry in samplingRates
    // would not appear.
    mSamplingRate->setMaxCount(10);
    grid->addWidget(mSamplingRate, 1, 1);
    auto* unit = new QLabel(QStringLiteral("kS/s"), group);
    unit->setMinimumWidth(25);
    grid->addWidget(unit, 1, 2);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(group);
    row->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    configLayout->addLayout(row);
    configLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Added first, so the form is page 0 and the text page below becomes page 1;
    // setAvailableChannels and isChannelAvailable rely on these numbers.
    mPages->addWidget(configPage);

    auto* emptyPage = new QWidget(mPages);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    auto* none = new QLabel(noChannelText, emptyPage);
    QFont big = none->font();
    big.setPointSize(14);
    big.setBold(true);
    none->setFont(big);
    none->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(none);
    mPages->addWidget(emptyPage);
    mPages->setCurrentIndex(0);
}

void ScopeSettingsWidget::setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& channels)
{
    // The separate empty check is needed because the minimum defaults to 0, and a size of 0 is not
    // below 0.
    if (channels.isEmpty() || channels.size() < mMinimumChannelCount) {
        mPages->setCurrentIndex(1);
        return;
    }
    mScopeChannel->clear();
    for (const QSharedPointer<LightSourceChannel>& channel : channels) {
        if (!channel)
            continue;
        // The entry holds the shared pointer itself, so a listed channel stays alive and
        // getSettings can read it back without a lookup.
        mScopeChannel->addItem(scopeChannelTitleFormat.arg(channel->getChannelIndex()), QVariant::fromValue(channel));
    }
    // Null entries were skipped above, so a list of two nulls passes a minimum of 1 and still
    // leaves the box empty; the count then selects page 1.
    mPages->setCurrentIndex(mScopeChannel->count() > 0 ? 0 : 1);
}

nsLightSources::Settings ScopeSettingsWidget::getSettings()
{
    // An empty box returns an invalid QVariant, which converts to a null pointer; the light type
    // and channel index then keep their earlier values.
    const auto channel = mScopeChannel->currentData().value<QSharedPointer<LightSourceChannel>>();
    if (channel) {
        const nsLightSources::Settings own = channel->getSettings();
        mScopeSettings.lightType = own.lightType;
        mScopeSettings.channelIndex = own.channelIndex;
    }
    mScopeSettings.generalType = mGeneralType;
    // Without a channel the setting cannot be used.
    mScopeSettings.isValid = !channel.isNull();
    if (mSamplingRate->currentIndex() >= 0)
        mScopeSettings.samplingRate = mSamplingRate->currentData().toDouble();
    return mScopeSettings;
}

void ScopeSettingsWidget::setSettings(const nsLightSources::Settings& settings)
{
    // Keeps the whole record, so fields that the form does not write come back unchanged from
    // getSettings.
    mScopeSettings = settings;
    mName = nsLightSources::generalTypeNames.value(mGeneralType);
    if (mScopeChannel->count() > 0)
        mScopeChannel->setCurrentIndex(0);
}

bool ScopeSettingsWidget::isChannelAvailable() const
{
    return mPages->currentIndex() == 0;
}
