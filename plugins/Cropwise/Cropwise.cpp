#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "common/constants/AnalyzerConstants.h"
#include "plugins/Cropwise/CropwiseConstants.h"
#include "plugins/Cropwise/operations/BinningOperation.h"
#include "plugins/Cropwise/operations/DiscardFrameOperation.h"
#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Pixvane/core/CropOperation.h"

// The image-manipulation plug-in, loaded by the image analyzer: four tool buttons (crop,
// binning, frame discarding, conversion between TIFF stacks and data files), each making a
// new operation for its exact text.
class Cropwise : public ProcessingPlugin<ImageManipulationInterface>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Cropwise" FILE "Cropwise.json")

    QList<OperationButton> operationButtons() override
    {
        // Icons: crop, th-large, trash and align-justify glyphs of the icon font.
        return {
            {cropButtonText, fontIcon(0xF125), tr("<b>Crop</b> keeps a rectangle of every frame of the stack."),
             [] { return new CropOperation; }},
            {binButtonText, fontIcon(0xF009), tr("<b>Bin</b> joins neighbouring pixels of every frame into one."),
             [] { return new BinningOperation; }},
            {discardFrameButtonText, fontIcon(0xF1F8), tr("<b>Discard Frame</b> leaves frames out of the stack."),
             [] { return new DiscardFrameOperation; }},
            {convertOperationName, fontIcon(0xF039),
             tr("<b>Convert</b> writes the stack as a data file, or a data file's frames as a TIFF stack."),
             [] { return new ConvertOperation; }},
        };
    }
};

#include "Cropwise.moc"
