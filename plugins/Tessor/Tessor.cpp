#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Tessor/TessorConstants.h"
#include "plugins/Tessor/operations/AlignOperation.h"
#include "plugins/Tessor/operations/DfOverFOperation.h"
#include "plugins/Tessor/operations/FindCellsOperation.h"
#include "plugins/Tessor/operations/ProjectionOperation.h"
#include "plugins/Tessor/operations/RemoveBackgroundOperation.h"

// The image processing plug-in, loaded by the image analyzer: five tool buttons (alignment,
// background removal, ΔF/F0, cell finding, stack projection), each making a new operation
// for its exact text.
class Tessor : public ProcessingPlugin<MicroscopeImageProcessingInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Tessor" FILE "Tessor.json")

    QList<OperationButton> operationButtons() override
    {
        // Icons: align-justify, eraser and magic glyphs of the icon font.
        return {
            {alignButtonText, fontIcon(0xF039),
             tr("<b>Align</b> moves every frame of the stack onto a reference frame, so that the cells stay in place."),
             [] { return new AlignOperation; }},
            {removeBackgroundButtonText, fontIcon(0xF12D), tr("<b>Remove background</b> takes the stack's "
                                                                     "background out of every frame."),
             [] { return new RemoveBackgroundOperation; }},
            {dfOverFButtonText, QIcon(QStringLiteral(":/images/images/icon_df.png")),
             tr("<b>%1</b> turns every pixel into its change from a baseline F0, as a fraction of F0.")
                 .arg(dfOverFButtonText),
             [] { return new DfOverFOperation; }},
            {findCellsButtonText, fontIcon(0xF0D0), tr("<b>Find Cells</b> finds the cells of the stack and makes a "
                                                            "region of each."),
             [] { return new FindCellsOperation; }},
            {stackProjectionButtonText, QIcon(QStringLiteral(":/images/images/icon_stack.png")),
             tr("<b>Stack Projection</b> makes one frame of the whole stack: per pixel the maximum, average, sum "
                "or minimum over all frames, as the form sets."),
             [] { return new ProjectionOperation; }},
        };
    }
};

#include "Tessor.moc"
