#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>
#include <opencv2/core.hpp>

#include <vector>

#include "image/Contour.h"
#include "pluginframework/ImageOperation.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Tessor/operations/TemporalPca.h"

namespace Ui
{
class FindCellsOperationWidget;
}

// Finds cell bodies in a fluorescence stack and returns their outlines. The stack inside a
// 15-pixel margin becomes a pixel-by-frame matrix, which is centred and reduced to k
// principal components; FastICA unmixes p of them into independent time courses whose
// spatial maps, strongest skew first, are thresholded into regions; regions that do not
// overlap earlier ones, within the diameter bounds, are split into their cores, one contour
// per cell in frame coordinates.
//
// Alone, the contours go into the record's contour list (the analyzer turns them into
// regions of interest); as a batch file they are written to "<name>.csv" beside the data
// file, or the file is reported with "Cell" when none was found.
//
// The pipeline needs square frames of more than 30 pixels on a side, all of one size, and
// enough frames for one independent component; other stacks find nothing (a batch file is
// reported with "Cell", a run alone says why), as does a file without frames.
//
// Threads: run and process execute on the host's pool, batch files one after another
// (mayRunFilesConcurrently is off); the options are plain values set by the form on the GUI
// thread before a run; cancel is polled between the steps, per block of the projection,
// per ICA iteration, before the size filter and per CSV line.
class FindCellsOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit FindCellsOperation(QObject* parent = nullptr);
    ~FindCellsOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;
    void readOptions() override {}

    int cellEstimate() const { return mCellEstimate; }
    double minDiameter() const { return mMinDiameter; }
    double maxDiameter() const { return mMaxDiameter; }
    double memoryPerFrame() const { return mMemoryPerFrame; }

    static constexpr int margin = 15;
    static constexpr int maxIcaIterations = 100;
    static constexpr float icaTolerance = 1e-6f;

    // Component counts: k from the frame count and the cell estimate, p from k.
    static int principalComponentCount(int frames, int cellEstimate);
    static int independentComponentCount(int principal);
    // Why the pipeline cannot take frames (empty when it can).
    static QString stackProblem(const QList<Image>& frames, int cellEstimate);

    // A run alone on frames in memory: the contours found go into the own record. The
    // frames are consumed (each emptied once copied, unless the list is shared).
    void findCellsInImages(QList<Image>& frames);
    // Runs the pipeline on frames (consumed when the list is not shared). False when the
    // run was canceled; contours then stays empty.
    bool findCellsInFrames(QList<Image>& frames, const QString& pcaText, QVector<Contour>& contours);

    // ---- PCA reduction ----
    // Removes every row mean, then every column mean, in place.
    static void doubleCenter(cv::Mat& matrix);
    // Every column divided by its population standard deviation; a column without spread
    // becomes 0 (it carries nothing).
    static cv::Mat normalizeColumns(const cv::Mat& matrix);
    static cv::Mat normalizeEigenvectors(const cv::Mat& eigenvectors);
    // The k leading principal components of the rows of matrix (pixels) over its columns
    // (frames), through the frames' covariance; empty when canceled.
    temporalPca::Components principalComponents(const cv::Mat& matrix, int k);
    // The normalised scores of every row of matrix; empty when canceled.
    cv::Mat projectToPcaSpace(const cv::Mat& matrix, const temporalPca::Components& components);
    cv::Mat projectToPcaSpace(const cv::Mat& matrix, const cv::PCA& pca)
    {
        return projectToPcaSpace(matrix, temporalPca::Components{pca.mean, pca.eigenvectors, pca.eigenvalues});
    }

    // ---- Independent components ----
    // W (k x p) from a normal start drawn by a generator seeded with icaSeed(), so that a
    // run is repeatable; empty when canceled.
    cv::Mat computeIca(const cv::Mat& eigenvectors, int k, int p);
    cv::Mat fastIca(const cv::Mat& x, const cv::Mat& start, float tolerance, int iterationLimit);
    static cv::Mat matrixSqrt(const cv::Mat& symmetric);
    // Skewness (mean of cubed z-scores) of every column; 0 for a column without spread.
    static cv::Mat componentScores(const cv::Mat& courses);
    static cv::Mat reorderRows(const cv::Mat& matrix, const cv::Mat& index);
    // The rows of maps ordered by score, highest first.
    static cv::Mat orderByScores(const cv::Mat& maps, const cv::Mat& scores);
    quint64 icaSeed() const { return mIcaSeed; }
    void setIcaSeed(quint64 seed) { mIcaSeed = seed; }
    // Iterations run and the last smallest absolute cosine of the last fastIca call.
    int lastIcaIterations() const { return mLastIcaIterations; }
    double lastIcaLimit() const { return mLastIcaLimit; }

    // ---- Segmentation ----
    QVector<Contour> segmentCells(const cv::Mat& maps, double minDiameter, double maxDiameter, cv::Mat& frameMask,
                                  const cv::Rect& rect);
    // The cell mask of the ordered maps (side x side, 0 or 255): each map gives at most one
    // region (componentRegion), added unless it overlaps the regions of earlier maps. The
    // diameters are the smallest and largest cell's in pixels; without them, the options'.
    cv::Mat objectsFromComponents(const cv::Mat& maps);
    cv::Mat objectsFromComponents(const cv::Mat& maps, double minDiameter, double maxDiameter);
    // The one cell region of a component map (side x side, 0 or 255), empty when the map
    // holds no cell: the map is smoothed over a quarter of the smallest diameter, its noise
    // measured from its median absolute deviation; a map whose peak rises less than six noise
    // levels above its median holds none, otherwise the region is the connected part above
    // half the peak's rise that holds the peak, closed with a kernel of a third of the
    // smallest diameter.
    static cv::Mat componentRegion(const cv::Mat& row, int side, double minDiameter, double maxDiameter);
    static cv::Mat smoothMap(const cv::Mat& image, double minDiameter);
    // Adds each outer region of a component's closed image to the cell mask unless it
    // shares at least 10 pixels with it; a component of no or more than 75 contours adds
    // nothing.
    // Closing of a component's cores (two iterations of kernel) that treats the outside of
    // the map as background.
    static cv::Mat closeRegions(const cv::Mat& binary, const cv::Mat& kernel);
    static void addComponentRegions(const cv::Mat& closed, cv::Mat& cellMask);
    // Places the cell mask at rect in the frame mask and keeps the cores of its regions
    // whose area fits the diameter bounds.
    QVector<Contour> cellsFromMask(const cv::Mat& cellMask, double minDiameter, double maxDiameter,
                                   cv::Mat& frameMask, const cv::Rect& rect);
    // The map standardised (mean 0, deviation 1) and turned so that its longer tail is
    // positive, as a side x side image; zeros for a map without spread.
    static cv::Mat componentImage(const cv::Mat& row, int side);
    static cv::Mat distanceCore(const cv::Mat& binary);
    static bool overlaps(const cv::Mat& a, const cv::Mat& b, int count);
    // Cores of the regions whose area lies in [minArea, maxArea], drawn on a canvas of
    // canvasSize (the frame's), so that regions at the rectangle's far edges keep theirs.
    QVector<Contour> filterCells(const std::vector<std::vector<cv::Point>>& contours,
                                 const std::vector<cv::Vec4i>& hierarchy, int minArea, int maxArea,
                                 const cv::Size& canvasSize);
    // ceil(3.14159265 x diameter² / 4): the area of a disc of that diameter in pixels.
    static int areaBound(double diameter);

    // ---- Cell CSV ----
    // The data file's path up to the first ".orvex" of its file name, then ".csv"; a name
    // without ".orvex" keeps its whole path ("rec.h5" -> "rec.h5.csv").
    static QString csvFileName(const QString& dataFile);
    static QList<RoiItem> toRoiItems(const QVector<Contour>& contours);
    enum class CsvResult
    {
        Written,
        Canceled,
        Failed,
    };
    // Writes the regions to path, which the run created; a canceled or failed write
    // removes it.
    CsvResult saveRoisToCsv(const QString& path, const QList<RoiItem>& rois);

    static inline const QString findingText = QStringLiteral("Finding cells in images...");
    static inline const QString pcaFileText = QStringLiteral("Calculating PCA (this may take a few minutes)...");
    static inline const QString pcaImagesText = QStringLiteral("Calculating PCA (this may take few minutes)...");
    static inline const QString projectingText = QStringLiteral("Projecting data to PCA space...");
    static inline const QString icaText = QStringLiteral("Calculating ICA...");
    static inline const QString segmentingText = QStringLiteral("Segmenting cells from ICs");
    static inline const QString objectsText = QStringLiteral("Getting objects from ICs");
    static inline const QString cellTag = QStringLiteral("Cell");
    static inline const QString bigTag = QStringLiteral("big");

public slots:
    void setCellEstimate(int estimate);
    void setMaxDiameter(double diameter);
    void setMinDiameter(double diameter);

private:
    void connectOptionsWidget();
    void refuse(const QString& file, const QString& problem);
    void writeCsv(const QString& dataFile, const QVector<Contour>& contours);

    Ui::FindCellsOperationWidget* mForm = nullptr;
    QPointer<QWidget> mOptionsWidget;
    int mCellEstimate = 50;
    double mMinDiameter = 5.0;
    double mMaxDiameter = 35.0;
    double mMemoryPerFrame = 3.1;
    quint64 mIcaSeed = 0x43454c4cULL;
    int mLastIcaIterations = 0;
    double mLastIcaLimit = 0.0;
};
