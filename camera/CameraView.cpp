/*
 * Turns the controls of a camera tab into signals for capture, recording, format, frame rate,
 * exposure and gain, and shows the pictures and values that come back. The form is built first,
 * then connected, then put in its starting state. mCodecParameters describes the next recording;
 * the saving dialog, the resolution box and the frame rate box feed it, and sendCodecParameters
 * passes it on. Many setters simply move a control, so a value set by code raises the same signals
 * as one set by hand, but only if it differs from what is shown.
 */
#include "camera/CameraView.h"

#include "camera/CameraSavingMenu.h"
#include "common/DroppedFile.h"
#include "common/Prompt.h"
#include "image/OpenCvGraphicsWidget.h"
#include "platform/qtawesome/QtAwesome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

// Character codes of the icons, handed to QtAwesome as plain integers by setIcon; the fixed int
// type lets them convert without a cast.
enum Glyph : int
{
    faPlay = 0xf04b,
    faPause = 0xf04c,
    faStop = 0xf04d,
    faCamera = 0xf030,
    faCircle = 0xf111,
    faFileVideoO = 0xf1c8,
    faSearchPlus = 0xf00e,
    faSearchMinus = 0xf010,
    faArrowsAlt = 0xf0b2,
    faSunO = 0xf185,
    faUpload = 0xf093,
    faDownload = 0xf019
};

// Passes the widget through with its own type, so naming fits into the expression that creates it.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QToolButton* toolButton(const char* name, const QString& text, QWidget* parent, bool checkable = false)
{
    auto* button = named(new QToolButton(parent), name);
    button->setText(text);
    button->setCheckable(checkable);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

// printf's %g with six significant digits.
QString gText(double value)
{
    // Drops trailing zeros, so 30.0 becomes "30" and 29.9 stays "29.9". setFpsList and selectFps
    // both format rates with it; the search for a rate compares texts and would fail if the two
    // differed.
    return QString::asprintf("%g", value);
}

// These texts are also data: onZoomChanged reads the number before the percent sign, and "100 %",
// with its space, is looked up literally in two places. They must stay in ascending order for the
// zoom buttons to step the right way.
const QStringList zoomEntries = {"10 %",  "20 %",  "30 %",  "40 %",  "50 %",  "75 %", "100 %",
                                 "150 %", "200 %", "250 %", "300 %", "400 %", "500 %"};

} // namespace

CameraView::CameraView(QWidget* parent) : QMainWindow(parent)
{
    // Registered so that the signal carrying this type can also be delivered through a queued
    // connection.
    qRegisterMetaType<CodecParameters>("CodecParameters");
    buildForm();

    // Capture.
    setIcon(tb_live, faPlay);
    setIcon(tb_record, faCircle);
    setIcon(tb_snap, faCamera);
    setIcon(tb_filename, faFileVideoO);
    // Live and Record listen to toggled, which also fires when code changes the button, so
    // setLiveChecked and setRecordChecked run the same slots as a press. Snap has no lasting state
    // and uses clicked.
    connect(tb_live, &QToolButton::toggled, this, &CameraView::onLiveClicked);
    connect(tb_record, &QToolButton::toggled, this, &CameraView::onRecordClicked);
    connect(tb_snap, &QToolButton::clicked, this, &CameraView::snapClicked);
    connect(tb_filename, &QToolButton::clicked, this, &CameraView::onBrowseClicked);

    connect(cb_triggerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraView::onTriggerModeIndexChanged);

    // View.
    setIcon(tb_zoomIn, faSearchPlus);
    setIcon(tb_zoomOut, faSearchMinus);
    setIcon(tb_resetZoom, faArrowsAlt);
    connect(tb_zoomIn, &QToolButton::clicked, this, &CameraView::onZoomInClicked);
    connect(tb_zoomOut, &QToolButton::clicked, this, &CameraView::onZoomOutClicked);
    connect(tb_resetZoom, &QToolButton::clicked, this, &CameraView::onZoomResetClicked);
    // Connected only now, as the box got its starting entry in buildForm before the viewer
    // existed, and onZoomChanged uses the viewer.
    connect(cb_zoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CameraView::onZoomChanged);
    connect(cb_zoom, &QComboBox::currentTextChanged, this, &CameraView::zoomStrChanged);

    // Settings.
    connect(this, &CameraView::deviceChanged, le_device, &QLineEdit::setText);
    // One change of resolution goes out as an index and as a text. Slots run in the order of
    // connection, so listeners on formatChanged attached directly act before onResolutionChanged
    // has stored the new frame size.
    connect(cb_resolution, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CameraView::formatChanged);
    connect(cb_resolution, &QComboBox::currentTextChanged, this, &CameraView::formatStrChanged);
    connect(cb_resolution, &QComboBox::currentTextChanged, this, &CameraView::onResolutionChanged);
    connect(cb_fps, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CameraView::onFPSChanged);
    connect(hs_gain, &QSlider::valueChanged, this, &CameraView::onGainSliderValueChanged);
    // gainChanged and exposureChanged exist in two forms: the text goes to the label here, the
    // number is for listeners that need the value.
    connect(this, QOverload<QString>::of(&CameraView::gainChanged), lb_gain, &QLabel::setText);
    connect(cb_autoGain, &QCheckBox::toggled, this, &CameraView::onAutoGainToggled);
    connect(hs_exposure, &QSlider::valueChanged, this, &CameraView::onExposureSliderValueChanged);
    connect(this, QOverload<QString>::of(&CameraView::exposureChanged), lb_exposure, &QLabel::setText);
    connect(cb_autoExposure, &QCheckBox::toggled, this, &CameraView::onAutoExposureToggled);
    setIcon(tb_white, faSunO);
    connect(tb_white, &QToolButton::toggled, this, &CameraView::onWhiteBalanceClicked);
    setIcon(pb_load, faDownload);
    setIcon(pb_save, faUpload);
    connect(pb_load, &QToolButton::clicked, this, &CameraView::onLoadConfigurationClicked);
    connect(pb_save, &QToolButton::clicked, this, &CameraView::onSaveConfigurationClicked);

    // Status bar: capture, resolution, frame rate and zoom.
    auto* statusLayout = new QHBoxLayout(statusBar_2);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    // Adds a caption and a value label to the status line and returns the value label, so it can
    // be connected below.
    auto addPair = [&](const QString& title, const QString& initial) {
        statusLayout->addWidget(new QLabel(title, statusBar_2));
        auto* value = new QLabel(initial, statusBar_2);
        statusLayout->addWidget(value);
        statusLayout->addSpacing(12);
        return value;
    };
    QLabel* captureLabel = addPair(tr("Capture: "), tr("Stopped"));
    QLabel* resolutionLabel = addPair(tr("Resolution: "), QString());
    QLabel* fpsLabel = addPair(tr("FPS: "), QString());
    QLabel* zoomLabel = addPair(tr("Zoom: "), QStringLiteral("100%"));
    statusLayout->addStretch(1);
    captureLabel->setObjectName(QStringLiteral("lb_captureStatus"));
    fpsLabel->setObjectName(QStringLiteral("lb_fpsStatus"));
    connect(this, &CameraView::captureChanged, captureLabel, &QLabel::setText);
    connect(this, &CameraView::formatStrChanged, resolutionLabel, &QLabel::setText);
    connect(this, &CameraView::fpsStrChanged, fpsLabel, &QLabel::setText);
    connect(this, &CameraView::zoomStrChanged, zoomLabel, &QLabel::setText);

    tw_control->setCurrentIndex(0);
    lb_external->setVisible(false);
    cb_triggerMode->setCurrentIndex(0);
    // The boxes start unticked, so ticking them after the connections are made runs their slots
    // and disables both sliders. Nothing outside can be connected during construction, so a later
    // listener does not receive these first signals.
    cb_autoExposure->setChecked(true);
    cb_autoGain->setChecked(true);

    // Gives the label a target name from the default parameters before any others arrive.
    mCodecParameters.targetFile = CodecParameters::composeTargetFile(mCodecParameters);
    lb_target->setText(mCodecParameters.targetFile);
    setAcceptDrops(true);
}

CameraView::~CameraView()
{
    // Leaves the camera in manual mode with automatic exposure and gain, for whoever is
    // still connected.
    cb_triggerMode->setCurrentIndex(0);
    // A box that is already ticked emits nothing, so listeners hear only about what really changes
    // here.
    cb_autoExposure->setChecked(true);
    cb_autoGain->setChecked(true);
}

// Creates the controls and their layout and connects nothing, so the initial ranges and selections
// made here reach no slot. Widgets made without a parent get one when they are added to a layout,
// dock or tab.
void CameraView::buildForm()
{
    setObjectName(QStringLiteral("CameraView"));
    resize(900, 720);

    // Controls.
    tw_control = named(new QTabWidget(), "tw_control");
    tw_control->setMovable(true);
    // As tall as its fullest page: the buttons' icons and texts and the three setting rows.
    tw_control->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* capture = new QWidget(tw_control);
    auto* captureLayout = new QHBoxLayout(capture);
    tb_live = toolButton("tb_live", tr("Live"), capture, true);
    tb_snap = toolButton("tb_snap", tr("Snap"), capture);
    tb_record = toolButton("tb_record", tr("Record"), capture, true);
    tb_filename = toolButton("tb_filename", tr("Saving\nOptions"), capture);
    captureLayout->addWidget(tb_live);
    captureLayout->addWidget(tb_snap);
    captureLayout->addWidget(tb_record);
    captureLayout->addWidget(tb_filename);
    captureLayout->addWidget(named(new QLabel(tr("Target file:"), capture), "label_2"));
    lb_target = named(new QLabel(capture), "lb_target");
    lb_target->setTextInteractionFlags(Qt::TextSelectableByMouse);
    captureLayout->addWidget(lb_target, 1);
    tw_control->addTab(capture, tr("Capture"));

    auto* sync = new QWidget(tw_control);
    auto* syncLayout = new QVBoxLayout(sync);
    auto* syncRow = new QHBoxLayout();
    syncRow->addWidget(named(new QLabel(tr("Trigger mode"), sync), "label_3"));
    cb_triggerMode = named(new QComboBox(sync), "cb_triggerMode");
    cb_triggerMode->setMaximumWidth(200);
    // The order is fixed by the code: isExternal and onTriggerModeIndexChanged take position 1 to
    // mean external triggering, and the position itself is sent out as the trigger mode.
    cb_triggerMode->addItems({tr("Manual"), tr("External")});
    syncRow->addWidget(cb_triggerMode);
    syncRow->addStretch(1);
    syncLayout->addLayout(syncRow);
    lb_external = named(new QLabel(tr("*When using EXTERNAL trigger mode, the trigger pulses frequency should match "
                                      "the camera FPS settings. "),
                                   sync),
                        "lb_external");
    lb_external->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    lb_external->setWordWrap(true);
    syncLayout->addWidget(lb_external);
    syncLayout->addStretch(1);
    tw_control->addTab(sync, tr("Synchronization"));

    auto* view = new QWidget(tw_control);
    auto* viewLayout = new QHBoxLayout(view);
    tb_zoomIn = toolButton("tb_zoomIn", tr("Zoom In"), view);
    tb_zoomOut = toolButton("tb_zoomOut", tr("Zoom Out"), view);
    tb_resetZoom = toolButton("tb_resetZoom", tr("Reset Zoom"), view);
    viewLayout->addWidget(tb_zoomIn);
    viewLayout->addWidget(tb_zoomOut);
    viewLayout->addWidget(tb_resetZoom);
    viewLayout->addWidget(named(new QLabel(tr("Zoom factor"), view), "label_10"));
    cb_zoom = named(new QComboBox(view), "cb_zoom");
    cb_zoom->addItems(zoomEntries);
    // Selects the starting zoom by its text, so adding entries to the list does not shift it.
    cb_zoom->setCurrentIndex(zoomEntries.indexOf(QStringLiteral("100 %")));
    viewLayout->addWidget(cb_zoom);
    viewLayout->addStretch(1);
    tw_control->addTab(view, tr("View"));

    auto* settings = new QWidget(tw_control);
    auto* settingsLayout = new QHBoxLayout(settings);
    auto* grid = new QGridLayout();
    grid->addWidget(named(new QLabel(tr("Device"), settings), "label_5"), 0, 0);
    le_device = named(new QLineEdit(settings), "le_device");
    le_device->setReadOnly(true);
    le_device->setMinimumWidth(120);
    grid->addWidget(le_device, 0, 1);
    grid->addWidget(named(new QLabel(tr("Resolution"), settings), "label_6"), 1, 0);
    cb_resolution = named(new QComboBox(settings), "cb_resolution");
    cb_resolution->setMinimumWidth(100);
    grid->addWidget(cb_resolution, 1, 1);
    grid->addWidget(named(new QLabel(tr("FPS"), settings), "label_7"), 2, 0);
    cb_fps = named(new QComboBox(settings), "cb_fps");
    cb_fps->setMinimumWidth(50);
    grid->addWidget(cb_fps, 2, 1);
    settingsLayout->addLayout(grid);

    auto* sliders = new QGridLayout();
    sliders->addWidget(named(new QLabel(tr("Exposure"), settings), "label_9"), 0, 0);
    lb_exposure = named(new QLabel(tr("TextLabel"), settings), "lb_exposure");
    lb_exposure->setFixedWidth(70);
    lb_exposure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliders->addWidget(lb_exposure, 0, 1);
    hs_exposure = named(new QSlider(Qt::Horizontal, settings), "hs_exposure");
    // The slider counts in microseconds, so 20 to 1000000 is 20 µs to 1 s. onFPSChanged lowers the
    // upper end to suit the frame rate, and setExposure replaces the lower end.
    hs_exposure->setRange(20, 1000000);
    sliders->addWidget(hs_exposure, 0, 2);
    cb_autoExposure = named(new QCheckBox(tr("Auto"), settings), "cb_autoExposure");
    sliders->addWidget(cb_autoExposure, 0, 3);
    sliders->addWidget(named(new QLabel(tr("Gain"), settings), "label_8"), 1, 0);
    lb_gain = named(new QLabel(tr("0 db"), settings), "lb_gain");
    lb_gain->setFixedWidth(70);
    lb_gain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliders->addWidget(lb_gain, 1, 1);
    // Counts in tenths of a decibel; its range comes from the camera through setGain.
    hs_gain = named(new QSlider(Qt::Horizontal, settings), "hs_gain");
    sliders->addWidget(hs_gain, 1, 2);
    cb_autoGain = named(new QCheckBox(tr("Auto"), settings), "cb_autoGain");
    sliders->addWidget(cb_autoGain, 1, 3);
    sliders->setColumnStretch(2, 1);
    settingsLayout->addLayout(sliders, 1);
    tb_white = toolButton("tb_white", tr("White Balance"), settings, true);
    pb_save = toolButton("pb_save", tr("Save \nConfiguration"), settings);
    pb_load = toolButton("pb_load", tr("Load \nConfiguration"), settings);
    settingsLayout->addWidget(tb_white);
    settingsLayout->addWidget(pb_save);
    settingsLayout->addWidget(pb_load);
    tw_control->addTab(settings, tr("Settings"));

    // The image, in a dock of an inner window, with its status line under it.
    openCVviewer = named(new OpenCvGraphicsWidget(), "openCVviewer");
    // The picture is scaled to the view: a small minimum lets the window fit a 1366×768 screen.
    openCVviewer->setMinimumSize(320, 240);
    openCVviewer->setRoiDrawingEnabled(false);
    openCVviewer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    openCVviewer->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    openCVviewer->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    statusBar_2 = named(new QWidget(), "statusBar_2");
    statusBar_2->setMinimumSize(300, 30);
    auto* screen = new QWidget();
    auto* screenLayout = new QVBoxLayout(screen);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->addWidget(openCVviewer, 1);
    screenLayout->addWidget(statusBar_2);

    mInnerWindow = new QMainWindow(this);
    mInnerWindow->setObjectName(QStringLiteral("innerWindow"));
    mInnerWindow->setAnimated(true);
    // A QMainWindow is a separate window by default even when it has a parent. The plain widget
    // flag lets this one sit inside the dock's layout.
    mInnerWindow->setWindowFlags(Qt::Widget);
    cameraScreenViewDockWidget = named(new QDockWidget(tr("Camera"), mInnerWindow), "cameraScreenViewDockWidget");
    cameraScreenViewDockWidget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    cameraScreenViewDockWidget->setAllowedAreas(Qt::NoDockWidgetArea);
    cameraScreenViewDockWidget->setWidget(screen);
    mInnerWindow->addDockWidget(Qt::BottomDockWidgetArea, cameraScreenViewDockWidget);

    setAnimated(true);
    dockWidgetForSettings = named(new QDockWidget(tr("Behavior camera"), this), "dockWidgetForSettings");
    dockWidgetForSettings->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetForSettings->setAllowedAreas(Qt::BottomDockWidgetArea);
    auto* content = new QWidget(dockWidgetForSettings);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(tw_control, 0, Qt::AlignHCenter);
    contentLayout->addWidget(mInnerWindow, 1);
    dockWidgetForSettings->setWidget(content);
    addDockWidget(Qt::BottomDockWidgetArea, dockWidgetForSettings);

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {tb_live, "<b>Live</b> shows the camera's picture without writing anything. Press again to stop."},
        {tb_snap, "<b>Snap</b> saves the next picture as a TIFF file you name."},
        {tb_record, "<b>Record</b> writes the video to the target file shown beside it (the number in its name "
                    "goes up with each recording). Press again to stop: the file is finished with every frame "
                    "written; frames that could not be written are counted and reported."},
        {tb_filename, "<b>Saving Options</b>: the folder, name, video format and codec of the next recording."},
        {lb_target, "The file the next recording goes to."},
        {cb_triggerMode, "<b>Trigger mode</b>: <i>Manual</i> takes frames at the frame rate set here; "
                         "<i>External</i> takes one frame per pulse on the camera's trigger input, whose "
                         "frequency should then match the FPS setting."},
        {tb_zoomIn, "Enlarges the picture one step."},
        {tb_zoomOut, "Shrinks the picture one step."},
        {tb_resetZoom, "Shows the picture at 100 %."},
        {cb_zoom, "The size of the picture on the screen, 10 % to 500 %. It changes only the display, never the "
                  "recording."},
        {le_device, "The camera this tab drives."},
        {cb_resolution, "<b>Resolution</b>: the picture size and pixel format the camera delivers, as the camera "
                        "lists them. A recording keeps the size it started with."},
        {cb_fps, "<b>FPS</b>: frames per second, among the rates the camera offers at this resolution."},
        {hs_exposure, "<b>Exposure</b>: how long each frame collects light, 20 µs to 1 s, shown in seconds beside "
                      "the slider. Longer than one frame period lowers the frame rate. Off while Auto is ticked."},
        {cb_autoExposure, "Lets the camera choose the exposure."},
        {hs_gain, "<b>Gain</b>: the sensor's amplification in dB, within the camera's own range. More gain "
                  "brightens the picture and its noise. Off while Auto is ticked."},
        {cb_autoGain, "Lets the camera choose the gain."},
        {tb_white, "<b>White Balance</b>: while pressed, the camera balances its colours by itself."},
        {pb_save, "<b>Save Configuration</b> writes these settings to a configuration file."},
        {pb_load, "<b>Load Configuration</b> applies the settings of a configuration file; a value the camera "
                  "does not accept is refused with its name."},
        {openCVviewer, "The camera's picture, live or while recording."},
    };
    // The texts are passed through tr() here, when the table is applied, and become the What's
    // This help of the controls.
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(tr(text));
}

void CameraView::setIcon(QToolButton* button, int character)
{
    // Without the icon font object the button keeps the icon it had, or none, and is still
    // recognisable by its text.
    if (QtAwesome* awesome = getQtAwesome())
        button->setIcon(awesome->icon(character));
}

bool CameraView::isExternal() const
{
    return cb_triggerMode->currentIndex() == 1;
}

bool CameraView::isLiveChecked() const
{
    return tb_live->isChecked();
}

bool CameraView::isRecordChecked() const
{
    return tb_record->isChecked();
}

double CameraView::currentFps() const
{
    // The item's text is rounded to one decimal, so the exact rate stored beside it comes first: a
    // camera rate of 29.97 is shown as "30" but returned as 29.97. An item without that data falls
    // back to its text, and an empty box gives 0.0, which callers treat as no rate known.
    const QVariant exact = cb_fps->currentData(Qt::UserRole + 1);
    if (exact.isValid())
        return exact.toDouble();
    bool ok = false;
    const double shown = cb_fps->currentText().toDouble(&ok);
    return ok ? shown : 0.0;
}

// ---- Frames.

void CameraView::showFrame(cv::Mat frame)
{
    cv::Mat flipped;
    // Code 0 flips the picture top to bottom. The result goes into a separate matrix, because a
    // cv::Mat passed by value still shares its pixels with the caller's.
    cv::flip(frame, flipped, 0);
    // The scene is fitted once after a change of resolution or zoom, using the size of the picture
    // that really arrives, and then left alone for the frames that follow.
    if (mRefitScene) {
        openCVviewer->setSceneRect(0, 0, flipped.cols, flipped.rows);
        mRefitScene = false;
    }
    openCVviewer->setImage(flipped);
}

void CameraView::showImage(QImage image)
{
    // Shares the refit flag with showFrame, so whichever picture comes first after a change uses
    // it up. Unlike there, the image is shown without flipping.
    if (mRefitScene) {
        openCVviewer->setSceneRect(0, 0, image.width(), image.height());
        mRefitScene = false;
    }
    openCVviewer->setImage(image);
}

// ---- Capture.

void CameraView::enableForCapture(bool live, bool record, bool capturing)
{
    // With external triggering the state of these controls is not changed by a press;
    // lockCaptureButtons does not look at the mode and can still set the capture buttons.
    if (isExternal())
        return;
    // Only the other capture button is switched off. The one that started the capture must stay
    // usable, since pressing it again is how the user stops.
    if (live)
        tb_record->setEnabled(!capturing);
    if (record)
        tb_live->setEnabled(!capturing);
    tb_snap->setEnabled(!capturing);
    pb_load->setEnabled(!capturing);
    pb_save->setEnabled(!capturing);
    cb_fps->setEnabled(!capturing);
    cb_resolution->setEnabled(!capturing);
}

void CameraView::onLiveClicked(bool toggled)
{
    // The signal goes out before the button changes its look, so a directly connected receiver can
    // refuse. If it unticks the button during startCapture, this slot runs again with false, emits
    // stopCapture and shows the stopped state; the outer call then finds the button changed and
    // leaves.
    if (toggled)
        emit startCapture(false);
    else
        emit stopCapture(false);
    // The controller may have turned the button back (a refused start): that call has
    // already shown the newer state.
    if (tb_live->isChecked() != toggled)
        return;
    // Icon and text name what the next press will do, while captureChanged reports what is going
    // on now.
    setIcon(tb_live, toggled ? faPause : faPlay);
    tb_live->setText(toggled ? tr("Pause") : tr("Live"));
    enableForCapture(true, false, toggled);
    emit captureChanged(toggled ? tr("Live") : tr("Stopped"));
}

void CameraView::onRecordClicked(bool toggled)
{
    if (!QFileInfo(mCodecParameters.filepath).isDir()) {
        QApplication::beep();
        Prompt::instance().message(this, QMessageBox::Warning, tr("Warning"),
                                   tr("<b>Filepath error.</b><br>Selected filepath does not exist."),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // An optional check supplied from outside; when none is set, recording goes ahead. It is asked
    // only when starting, never when stopping.
    if (toggled && mRecordStartCheck && !mRecordStartCheck()) {
        // Signals are blocked while the button is released, otherwise this slot would run again
        // and emit stopRecording for a recording that never began. The icon and text have not been
        // changed yet, so they need no repair.
        const QSignalBlocker blocker(tb_record);
        tb_record->setChecked(false);
        return;
    }
    if (toggled) {
        // The parameters go first, so the receiver knows the target file and codec when
        // startRecording arrives.
        emit sendCodecParameters(mCodecParameters);
        emit startRecording();
    } else {
        emit stopRecording();
    }
    // As in onLiveClicked: if a receiver released the button during the signal, the nested call
    // has already updated the display.
    if (tb_record->isChecked() != toggled)
        return;
    setIcon(tb_record, toggled ? faStop : faCircle);
    tb_record->setText(toggled ? tr("Stop") : tr("Record"));
    enableForCapture(false, true, toggled);
    emit captureChanged(toggled ? tr("Recording") : tr("Stopped"));
}

void CameraView::setLiveChecked(bool checked)
{
    // A real change runs onLiveClicked and so starts or stops the capture; this is not just a
    // change of appearance. If the button already has this state no slot runs, which is why the
    // two other buttons are set explicitly afterwards.
    tb_live->setChecked(checked);
    if (!isExternal()) {
        tb_snap->setEnabled(!checked);
        tb_record->setEnabled(!checked);
    }
}

void CameraView::setRecordChecked(bool checked)
{
    // Like setLiveChecked, this goes through the button's slot, so ticking it can start a
    // recording and unticking it can stop one.
    tb_record->setChecked(checked);
    if (!isExternal()) {
        tb_snap->setEnabled(!checked);
        tb_live->setEnabled(!checked);
    }
}

// Works on the three capture buttons whatever the trigger mode. Unlocking enables all three
// without looking at whether a capture is running, so the caller must choose the moment.
void CameraView::lockCaptureButtons(bool locked)
{
    tb_snap->setEnabled(!locked);
    tb_live->setEnabled(!locked);
    tb_record->setEnabled(!locked);
}

void CameraView::setWhiteBalanceChecked(bool checked)
{
    tb_white->setChecked(checked);
}

void CameraView::setAutoExposureChecked(bool checked)
{
    // Follows the same path as a click: on a change the slider is disabled or enabled and the new
    // state is emitted.
    cb_autoExposure->setChecked(checked);
}

void CameraView::setAutoGainChecked(bool checked)
{
    cb_autoGain->setChecked(checked);
}

void CameraView::setTriggerModeIndex(int index)
{
    // Only a file holds "External" (2), which the list does not offer: selecting it would
    // clear the list's choice and send -1 back as the trigger mode.
    if (index < 0 || index >= cb_triggerMode->count())
        return;
    cb_triggerMode->setCurrentIndex(index);
}

// ---- Saving options.

void CameraView::onBrowseClicked()
{
    // A dialog of its own for the user, apart from the hidden one kept in mComposer. It works on a
    // copy, so leaving it with Cancel changes nothing here.
    CameraSavingMenu menu(this);
    menu.setCodecParameters(mCodecParameters);
    if (menu.exec() != QDialog::Accepted)
        return;
    mCodecParameters = menu.getCodecParameters();
    refreshParameters();
}

void CameraView::refreshParameters()
{
    // Frame rate and picture size are taken from the boxes on this tab, which overrule the values
    // in the record. If the box has no usable rate, or the resolution text cannot be split, the
    // record keeps what it had.
    const double fps = currentFps();
    if (fps > 0)
        mCodecParameters.fps = fps;
    QSize size;
    if (splitResolution(cb_resolution->currentText(), &size))
        mCodecParameters.frameSize = size;
    lb_target->setText(mCodecParameters.targetFile);
    emit sendCodecParameters(mCodecParameters);
}

void CameraView::passThroughSavingMenu()
{
    // The dialog recomposes the target and holds every value to its controls' limits. One
    // hidden dialog serves every pass: building the form each time held the GUI thread at
    // every start and stop of a recording.
    if (!mComposer)
        mComposer = new CameraSavingMenu(this);
    // A round trip through the dialog: the record goes in as it is and comes back with a new
    // target name and its numbers within the controls' limits. refreshParameters then shows and
    // sends the result.
    mComposer->setCodecParameters(mCodecParameters);
    mCodecParameters = mComposer->getCodecParameters();
    refreshParameters();
}

void CameraView::setCodecParameters(CodecParameters params)
{
    mCodecParameters = params;
    passThroughSavingMenu();
}

void CameraView::incrementFileIndex()
{
    // The new number reaches the target name only through the dialog. The dialog's number box ends
    // at 9999, so a higher count comes back as 9999.
    mCodecParameters.fileIndex += 1;
    passThroughSavingMenu();
}

void CameraView::setFilename(QString filename)
{
    // Changes the name in a copy and hands that to setCodecParameters, so the target file is
    // recomposed and sent as for any other new record.
    CodecParameters params = mCodecParameters;
    params.filename = filename;
    setCodecParameters(params);
}

// ---- Exposure and gain.

void CameraView::setExposure(Camera::Property exposure)
{
    // Rounded, not truncated: a value stored as a 32-bit float (4.7 dB is 4.6999998) keeps
    // its step instead of dropping to the one below.
    hs_exposure->setMinimum(int(std::llround(exposure.minimum * 1000000.0)));
    // Converts seconds to microseconds: 0.02 s becomes 20000. The upper limit is not taken from
    // the property, because it belongs to the frame rate and is set in onFPSChanged; the slider
    // clamps the value to it.
    hs_exposure->setValue(int(std::llround(exposure.value * 1000000.0)));
}

void CameraView::setGain(Camera::Property gain)
{
    // Decibels become tenths, so 4.7 dB is position 47. Both ends of the range are set before the
    // value, which would otherwise be clamped to the previous camera's or the default range.
    hs_gain->setMinimum(int(std::llround(gain.minimum * 10.0)));
    hs_gain->setMaximum(int(std::llround(gain.maximum * 10.0)));
    hs_gain->setValue(int(std::llround(gain.value * 10.0)));
}

void CameraView::onExposureSliderValueChanged(int value)
{
    // Position 33333 gives 0.033333 s. The text is cut to five characters and reads "0.033 s",
    // while the second signal carries the uncut number, so listeners should not parse the text.
    const double seconds = value / 1000000.0;
    emit exposureChanged(QStringLiteral("%1 s").arg(gText(seconds).left(5)));
    emit exposureChanged(seconds);
}

void CameraView::onGainSliderValueChanged(int value)
{
    // Undoes the factor of ten from setGain: position 47 is shown as "4.7 dB" and sent as 4.7.
    const double dB = value / 10.0;
    emit gainChanged(QStringLiteral("%1 dB").arg(gText(dB)));
    emit gainChanged(dB);
}

void CameraView::onAutoExposureToggled(bool toggled)
{
    // While the camera chooses the exposure the slider is off, so the user cannot send a value
    // that competes with it.
    hs_exposure->setEnabled(!toggled);
    emit autoExposureToggled(toggled);
}

void CameraView::onAutoGainToggled(bool toggled)
{
    hs_gain->setEnabled(!toggled);
    emit autoGainToggled(toggled);
}

// ---- Trigger mode and frame rate.

void CameraView::onTriggerModeIndexChanged(int index)
{
    // The mode goes out first, then the current frame rate is sent again although it has not
    // changed, so that a receiver can apply the rate under the new mode. The codec parameters
    // follow last.
    emit triggerModeChanged(index);
    lb_external->setVisible(cb_triggerMode->currentIndex() == 1);
    // The item's data is the rate's position in the camera's own list, which can differ from its
    // position in the box. The box position serves only for an item without data.
    const QVariant source = cb_fps->currentData();
    emit fpsChanged(source.isValid() ? source.toInt() : cb_fps->currentIndex());
    emit sendCodecParameters(mCodecParameters);
}

void CameraView::onFPSChanged(int fpsIdx)
{
    const double fps = currentFps();
    // Clearing the box sends index -1 with no rate to read, and the call ends here. Written as a
    // negation, the test also stops a NaN, and it protects the division below from zero.
    if (!(fps > 0))
        return;
    // An exposure must fit into one frame period, and with external triggering into half of one.
    // At 30 fps the limit is 1000000 / 30, cut to 33333 µs; in external mode the rate counts as 60
    // and the limit is 16666 µs.
    const double rate = isExternal() ? 2.0 * fps : fps;
    const int maximum = int(1000000.0 / rate);
    {
        // Lowering the maximum can pull the slider's value down and would emit it at once. The
        // signal is held back because the test below reports the value itself.
        const QSignalBlocker blocker(hs_exposure);
        hs_exposure->setMaximum(maximum);
    }
    // True when the slider stands at its new limit, whether it was pulled there or was there
    // before. From 50000 µs at 30 fps the slider drops to 33333; 33334 is above 33333.3, so the
    // label and listeners are told 33333. A slider at 20000 is not reported again.
    if (hs_exposure->value() + 1 > 1000000.0 / rate)
        onExposureSliderValueChanged(hs_exposure->maximum());
    mCodecParameters.fps = fps;
    // The camera's own list may hold rates the view leaves out: it gets its own index.
    const QVariant source = cb_fps->itemData(fpsIdx);
    emit fpsChanged(source.isValid() ? source.toInt() : fpsIdx);
    emit fpsStrChanged(cb_fps->currentText());
}

void CameraView::setFpsList(QList<std::string> list)
{
    // Remembers the position in the box, not the rate, and must do so before clear() resets it.
    const int remembered = cb_fps->currentIndex();
    cb_fps->clear();
    {
        // Adding the first item to an empty combo box selects it and emits a change. That is
        // blocked so that no rate is announced before the final choice below.
        const QSignalBlocker blocker(cb_fps);
        for (int i = 0; i < list.size(); ++i) {
            bool ok = false;
            const double exact = QString::fromStdString(list.at(i)).toDouble(&ok);
            if (!ok)
                continue;
            // The limit is applied to the rounded rate: 60.04 becomes 60.0 and stays, while 60.06
            // becomes 60.1 and is left out.
            const double rounded = std::round(exact * 10.0) / 10.0;
            if (rounded > 60.0)
                continue;
            // Stores the position in the camera's list, since skipped entries shift the box. For
            // 120, 60 and 30 the box holds "60" with data 1 and "30" with data 2, and fpsChanged
            // must send 1 or 2. The exact rate goes into a second role for currentFps.
            cb_fps->addItem(gText(rounded), i);
            cb_fps->setItemData(cb_fps->count() - 1, exact, Qt::UserRole + 1);
        }
    }
    const int count = cb_fps->count();
    // A former choice that is missing, first in the list or beyond the new end gives way to the
    // middle entry: of five rates the third, at position 2. Otherwise the same position is chosen
    // again, even if it now stands for another rate.
    if (remembered <= 0 || remembered >= count)
        cb_fps->setCurrentIndex(count / 2);
    else
        cb_fps->setCurrentIndex(remembered);
}

void CameraView::selectFps(QString fps)
{
    // Brings the text into the form used in the list, so "29.97" is searched as "30". A text that
    // is not a number counts as 0.
    const double value = std::round(fps.toDouble() * 10.0) / 10.0;
    const int index = cb_fps->findText(gText(value));
    // The record is set directly as well, since selecting the entry that is already current would
    // not run onFPSChanged. A match supplies the exact rate stored with the item in place of the
    // rounded one.
    if (index >= 0)
        mCodecParameters.fps = cb_fps->itemData(index, Qt::UserRole + 1).toDouble();
    else
        mCodecParameters.fps = value;
    cb_fps->setCurrentIndex(index >= 0 ? index : 0);
}

// ---- Resolution.

QString CameraView::formatResolution(const QString& formatName)
{
    // Takes what stands between the parentheses, so a name such as "RGB24 (640x480)" gives
    // "640x480". A name without parentheses gives an empty text. Being static, the expression is
    // compiled only once.
    static const QRegularExpression group(QStringLiteral("\\((.*)\\)"));
    const QRegularExpressionMatch match = group.match(formatName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool CameraView::splitResolution(const QString& text, QSize* size)
{
    // "640x480" gives 640 by 480. Anything that does not split into exactly two pieces returns
    // false and leaves the size untouched, so callers keep their previous value.
    const QStringList pieces = text.split(QLatin1Char('x'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return false;
    *size = QSize(pieces.at(0).toInt(), pieces.at(1).toInt());
    return true;
}

void CameraView::onResolutionChanged(QString format)
{
    QSize size;
    if (splitResolution(format, &size))
        mCodecParameters.frameSize = size;
    // The picture's size on the scene is about to change, so the next frame sets the scene
    // rectangle again.
    mRefitScene = true;
}

void CameraView::setFormatList(QList<std::string> list)
{
    const QString remembered = cb_resolution->currentText();
    QStringList texts;
    // Adds one entry for every format, even when its text is empty, because formatChanged sends
    // the box position as the index into the camera's list. Skipping an entry here would shift
    // those after it.
    for (const std::string& name : list)
        texts.append(formatResolution(QString::fromStdString(name)));
    // Signals stay on during the refill. Clearing can send index -1 and adding the items selects
    // the first, before the remembered text is chosen again, so a listener on formatChanged has to
    // accept -1 and passing values.
    cb_resolution->clear();
    cb_resolution->addItems(texts);
    const int index = cb_resolution->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cb_resolution->setCurrentIndex(index >= 0 ? index : 0);
}

void CameraView::selectFormat(QString format)
{
    const QString text = formatResolution(format);
    QSize size;
    // Stored here as well as in onResolutionChanged, which does not run when the requested
    // resolution is already the selected one.
    if (splitResolution(text, &size))
        mCodecParameters.frameSize = size;
    const int index = cb_resolution->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cb_resolution->setCurrentIndex(index >= 0 ? index : 0);
}

void CameraView::setDevice(std::string device)
{
    le_device->setText(QString::fromStdString(device));
}

// ---- Zoom.

void CameraView::onZoomChanged(int index)
{
    Q_UNUSED(index)
    const double percent = cb_zoom->currentText().section(QLatin1Char('%'), 0, 0).trimmed().toDouble();
    // The number is the part of the entry before the percent sign: "150 %" is cut to "150 ",
    // trimmed and read as 150.
    openCVviewer->setZoom(percent);
    mRefitScene = true;
}

void CameraView::onZoomInClicked()
{
    // At the last entry the button does nothing. The step only moves the box, and onZoomChanged
    // then applies the new factor.
    if (cb_zoom->currentIndex() + 1 < cb_zoom->count())
        cb_zoom->setCurrentIndex(cb_zoom->currentIndex() + 1);
}

void CameraView::onZoomOutClicked()
{
    // Stops at the first entry; going to -1 would clear the box and leave no number to read.
    if (cb_zoom->currentIndex() > 0)
        cb_zoom->setCurrentIndex(cb_zoom->currentIndex() - 1);
}

void CameraView::onZoomResetClicked()
{
    // Looks the entry up by its text, so the reset does not depend on where 100 % stands in the
    // list.
    const int index = cb_zoom->findText(QStringLiteral("100 %"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        cb_zoom->setCurrentIndex(index);
}

// ---- Configuration.

void CameraView::onSaveConfigurationClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    emit saveConfiguration();
}

void CameraView::onLoadConfigurationClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    emit loadConfiguration();
}

void CameraView::dragEnterEvent(QDragEnterEvent* event)
{
    // Uses the same file extension as dropEvent; the two must be changed together, or files would
    // be accepted on entering and then ignored when dropped.
    acceptSingleDroppedFile(event, QStringLiteral("orvex"));
}

void CameraView::dropEvent(QDropEvent* event)
{
    // Checked again: a drop can arrive without the enter event that checked it.
    const QString path = singleDroppedFile(event->mimeData(), QStringLiteral("orvex"));
    // An empty path means the drop held no suitable file, and it is ignored. Otherwise the path is
    // only passed on; reading and applying the configuration is left to the receiver of the
    // signal.
    if (!path.isEmpty())
        emit loadConfigurationFromFile(path);
}
