#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"

// The trace manipulation plug-in: offers the conversion between CSV recordings and data
// files as its one "Convert" button, used from the batch dialog of the photometry analyzer.
class Linemold : public ProcessingPlugin<TraceManipulationInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Linemold" FILE "Linemold.json")

    QList<OperationButton> operationButtons() override
    {
        // Icons: the align-justify glyph of the icon font.
        return {{QStringLiteral("Convert"), fontIcon(0xF039), QString(),
                 [] { return new ConvertTracesOperation; }}};
    }
};

#include "Linemold.moc"
