#pragma once

#include <QStringList>
#include <QtGlobal>

// USB identification of the instruments: the USB 3 microscope and the USB boxes (consoles,
// light-source driver, pulse generator, camera-based photometry driver). Every other USB
// device is ignored. The udev rules in packaging/udev/ grant access to the same IDs.
inline constexpr quint16 usb3MicroscopeVendorId = 0x04B4;
inline constexpr quint16 usb3MicroscopeProductId = 0x0034;
inline constexpr quint16 usbBoxVendorId = 0x04D8;
inline constexpr quint16 usbBoxProductIdA = 0xF57E;
inline constexpr quint16 usbBoxProductIdB = 0xF676;

// Camera models (as the camera library's base name gives them) connected without asking.
inline const QStringList supportedCameraModelNames = {
    QStringLiteral("DMK 33GX236"), QStringLiteral("DFK 33GX236"),  QStringLiteral("DMK 33UX290"),
    QStringLiteral("DFK 33UX290"), QStringLiteral("USB39 UX290 F"), QStringLiteral("USB39 UX290 M")};
// Models that the camera-based photometry driver looks for and opens itself.
inline const QStringList reservedCameraModelNames = {QStringLiteral("DMK 33UX249")};

// Texts of the device grabbers.
inline const QString cameraGrabberManufacturerText = QStringLiteral("Manufacturer String");
inline const QString networkMicroscopeManufacturerText = QStringLiteral("Orvex Optics inc.");
