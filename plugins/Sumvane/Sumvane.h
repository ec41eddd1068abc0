#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The data arithmetic plug-in: "Arithmetics" (trace arithmetic) and "Decimation" buttons for
// the photometry analyzer.
class Sumvane : public ButtonFactory, public DataArithmeticInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Sumvane" FILE "Sumvane.json")
    Q_INTERFACES(DataArithmeticInterface ProcessingPluginInterface)

public:
    explicit Sumvane(QObject* parent = nullptr);
    ~Sumvane() override;

    QList<QToolButton*> buttons() override;
    // A new DataArithmeticOperation for "Arithmetics", a new DecimationOperation for
    // "Decimation" (exact texts); null otherwise.
    QSharedPointer<Operation> createOperation(QString name) override;

    static inline const QString arithmeticsButtonText = QStringLiteral("Arithmetics");
    static inline const QString decimationButtonText = QStringLiteral("Decimation");
};
