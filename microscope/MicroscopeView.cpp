/*
 * Runs the microscope's control window: clicks and edits in the form become signals, and frames,
 * values and states come back through its setters. The constructor wires the controls;
 * createViewerTabs adds the image tabs later. A frame enters through displayImage, is copied into
 * mLastImages, then is drawn on its sensor's tab or merged into the overlay. ROIs and scrolling in
 * one viewer are passed to the others. Operations that change the image size set
 * mSceneRefreshPending, and the next drawn frame resets the scene. Many setters only move a
 * control, whose change slot then sends the notification.
 */
#include "microscope/MicroscopeView.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "common/DroppedFile.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "widgets/QToggleSwitch.h"
#include "microscope/MicroscopeViewForm.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"
#include "common/LogCategories.h"

// Stays outside the anonymous namespace below, because Qt does not allow Q_INIT_RESOURCE inside a
// namespace. The constructor calls it before any :/images path is used.
static void initMicroscopeResources()
{
    // The resources of a static library are registered by hand, once.
    static const bool done = [] {
        Q_INIT_RESOURCE(microscope);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {
// Code points of the icon font. They lie in Unicode's private use area, below 0xFFFF, so one QChar
// holds each of them; setGlyphText relies on that.
constexpr int glyphPlay = 0xF04B;
constexpr int glyphPause = 0xF04C;
constexpr int glyphStop = 0xF04D;
constexpr int glyphCircle = 0xF111;
constexpr int glyphCamera = 0xF030;
constexpr int glyphCogs = 0xF085;
constexpr int glyphUpload = 0xF093;
constexpr int glyphDownload = 0xF019;
constexpr int glyphRefresh = 0xF021;
constexpr int glyphSignOut = 0xF08B;
constexpr int glyphEraser = 0xF12D;
constexpr int glyphCross = 0xF00D;
constexpr int glyphArrows = 0xF0B2;
constexpr int glyphSearchPlus = 0xF00E;
constexpr int glyphSearchMinus = 0xF010;
constexpr int glyphCrop = 0xF125;

// Not a colour map code of OpenCV, so it can share an int with the real codes. displayImage tests
// for it before calling applyColorMap.
constexpr int noColorMap = 100;
// Both the tab index of the overlay and its key in mViewers: it follows the tabs of sensors 0 and
// 1.
constexpr int overlayTab = 2;
// Half of the 900 steps that a lens range of 90 units has at ten steps per unit.
constexpr int lensMiddleStep = 450;

// Deliberately without tr(): isCapturing compares the status label with this exact text, so a
// translated or reworded label would read as a running capture.
const QString statusStopped = QStringLiteral("Stopped");
const QString statusLive = QStringLiteral("Live");
const QString statusRecording = QStringLiteral("Recording");

// A row of the colour list: the name is translated when the list is filled, the code travels as
// the item's data.
struct ColorMapEntry
{
    const char* name;
    int code;
};
// "Normal" must stay first. pseudoColorChanged allows the saturation display at index 0 only, and
// disablePseudoColor selects index 0 to switch the map off.
const ColorMapEntry colorMaps[] = {{"Normal", noColorMap}, {"Autumn", cv::COLORMAP_AUTUMN}, {"Bone", cv::COLORMAP_BONE},
                                   {"Jet", cv::COLORMAP_JET},   {"Winter", cv::COLORMAP_WINTER},
                                   {"Rainbow", cv::COLORMAP_RAINBOW}, {"Ocean", cv::COLORMAP_OCEAN},
                                   {"Summer", cv::COLORMAP_SUMMER},   {"Spring", cv::COLORMAP_SPRING},
                                   {"Cool", cv::COLORMAP_COOL},       {"HSV", cv::COLORMAP_HSV},
                                   {"Pink", cv::COLORMAP_PINK},       {"Hot", cv::COLORMAP_HOT}};
} // namespace

// Static, so shared by the views: the factor that the last binning change set. onBinningChanged
// divides it by the new factor to rescale existing ROIs.
int MicroscopeView::sLastBinningFactor = 1;

MicroscopeView::MicroscopeView(int sensorCount, int firmwareMajor, QWidget* parent)
    : QMainWindow(parent), mUi(new Ui::MicroscopeView)
{
    initMicroscopeResources();
    // Registered by name so that these types can also be carried by queued signals, which need to
    // copy their arguments.
    qRegisterMetaType<MicroscopeView::LensParams>("MicroscopeView::LensParams");
    qRegisterMetaType<Contour>("Contour");
    // Creates the widgets, so nothing above this line may touch mUi's members.
    mUi->setupUi(this);
    // The position in these lists is the sensor number. The change slots find their sensor by
    // looking up sender() here, so the order must not change.
    mGainBoxes = {mUi->sb_gain, mUi->sb_gain_2};
    mPowerBoxes = {mUi->sb_power, mUi->sb_power_2};
    mSourceBoxes = {mUi->cb_source, mUi->cb_source_2};
    const int n = sensorCount;

    // Capture tab.
    mUi->pb_start->setIcon(glyphIcon(glyphPlay));
    mUi->pb_start->setText(tr("Live"));
    // Live and Record are toggles: the slot receives the new state, and a setChecked that changes
    // nothing does not call it again.
    connect(mUi->pb_start, &QToolButton::toggled, this, &MicroscopeView::live);
    mUi->pb_snap->setIcon(glyphIcon(glyphCamera));
    mUi->pb_snap->setText(tr("Snap"));
    connect(mUi->pb_snap, &QToolButton::clicked, this, &MicroscopeView::snapClicked);
    QIcon album;
    // Two pictures in one icon: Qt picks the second while the button is disabled, as
    // setRecordState does during a recording.
    album.addPixmap(QPixmap(QStringLiteral(":/images/images/icon_album.png")), QIcon::Active, QIcon::Off);
    album.addPixmap(QPixmap(QStringLiteral(":/images/images/file_disabled.png")), QIcon::Disabled, QIcon::Off);
    mUi->pb_album->setIcon(album);
    mUi->pb_album->setText(tr("Album"));
    connect(mUi->pb_album, &QToolButton::clicked, this, &MicroscopeView::albumClicked);
    QIcon timeSerie;
    timeSerie.addPixmap(QPixmap(QStringLiteral(":/images/images/icon_time_series.png")), QIcon::Active, QIcon::Off);
    timeSerie.addPixmap(QPixmap(QStringLiteral(":/images/images/time_series_disabled.png")), QIcon::Disabled,
                        QIcon::Off);
    mUi->pb_timeserie->setIcon(timeSerie);
    mUi->pb_timeserie->setText(tr("Time Series"));
    connect(mUi->pb_timeserie, &QToolButton::clicked, this, &MicroscopeView::timeSerieClicked);
    mUi->pb_record->setIcon(glyphIcon(glyphCircle));
    mUi->pb_record->setText(tr("Record"));
    connect(mUi->pb_record, &QToolButton::toggled, this, &MicroscopeView::record);
    mUi->pb_saveMovie->setIcon(glyphIcon(glyphCogs));
    mUi->pb_saveMovie->setText(tr("Saving options"));
    connect(mUi->pb_saveMovie, &QToolButton::clicked, this, &MicroscopeView::saveMovieClicked);
    if (mUi->le_lag->isEnabled()) {
        mUi->le_lag->setStyleSheet(lagOkStyleSheet);
        mUi->le_lag->setText(lagOkText);
    }

    initViewTab();

    // Microscope settings tab.
    connect(mUi->sb_exposure, qOverload<int>(&QSpinBox::valueChanged), this, &MicroscopeView::exposureChanged);
    // This toggle is connected here once; setTriggerOptionsState later changes the button and so
    // reaches the same slot.
    mUi->pb_trigOpt->setIcon(QIcon(QStringLiteral(":/images/images/icon_trig.png")));
    connect(mUi->pb_trigOpt, &QToolButton::toggled, this, &MicroscopeView::onTriggerOptionsToggled);
    // Only the boxes the form has: a third sensor has no controls.
    for (int s = 0; s < qMin(n, int(mGainBoxes.size())); ++s) {
        connect(mGainBoxes.at(s), qOverload<int>(&QSpinBox::valueChanged), this, &MicroscopeView::onGainChanged);
        connect(mPowerBoxes.at(s), qOverload<int>(&QSpinBox::valueChanged), this, &MicroscopeView::powerChanged);
    }
    mUi->pb_save->setIcon(glyphIcon(glyphUpload));
    mUi->pb_load->setIcon(glyphIcon(glyphDownload));
    connect(mUi->pb_save, &QToolButton::clicked, this, &MicroscopeView::saveConfiguration);
    connect(mUi->pb_load, &QToolButton::clicked, this, &MicroscopeView::loadConfiguration);
    // With one sensor the second sensor's controls disappear, and so does the first source box.
    // With two, a size is shown at once, until displayImage replaces it with that of a real frame.
    if (n < 2) {
        for (QWidget* w : {static_cast<QWidget*>(mUi->gb_sensor_2), static_cast<QWidget*>(mUi->line_sensor_2),
                           static_cast<QWidget*>(mUi->cb_source), static_cast<QWidget*>(mUi->lb_illumination_1),
                           static_cast<QWidget*>(mUi->line_sensor_3), static_cast<QWidget*>(mUi->frame_sensor_2),
                           static_cast<QWidget*>(mUi->line_11)})
            w->hide();
    } else {
        showImageSizeOf(600, 600);
    }
    // Hidden until setLensAvailable(true) reports a lens; the lens controls are connected there as
    // well.
    mUi->hs_lens->hide();
    mUi->dsb_lens->hide();
    mUi->lb_lens->hide();
    // The source boxes report changes only with two or more sensors, so filling them on a
    // one-sensor microscope sends no notification.
    if (n >= 2) {
        connect(mUi->cb_source, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &MicroscopeView::onLightSourceChanged);
        connect(mUi->cb_source_2, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &MicroscopeView::onLightSourceChanged);
    }

    // Image settings tab.
    mUi->tb_crop->setIcon(glyphIcon(glyphCrop));
    mUi->tb_resetcrop->setIcon(glyphIcon(glyphCross));
    connect(mUi->tb_crop, &QToolButton::toggled, this, &MicroscopeView::onCropClicked);
    connect(mUi->tb_resetcrop, &QToolButton::clicked, this, &MicroscopeView::onResetCrop);
    // The items are added before the connect below. Adding the first one makes it current, and
    // that change would otherwise run onBinningChanged during construction.
    mUi->cb_binning->addItem(tr("No"), 1);
    mUi->cb_binning->addItem(tr("2x2"), 2);
    connect(mUi->cb_binning, &QComboBox::currentTextChanged, this, &MicroscopeView::onBinningChanged);
    mUi->cb_binning->setCurrentText(tr("No"));
    // Crop needs running frames: setLiveState and setRecordState enable the button while they are
    // on.
    mUi->tb_crop->setEnabled(false);

    // Ethernet tab.
    mUi->pb_refresh->setIcon(glyphIcon(glyphRefresh));
    mUi->pb_refresh->setText(tr("Refresh interfaces"));
    setGlyphText(mUi->pb_send, glyphSignOut, tr(" Pair"));
    connect(mUi->pb_send, &QPushButton::clicked, this, &MicroscopeView::sendClicked);
    connect(mUi->cb_rememberip, &QCheckBox::toggled, this, &MicroscopeView::rememberIpClicked);
    connect(mUi->pb_refresh, &QToolButton::clicked, this, &MicroscopeView::refreshClicked);

    // Docks: the controls at the bottom, the viewers and the ROI plot side by side in a window of
    // their own so that either can float.
    setDockOptions(QMainWindow::AnimatedDocks);
    // Moving the dock out of the form's layout makes this main window its parent, and its area is
    // then restricted to the bottom.
    addDockWidget(Qt::BottomDockWidgetArea, mUi->dockWidgetMain);
    // The form's central widget is left empty by the move; hidden, it takes no space from the dock.
    mUi->centralwidget->hide();
    // Built without a parent, then embedded: adding it to the layout further down gives it a
    // parent and turns it from a window into an ordinary child widget.
    mViewerWindow = new QMainWindow(nullptr);
    mViewerWindow->setObjectName(QStringLiteral("viewerWindow"));
    mViewerWindow->setDockOptions(QMainWindow::AnimatedDocks);
    mViewerWindow->addDockWidget(Qt::TopDockWidgetArea, mUi->dockWidgetScreen);
    mViewerWindow->addDockWidget(Qt::BottomDockWidgetArea, mUi->dockWidgetROI);
    // Puts the ROI dock to the right of the screen dock, overriding the top and bottom areas named
    // in the two calls above.
    mViewerWindow->splitDockWidget(mUi->dockWidgetScreen, mUi->dockWidgetROI, Qt::Horizontal);
    mUi->dockWidgetMain->setAllowedAreas(Qt::BottomDockWidgetArea);
    mUi->horizontalLayoutForScreenAndROI->addWidget(mViewerWindow);
    // Floating or docking the viewers changes the space they have, so the scene is shrunk and
    // rebuilt with the next drawn frame.
    connect(mUi->dockWidgetScreen, &QDockWidget::topLevelChanged, this, &MicroscopeView::changeSpacerPolicy);

    setAcceptDrops(true);
    mUi->le_lag->hide();
    mUi->label_26->hide();

    // Status line and ROI dock.
    mUi->label_gainTitle2->setVisible(n > 1);
    mUi->status_gain_2->setVisible(n > 1);
    mUi->line_gain_2->setVisible(n > 1);
    // The status labels listen to the view's own signals. A value therefore reaches them by the
    // same path as it reaches outside listeners, and isCapturing can read the state back from
    // status_capture.
    connect(this, &MicroscopeView::captureChanged, mUi->status_capture, &QLabel::setText);
    connect(this, &MicroscopeView::exposureStrChanged, mUi->status_exposure, &QLabel::setText);
    connect(this, &MicroscopeView::fpsStrChanged, mUi->status_fps, &QLabel::setText);
    connect(this, &MicroscopeView::gainStrChangedSensor0, mUi->status_gain, &QLabel::setText);
    connect(this, &MicroscopeView::gainStrChangedSensor1, mUi->status_gain_2, &QLabel::setText);
    mUi->qcp_roi->setMaxY(1025);
    // One graph per sensor, in sensor order, since addPlotData uses the sensor number as graph
    // index. Unlike the gain boxes, the graphs are not limited to two.
    for (int s = 0; s < n; ++s)
        mUi->qcp_roi->addRoiGraph();
    connect(mUi->pb_cleargraph, &QPushButton::clicked, this, &MicroscopeView::clear);
    connect(mUi->pb_optimalgraphzoom, &QPushButton::clicked, this, &MicroscopeView::resetGraphZoomOptimal);
    connect(mUi->pb_resetgraphzoom, &QPushButton::clicked, this, &MicroscopeView::resetGraphZoom);
    connect(mUi->pb_resetcontrast, &QPushButton::clicked, this, &MicroscopeView::resetClicked);
    connect(mUi->cb_fitInView, &QCheckBox::toggled, this, &MicroscopeView::onFitInViewToggled);
    setGlyphText(mUi->pb_cleargraph, glyphEraser, tr(" Clear"));
    setGlyphText(mUi->pb_resetgraphzoom, glyphCross, tr(" Reset Zoom"));
    setGlyphText(mUi->pb_optimalgraphzoom, glyphArrows, tr(" Optimal Zoom"));
    // Three cases: below 2 the mask button and the sensor error label go, at exactly 2 the trigger
    // options go, and above 2 everything here stays.
    if (firmwareMajor == 2) {
        mUi->pb_trigOpt->hide();
        mUi->line_4->hide();
    }
    if (firmwareMajor < 2) {
        mUi->pb_selectMaskFile->hide();
        mUi->sensorBroken->hide();
    } else {
        // A single space means no error, the same text that setSensorError(-1) writes.
        mUi->sensorBroken->setText(QStringLiteral(" "));
        mUi->sensorBroken->setStyleSheet(QStringLiteral("color: rgb(209, 37, 37); "));
    }
    initPseudoColorList();
}

// The tabs are removed first because removeViewerTabs still needs mUi. Deleting mUi frees the
// struct of pointers; the widgets themselves belong to their Qt parents.
MicroscopeView::~MicroscopeView()
{
    removeViewerTabs();
    if (mViewerWindow) {
        // Both docks are taken out of the inner window's layout before it is scheduled for
        // deletion.
        mViewerWindow->removeDockWidget(mUi->dockWidgetScreen);
        mViewerWindow->removeDockWidget(mUi->dockWidgetROI);
        mViewerWindow->deleteLater();
    }
    delete mUi;
}

// Falls back to an empty icon when the icon font is not available, so the buttons keep working
// with their text alone.
QIcon MicroscopeView::glyphIcon(int glyph) const
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(glyph) : QIcon();
}

// Falls back to the widget's own font, whose size then applies instead of the requested one.
QFont MicroscopeView::glyphFont(int size) const
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->font(size) : font();
}

// Puts glyph and text into one string drawn in the icon font. A widget that is not a button is
// left unchanged.
void MicroscopeView::setGlyphText(QWidget* button, int glyph, const QString& text, int size)
{
    auto* b = qobject_cast<QAbstractButton*>(button);
    if (!b)
        return;
    QtAwesome* awesome = getQtAwesome();
    if (!awesome) {
        // Without the icon font the glyph would show as a box: the text alone.
        b->setText(text.trimmed());
        return;
    }
    b->setFont(awesome->font(size));
    // The callers' texts begin with a space that separates them from the glyph: glyphSignOut and "
    // Pair" give the symbol, a gap, and "Pair".
    b->setText(QString(QChar(glyph)) + text);
}

// ---------------------------------------------------------------------------------------------
// Set-up operations of the form

void MicroscopeView::initViewTab()
{
    // The percentage is stored as item data, and onZoomChanged reads it from there, not from the
    // shown text. Filling happens before the connect below, so it triggers no zoom.
    for (int percent : {50, 75, 100, 150, 200})
        mUi->cb_zoom->addItem(QStringLiteral("%1%").arg(percent), percent);
    mUi->cb_zoom->setCurrentText(QStringLiteral("100%"));

    mUi->tb_zoomIn->setIcon(glyphIcon(glyphSearchPlus));
    mUi->tb_zoomOut->setIcon(glyphIcon(glyphSearchMinus));
    mUi->tb_resetZoom->setIcon(glyphIcon(glyphArrows));

    connect(mUi->tb_zoomIn, &QToolButton::clicked, this, &MicroscopeView::onZoomInClicked);
    connect(mUi->tb_zoomOut, &QToolButton::clicked, this, &MicroscopeView::onZoomOutClicked);
    connect(mUi->tb_resetZoom, &QToolButton::clicked, this, &MicroscopeView::onZoomResetClicked);
    connect(mUi->cb_zoom, qOverload<int>(&QComboBox::currentIndexChanged), this, &MicroscopeView::onZoomChanged);
    // Controls without a suffix belong to sensor 0, those ending in _1 to sensor 1, and each set
    // has slots of its own with a fixed sensor number.
    connect(mUi->hs_min, &QSlider::valueChanged, this, &MicroscopeView::minChanged);
    connect(mUi->hs_max, &QSlider::valueChanged, this, &MicroscopeView::maxChanged);
    connect(mUi->hs_contrast, &QSlider::valueChanged, this, &MicroscopeView::contrastChanged);
    connect(mUi->hs_autocontrast, &QToggleSwitch::toggled, this, &MicroscopeView::autoContrastChanged);
    connect(mUi->hs_min_1, &QSlider::valueChanged, this, &MicroscopeView::minChanged1);
    connect(mUi->hs_max_1, &QSlider::valueChanged, this, &MicroscopeView::maxChanged1);
    connect(mUi->hs_contrast_1, &QSlider::valueChanged, this, &MicroscopeView::contrastChanged1);
    connect(mUi->hs_autocontrast_1, &QToggleSwitch::toggled, this, &MicroscopeView::autoContrastChanged1);
    connect(mUi->pb_resetcontrast_1, &QPushButton::clicked, this, &MicroscopeView::reset1);
    connect(mUi->cb_roiShape, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MicroscopeView::onRoiShapeChanged);

    setGlyphText(mUi->pb_resetcontrast, glyphCross, tr(" Reset"));
    setGlyphText(mUi->pb_resetcontrast_1, glyphCross, tr(" Reset"));
}

// Deletes the viewers and forgets them. The stored frames in mLastImages stay.
void MicroscopeView::removeViewerTabs()
{
    // Removing a tab changes the current one; nothing may reach the viewers being deleted.
    const QSignalBlocker blocker(mUi->tw_viewer);
    // Cleared before the widgets are deleted, so shownViewers cannot hand out a dangling pointer.
    mViewers.clear();
    mHasOverlay = false;
    // Deleting a page also removes its tab and shifts the later ones down, so the loop runs from
    // the end.
    for (int i = mUi->tw_viewer->count() - 1; i >= 0; --i)
        delete mUi->tw_viewer->widget(i);
    mUi->tw_viewer->clear();
}

// Rebuilds the tabs from nothing, so it may be called again when the sensor count changes. Zero or
// less counts as one sensor.
void MicroscopeView::createViewerTabs(int sensorCount)
{
    removeViewerTabs();
    // The form has the controls of two sensors, and the overlay is tab 2.
    const int n = qBound(1, sensorCount, 2);
    // One sensor gives 1 tab. Two give 3, two sensors and the overlay, and so does a count of
    // three, because n is held at 2.
    const int tabs = n + (n != 1 ? 1 : 0);
    for (int i = 0; i < tabs; ++i) {
        OpenCvGraphicsWidget* viewer = createViewer();
        // The key equals the tab index. shownViewers and displayImage depend on that match.
        mViewers.insert(i, viewer);
        QString title;
        if (i < n) {
            title = tr("Sensor %1").arg(i + 1);
        } else {
            title = tr("Overlay");
            mHasOverlay = true;
        }
        viewer->setObjectName(title);
        // The tab widget takes ownership of the viewer, which was created without a parent.
        mUi->tw_viewer->addTab(viewer, title);
    }
    mUi->statusBar->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Connected after the first set of tabs is added, so building them draws nothing.
    // UniqueConnection prevents a second connection when the tabs are rebuilt.
    connect(mUi->tw_viewer, &QTabWidget::currentChanged, this, &MicroscopeView::onCurrentTabChanged,
            Qt::UniqueConnection);
    fillRoiShapeList();
}

// Lists the shapes in key order. clear() reports index -1, which onRoiShapeChanged ignores; the
// first item added becomes current and so sets its shape in the viewers, which must exist by then.
void MicroscopeView::fillRoiShapeList()
{
    if (mUi->tw_viewer->count() == 0)
        return;
    const QMap<RoiShape, QString> names = OpenCvGraphicsWidget::roiShapeNames();
    mUi->cb_roiShape->clear();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        mUi->cb_roiShape->addItem(it.value(), int(it.key()));
}

void MicroscopeView::showEthernetTab()
{
    mUi->tw_control->setCurrentWidget(mUi->tab_ethernet);
}

void MicroscopeView::warnFilepathMissing()
{
    beepAndWarn(tr("Warning"), tr("<b>Filepath error.</b>"), tr("Selected filepath does not exist."));
}

int MicroscopeView::warnMaskFileMissing()
{
    return beepAndWarn(tr("Warning"), tr("<b>Please load the microscope mask file.</b>"),
                       tr("Microscope correction masks must be configured before starting an acquisition."));
}

// ---------------------------------------------------------------------------------------------
// Capture and control states

bool MicroscopeView::isLive() const
{
    return mUi->pb_start->isChecked();
}

// Derives the state from the status label, so it changes when captureChanged is emitted, at the
// end of live and record, and not when the button is pressed. Live and Recording both count.
bool MicroscopeView::isCapturing() const
{
    return mUi->status_capture->text() != statusStopped;
}

// Slot of the Live button. The request goes out first, then the controls are switched, and
// captureChanged comes last: a slot called directly by startCapture still sees the old status.
void MicroscopeView::live(bool toggled)
{
    QString status;
    QIcon icon;
    QString text;
    if (toggled) {
        icon = glyphIcon(glyphPause);
        text = tr("Pause");
        status = statusLive;
        emit startCapture(false);
        mUi->qcp_roi->resetZoom(false);
    } else {
        icon = glyphIcon(glyphPlay);
        text = tr("Live");
        status = statusStopped;
        emit stopCapture(false);
    }
    // While this is set, onCurrentTabChanged leaves drawing to the next frame.
    mAcquiring = toggled;
    setLiveState(toggled);
    // Without a sending tool button, as when called from code or by another kind of object, the
    // Live button gets the new icon and text.
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        button = mUi->pb_start;
    button->setIcon(icon);
    button->setText(text);
    emit captureChanged(status);
}

// Slot of the Record button. A start must pass the folder test and then the optional
// mRecordStartCheck; if either refuses, no signal is sent and the status stays as it was.
void MicroscopeView::record(bool toggled)
{
    // Only a start needs the folder: a recording whose folder went away can still be stopped.
    // An empty path would name the program's working folder, which always exists.
    if (toggled && (mSavingPath.isEmpty() || !QDir(mSavingPath).exists())) {
        warnFilepathMissing();
        // No recording started: the button does not claim one.
        const QSignalBlocker blocker(mUi->pb_record);
        mUi->pb_record->setChecked(false);
        return;
    }
    // An empty check counts as consent. A stop never asks it, so a recording can always be ended.
    if (toggled && mRecordStartCheck && !mRecordStartCheck()) {
        const QSignalBlocker blocker(mUi->pb_record);
        mUi->pb_record->setChecked(false);
        return;
    }
    QString status;
    QIcon icon;
    QString text;
    if (toggled) {
        icon = glyphIcon(glyphStop);
        text = tr("Stop");
        status = statusRecording;
        // Old curves are removed before startRecording is sent, so that points arriving with the
        // new recording are not wiped.
        mUi->qcp_roi->clearAllData();
        mUi->qcp_roi->resetZoom(false);
        emit startRecording();
    } else {
        icon = glyphIcon(glyphCircle);
        text = tr("Record");
        status = statusStopped;
        emit stopRecording(false);
    }
    mAcquiring = toggled;
    setRecordState(toggled);
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        button = mUi->pb_record;
    button->setIcon(icon);
    button->setText(text);
    emit captureChanged(status);
}

// Locks what must not change during live view; Snap and Album stay usable, unlike in
// setRecordState. Called from live, the setChecked finds the button already in that state and
// emits nothing.
void MicroscopeView::setLiveState(bool on)
{
    mUi->pb_start->setChecked(on);
    for (QWidget* w : {static_cast<QWidget*>(mUi->pb_record), static_cast<QWidget*>(mUi->pb_selectMaskFile),
                       static_cast<QWidget*>(mUi->pb_timeserie), static_cast<QWidget*>(mUi->pb_load),
                       static_cast<QWidget*>(mUi->pb_save), static_cast<QWidget*>(mUi->pb_trigOpt),
                       static_cast<QWidget*>(mUi->pb_saveMovie)})
        w->setEnabled(!on);
    mUi->tb_crop->setEnabled(on);
    mUi->cb_binning->setEnabled(on);
}

// Stricter than setLiveState: it also locks Live, Snap, Album and the whole settings tab. The
// Record button stays enabled, as it is the way to stop.
void MicroscopeView::setRecordState(bool on)
{
    mUi->pb_record->setChecked(on);
    for (QWidget* w : {static_cast<QWidget*>(mUi->pb_start), static_cast<QWidget*>(mUi->pb_snap),
                       static_cast<QWidget*>(mUi->pb_album), static_cast<QWidget*>(mUi->pb_selectMaskFile),
                       static_cast<QWidget*>(mUi->pb_timeserie), static_cast<QWidget*>(mUi->pb_load),
                       static_cast<QWidget*>(mUi->pb_save), static_cast<QWidget*>(mUi->tab_settings),
                       static_cast<QWidget*>(mUi->pb_trigOpt), static_cast<QWidget*>(mUi->pb_saveMovie)})
        w->setEnabled(!on);
    mUi->tb_crop->setEnabled(on);
    mUi->cb_binning->setEnabled(on);
}

void MicroscopeView::disableTabs(bool disabled)
{
    for (QWidget* tab : {mUi->tab_capture, mUi->tab_device, mUi->tab_view, mUi->tab_settings, mUi->tab_ethernet})
        tab->setEnabled(!disabled);
}

// Leaves the Ethernet tab as it is in both directions, so pairing stays within reach while the
// rest is locked. It does not undo disableTabs(true) for that tab.
void MicroscopeView::disableTabsExceptEthernet(bool disabled)
{
    for (QWidget* tab : {mUi->tab_capture, mUi->tab_device, mUi->tab_view, mUi->tab_settings})
        tab->setEnabled(!disabled);
}

// Takes an index from 0 and shows it from 1: index 0 reads "Sensor 1". The value -1 clears the
// message.
void MicroscopeView::setSensorError(int sensorIndex)
{
    if (sensorIndex == -1)
        mUi->sensorBroken->setText(QStringLiteral(" "));
    else
        mUi->sensorBroken->setText(tr("Sensor %1 stopped working correctly").arg(sensorIndex + 1));
}

// ---------------------------------------------------------------------------------------------
// Exposure, gain, illumination

void MicroscopeView::exposureChanged(int value)
{
    emit notifyPropertyChanged(QStringLiteral("exposure"), value, 0);
    setExposure(value);
}

// Called from outside with a new value, the box changes and exposureChanged notifies as well; the
// labels are refreshed even when the value is the same.
void MicroscopeView::setExposure(int value)
{
    // Zero or less would make the division below meaningless, so 22 ms is used in its place.
    const int e = value > 0 ? value : 22;
    mUi->sb_exposure->setValue(e);
    // The rate is taken from the exposure alone and cut, not rounded, to five characters: 22 ms
    // gives 45.4545, shown as "45.45"; 100 ms gives "10".
    const QString fps = QString::number(1000.0 / e, 'g', 6).left(5);
    emit exposureStrChanged(QStringLiteral("%1 ms").arg(e));
    emit fpsStrChanged(fps);
}

// Must run as a slot of a gain box: the sensor number comes from sender(), and a direct call would
// find -1.
void MicroscopeView::onGainChanged(int value)
{
    const int s = mGainBoxes.indexOf(qobject_cast<QSpinBox*>(sender()));
    emit notifyPropertyChanged(QStringLiteral("gain"), value, s);
    if (s == 0)
        emit gainStrChangedSensor0(QStringLiteral("%1").arg(value));
    else
        emit gainStrChangedSensor1(QStringLiteral("%1").arg(value));
}

// Emits the text itself because the box stays silent when it already holds the value. Any sensor
// number other than 0 means the second box.
void MicroscopeView::setGain(int value, int sensorId)
{
    if (sensorId != 0) {
        emit gainStrChangedSensor1(QString::number(value));
        mUi->sb_gain_2->setValue(value);
    } else {
        emit gainStrChangedSensor0(QString::number(value));
        mUi->sb_gain->setValue(value);
    }
}

// Like onGainChanged, takes the sensor from the box that sent the signal. There is no status text
// for the power.
void MicroscopeView::powerChanged(int value)
{
    const int s = mPowerBoxes.indexOf(qobject_cast<QSpinBox*>(sender()));
    emit notifyPropertyChanged(QStringLiteral("power"), value, s);
}

// Moves the box, and a real change is then reported by powerChanged. Sensors without a box are
// ignored.
void MicroscopeView::setPower(int value, int sensorId)
{
    if (sensorId >= 0 && sensorId < mPowerBoxes.size())
        mPowerBoxes.at(sensorId)->setValue(value);
}

void MicroscopeView::setLightSourceList(QStringList nameList)
{
    // The same list again keeps the boxes and their choices: emptying them switched the
    // light sources off, and the default choice that follows switched them on again, each
    // time rebuilding the channels' forms.
    const auto entries = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    // The two lists are built just as the boxes are filled below, so that they can be compared.
    // For names A, B, C the first box gets A and C, the second A and B.
    QStringList first;
    QStringList second;
    if (!nameList.isEmpty()) {
        first << nameList.at(0);
        if (nameList.size() > 2)
            first << nameList.at(2);
        second << nameList.at(0);
        if (nameList.size() > 1)
            second << nameList.at(1);
    }
    // An empty list skips the comparison and always empties the boxes.
    if (!nameList.isEmpty() && entries(mUi->cb_source) == first && entries(mUi->cb_source_2) == second)
        return;
    mUi->cb_source->clear();
    mUi->cb_source_2->clear();
    if (nameList.isEmpty())
        return;
    // Sensor 1 may be lit by the second channel, sensor 2 by the first. A shorter list (a light
    // source with a single channel) gives each box only the names it has.
    mUi->cb_source->addItem(nameList.at(0));
    if (nameList.size() > 2)
        mUi->cb_source->addItem(nameList.at(2));
    mUi->cb_source_2->addItem(nameList.at(0));
    if (nameList.size() > 1)
        mUi->cb_source_2->addItem(nameList.at(1));
    // Adding the first item to an empty box has already made it current and, if the box is
    // connected, reported "no source". These calls only make the starting choice explicit.
    mUi->cb_source->setCurrentIndex(0);
    mUi->cb_source_2->setCurrentIndex(0);
}

// Turns a box entry into a channel number. Entry 0 means no light and is reported as -1.
void MicroscopeView::onLightSourceChanged(int idx)
{
    // A box being cleared has no current item: no choice was made.
    if (idx < 0)
        return;
    const int s = mSourceBoxes.indexOf(qobject_cast<QComboBox*>(sender()));
    // The first sensor's box skips the first channel, so its entry 1 is name 2 of the full list:
    // it reports channel 1, while the same entry in the second box reports channel 0.
    if (s == 0 && idx == 1)
        idx = 2;
    emit notifyPropertyChanged(QStringLiteral("lightSource"), idx - 1, s);
    // Switching the light off also sets the power to 0, and powerChanged reports that as a second
    // notification.
    if (idx - 1 < 0 && s >= 0 && s < mPowerBoxes.size())
        mPowerBoxes.at(s)->setValue(0);
}

// A box offers at most one real source, so any number except -1 selects entry 1. If the box lacks
// that entry, the choice stays as it is.
void MicroscopeView::selectLightSource(int lightSourceId, int sensorId)
{
    QComboBox* box = sensorId != 0 ? mUi->cb_source_2 : mUi->cb_source;
    const int index = lightSourceId == -1 ? 0 : 1;
    if (index < box->count())
        box->setCurrentIndex(index);
}

// Entry 1 is the real source; a box that offers only "no light" is left alone.
void MicroscopeView::selectDefaultLightSources()
{
    for (QComboBox* box : {mUi->cb_source, mUi->cb_source_2}) {
        if (box->count() > 1)
            box->setCurrentIndex(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Trigger options, lens, masks, network, configuration files

void MicroscopeView::onTriggerOptionsToggled(bool toggled)
{
    if (toggled) {
        mUi->le_lag->setText(QString());
        mUi->le_lag->setEnabled(false);
        mUi->le_lag->setStyleSheet(QString());
    } else {
        mUi->le_lag->setEnabled(true);
    }
    emit triggerOptionsToggled(toggled);
}

void MicroscopeView::setTriggerOptionsState(bool value)
{
    mUi->pb_trigOpt->setChecked(value);
}

// Inverse of lensPositionOf. In a 90 unit range the step is counted back from the top: with a
// maximum of 45 and a slider up to 900, position 0 gives 900 - 450 = 450.
int MicroscopeView::lensStepOf(double position) const
{
    const double spinMin = mUi->dsb_lens->minimum();
    const double spinMax = mUi->dsb_lens->maximum();
    const int span = int(spinMax - spinMin);
    // Rounded, not truncated: 2.3 x 10 is 22.999... in binary and must give step 23.
    if (span == 90)
        return int(std::lround(mUi->hs_lens->maximum() - (spinMax - position) * 10));
    return int(std::lround(position * 10));
}

// For the same 90 unit range, step 450 gives 45 - (900 - 450) / 10 = 0.
double MicroscopeView::lensPositionOf(int step) const
{
    const double spinMin = mUi->dsb_lens->minimum();
    const double spinMax = mUi->dsb_lens->maximum();
    const int span = int(spinMax - spinMin);
    if (span == 90)
        return spinMax - (mUi->hs_lens->maximum() - step) / 10.0;
    return step / 10.0;
}

// Sends the current limits along with the position, read from the spin box, so setLensParams must
// have set its range before it announces.
void MicroscopeView::emitLensPosition(double position)
{
    LensParams params;
    params.min = int(mUi->dsb_lens->minimum());
    params.max = int(mUi->dsb_lens->maximum());
    params.value = position;
    emit lensPositionChanged(params);
}

// May be called repeatedly: UniqueConnection keeps one connection per control, so a lens move is
// not announced twice.
void MicroscopeView::setLensAvailable(bool available)
{
    mLensAvailable = available;
    if (available) {
        connect(mUi->hs_lens, &QSlider::valueChanged, this, &MicroscopeView::onLensVoltageValueChanged,
                Qt::UniqueConnection);
        connect(mUi->dsb_lens, &QDoubleSpinBox::editingFinished, this,
                &MicroscopeView::onLensVoltageEditingFinished, Qt::UniqueConnection);
        mUi->hs_lens->show();
        mUi->dsb_lens->show();
        mUi->lb_lens->show();
        // Called directly so that a middle position is announced even if the slider does not move.
        onLensVoltageValueChanged(lensMiddleStep);
        mUi->pb_selectMaskFile->show();
    } else {
        mUi->hs_lens->hide();
        mUi->dsb_lens->hide();
        mUi->lb_lens->hide();
    }
}

// Slider to spin box: announces the position, then lets the box follow silently.
void MicroscopeView::onLensVoltageValueChanged(int value)
{
    const double position = lensPositionOf(value);
    emitLensPosition(position);
    const QSignalBlocker blocker(mUi->dsb_lens);
    mUi->dsb_lens->setValue(position);
}

// Runs when the user finishes an entry, not at each key, so half-typed numbers never become lens
// positions.
void MicroscopeView::onLensVoltageEditingFinished()
{
    const double position = mUi->dsb_lens->value();
    emitLensPosition(position);
    // Without the blocker the moved slider would call onLensVoltageValueChanged and announce the
    // position a second time, rounded to a tenth.
    const QSignalBlocker blocker(mUi->hs_lens);
    mUi->hs_lens->setValue(lensStepOf(position));
}

void MicroscopeView::setLensParams(MicroscopeView::LensParams params)
{
    {
        // Range changes move the controls; only the final position is announced.
        const QSignalBlocker sliderBlocker(mUi->hs_lens);
        const QSignalBlocker spinBlocker(mUi->dsb_lens);
        // Ten slider steps per unit: limits of -45 and 45 give 0 to 900. The ranges come before
        // the value, because setValue clamps to the range in force.
        mUi->hs_lens->setRange(0, (params.max - params.min) * 10);
        mUi->dsb_lens->setRange(params.min, params.max);
        mUi->dsb_lens->setValue(params.value);
    }
    // setValue does not emit editingFinished, so the slot is called by hand to align the slider
    // and announce the position.
    onLensVoltageEditingFinished();
}

void MicroscopeView::setMaskState(bool masksLoaded, QString deviceId, int sensorCount)
{
    // Masks matter with several sensors or with a lens. Otherwise the mask controls are hidden and
    // capture is not restricted here. setLensAvailable should therefore come first.
    if (sensorCount > 1 || mLensAvailable) {
        mDeviceId = deviceId;
        mUi->l_maskFileName->show();
        mUi->pb_selectMaskFile->show();
        if (masksLoaded) {
            mUi->l_maskFileName->setText(tr("Masks loaded for device %0").arg(deviceId));
        } else {
            warnMaskFileMissing();
            mUi->l_maskFileName->setText(tr("No masks loaded"));
        }
        // A mask file being loaded had locked the capture tab; the result decides what it offers.
        mUi->tab_capture->setEnabled(true);
        // The tab itself is open again, but without masks these six buttons stay locked, so no
        // capture can be started from them.
        for (QWidget* w : {static_cast<QWidget*>(mUi->pb_record), static_cast<QWidget*>(mUi->pb_start),
                           static_cast<QWidget*>(mUi->pb_snap), static_cast<QWidget*>(mUi->pb_album),
                           static_cast<QWidget*>(mUi->pb_timeserie), static_cast<QWidget*>(mUi->pb_trigOpt)})
            w->setEnabled(masksLoaded);
        mUi->tw_control->setCurrentIndex(masksLoaded ? 0 : 1);
    } else {
        mUi->l_maskFileName->hide();
        mUi->pb_selectMaskFile->hide();
    }
}

// No connect call names this slot: setupUi links it by its name, on_, the object name, then the
// signal. Renaming the slot or the button would silently break the link.
void MicroscopeView::on_pb_selectMaskFile_clicked()
{
    const QString expected = QStringLiteral("OrvexMaskFile_%0.zip").arg(mDeviceId);
    const QString filter = tr("Masks files (%0);;Zip files (*.zip);;All files (*)").arg(expected);
    const QString path = Prompt::instance().openFileName(this, tr("Open masks file"), mMaskFolder, filter);
    // A cancelled dialog returns an empty path; label, folder and lock then stay as they were.
    if (path.isEmpty())
        return;
    // Remembered so that the next dialog opens in the same folder.
    mMaskFolder = QFileInfo(path).absolutePath();
    // Capture stays locked until the loading result comes back through setMaskState.
    mUi->l_maskFileName->setText(tr("Loading masks..."));
    mUi->tab_capture->setEnabled(false);
    emit maskFileSelected(path);
}

// Sends the position in the list, not the address text; it is -1 while the list is empty.
void MicroscopeView::sendClicked()
{
    emit sendIpToDriver(mUi->cb_addresses->currentIndex());
}

void MicroscopeView::setIpAddressList(QStringList addresses)
{
    mUi->cb_addresses->clear();
    mUi->cb_addresses->addItems(addresses);
}

// An index past the end is ignored and keeps the present choice, while -1 passes the test and
// deselects.
void MicroscopeView::setIpAddressIndex(int index)
{
    if (index < mUi->cb_addresses->count())
        mUi->cb_addresses->setCurrentIndex(index);
}

void MicroscopeView::setRememberIp(bool on)
{
    mUi->cb_rememberip->setChecked(on);
}

void MicroscopeView::dragEnterEvent(QDragEnterEvent* event)
{
    acceptSingleDroppedFile(event, QStringLiteral("orvex"));
}

void MicroscopeView::dropEvent(QDropEvent* event)
{
    // Checked again: a drop can arrive without the enter event that checked it.
    const QString path = singleDroppedFile(event->mimeData(), QStringLiteral("orvex"));
    if (!path.isEmpty())
        emit loadConfigurationFromFile(path);
}

void MicroscopeView::setFilename(QString filename)
{
    QLabel* target = mUi->lb_target;
    target->setText(filename);
    // The label wraps at spaces, between the sensors' files: it is at least as wide as its
    // longest word (a whole path), and the tab scrolls when that is wider than the window.
    int widest = 0;
    // Several paths may stand in one text, separated by spaces. Empty parts are skipped, and an
    // empty text leaves only margins and frame as minimum width.
    for (const QString& file : filename.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, target->fontMetrics().horizontalAdvance(file));
    target->setMinimumWidth(widest + 2 * target->margin() + target->frameWidth() * 2);
}

void MicroscopeView::onThemeChanged(bool isLite)
{
    mIsLite = isLite;
}

// Only stored here. record checks that the folder exists at the moment a recording starts, since
// it may vanish in between.
void MicroscopeView::setSavingPath(QString path)
{
    mSavingPath = path;
}

// ---------------------------------------------------------------------------------------------
// Image display

QList<OpenCvGraphicsWidget*> MicroscopeView::shownViewers() const
{
    QList<OpenCvGraphicsWidget*> viewers;
    for (int i = 0; i < mUi->tw_viewer->count(); ++i) {
        if (OpenCvGraphicsWidget* v = mViewers.value(i, nullptr))
            viewers.append(v);
    }
    return viewers;
}

OpenCvGraphicsWidget* MicroscopeView::createViewer()
{
    auto* viewer = new OpenCvGraphicsWidget();
    viewer->setObjectName(QStringLiteral("viewer"));
    // Valid until fillRoiShapeList runs, after which the shape list decides.
    viewer->setRoiShape(Freehand);
    viewer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    viewer->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    viewer->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    viewer->setFrameStyle(0);
    // Each new ROI replaces the previous one.
    viewer->setMultiRoiMode(false);
    viewer->setRoiDrawingEnabled(true);
    viewer->setFixedPenWidth(true);
    viewer->setMinimumSize(200, 200);
    viewer->show();
    // These signals let one viewer drive the others: the slots forward ROIs, scrolling and
    // selection to the remaining tabs.
    connect(viewer, &OpenCvGraphicsWidget::roiSet, this, &MicroscopeView::onRoiSet);
    connect(viewer, &OpenCvGraphicsWidget::scrollChange, this, &MicroscopeView::onScrollChanged);
    connect(viewer, &OpenCvGraphicsWidget::changeRoi, this, &MicroscopeView::onRoiChanged);
    connect(viewer, &OpenCvGraphicsWidget::selectedRoisFromView, this, &MicroscopeView::setSelectedRois);
    connect(viewer, &OpenCvGraphicsWidget::pixmapSet, this, &MicroscopeView::onPixmapSet);
    return viewer;
}

// The returned Mat shares its pixels with the stored frame, and a later frame of the same size and
// type is copied into the same memory. Clone it to keep it. Other sensor numbers give an empty
// Mat.
cv::Mat MicroscopeView::lastImage(int sensorId) const
{
    return sensorId == 0 || sensorId == 1 ? mLastImages[sensorId] : cv::Mat();
}

// Rows come first: a frame of 480 rows and 640 columns reads "480x640".
void MicroscopeView::showImageSizeOf(int rows, int cols)
{
    mUi->imageSize->setText(QStringLiteral("%1x%2").arg(rows).arg(cols));
}

// Stores the frame first, then decides whether it is visible, so a hidden sensor still has a
// current picture for its tab and for the overlay.
void MicroscopeView::displayImage(cv::Mat image, int sensorId)
{
    if (image.empty() || image.data == nullptr)
        return;
    if (sensorId == 0 || sensorId == 1)
        image.copyTo(mLastImages[sensorId]);
    const int current = mUi->tw_viewer->currentIndex();
    // On the overlay tab a frame from either sensor redraws the merged picture, using the other
    // sensor's latest stored frame.
    if (mHasOverlay && current == overlayTab) {
        displayOverlay();
        return;
    }
    if (sensorId != current && current != overlayTab)
        return; // stored only: its tab is not shown
    OpenCvGraphicsWidget* viewer = mViewers.value(sensorId, nullptr);
    if (!viewer)
        return; // no viewer for this sensor (yet)
    showImageSizeOf(image.rows, image.cols);
    cv::Mat shown = image;
    // Saturation marking takes precedence over the colour map. Both write to a separate Mat, so
    // the stored frame keeps its raw values.
    if (mUi->saturation->isChecked()) {
        shown = markSaturation(image);
    } else if (mColorMap != noColorMap && image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3)) {
        // The map is BGR, which the viewer shows as it is.
        cv::applyColorMap(image, shown, mColorMap);
    }
    viewer->setImage(shown);
    // Done once after a size change. Doing it for each frame would reset the scene without need.
    if (mSceneRefreshPending) {
        resizeScene(QRectF(0, 0, image.cols, image.rows));
        mSceneRefreshPending = false;
    }
}

// Works on 8-bit grey, where 255 is the highest value: 255 turns red, 254 stays grey. Any other
// format comes back unchanged.
cv::Mat MicroscopeView::markSaturation(cv::Mat grey)
{
    if (grey.empty() || grey.type() != CV_8UC1)
        return grey;
    cv::Mat marked;
    cv::cvtColor(grey, marked, cv::COLOR_GRAY2BGRA);
    // The viewer reads four channels as blue, green, red, alpha: saturated pixels opaque red.
    marked.setTo(cv::Scalar(0, 0, 255, 255), grey == 255);
    return marked;
}

// Needs a frame from both sensors; until then the tab keeps what it shows.
void MicroscopeView::displayOverlay()
{
    const cv::Mat& first = mLastImages[0];
    const cv::Mat& second = mLastImages[1];
    if (first.empty() || second.empty())
        return;
    // Two grey planes of one size; anything else (colour, other sizes or depths) cannot be merged.
    if (first.type() != CV_8UC1 || second.type() != CV_8UC1 || first.size() != second.size())
        return;
    OpenCvGraphicsWidget* viewer = mViewers.value(overlayTab, nullptr);
    if (!viewer)
        return;
    cv::Mat merged;
    // merge takes the planes in blue, green, red order. A pixel of 200 in sensor 1 and 50 in
    // sensor 2 becomes (0, 200, 50).
    const cv::Mat planes[] = {cv::Mat::zeros(first.size(), CV_8UC1), first, second};
    // Blue empty, sensor 1 green, sensor 2 red: where both are bright the overlay is yellow.
    cv::merge(planes, 3, merged);
    if (mSceneRefreshPending) {
        resizeScene(QRectF(0, 0, merged.cols, merged.rows));
        mSceneRefreshPending = false;
    }
    viewer->setImage(merged);
}

void MicroscopeView::onCurrentTabChanged(int idx)
{
    if (mAcquiring)
        return; // the next frame redraws
    if (mHasOverlay && idx == overlayTab)
        displayOverlay();
    else if (idx == 0 || idx == 1)
        displayImage(mLastImages[idx].clone(), idx);
}

// Fills the list before connecting and sets mColorMap by hand, because no slot has run yet.
void MicroscopeView::initPseudoColorList()
{
    mUi->pseudoColor->clear();
    for (const ColorMapEntry& entry : colorMaps)
        mUi->pseudoColor->addItem(tr(entry.name), entry.code);
    mColorMap = noColorMap;
    connect(mUi->pseudoColor, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MicroscopeView::pseudoColorChanged, Qt::UniqueConnection);
    connect(mUi->saturation, &QCheckBox::toggled, this, &MicroscopeView::disablePseudoColor, Qt::UniqueConnection);
}

// The map applies from the next displayed frame. An index of -1, as after clearing, has no data
// and falls back to no map.
void MicroscopeView::pseudoColorChanged(int colorIdx)
{
    mUi->saturation->setEnabled(colorIdx == 0);
    const QVariant data = mUi->pseudoColor->currentData();
    mColorMap = data.isValid() ? data.toInt() : noColorMap;
}

// Together with pseudoColorChanged this keeps the two displays exclusive. Index 0 is selected
// first, which also resets mColorMap.
void MicroscopeView::disablePseudoColor(bool isDisabled)
{
    if (isDisabled)
        mUi->pseudoColor->setCurrentIndex(0);
    mUi->pseudoColor->setEnabled(!isDisabled);
}

void MicroscopeView::resizeScene(QRectF rect)
{
    qCDebug(lcMicroscope) << Q_FUNC_INFO << rect;
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->setSceneRect(rect);
}

void MicroscopeView::changeSpacerPolicy(bool isUndocked)
{
    Q_UNUSED(isUndocked)
    resizeScene(QRectF(0, 0, 50, 50));
    // The 50 by 50 scene is temporary: the next drawn frame sets the rectangle to its real size.
    mSceneRefreshPending = true;
}

// The viewers take percent, mScaleFactor holds the fraction: 150 is stored as 1.5.
void MicroscopeView::onZoomChanged(int index)
{
    Q_UNUSED(index)
    const QVariant data = mUi->cb_zoom->currentData();
    const double percent = data.toDouble();
    if (!data.isValid() || percent <= 0)
        return; // no zoom chosen
    mScaleFactor = percent / 100.0;
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->setZoom(percent);
}

// Moves one entry up, and onZoomChanged does the rest. At the last entry nothing happens.
void MicroscopeView::onZoomInClicked()
{
    const int index = mUi->cb_zoom->currentIndex();
    if (index + 1 <= mUi->cb_zoom->count() - 1)
        mUi->cb_zoom->setCurrentIndex(index + 1);
}

void MicroscopeView::onZoomOutClicked()
{
    const int index = mUi->cb_zoom->currentIndex();
    if (index - 1 >= 0)
        mUi->cb_zoom->setCurrentIndex(index - 1);
}

void MicroscopeView::onZoomResetClicked()
{
    mUi->cb_zoom->setCurrentText(QStringLiteral("100%"));
}

void MicroscopeView::onFitInViewToggled(bool toggled)
{
    // The chosen zoom is applied before the fit setting, so that switching the fit on has the last
    // word and switching it off returns to the listed zoom.
    onZoomChanged(mUi->cb_zoom->currentIndex());
    for (QWidget* w : {static_cast<QWidget*>(mUi->cb_zoom), static_cast<QWidget*>(mUi->tb_resetZoom),
                       static_cast<QWidget*>(mUi->tb_zoomIn), static_cast<QWidget*>(mUi->tb_zoomOut)})
        w->setEnabled(!toggled);
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->setFitInView(toggled);
}

void MicroscopeView::onPixmapSet()
{
    mUi->cb_fitInView->setEnabled(true);
}

void MicroscopeView::onScrollChanged(int dx, int dy)
{
    QObject* from = sender();
    for (OpenCvGraphicsWidget* viewer : shownViewers()) {
        // The sender is skipped: it already has this position, and setting it again could start a
        // loop.
        if (viewer != from)
            viewer->setScrollPosition(dx, dy);
    }
}

void MicroscopeView::onRoiShapeChanged(int index)
{
    if (index < 0)
        return;
    const QVariant data = mUi->cb_roiShape->currentData();
    if (!data.isValid())
        return;
    const RoiShape shape = static_cast<RoiShape>(data.toInt());
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->setRoiShape(shape);
}

// Adds the new ROI to the viewers and announces it. In crop mode one ROI completes the crop.
void MicroscopeView::onRoiSet(Contour roi)
{
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->addRoi(roi);
    emit roiChanged(roi, mCropMode);
    if (mCropMode) {
        // Must follow roiChanged: unchecking runs onCropClicked(false), which clears the ROI and
        // resets mCropMode, and listeners would then no longer see a crop.
        mUi->tb_crop->setChecked(false);
        mSceneRefreshPending = true;
    }
}

// An edited ROI keeps its index, which must mean the same ROI in each viewer; the broadcast in
// onRoiSet keeps the lists parallel.
void MicroscopeView::onRoiChanged(Contour roi, int idx)
{
    QObject* from = sender();
    for (OpenCvGraphicsWidget* viewer : shownViewers()) {
        if (viewer != from)
            viewer->setRoi(roi, idx);
    }
    emit roiChanged(roi, mCropMode);
}

void MicroscopeView::setSelectedRois(QList<int> selectedIdx)
{
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->setSelectedRois(selectedIdx);
}

void MicroscopeView::clear()
{
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->clearRois();
    emit clearRoi();
}

// Existing ROIs go on entering and on leaving crop mode. Entering also drops the former crop and
// fixes the shape to Square, with the list locked.
void MicroscopeView::onCropClicked(bool isChecked)
{
    clear();
    mCropMode = isChecked;
    mUi->cb_roiShape->setEnabled(!isChecked);
    if (isChecked) {
        emit resetCrop();
        mSceneRefreshPending = true;
        const int square = mUi->cb_roiShape->findData(int(Square));
        if (square >= 0)
            mUi->cb_roiShape->setCurrentIndex(square);
    }
}

void MicroscopeView::onResetCrop()
{
    // If crop mode was on, this already clears the ROIs through onCropClicked. The clear below
    // covers the case where it was off.
    mUi->tb_crop->setChecked(false);
    clear();
    emit resetCrop();
    mSceneRefreshPending = true;
}

// Reads the factor from the item's data, not from the text, so translated labels do no harm.
void MicroscopeView::onBinningChanged(QString currentText)
{
    const int factor = mUi->cb_binning->currentData().toInt();
    if (factor <= 0)
        return;
    mUi->bin_Factor->setText(currentText);
    // ROIs drawn before keep covering the same part of the image at the new resolution.
    for (OpenCvGraphicsWidget* viewer : shownViewers())
        viewer->scaleRois(double(sLastBinningFactor) / factor);
    emit binningChanged(factor);
    sLastBinningFactor = factor;
    mSceneRefreshPending = true;
}

// Any factor except 2 means no binning. If the entry changes, onBinningChanged rescales the ROIs
// and announces the factor.
void MicroscopeView::setBinning(int factor)
{
    if (factor == 2) {
        mUi->bin_Factor->setText(QStringLiteral("2"));
        mUi->cb_binning->setCurrentText(tr("2x2"));
    } else {
        mUi->bin_Factor->setText(tr("No"));
        mUi->cb_binning->setCurrentText(tr("No"));
    }
}

// ---------------------------------------------------------------------------------------------
// Contrast controls

void MicroscopeView::minChanged(int value)
{
    emit notifyPropertyChanged(QStringLiteral("min"), value, 0);
    mUi->lb_min->setText(QString::number(value));
}

void MicroscopeView::maxChanged(int value)
{
    emit notifyPropertyChanged(QStringLiteral("max"), value, 0);
    mUi->lb_max->setText(QString::number(value));
}

// The slider holds tenths, because it knows whole numbers only: 15 is shown as "1.5". The
// notification carries the raw 15.
void MicroscopeView::contrastChanged(int value)
{
    emit notifyPropertyChanged(QStringLiteral("contrast"), value, 0);
    mUi->lb_contrast->setText(QString::number(value / 10.0, 'g', 6));
}

// The switch is sent as 1 or 0, as notifyPropertyChanged carries numbers.
void MicroscopeView::autoContrastChanged(bool toggled)
{
    mUi->lb_autocontrast->setText(toggled ? tr("On") : tr("Off"));
    emit notifyPropertyChanged(QStringLiteral("autocontrast"), toggled ? 1 : 0, 0);
}

// The property names match those of the first sensor; the last argument, 1, tells the two apart.
void MicroscopeView::minChanged1(int value)
{
    emit notifyPropertyChanged(QStringLiteral("min"), value, 1);
    mUi->lb_min_1->setText(QString::number(value));
}

void MicroscopeView::maxChanged1(int value)
{
    emit notifyPropertyChanged(QStringLiteral("max"), value, 1);
    mUi->lb_max_1->setText(QString::number(value));
}

void MicroscopeView::contrastChanged1(int value)
{
    emit notifyPropertyChanged(QStringLiteral("contrast"), value, 1);
    mUi->lb_contrast_1->setText(QString::number(value / 10.0, 'g', 6));
}

void MicroscopeView::autoContrastChanged1(bool toggled)
{
    mUi->lb_autocontrast_1->setText(toggled ? tr("On") : tr("Off"));
    emit notifyPropertyChanged(QStringLiteral("autocontrast"), toggled ? 1 : 0, 1);
}

// The setters for the contrast controls go through the widget, so label and notification follow
// from its slot, and a value it already has causes neither.
void MicroscopeView::setMin(int value)
{
    mUi->hs_min->setValue(value);
}

void MicroscopeView::setMax(int value)
{
    mUi->hs_max->setValue(value);
}

void MicroscopeView::setContrast(int value)
{
    mUi->hs_contrast->setValue(value);
}

void MicroscopeView::setAutoContrast(int value)
{
    mUi->hs_autocontrast->setToggled(value != 0);
}

void MicroscopeView::setMin1(int value)
{
    mUi->hs_min_1->setValue(value);
}

void MicroscopeView::setMax1(int value)
{
    mUi->hs_max_1->setValue(value);
}

void MicroscopeView::setContrast1(int value)
{
    mUi->hs_contrast_1->setValue(value);
}

void MicroscopeView::setAutoContrast1(int value)
{
    mUi->hs_autocontrast_1->setToggled(value != 0);
}

// Each control reports its own change, so up to four notifications follow; one already at its
// reset value sends none. Contrast 10 is shown as "1".
void MicroscopeView::reset1()
{
    mUi->hs_contrast_1->setValue(10);
    mUi->hs_min_1->setValue(0);
    mUi->hs_max_1->setValue(1020);
    mUi->hs_autocontrast_1->setToggled(false);
}

// ---------------------------------------------------------------------------------------------
// ROI intensity plot

void MicroscopeView::addPlotData(double x, double y, int sensorId)
{
    RoiPlot* plot = mUi->qcp_roi;
    if (sensorId < 0 || sensorId >= plot->graphCount())
        return; // no graph for that sensor
    plot->graph(sensorId)->addData(x, y);
    // The axis grows only when a point passes its end: x = 10.5 with an end of 10 moves it to
    // 11.5. It never shrinks here.
    if (x > plot->xAxis->range().upper)
        plot->xAxis->setRangeUpper(x + 1);
    // Queued, so that several points arriving in one pass of the event loop cause a single redraw.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void MicroscopeView::resetGraphZoom()
{
    mUi->qcp_roi->resetZoom(false);
}

void MicroscopeView::resetGraphZoomOptimal()
{
    mUi->qcp_roi->rescaleAndReplot();
}

// Empties the curves and leaves the ROIs in place, whereas clear() removes the ROIs.
void MicroscopeView::clearRoiPlot()
{
    mUi->qcp_roi->clearAllData();
}
