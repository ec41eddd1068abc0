/*
 * Describes a single button as data, its text, icon, tip and a factory, and leaves the calculation
 * to the operation that factory creates; the class is defined in a .cpp, so the moc include must
 * stay last.
 */
#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "common/constants/ProcessingConstants.h"
#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"

// The photometry-processing plug-in: one ΔF/F0 button for the photometry analyzer, which
// accepts it by its photometry-processing interface.
class Lumaflux : public ProcessingPlugin<PhotometryProcessingInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Lumaflux" FILE "Lumaflux.json")

    QList<OperationButton> operationButtons() override
    {
        // The factory returns a new, parentless operation per call, so the caller must take
        // ownership; each holds its own form, method and time range.
        return {{dfOverFButtonText, QIcon(QStringLiteral(":/images/images/icon_df.png")),
                 tr("<b>%1</b> turns the chosen traces into their change from a baseline F0, as a fraction of "
                    "F0; the form sets how F0 is found.")
                     .arg(dfOverFButtonText),
                 [] { return new TracesDfOverFOperation; }}};
    }
};

#include "Lumaflux.moc"
