#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/IntanSettings.h"

// The electrophysiology console's Intan headstage with its 16 electrodes (0 to 15) chosen, as
// its settings form sends them when the user picks them all.
inline QSharedPointer<IntanSettings> sixteenIntanElectrodes()
{
    auto intan = QSharedPointer<IntanSettings>::create();
    QList<int> electrodes;
    for (int e = 0; e < 16; ++e)
        electrodes << e;
    intan->setElectrodes(electrodes);
    intan->setIsValid(true);
    return intan;
}
