#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The LED-artifact removal plug-in: blanks electrode traces where an LED trace switches. It
// answers the artifact-filter interface, which no analyzer of the suite accepts, so it is
// shipped but not loaded by them.
class Glitchsift : public ButtonFactory, public ArtifactFilterInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Glitchsift" FILE "Glitchsift.json")
    Q_INTERFACES(ArtifactFilterInterface ProcessingPluginInterface)

public:
    explicit Glitchsift(QObject* parent = nullptr);
    ~Glitchsift() override;

    QList<QToolButton*> buttons() override;
    // A new ArtifactRemoverOperation for "Artifact \n Remover" exactly; null otherwise.
    QSharedPointer<Operation> createOperation(QString name) override;

    static inline const QString artifactRemoverButtonText = QStringLiteral("Artifact \n Remover");
    static constexpr int eraserGlyph = 0xF12D;
};
