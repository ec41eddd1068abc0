/*
 * Fills the source and mode combo boxes of a settings page and copies the selected entries into an
 * output's record. The stored value travels as each entry's item data, so the take functions read
 * currentData() and not the shown text.
 */
#include "consolewidgets/TriggerChoices.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "common/constants/SignalConstants.h"
#include "signals/OutputSettings.h"

namespace nsTriggerChoices {

QList<QPair<int, QString>> sourceItems(nsConsoleDevices::TriggerSource manual, const QMap<int, bool>& sources,
                                       int ownLine)
{
    QList<QPair<int, QString>> items;
    items.append({manual, manualTriggerSourceName});
    int number = 1;
    // The number advances for skipped lines too: with three lines of which the second is false,
    // the offered numbers are 1 and 3.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it, ++number) {
        if (it.value() && it.key() != ownLine)
            items.append({number, digitalChannelNamePattern.arg(number)});
    }
    return items;
}

void fillModes(QComboBox* modes, int source, int mode)
{
    const QSignalBlocker blocker(modes);
    modes->clear();
    modes->addItem(normalTriggerModeName, nsConsoleDevices::NormalTrigger);
    if (source != nsConsoleDevices::ManualTrigger && source != nsConsoleDevices::ListedManualTrigger)
        modes->addItem(gatedTriggerModeName, nsConsoleDevices::GatedTrigger);
    // findData() gives -1 when the wanted mode was not added, such as gated with a manual source;
    // row 0, the normal mode, is then selected.
    const int row = modes->findData(mode);
    modes->setCurrentIndex(row >= 0 ? row : 0);
}

void resetChoices(QComboBox* sources, QComboBox* modes, nsConsoleDevices::TriggerSource manual)
{
    sources->clear();
    sources->addItem(manualTriggerSourceName, manual);
    sources->setCurrentIndex(0);
    modes->clear();
    modes->addItem(normalTriggerModeName, nsConsoleDevices::NormalTrigger);
    modes->setCurrentIndex(0);
}

void takeSource(OutputSettings& record, const QComboBox* sources, const QString& name)
{
    record.setTriggerSourceName(name);
    record.setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(sources->currentData().toInt()));
}

bool takeMode(OutputSettings& record, const QComboBox* modes, const QString& name)
{
    record.setTriggerModeName(name);
    record.setTriggerMode(static_cast<nsConsoleDevices::TriggerMode>(modes->currentData().toInt()));
    return record.getTriggerMode() == nsConsoleDevices::GatedTrigger;
}

} // namespace nsTriggerChoices
