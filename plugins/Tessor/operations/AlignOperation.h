#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>
#include <opencv2/core.hpp>

#include <vector>

#include "pluginframework/ImageOperation.h"

namespace Ui {
class AlignmentOptionsWidget;
}

// Registers every frame of an image stack onto one reference frame (motion correction).
//
// The shift of a frame is estimated by cross-correlating edge maps (a 51 x 51 Gaussian blur of
// the pixels followed by a Laplacian, absolute values) of the frame and the reference: a
// whole-pixel estimate from the DFT cross-correlation, refined to 1/6 pixel by evaluating the
// upsampled correlation with a matrix-multiply DFT on a 9 x 9 region around the peak. The frame
// is then moved back by that shift with nearest-neighbour sampling; pixels that come from
// outside the frame are 0.
//
// Instead of estimating, the shifts can come from a shift-value file ("OrvexShiftValues" and
// one "x,y" line per frame), and the shifts found can be saved in one beside the result.
//
// In memory when about 2 x 0.775 MiB per frame are free, else frame by frame through a
// temporary stack; the file path writes "<input>_Aligned.orvex" beside its input, never over an
// input or an existing file.
//
// Threads: the options, their slots and dialogs belong to the GUI thread and are used before a
// run; run and process read the options only, and keep everything of one file (frame count,
// reference edge map, saved shifts, output name) in the call, so the files of a concurrent batch
// never mix.
class AlignOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit AlignOperation(QObject* parent = nullptr);
    ~AlignOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;

    // Pixels x 64 as doubles, 51 x 51 Gaussian (sigma from the size), Laplacian of aperture 1.
    // Callers take the absolute value.
    static cv::Mat edgeMap(const Image& frame);
    // Shift (dx along the columns, dy along the rows) of frameEdges relative to
    // referenceEdges, in 1/factor pixel; factor 1 or less gives the whole-pixel estimate. A
    // positive dx means the frame's content lies to the right of the reference's.
    static void estimateShift(const cv::Mat& frameEdges, const cv::Mat& referenceEdges, int factor,
                              cv::Point2d& shift);
    // The same against the reference's spectrum (edgeSpectrum of its edges), which a run
    // computes once for all its frames.
    static cv::Mat edgeSpectrum(const cv::Mat& edges);
    static void estimateShiftAgainst(const cv::Mat& frameEdges, const cv::Mat& referenceSpectrum, int factor,
                                     cv::Point2d& shift);
    // The same from the frame's spectrum (edgeSpectrum of its edges).
    static void shiftOfSpectrum(const cv::Mat& frameSpectrum, const cv::Mat& referenceSpectrum, int factor,
                                cv::Point2d& shift);
    // The same with the cross spectrum and the correlation made in the given matrices (reused
    // when of the right size).
    static void shiftOfSpectrum(const cv::Mat& frameSpectrum, const cv::Mat& referenceSpectrum, int factor,
                                cv::Point2d& shift, cv::Mat& cross, cv::Mat& correlation);
    // Q = Kr x conj(C) x Kc on a region x region grid with the given row and column offsets
    // (C a complex float matrix; outRe/outIm are region x region floats).
    static void upsampledCorrelation(const cv::Mat& spectrum, int region, int factor, cv::Mat& outRe,
                                     cv::Mat& outIm, float rowOffset, float columnOffset);
    // A x conj(C) for A as real and imaginary float planes and C a complex float matrix,
    // summed in float as complexMatrixProduct sums.
    static void productWithConjugate(const cv::Mat& aRe, const cv::Mat& aIm, const cv::Mat& c, cv::Mat& outRe,
                                     cv::Mat& outIm);
    // The complex matrix product A x B of float planes, summed in float.
    static void complexMatrixProduct(const cv::Mat& aRe, const cv::Mat& aIm, const cv::Mat& bRe,
                                     const cv::Mat& bIm, cv::Mat& outRe, cv::Mat& outIm);
    // in rotated left by floor(size / 2) places: 0 .. N-1 becomes the signed frequencies + N/2.
    static void shiftQuadrants(const std::vector<int>& in, std::vector<int>& out);

    // The shift-value file: "OrvexShiftValues", then "x,y" per frame: the whole-pixel move the
    // run applied to the frame (its shift rounded to the nearest pixel, halves up).
    // Read: empty (after a warning through the prompt) when the first line lacks the header,
    // empty without a message when the file cannot be opened.
    QVector<QPoint> readShiftValues(const QString& path);
    // "x,y" -> the two numbers truncated toward zero; a part that is not a number is 0 and a
    // line of fewer than two parts is (0, 0).
    static QPoint parseShiftLine(const QString& line);
    // Writes shifts beside referenceFile (its extension replaced by "csv"), never over an existing
    // file: a taken name gives the first free "_<n>" form, reported as "renamed" for reportAs; a
    // file that cannot be written is reported as "unsaved". The written path, empty on failure.
    QString saveShiftValues(const QVector<QPoint>& shifts, const QString& referenceFile, const QString& reportAs);

    // The reference of a run: the chosen frame, else the first frame of the chosen file, else an
    // empty image (the first frame of the stack being aligned).
    Image referenceImage() const;

    // Option state, for the host and tests.
    bool savesShiftValues() const { return mSaveShiftValues; }
    bool usesShiftValueFile() const { return mUseShiftValueFile; }
    QVector<QPoint> shiftValues() const { return mShiftValues; }
    QString alignmentFilePath() const { return mAlignmentFilePath; }

    static constexpr int upsampleFactor = 6;
    static inline const QString shiftValuesHeader = QStringLiteral("OrvexShiftValues");
    static inline const QString firstFrameOfCurrentText = QStringLiteral("First Frame Of Current Image Set");
    static inline const QString frameFromCurrentText = QStringLiteral("Select Frame From Current Image Set");
    static inline const QString otherImageSetText = QStringLiteral("Select Other Image Set And Frame");
    static inline const QString shiftValueFileText = QStringLiteral("Select From Alignment Value File");
    static inline const QString firstFrameOfEachText = QStringLiteral("First Frame Of Each Image Set");
    static inline const QString firstFrameFromText = QStringLiteral("Select First Frame From...");
    static inline const QString progressText = QStringLiteral("Aligning images...");
    static inline const QString batchProgressText = QStringLiteral("Align Operation...");
    static inline const QString referenceTag = QStringLiteral("Align");

private slots:
    void onAlignmentOptionChanged(const QString& option);
    void selectAlignmentFile();
    void onSaveValuesChecked(bool checked);
    void selectShiftValueFile();

private:
    void setupOptionsWidget();
    void connectOptionsWidget();
    void fillInteractiveChoices();
    void fillBatchChoices();

    bool acceptShiftValues(QWidget* parent);
    void adjustShiftValueCount(int frameCount, QWidget* parent);
    bool askContinueOnMismatch(QWidget* parent);
    void warnWrongShiftFile();

    bool fitsInMemory(int frameCount) const;
    void alignImages(QList<Image>& frames);
    // One frame: estimates its shift (unless the shifts come from a file) and moves the frame
    // back. Touches nothing of the operation: frames are aligned on several threads at once.
    // The frame-sized matrices of the estimate, kept for the frames of a run (one set per frame
    // aligned at the same time).
    class Workspaces;
    Image alignedFrame(const Image& frame, cv::Point2d& shift, const cv::Mat& referenceSpectrum,
                       Workspaces& workspaces) const;
    // A batch of frames aligned on the cores the process may use, each as alignedFrame does;
    // shifts holds the file's shifts (or zeros) on entry and each frame's shift on return.
    void alignBatch(const std::vector<Image>& frames, std::vector<cv::Point2d>& shifts, std::vector<Image>& aligned,
                    const cv::Mat& referenceSpectrum, Workspaces& workspaces) const;
    void reportFrameProgress(int index, int count);
    // The shift of frame index from the shift-value file; (0, 0) for a frame without a value.
    cv::Point2d fileShift(int index) const;

    QPointer<QWidget> mOptionsWidget;
    Ui::AlignmentOptionsWidget* mForm = nullptr;
    bool mSaveShiftValues = false;
    QString mAlignmentFilePath;
    QVector<QPoint> mShiftValues;
    bool mUseShiftValueFile = false;
};
