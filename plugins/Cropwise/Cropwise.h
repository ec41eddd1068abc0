#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The image-manipulation plug-in, loaded by the image analyzer: four tool buttons (crop,
// binning, frame discarding, conversion between TIFF stacks and data files), each making a
// new operation for its exact text.
class Cropwise : public ButtonFactory, public ImageManipulationInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Cropwise" FILE "Cropwise.json")
    Q_INTERFACES(ProcessingPluginInterface ImageManipulationInterface)

public:
    explicit Cropwise(QObject* parent = nullptr);
    ~Cropwise() override;

    // New buttons (and new actions under the plug-in) at every call.
    QList<QToolButton*> buttons() override;
    // A new parentless operation for a button text, compared whole and case-sensitively;
    // null for any other text.
    QSharedPointer<Operation> createOperation(QString name) override;
};
