#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The photometry-processing plug-in: one ΔF/F0 button for the photometry analyzer, which
// accepts it by its photometry-processing interface.
class Lumaflux : public ButtonFactory, public PhotometryProcessingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Lumaflux" FILE "Lumaflux.json")
    Q_INTERFACES(PhotometryProcessingInterface ProcessingPluginInterface)

public:
    explicit Lumaflux(QObject* parent = nullptr);
    ~Lumaflux() override;

    // One new ΔF/F0 button per call.
    QList<QToolButton*> buttons() override;
    // A new TracesDfOverFOperation for the ΔF/F0 button's text exactly; null otherwise.
    QSharedPointer<Operation> createOperation(QString name) override;
};
