#pragma once

#include <QObject>
#include <QDialog>
#include <QPointer>


// Base of the firmware updaters of every instrument kind: owns the updater's dialog,
// runs it modally, and says when it is gone so that the hardware can be taken back.
class FirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    explicit FirmwareUpdater(QObject* parent = nullptr);
    // Emits finishUpdating: whatever happened in the dialog, the hardware is handed back.
    ~FirmwareUpdater() override;

    // Runs the dialog modally when there is one; returns when it is closed.
    void showView();
    QDialog* view() const { return mView; }

signals:
    void finishUpdating();

protected:
    // Builds the updater's dialog with the given title.
    void setupView(const QString& title);

    QPointer<QDialog> mView;
};

// Fiber photometry console (kind 0) and electrophysiology console (kind 1).
class ConsoleFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    ConsoleFirmwareUpdater(int consoleKind, QObject* parent = nullptr);
    int consoleKind() const { return mConsoleKind; }

private:
    int mConsoleKind = 0;
};

class LightSourceFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit LightSourceFirmwareUpdater(QObject* parent = nullptr);
};

class MicroscopeFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit MicroscopeFirmwareUpdater(QObject* parent = nullptr);
};

class Microscope2ColorFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit Microscope2ColorFirmwareUpdater(QObject* parent = nullptr);
};

class ZEKAFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit ZEKAFirmwareUpdater(QObject* parent = nullptr);
};
