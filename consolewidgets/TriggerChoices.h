#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "signals/ConsoleDeviceTypes.h"

class OutputSettings;
class QComboBox;

// The trigger choices of a console's setting pages: every page offers the same sources and
// the same modes for them.
namespace nsTriggerChoices {

// "Manual" first, with the value the page's record stores for it (`manual`), then
// "Digital I/O | Ch.%1" for each line that may trigger (true in `sources`), numbered from 1 by
// its position in the map; the line `ownLine` (a key of the map) is never offered.
QList<QPair<int, QString>> sourceItems(nsConsoleDevices::TriggerSource manual, const QMap<int, bool>& sources,
                                       int ownLine = -1);

// Refills `modes` for `source` without signals: "Triggered (Normal)" always, "Gated" only for a
// digital line, since a manual start has no level to gate on. `mode` is selected when offered,
// "Triggered (Normal)" otherwise.
void fillModes(QComboBox* modes, int source, int mode);

// Both choices emptied down to "Manual" (stored as `manual`) and "Triggered (Normal)", each
// selected: what a page offers before it knows the console's lines.
void resetChoices(QComboBox* sources, QComboBox* modes, nsConsoleDevices::TriggerSource manual);

// An output's record takes the source `sources` shows, named `name`.
void takeSource(OutputSettings& record, const QComboBox* sources, const QString& name);
// An output's record takes the mode `modes` shows, named `name`; true when that mode gates.
bool takeMode(OutputSettings& record, const QComboBox* modes, const QString& name);

} // namespace nsTriggerChoices
