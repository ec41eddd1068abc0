#pragma once

#include <QObject>

#include "pluginframework/ProcessingPluginInterface.h"

// An image processing plug-in with one operation, "Invert": it writes "<file>_Inverted"
// next to its input and reports a missing input as "big".
class FakeImagePlugin : public QObject, public MicroscopeImageProcessingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.FakeImagePlugin" FILE "FakeImagePlugin.json")
    Q_INTERFACES(ProcessingPluginInterface MicroscopeImageProcessingInterface)

public:
    QList<QToolButton*> buttons() override;
    QSharedPointer<Operation> createOperation(QString name) override;
};
