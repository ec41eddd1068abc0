#pragma once

#include <QObject>

#include "pluginframework/ProcessingPluginInterface.h"

// A trace processing plug-in whose one operation, "Double", doubles every trace of the
// map it is given and returns the results as series.
class FakeTracePlugin : public QObject, public TraceManipulationInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.FakeTracePlugin" FILE "FakeTracePlugin.json")
    Q_INTERFACES(ProcessingPluginInterface TraceManipulationInterface)

public:
    QList<QToolButton*> buttons() override;
    QSharedPointer<Operation> createOperation(QString name) override;
};
