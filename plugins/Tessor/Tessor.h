#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The image processing plug-in, loaded by the image analyzer: five tool buttons (alignment,
// background removal, ΔF/F0, cell finding, stack projection), each making a new operation
// for its exact text.
class Tessor : public ButtonFactory, public MicroscopeImageProcessingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Tessor" FILE "Tessor.json")
    Q_INTERFACES(ProcessingPluginInterface MicroscopeImageProcessingInterface)

public:
    explicit Tessor(QObject* parent = nullptr);
    ~Tessor() override;

    // New buttons (and new actions under the plug-in) at every call.
    QList<QToolButton*> buttons() override;
    // A new parentless operation for a button text, compared whole and case-sensitively;
    // null for any other text.
    QSharedPointer<Operation> createOperation(QString name) override;
};
