/*
 * Links the widgets of a camera window to outside code that runs the camera. Widget events enter
 * through the private slots, requests leave as signals, and the public setters and slots bring the
 * resulting state back to the widgets. The class holds no pointer to a controller or camera, so a
 * signal with nothing connected has no effect. Codec parameters are the main state kept here: they
 * come in through setCodecParameters, are read as a copy, and go out with sendCodecParameters.
 */
#pragma once

#include "camera/Camera.h"
#include "camera/CameraModel.h"
#include "camera/CodecParameters.h"
#include "common/HasAccessToQtAwesome.h"

#include <QImage>
#include <QMainWindow>

#include <opencv2/core.hpp>

#include <functional>
#include <string>

// Held only as pointers here, so a forward declaration is enough; a source file that calls their
// members must include the real headers.
class CameraSavingMenu;
class OpenCvGraphicsWidget;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QToolButton;

// The window of a behaviour-camera tab: camera controls in a dock at the bottom (capture,
// synchronisation, zoom, camera settings), the live image and a one-line status bar. Every
// user action becomes a signal for the tab controller; the view mirrors what the controller
// tells it of the camera and owns the codec parameters that go to the video writer.
class CameraView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Asked when Record is pressed, before anything starts (the disk forecast's question):
    // false leaves the recording unstarted.
    void setRecordStartCheck(std::function<bool()> check) { mRecordStartCheck = std::move(check); }
    explicit CameraView(QWidget* parent = nullptr);
    ~CameraView() override;

    // Passing a cv::Mat by value copies its header, not its pixels. A caller that goes on writing
    // to the same buffer can alter the frame handed over here unless it clones first.
    void showFrame(cv::Mat frame);
    void showImage(QImage image);
    // In Qt, setChecked() on a button emits toggled() when the state changes but never clicked().
    // Which of the two is connected decides whether mirroring a state from outside comes back as a
    // new user request.
    void setLiveChecked(bool checked);
    void setRecordChecked(bool checked);
    void lockCaptureButtons(bool locked);
    void setWhiteBalanceChecked(bool checked);
    void setAutoExposureChecked(bool checked);
    void setAutoGainChecked(bool checked);
    void setTriggerModeIndex(int index);
    void selectFps(QString fps);
    void selectFormat(QString format);
    void setCodecParameters(CodecParameters params);
    void setFilename(QString filename);
    void incrementFileIndex();
    // Returns a copy, so edits to the result do not reach the view until they are passed to
    // setCodecParameters.
    CodecParameters getCodecParameters() const { return mCodecParameters; }

    bool isLiveChecked() const;
    bool isRecordChecked() const;

signals:
    // A plain startCapture() sends synchro = false. stopCapture has no default, so each emit must
    // say whether the window is closing.
    void startCapture(bool synchro = false);
    void stopCapture(bool isClosing);
    void snapClicked();
    void startRecording();
    void stopRecording();
    void shouldUpdateView();
    void formatChanged(int idx);
    void formatStrChanged(QString text);
    void fpsChanged(int idx);
    void fpsStrChanged(QString text);
    void autoGainToggled(bool toggled);
    void autoExposureToggled(bool toggled);
    // Overloaded for text and number, as is gainChanged: a connect() by member pointer must choose
    // one with qOverload or a cast, or it will not compile.
    void exposureChanged(QString value);
    void exposureChanged(double value);
    void gainChanged(QString value);
    void gainChanged(double value);
    void triggerModeChanged(int index);
    void deviceChanged(QString device);
    void captureChanged(QString text);
    void zoomStrChanged(QString text);
    void onWhiteBalanceClicked(bool toggled);
    void sendCodecParameters(CodecParameters params);
    void saveConfiguration();
    void loadConfiguration();
    void loadConfigurationFromFile(QString filename);

public slots:
    void setFormatList(QList<std::string> list);
    void setFpsList(QList<std::string> list);
    void setDevice(std::string device);
    void setExposure(Camera::Property exposure);
    void setGain(Camera::Property gain);

protected:
    // Qt delivers dropEvent only after the drag has been accepted, so what is refused here never
    // gets there.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onLiveClicked(bool toggled);
    void onRecordClicked(bool toggled);
    void onBrowseClicked();
    void onExposureSliderValueChanged(int value);
    void onGainSliderValueChanged(int value);
    void onAutoExposureToggled(bool toggled);
    void onAutoGainToggled(bool toggled);
    void onTriggerModeIndexChanged(int index);
    // QComboBox reports index -1 when its list is emptied, so an index from one may name no entry.
    void onFPSChanged(int fpsIdx);
    void onResolutionChanged(QString format);
    void onZoomInClicked();
    void onZoomOutClicked();
    void onZoomResetClicked();
    void onZoomChanged(int index);
    void onSaveConfigurationClicked(bool isClicked);
    void onLoadConfigurationClicked(bool isClicked);

private:
    std::function<bool()> mRecordStartCheck;
    void buildForm();
    void setIcon(QToolButton* button, int character);
    bool isExternal() const;
    // The frame rate of the current entry as the camera lists it (0 when none).
    double currentFps() const;
    void enableForCapture(bool live, bool record, bool capturing);
    void refreshParameters();
    void passThroughSavingMenu();
    static QString formatResolution(const QString& formatName);
    // The result comes back through size and the return value tells whether the split worked, so
    // check it before using size.
    static bool splitResolution(const QString& text, QSize* size);

    // Null until assigned. A widget given a Qt parent is deleted by that parent, so it needs no
    // delete of its own.
    QTabWidget* tw_control = nullptr;
    QDockWidget* dockWidgetForSettings = nullptr;
    QDockWidget* cameraScreenViewDockWidget = nullptr;
    QMainWindow* mInnerWindow = nullptr;
    OpenCvGraphicsWidget* openCVviewer = nullptr;
    QWidget* statusBar_2 = nullptr;
    QToolButton* tb_live = nullptr;
    QToolButton* tb_snap = nullptr;
    QToolButton* tb_record = nullptr;
    QToolButton* tb_filename = nullptr;
    QLabel* lb_target = nullptr;
    QComboBox* cb_triggerMode = nullptr;
    QLabel* lb_external = nullptr;
    QToolButton* tb_zoomIn = nullptr;
    QToolButton* tb_zoomOut = nullptr;
    QToolButton* tb_resetZoom = nullptr;
    QComboBox* cb_zoom = nullptr;
    QLineEdit* le_device = nullptr;
    QComboBox* cb_resolution = nullptr;
    QComboBox* cb_fps = nullptr;
    QLabel* lb_exposure = nullptr;
    QSlider* hs_exposure = nullptr;
    QCheckBox* cb_autoExposure = nullptr;
    QLabel* lb_gain = nullptr;
    QSlider* hs_gain = nullptr;
    QCheckBox* cb_autoGain = nullptr;
    QToolButton* tb_white = nullptr;
    QToolButton* pb_save = nullptr;
    QToolButton* pb_load = nullptr;

    bool mRefitScene = true;
    CodecParameters mCodecParameters;
    CameraSavingMenu* mComposer = nullptr;
};
