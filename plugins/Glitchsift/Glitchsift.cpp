#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Glitchsift/artifact/ArtifactRemoverOperation.h"

// The LED-artifact removal plug-in: blanks electrode traces where an LED trace switches. It
// answers the artifact-filter interface, which no analyzer of the suite accepts, so it is
// shipped but not loaded by them.
class Glitchsift : public ProcessingPlugin<ArtifactFilterInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Glitchsift" FILE "Glitchsift.json")

    QList<OperationButton> operationButtons() override
    {
        // Icons: the eraser glyph of the icon font.
        return {{QStringLiteral("Artifact \n Remover"), fontIcon(0xF12D), QString(),
                 [] { return new ArtifactRemoverOperation; }}};
    }
};

#include "Glitchsift.moc"
