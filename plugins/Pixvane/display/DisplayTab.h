#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <opencv2/core.hpp>

#include "common/HasAccessToQtAwesome.h"
#include "image/Contour.h"
#include "image/Image.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Pixvane/display/ImageProperties.h"

class DisplayTabModel;
class OpenCvGraphicsWidget;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollBar;
class QThread;
class QTimer;
class QVBoxLayout;

namespace Ui
{
// The tab's form, built in code.
class DisplayTab
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    OpenCvGraphicsWidget* openCvViewer = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* pb_play = nullptr;
    QScrollBar* hs_image = nullptr;
    QLabel* lb_image = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
} // namespace Ui

// One image stack in a tab of the image analyzer: the image view on which regions of
// interest are drawn, a play button, a frame slider and the frame counter.
//
// Each frame is turned into an 8-bit picture with the display settings of the window: the
// raw levels minRange .. maxRange mapped linearly onto 0 .. 255, then optionally histogram
// equalisation, a gamma step (contrast / 10) and an OpenCV colour map. Every region drawn or
// changed in the view becomes a request to the tab's worker, which computes its trace and
// sends back a RoiItem.
//
// The tab owns its model (DisplayTabModel) and its worker (ImageProcessor), which lives on
// the analyzer's image thread, shared by all tabs. All traffic to the worker goes through the
// model, except cancel (direct, so a running job sees it at once) and the frame requests of
// the partition tab.
class DisplayTab : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Value of colorMap that means "no colour map, grey levels".
    static constexpr int noColorMap = 100;

    explicit DisplayTab(QSharedPointer<QThread> thread, QWidget* parent = nullptr);
    ~DisplayTab() override;

    // The 8-bit picture of a raw frame with these settings, before any colour map: levels,
    // then equalisation, then gamma. Equal levels give black below the level and white from it.
    static cv::Mat toDisplay8Bit(const cv::Mat& raw, int minRange, int maxRange, bool autoContrast, int contrast);
    // The 256-entry gamma table of contrast (gamma contrast / 10): entry i = trunc(255 (i/255)^g).
    static cv::Mat gammaTable(int contrast);
    // The colour-mapped picture, in the channel order the image view takes (blue, green, red, alpha).
    static cv::Mat applyColorMapForView(const cv::Mat& gray8, int colorMap);
    // The colour-mapped picture of an 8-bit grey frame, ready for the view; null for other
    // frames or an unknown colour map.
    static QImage colorMappedImage(const cv::Mat& gray8, int colorMap);
    // The record of a frame shown in the information dialog.
    static ImageProperties propertiesOf(const Image& frame);

    // Display settings; each redraws the current frame.
    void setContrast(int value);
    void setMinRange(int value);
    void setMaxRange(int value);
    void setAutoContrast(bool on);
    void setColorMap(int colorMap);
    int contrast() const { return mContrast; }
    int minRange() const { return mMinRange; }
    int maxRange() const { return mMaxRange; }
    bool autoContrastOn() const { return mAutoContrast; }
    int colorMap() const { return mColorMap; }

    // View settings.
    void setZoom(double percent);
    void setFitInView(bool fit);
    void setRoiShape(int shape);

    // Playing.
    void setFrameInterval(int ms);
    int frameInterval() const { return mFrameInterval; }
    void stopPlaying();
    bool isPlaying() const;

    // Forwarded to the model.
    void loadImages(const QString& path);
    void loadMultiImages(const QString& path, bool isFirst);
    void loadCsvFile(const QString& path);
    bool openDataFile(const QString& path);
    void exportTraces(const RoiList& rois, const QString& fileName);
    void saveRois(const RoiList& rois, const QString& fileName);
    void saveSpikes(const RoiList& rois, const QString& fileName);
    void addSpike(int graphId, double time);
    void removeSpike(int graphId, double time);
    void clearSpikes();
    void setSpikes(const QList<QPointF*>& spikes);
    QList<QPointF*> spikesAsPoints() const;
    void removeSpikesOfRois(const QList<int>& indexes);
    QList<Image> images() const;
    int imageCount() const;
    int currentIndex() const;
    // The index of the frame on display in the whole stack (for a partition tab the file
    // index, while its model holds that one frame at index 0).
    int displayedFrame() const { return mVirtuallyLoaded ? mCurrentFrame : currentIndex(); }
    QList<RoiItem*>* rois();
    bool hasSpikes() const;
    QString filePath() const;
    void setFilePath(const QString& path);
    QString tabName() const;

    void saveImages(const QString& fileName);
    // Frames taken over as the tab's stack; frame 0 is shown and the counter reads "1/N".
    void setImages(const QList<Image>& images);

    // Regions.
    void addRoiContour(const Contour& contour);
    void changeRoi(const Contour& contour, int idx);
    void createRoiItems(QVector<Contour> contours, bool selectedOnly);
    void setRoiContours(const QVector<Contour>& contours);
    void renumberRois();
    // Region items taken out of the tab's list for good: deleted on the worker's thread,
    // behind every job queued before that may still read them.
    void releaseRoiItems(const QList<RoiItem*>& items);

    ImageProperties currentImageProperties() const;
    OpenCvGraphicsWidget* imageWidget() const;
    bool isVirtuallyLoaded() const { return mVirtuallyLoaded; }
    void cancel();

    DisplayTabModel* tabModel() const { return mModel; }

signals:
    void roiSet(RoiItem* roi);
    void roiChanged(Contour contour, int idx);
    void imageChanged(ImageProperties props);
    void imageIdxChanged(int idx);
    void sendRectangleForCrop(QRect mRectangle);
    void updateRoiList(QList<RoiItem*> items);
    void onRoiListReceived();
    void reportProgress(QString msg, int progress);
    void clearCancellationFlags();
    void imagesLoaded();
    void finishedProcessing(QVector<Contour> contours);
    void finishedLoadingSpikes(QList<QPointF*> spikes);
    void itemsSelected(QList<int> selectedIdx);

public slots:
    // A stack opened virtually is not shown by a plain tab.
    virtual void onImageLoadedVirtual(QList<Image> images, int nr);
    virtual void displayImage();
    virtual void onSliderImgValueChanged(int value);
    // Frames read on demand concern only the partition tab.
    virtual void updateImageList(Image image);
    void setTabName(QString tabName);
    void selectRoiAtIndexes(QList<int> selectedIdx);

protected slots:
    virtual void showNextFrame();
    void onPlayToggled(bool toggled);
    void onRoiSet(Contour roi);
    void onSingleRoiReceived(RoiItem* roi);
    void onImageLoaded(QList<Image> images);

protected:
    // Draws the model's current frame; the partition tab leaves the colour map out.
    void drawCurrentFrame(bool withColorMap);
    void setPlayGlyph(int glyph);
    // The index of a region new to this tab, given the regions its view held before it.
    int newRoiIndex(int regionsInView) const;

    Ui::DisplayTab* ui;
    DisplayTabModel* mModel;
    QTimer* mPlayTimer;
    int mContrast = 10;
    int mMinRange = 0;
    int mMaxRange = 1020;
    int mFrameInterval = 30;
    bool mAutoContrast = false;
    int mColorMap = noColorMap;
    bool mVirtuallyLoaded = false;
    int mCurrentFrame = 0;
    bool mSingleRoiMode = false;
    QPointer<QObject> mProcessor;
    QSharedPointer<QThread> mThread;
};
