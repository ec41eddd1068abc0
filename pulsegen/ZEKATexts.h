#pragma once

#include <QMap>
#include <QString>

// Texts, styles and icon code points of the pulse generator's windows.
namespace zekaTexts
{
inline const QString channelTitlePattern = QStringLiteral("ZEKA | Ch.%1");
inline const QString notAvailable = QStringLiteral("N / A");
inline const QString manualSource = QStringLiteral("Manual");
inline const QString triggeredNormal = QStringLiteral("Triggered (Normal)");
inline const QString gated = QStringLiteral("Gated");
inline const QMap<int, QString> modeNames = {{0, QStringLiteral("CW (Constant wave)")},
                                             {1, QStringLiteral("Square")},
                                             {2, QStringLiteral("Input")}};
inline const QString invalidPreview = QStringLiteral("INVALID PREVIEW !");
inline const QString noChannelAvailable = QStringLiteral("No Channel Available ...");
inline const QString onOffUnit = QStringLiteral("On-Off");
// The box's input samples whose counter did not follow the stream (damaged on the way).
inline const QString droppedInputSamples =
    QStringLiteral("Pulse generator: %1 input samples dropped, their counter did not follow the stream");

inline const QString configurationErrorTitle = QStringLiteral("Configuration Error");
inline const QString configurationErrorText = QStringLiteral("<b>There's an error in the current configuration.</b>");
inline const QString configurationErrorInfo =
    QStringLiteral("You'll need to correct the error to be able to add the configuration.");

inline const QString centredTitleStyle = QStringLiteral("QGroupBox::title {subcontrol-position: top center;}");
inline const QString leftTitleStyle = QStringLiteral("QGroupBox::title {subcontrol-position: top left;}");
inline const QString activeModeStyle = QStringLiteral("background-color: rgb(68, 175, 255);");
inline const QString inactiveModeStyle = QStringLiteral("background-color: None;");

// Global settings form.
inline const QList<QPair<int, QString>> samplingFrequencies = {
    {100, QStringLiteral("100 Hz")}, {500, QStringLiteral("500 Hz")}, {1000, QStringLiteral("1 kHz")},
    {5000, QStringLiteral("5 kHz")}, {10000, QStringLiteral("10 kHz")}};
inline const QString switchToRecordingTitle = QStringLiteral("Switch to Recording Mode");
inline const QString switchToRecordingText =
    QStringLiteral("<br><b>Are you sure you want to switch to Recording Mode?</b>");
inline const QString switchToStandardTitle = QStringLiteral("Switch to Standard Mode");
inline const QString switchToStandardText =
    QStringLiteral("<br><b>Are you sure you want to switch to Standard Mode?</b>");
inline const QString everyChannelReinitialized = QStringLiteral("Every channel will be reinitialized.");

// Icon code points of the icon font.
constexpr int iconUserCircle = 0xf2bd;
constexpr int iconDotCircle = 0xf192;
constexpr int iconCogs = 0xf085;
constexpr int iconPlay = 0xf04b;
constexpr int iconStop = 0xf04d;
constexpr int iconPieChart = 0xf200;
constexpr int iconCircle = 0xf111;
constexpr int iconPencil = 0xf044;
constexpr int iconPlusCircle = 0xf055;
constexpr int iconTimesCircle = 0xf057;
constexpr int iconUpload = 0xf093;
constexpr int iconDownload = 0xf019;
constexpr int iconRefresh = 0xf021;
constexpr int iconSearch = 0xf002;
} // namespace zekaTexts

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

#include "pulsesettings/ZEKASettings.h"

class QComboBox;

#include <QMessageBox>

namespace nsZEKA
{
// The one-based channel numbers that can trigger other channels (and be inputs) on a box kind:
// 1-4 on the 4-channel boxes, 3-4 on the old model, 5-8 on every other kind.
QList<int> triggerSourceChannels(int deviceKind);
// Whether a channel (zero-based) may be used as an input on a box kind.
bool channelCanBeInput(int deviceKind, int channelIndex);
// The channel title, "ZEKA | Ch.<index + 1>".
QString channelTitle(int channelIndex);
// A beep, then a modal box through the prompt: Yes and No (Yes the default, both styled); true
// only for Yes.
bool confirm(const QString& title, const QString& text, const QString& informativeText);
// A beep, then a modal box with a single Ok (the default).
void tell(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& informativeText);
// Item flags 0: the item can be neither selected nor chosen.
void disableItem(QComboBox* box, int row);
void enableItem(QComboBox* box, int row);
bool isItemEnabled(const QComboBox* box, int row);

// A shared handle on a widget that also has a Qt parent: the last handle deletes the widget,
// unless its parent deleted it first.
template<class T>
QSharedPointer<T> widgetHandle(T* widget)
{
    QPointer<T> guard(widget);
    return QSharedPointer<T>(widget, [guard](T*) { delete guard.data(); });
}
} // namespace nsZEKA
