#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"

// The data arithmetic plug-in: "Arithmetics" (trace arithmetic) and "Decimation" buttons for
// the photometry analyzer.
class Sumvane : public ProcessingPlugin<DataArithmeticInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Sumvane" FILE "Sumvane.json")

    QList<OperationButton> operationButtons() override
    {
        QIcon arithmetic(QStringLiteral(":/images/images/icon_arithmetics.png"));
        // The calculator glyph when the arithmetic picture is not built in; the scissors glyph
        // for decimation.
        if (arithmetic.availableSizes().isEmpty())
            arithmetic = fontIcon(0xF1EC);
        return {
            {QStringLiteral("Arithmetics"), arithmetic,
             tr("<b>Arithmetics</b> makes a new trace from two traces, or a trace and a number, as the form sets."),
             [] { return new DataArithmeticOperation; }},
            {QStringLiteral("Decimation"), fontIcon(0xF0C4),
             tr("<b>Decimation</b> keeps fewer samples of the chosen traces, as the form sets."),
             [] { return new DecimationOperation; }},
        };
    }
};

#include "Sumvane.moc"
