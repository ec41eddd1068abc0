#pragma once

#include <QString>

#include "pluginframework/ImageOperation.h"

// Converts an image stack between the system's two stack formats: a multi-page 16-bit TIFF
// and a microscope data file (frames in the group "Images"). Run by the operation queue like
// the processing plug-ins' operations, with no options widget: the image analyzer puts a
// leading step into batch workflows (TIFF inputs become data files) and, for TIFF output, a
// trailing step (the final data file becomes a TIFF); the image-manipulation plug-in offers
// it as "Convert".
//
// Conversions stream page by page and never replace an existing file: the output takes the
// input's name with the new suffix (".orvex"/".tif" for a leading step, "_convert.orvex"/
// "_convert.tif" otherwise), or the first free "_<n>" form of it ("a_1.orvex",
// "a_convert_1.tif") when that is taken, which is reported with sendErrorFile (notice
// "renamed"). A file that cannot be converted is reported with sendErrorFile ("big": too
// large for the memory; "read": not a readable stack; "unsaved": no output could be created
// or written) and gives an empty result (the input path for a TIFF that cannot be created);
// the input is then kept. A stack converted without some of its pages (pages of another
// layout, or a stack whose page list breaks off: a file cut short) keeps the pages read and
// is reported as "partial". A cancelled or failed conversion removes its output.
class ConvertOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit ConvertOperation(QObject* parent = nullptr);
    ~ConvertOperation() override;

    void process(QString& path) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }

    // Direction (true: TIFF to data file) and whether the step converts the files a batch
    // started from (forces TIFF to data file, keeps intermediate files, plain output name).
    // Invokable, so that a host reaches the conversion of another copy of this class.
    Q_INVOKABLE void setOptions(bool toDataFile, bool inputStep);
    bool toDataFile() const { return mToDataFile; }
    bool inputStep() const { return mInputStep; }

    // The conversions; the output path, or an empty text on failure (see above).
    QString tiffToDataFile(const QString& path);
    QString dataFileToTiff(const QString& path);

    // A free name: base + suffix, else with "_<n>" before the suffix's extension; created
    // empty, so that no concurrent conversion takes it too. Empty when none can be created.
    static QString reserveFreeName(const QString& base, const QString& suffix);

private:
    void reportPage(int done, int count);

    bool mToDataFile = true;
    bool mInputStep = true;
};
