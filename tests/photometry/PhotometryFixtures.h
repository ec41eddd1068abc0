#pragma once

// The photometry console as the tests drive it: its controller with the encoder's pause
// shortened and every message it writes logged, the box's blocks as the box reports them, and
// channel records as the forms make them.

#include <QList>
#include <QSharedPointer>
#include <QVector>

#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleChannels.h"

class PhotometryConsole : public VORuzurozController
{
    Q_OBJECT

public:
    // blocks: analog inputs, digital lines and analog outputs of four channels each.
    explicit PhotometryConsole(bool blocks = true);

    VORuzurozView* view() const { return static_cast<VORuzurozView*>(mView.data()); }
    AbstractConsoleModel* model() const { return mModel.data(); }
    ConsoleUSBEncoder* encoder() const { return mUSBEncoder.data(); }

    // Every message written to the box since the last clear.
    QList<QVector<quint8>> log;

};

// Messages as text ("84 00 01 ..."), one per entry, to compare and print logs.
QStringList hexLog(const QList<QVector<quint8>>& log);
