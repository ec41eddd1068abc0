/*
 * Gives settings pages neutral defaults: the optional hooks do nothing until a page overrides
 * them, and the error flag is plain storage, set through the slot and read back by whoever decides
 * on acceptance.
 */
#include "widgets/AbstractSettingsWidget.h"

AbstractSettingsWidget::AbstractSettingsWidget(int nbOfChannels, QWidget* parent)
    : QWidget(parent), mNbOfChannels(nbOfChannels)
{
}

AbstractSettingsWidget::~AbstractSettingsWidget() = default;

void AbstractSettingsWidget::prepareForDialog(QSharedPointer<SignalSettings>) {}

void AbstractSettingsWidget::setTriggerSources(QMap<int, bool>) {}

void AbstractSettingsWidget::setAvailableChannels(QMap<int, bool>, bool) {}

void AbstractSettingsWidget::setEditMode(bool) {}

bool AbstractSettingsWidget::isError() const
{
    return mIsError;
}

void AbstractSettingsWidget::setIsError(bool isError)
{
    mIsError = isError;
}

void AbstractSettingsWidget::checkChannelAvailable(int) {}
