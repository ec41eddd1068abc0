#pragma once

#include <QMap>

class QComboBox;

// The channel choice of a setting page (item i is channel i). Taken channels (false or missing
// in `channels`) are greyed out and cannot be chosen. For a new channel whose selection is
// taken, the selection moves to the first free channel, so a page never offers a taken or
// missing channel (-1) as the one to add; with none free the selection stays and the page
// disables itself. An edited channel keeps its selection. Returns the number of taken channels.
int applyChannelAvailability(QComboBox* box, int nbOfChannels, const QMap<int, bool>& channels, bool editMode);
