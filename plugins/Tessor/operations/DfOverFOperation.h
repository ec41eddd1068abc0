#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <opencv2/core.hpp>

#include <functional>

#include "pluginframework/ImageOperation.h"

namespace Ui
{
class DfOverFOptionsWidget;
}

// Turns a stack of fluorescence frames into ΔF/F0 frames in percent: F0 is each pixel's
// mean over all frames, and every frame becomes (F - F0) / F0 x 100, written as 16-bit
// pixels (rounded, saturated: negative values become 0). Optionally a dark frame is first
// subtracted from every frame, and global temporal variations are removed by scaling each
// frame so that its mean equals the mean of the whole stack.
//
// The frames are worked on in memory when about 3 x 0.775 MiB per frame are free; otherwise
// they go to a temporary stack and the file path runs on it. The file path reads the stack
// three times (frame means, F0, output) and writes "<input>_DF.orvex" beside its input; it
// never writes over an input or an existing file (see ImageStackFiles.h).
//
// Threads: run and process execute on the host's thread pool, several files at once in a
// concurrent batch; each call keeps its files, matrices and means to itself and only reads
// the options, which the GUI thread sets before the run.
class DfOverFOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit DfOverFOperation(QObject* parent = nullptr);
    ~DfOverFOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;

    bool removeTemporal() const { return mRemoveTemporal; }
    QString darkFramePath() const { return mDarkFramePath; }

    // In place on the frames: the ΔF/F0 stack, or (not enough memory) the result file whose
    // name goes into the own record.
    void processImages(QList<Image>& frames);

    // The matrix steps, on CV_32F matrices of one row per pixel and one column per frame.
    static bool hasDarkFrame(const cv::Mat& dark);
    static void subtractDarkFrame(cv::Mat& matrix, const cv::Mat& dark);
    // Mean of every pixel of column (double sums, in row order).
    static double columnMean(const cv::Mat& matrix, int column);
    static void appendFrameMean(const cv::Mat& matrix, QList<double>& means);
    static void removeGlobalTemporalVariations(cv::Mat& matrix);
    static void scaleToGlobalMean(cv::Mat& matrix, double globalMean);
    // What a frame of mean frameMean is multiplied by to reach globalMean (1 for a black frame).
    static float scaleFactor(double globalMean, double frameMean);
    static void computeDfOverF(cv::Mat& matrix);
    static void applyDfOverF(cv::Mat& matrix, const cv::Mat& f0);
    // Column i as a 16-bit copy of frames[i] (its metadata kept).
    static QList<Image> matrixToImages(const cv::Mat& matrix, const QList<Image>& frames);

    static QString calculatingText();

private slots:
    void selectDarkFrame();
    void setRemoveTemporal();

private:
    void setupOptionsWidget();
    cv::Mat darkFrameColumn(const Image& dark) const;
    // One frame as a column of floats (into column, whose buffer is reused), less the dark
    // frame when useDark.
    static void correctedColumn(const Image& frame, const cv::Mat& dark, bool useDark, cv::Mat& column);
    // The same, then scaled to the stack's global mean when scale; frameMean is the mean of
    // the frame's corrected column.
    static void scaledColumn(const Image& frame, const cv::Mat& dark, bool useDark, bool scale, double globalMean,
                             double frameMean, cv::Mat& column);
    static void scaleColumn(cv::Mat& column, float factor);
    static double meanOf(const QList<double>& means);
    // F0: each pixel's mean over the columns columnAt(0 .. count - 1) (double sums, in frame
    // order); empty on cancel or when the columns differ in length.
    cv::Mat baseline(int count, const std::function<const cv::Mat&(int)>& columnAt);
    void reportFileProgress(int pass, int index, int count);

    QPointer<QWidget> mOptionsWidget;
    Ui::DfOverFOptionsWidget* mForm = nullptr;
    bool mRemoveTemporal = true;
    QString mDarkFramePath;
};
