/*
 * Greys out the taken channels in a page's channel box and moves a new channel's selection to a
 * free one while any is left. The number of taken channels then decides whether the page shows its
 * form or the disabled second page. setChannelControls has to run before the other page methods,
 * since they work on the two pointers it stores.
 */
#include "consolewidgets/ChannelChoice.h"

#include <QComboBox>
#include <QStackedWidget>

#include "widgets/ComboBoxUtils.h"

int applyChannelAvailability(QComboBox* box, int nbOfChannels, const QMap<int, bool>& channels, bool editMode)
{
    int taken = 0;
    int firstFree = -1;
    const int count = qMin(nbOfChannels, box->count());
    for (int c = 0; c < count; ++c) {
        if (channels.value(c, false)) {
            enableComboBoxItem(box, c);
            if (firstFree < 0)
                firstFree = c;
            continue;
        }
        ++taken;
        disableComboBoxItem(box, c);
    }
    // Channels the box has no item for count as taken: with 8 channels and 6 items, 2 are added.
    taken += qMax(0, nbOfChannels - count);
    if (!editMode && firstFree >= 0) {
        const int current = box->currentIndex();
        if (current < 0 || current >= count || !channels.value(current, false))
            box->setCurrentIndex(firstFree);
    }
    return taken;
}

void ChannelChoicePage::setAvailableChannels(QMap<int, bool> channels, bool editMode)
{
    const int taken = applyChannelAvailability(mChannelChoice, mNbOfChannels, channels, editMode);
    if (!editMode)
        checkChannelAvailable(taken);
}

void ChannelChoicePage::setEditMode(bool editMode)
{
    mChannelChoice->setEnabled(!editMode);
}

void ChannelChoicePage::checkChannelAvailable(int takenCount)
{
    const bool free = isBelowChannelCount(takenCount);
    setEnabled(free);
    mPages->setCurrentIndex(free ? 0 : 1);
}

void ChannelChoicePage::setChannelControls(QComboBox* channelChoice, QStackedWidget* pages)
{
    mChannelChoice = channelChoice;
    mPages = pages;
}
