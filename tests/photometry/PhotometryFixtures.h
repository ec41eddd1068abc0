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
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/TTLSettings.h"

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

QSharedPointer<AInSettings> makeAnalogIn(int channel, int mode = 0);
// An interleaved input with its references (0-3 digital lines, 4-7 analog outputs 1-4).
QSharedPointer<AInSettings> makeInterleaved(int channel, int code, int reference1, int reference2);
// A lock-in input with one demodulation per carrier output.
QSharedPointer<AInSettings> makeLockIn(int channel, const QList<int>& carriers);
// A digital output line playing a square wave.
QSharedPointer<TTLSettings> makeDigitalOut(int channel);
// A continuous analog output.
QSharedPointer<AOutSettings> makeAnalogOut(int channel, double volts);

// Messages as text ("84 00 01 ..."), one per entry, to compare and print logs.
QStringList hexLog(const QList<QVector<quint8>>& log);
