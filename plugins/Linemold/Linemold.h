#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The trace manipulation plug-in: offers the conversion between CSV recordings and data
// files as its one "Convert" button, used from the batch dialog of the photometry analyzer.
class Linemold : public ButtonFactory, public TraceManipulationInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Linemold" FILE "Linemold.json")
    Q_INTERFACES(ProcessingPluginInterface TraceManipulationInterface)

public:
    explicit Linemold(QObject* parent = nullptr);
    ~Linemold() override;

    QList<QToolButton*> buttons() override;
    // A new ConvertTracesOperation for "Convert" exactly; null for any other text.
    QSharedPointer<Operation> createOperation(QString name) override;

    static inline const QString convertButtonText = QStringLiteral("Convert");
};
