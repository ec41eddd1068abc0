#pragma once

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "image/Contour.h"

class OpenCvGraphicsWidget;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QSpinBox;

namespace Ui {
class MicroscopeView;
}

// Look of the lag indicator while frames arrive in time.
inline const QString lagOkStyleSheet = QStringLiteral(
    "color: rgb(76, 74, 74); background-color : qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #A0FFA0, "
    "stop: 1 #80FF80); font: bold; border-radius:3px;");
inline const QString lagOkText = QStringLiteral("OK");

// The microscope tab's window: the controls with which the user drives the microscope, the
// image viewers (one per sensor, plus a two-colour overlay with two sensors) and the ROI
// intensity plot.
//
// The view is passive: every user action becomes a signal for the tab controller, which pushes
// state back through the public slots. A value set by the controller goes through its control,
// so the control's change handler runs and notifies the controller again, as if the user had
// made the change. Sensors count from 0 here; the texts shown count from 1. GUI thread only.
class MicroscopeView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Asked when Record is pressed, before anything starts (the disk forecast's question):
    // false leaves the recording unstarted.
    void setRecordStartCheck(std::function<bool()> check) { mRecordStartCheck = std::move(check); }
    struct LensParams
    {
        int min = 0;
        int max = 0;
        double value = 0;
    };

    // sensorCount 1 or 2; firmwareMajor -1 when the version could not be read.
    MicroscopeView(int sensorCount, int firmwareMajor, QWidget* parent = nullptr);
    ~MicroscopeView() override;

    // Set-up operations completing the form.
    void initViewTab();
    void createViewerTabs(int sensorCount);
    void fillRoiShapeList();
    void showEthernetTab();
    void warnFilepathMissing();
    int warnMaskFileMissing();

    bool isLive() const;
    bool isCapturing() const;
    void setLiveState(bool on);
    void setRecordState(bool on);
    void setAcquiring(bool on) { mAcquiring = on; }
    bool isAcquiring() const { return mAcquiring; }
    void disableTabs(bool disabled);
    void disableTabsExceptEthernet(bool disabled);
    void setSensorError(int sensorIndex);
    void setMaskState(bool masksLoaded, QString deviceId, int sensorCount);
    void setLensAvailable(bool available);
    void setLensParams(MicroscopeView::LensParams params);
    void selectLightSource(int lightSourceId, int sensorId);
    void selectDefaultLightSources();
    void setIpAddressList(QStringList addresses);
    void setIpAddressIndex(int index);
    void setRememberIp(bool on);

    // Image display.
    OpenCvGraphicsWidget* createViewer();
    void displayImage(cv::Mat image, int sensorId);
    void displayOverlay();
    static cv::Mat markSaturation(cv::Mat grey);
    void initPseudoColorList();
    void resizeScene(QRectF rect);
    double getScaleFactor() const { return mScaleFactor; }
    void setBinning(int factor);
    void clearRoiPlot();

    // For tests and the tab controller's checks.
    Ui::MicroscopeView* form() const { return mUi; }
    OpenCvGraphicsWidget* viewer(int tabIndex) const { return mViewers.value(tabIndex, nullptr); }
    bool hasOverlay() const { return mHasOverlay; }
    int colorMap() const { return mColorMap; }
    bool isCropMode() const { return mCropMode; }
    bool isSceneRefreshPending() const { return mSceneRefreshPending; }
    cv::Mat lastImage(int sensorId) const;
    QString maskFolder() const { return mMaskFolder; }
    QMainWindow* viewerWindow() const { return mViewerWindow; }
    static int lastBinningFactor() { return sLastBinningFactor; }

signals:
    void notifyPropertyChanged(QString tag, int value, int sensorId);
    void startCapture(bool synchro);
    void stopCapture(bool isClosing);
    void snapClicked();
    void albumClicked();
    void startRecording();
    void stopRecording(bool isClosing);
    void timeSerieClicked();
    void saveMovieClicked();
    void resetClicked();
    void roiChanged(Contour roi, bool forCrop);
    void clearRoi();
    void resetCrop();
    void sendIpToDriver(int idx);
    void refreshClicked();
    void rememberIpClicked(bool toggle);
    void captureChanged(QString text);
    void exposureStrChanged(QString text);
    void fpsStrChanged(QString text);
    void gainStrChangedSensor0(QString text);
    void gainStrChangedSensor1(QString text);
    void lensPositionChanged(MicroscopeView::LensParams params);
    void saveConfiguration();
    void loadConfiguration();
    void loadConfigurationFromFile(QString filename);
    void binningChanged(int binningFactor);
    void maskFileSelected(QString filename);
    void triggerOptionsToggled(bool toggled);

public slots:
    void setExposure(int value);
    void setGain(int value, int sensorId);
    void setMin(int value);
    void setMax(int value);
    void setContrast(int value);
    void setAutoContrast(int value);
    void setMin1(int value);
    void setMax1(int value);
    void setContrast1(int value);
    void setAutoContrast1(int value);
    void setTriggerOptionsState(bool value);
    void setPower(int value, int sensorId);
    void addPlotData(double x, double y, int sensorId);
    void setFilename(QString filename);
    void onThemeChanged(bool isLite);
    void setLightSourceList(QStringList nameList);
    void setSavingPath(QString path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void exposureChanged(int value);
    void onGainChanged(int value);
    void minChanged(int value);
    void maxChanged(int value);
    void contrastChanged(int value);
    void autoContrastChanged(bool toggled);
    void minChanged1(int value);
    void maxChanged1(int value);
    void contrastChanged1(int value);
    void autoContrastChanged1(bool toggled);
    void onLightSourceChanged(int idx);
    void powerChanged(int value);
    void live(bool toggled);
    void record(bool toggled);
    void clear();
    void sendClicked();
    void resetGraphZoom();
    void resetGraphZoomOptimal();
    void onZoomInClicked();
    void changeSpacerPolicy(bool isUndocked);
    void onZoomOutClicked();
    void onZoomResetClicked();
    void onZoomChanged(int index);
    void reset1();
    void onLensVoltageValueChanged(int value);
    void onLensVoltageEditingFinished();
    void onCropClicked(bool isChecked);
    void onResetCrop();
    void on_pb_selectMaskFile_clicked();
    void pseudoColorChanged(int colorIdx);
    void disablePseudoColor(bool isDisabled);
    void onBinningChanged(QString currentText);
    void onTriggerOptionsToggled(bool toggled);
    void onCurrentTabChanged(int idx);
    void onScrollChanged(int dx, int dy);
    void onRoiChanged(Contour roi, int idx);
    void onRoiSet(Contour roi);
    void setSelectedRois(QList<int> selectedIdx);
    void onPixmapSet();
    void onFitInViewToggled(bool toggled);
    void onRoiShapeChanged(int index);

private:
    std::function<bool()> mRecordStartCheck;
    void removeViewerTabs();
    QList<OpenCvGraphicsWidget*> shownViewers() const;
    QIcon glyphIcon(int glyph) const;
    QFont glyphFont(int size) const;
    void setGlyphText(QWidget* button, int glyph, const QString& text, int size = 12);
    int lensStepOf(double position) const;
    double lensPositionOf(int step) const;
    void emitLensPosition(double position);
    void showImageSizeOf(int rows, int cols);

    Ui::MicroscopeView* mUi;
    double mScaleFactor = 1.0;
    QList<QSpinBox*> mGainBoxes;
    QList<QSpinBox*> mPowerBoxes;
    QList<QComboBox*> mSourceBoxes;
    QMainWindow* mViewerWindow = nullptr;
    QString mMaskFolder;
    QString mDeviceId;
    bool mLensAvailable = false;
    bool mLensConnected = false;
    bool mAcquiring = false;
    QString mSavingPath;
    bool mIsLite = false;

    QMap<int, OpenCvGraphicsWidget*> mViewers;
    bool mHasOverlay = false;
    cv::Mat mLastImages[2];
    int mColorMap = 100;
    bool mCropMode = false;
    bool mSceneRefreshPending = true;

    // Shared by every view of the program: the factor in force before the last change.
    static int sLastBinningFactor;
};

Q_DECLARE_METATYPE(MicroscopeView::LensParams)
