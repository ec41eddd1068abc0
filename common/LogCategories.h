#pragma once

#include <QLoggingCategory>

// The program's diagnostics: one logging category per library ("orvex.usb", "orvex.console",
// ...), off by default so that a lab's terminal shows only the warnings that tell the user
// something. Turn them on for a run with QT_LOGGING_RULES, e.g.
//   QT_LOGGING_RULES="orvex.*.debug=true"        every diagnostic
//   QT_LOGGING_RULES="orvex.usb.debug=true"      the USB transport's only
// Defined inline, so that every library and plug-in copy has its own without a link.
#define ORVEX_LOG_CATEGORY(function, name)                                                         \
    inline const QLoggingCategory& function()                                                      \
    {                                                                                              \
        static const QLoggingCategory category(name, QtWarningMsg);                                \
        return category;                                                                           \
    }

ORVEX_LOG_CATEGORY(lcApp, "orvex.app")
ORVEX_LOG_CATEGORY(lcCamera, "orvex.camera")
ORVEX_LOG_CATEGORY(lcCmosRyz, "orvex.cmosryz")
ORVEX_LOG_CATEGORY(lcConsole, "orvex.console")
ORVEX_LOG_CATEGORY(lcConsoleDevices, "orvex.consoledevices")
ORVEX_LOG_CATEGORY(lcConsoleWidgets, "orvex.consolewidgets")
ORVEX_LOG_CATEGORY(lcDataFile, "orvex.datafile")
ORVEX_LOG_CATEGORY(lcDevices, "orvex.devices")
ORVEX_LOG_CATEGORY(lcDriver, "orvex.driver")
ORVEX_LOG_CATEGORY(lcFirmware, "orvex.firmware")
ORVEX_LOG_CATEGORY(lcImage, "orvex.image")
ORVEX_LOG_CATEGORY(lcLightSource, "orvex.lightsource")
ORVEX_LOG_CATEGORY(lcMicroscope, "orvex.microscope")
ORVEX_LOG_CATEGORY(lcPlatform, "orvex.platform")
ORVEX_LOG_CATEGORY(lcPlotBase, "orvex.plotbase")
ORVEX_LOG_CATEGORY(lcPlots, "orvex.plots")
ORVEX_LOG_CATEGORY(lcPluginFramework, "orvex.pluginframework")
ORVEX_LOG_CATEGORY(lcPlugins, "orvex.plugins")
ORVEX_LOG_CATEGORY(lcPulseGen, "orvex.pulsegen")
ORVEX_LOG_CATEGORY(lcUsb, "orvex.usb")
