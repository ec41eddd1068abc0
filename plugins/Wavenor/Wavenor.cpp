#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Wavenor/filter/DspFilterOperation.h"

// The digital filter plug-in: offers the filter operation as its one "Filter" button to
// the photometry analyzer, which accepts it by its digital-filter interface.
class Wavenor : public ProcessingPlugin<DspFilterInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Wavenor" FILE "Wavenor.json")

    QList<OperationButton> operationButtons() override
    {
        // Icons: the filter glyph of the icon font.
        return {{QStringLiteral("Filter"), fontIcon(0xF0B0),
                 tr("<b>Filter</b> filters the chosen traces (low-, high- or band-pass, as the form sets) into new "
                    "traces."),
                 [] { return new DspFilterOperation; }}};
    }
};

#include "Wavenor.moc"
