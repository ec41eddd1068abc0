#include "FirmwareUpdater.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

FirmwareUpdater::FirmwareUpdater(QObject* parent) : QObject(parent) {}

FirmwareUpdater::~FirmwareUpdater()
{
    emit finishUpdating();
    delete mView.data();
}

void FirmwareUpdater::showView()
{
    if (mView)
        mView->exec();
}

void FirmwareUpdater::setupView(const QString& title)
{
    mView = new QDialog();
    mView->setObjectName(QStringLiteral("FirmwareUpdaterView"));
    mView->setWindowTitle(title);
    auto* layout = new QVBoxLayout(mView);
    auto* label = new QLabel(QObject::tr("Firmware updating is not available in this build."), mView);
    label->setObjectName(QStringLiteral("labelUnavailable"));
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, mView);
    QObject::connect(buttons, &QDialogButtonBox::rejected, mView.data(), &QDialog::reject);
    layout->addWidget(buttons);
}

ConsoleFirmwareUpdater::ConsoleFirmwareUpdater(int consoleKind, QObject* parent)
    : FirmwareUpdater(parent), mConsoleKind(consoleKind)
{
    setupView(consoleKind == 0 ? QStringLiteral("Fiber Photometry Console Firmware Updater")
                               : QStringLiteral("Electrophysiology Console Firmware Updater"));
}

LightSourceFirmwareUpdater::LightSourceFirmwareUpdater(QObject* parent) : FirmwareUpdater(parent)
{
    setupView(QStringLiteral("Light Source Firmware Updater"));
}

MicroscopeFirmwareUpdater::MicroscopeFirmwareUpdater(QObject* parent) : FirmwareUpdater(parent)
{
    setupView(QStringLiteral("Microscope Firmware Updater"));
}

Microscope2ColorFirmwareUpdater::Microscope2ColorFirmwareUpdater(QObject* parent) : FirmwareUpdater(parent)
{
    setupView(QStringLiteral("Microscope (2 Color) Firmware Updater"));
}

ZEKAFirmwareUpdater::ZEKAFirmwareUpdater(QObject* parent) : FirmwareUpdater(parent)
{
    setupView(QStringLiteral("ZEKA Firmware Updater"));
}
