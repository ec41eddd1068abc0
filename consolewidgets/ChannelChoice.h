#pragma once

#include <QMap>

#include "widgets/AbstractSettingsWidget.h"

class QComboBox;
class QStackedWidget;

// The channel choice of a setting page (item i is channel i). Taken channels (false or missing
// in `channels`) are greyed out and cannot be chosen. For a new channel whose selection is
// taken, the selection moves to the first free channel, so a page never offers a taken or
// missing channel (-1) as the one to add; with none free the selection stays and the page
// disables itself. An edited channel keeps its selection. Returns the number of taken channels.
int applyChannelAvailability(QComboBox* box, int nbOfChannels, const QMap<int, bool>& channels, bool editMode);

// A setting page of one console channel picked in a channel choice, with the form on the first
// page of a stack and the "no channel available" text on the second. A new channel's page
// follows applyChannelAvailability; an edited channel's choice is locked.
class ChannelChoicePage : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    using AbstractSettingsWidget::AbstractSettingsWidget;

    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;
    void setEditMode(bool editMode) override;

public slots:
    // While fewer channels than the page's are taken the form shows, enabled; else the page is
    // disabled on the second page of its stack.
    void checkChannelAvailable(int takenCount) override;

protected:
    // The page's channel choice and its stack; called once the form is built.
    void setChannelControls(QComboBox* channelChoice, QStackedWidget* pages);

private:
    QComboBox* mChannelChoice = nullptr;
    QStackedWidget* mPages = nullptr;
};
