#pragma once

#include "tests/pixvane/fakeplugin/FakeImageOperations.h"

// The fake image processing plug-in as a library a host loads.
class FakeImagePluginModule : public FakeImagePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.PixvaneFakeImagePlugin" FILE "FakeImagePlugin.json")
    Q_INTERFACES(ProcessingPluginInterface MicroscopeImageProcessingInterface)
};
