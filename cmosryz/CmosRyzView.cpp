/*
 * Builds and runs the main window of the photometry driver: a dock of controls in four tabs, and
 * below it a dock with the camera pane and a nested window that holds one dock per channel. User
 * actions enter through the connections made in initConnections, change the widgets here and leave
 * as signals; settings and data come back through methods such as applyCmosSettings,
 * onApplySettingReceived and showData. The flag isConfiguring_ decides whether incoming channel
 * settings feed the camera dialog's preview or a dock. The docks and channelStates describe the
 * same channels, so a channel is removed through deleteChannel, which updates both. Code that sets
 * the Live or Record button blocks its signals first, because their toggled signal starts and
 * stops runs.
 */
#include "cmosryz/CmosRyzView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "cmosryz/CmosRyzChannelConfigurationView.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzSavingMenu.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "common/constants/DataFileConstants.h"
#include "consolewidgets/TimeSeries.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pulsegen/ZEKAChannelConfigurationView.h"
#include "pulsegen/ZEKAChannelWidget.h"

namespace {
// Side in pixels of the square picture for each format text. The lookup in formatSide takes the
// whole string, so a key must equal the text that the settings return as their format. A format
// that is not listed yields 0, and the offset limits then become the full sensor size, 1920 and
// 1200.
const QMap<QString, int> cameraFormatSides = {{QStringLiteral("Y16 (1024x1024)"), 1024},
                                              {QStringLiteral("Y16 (960x960)"), 960},
                                              {QStringLiteral("Y16 (640x640)"), 640}};
// Sensor size in pixels. The largest offset is this size less the picture's side, and the centred
// offset is half of that: for 1024 the limits are 896 and 176 and the centre is 448 and 88. The
// sliders built in buildForm start with those two limits as plain numbers, so a new sensor size
// has to be changed there as well.
constexpr int sensorWidth = 1920;
constexpr int sensorHeight = 1200;

// Numbers in their shortest form: 15 gives "15", 12.5 gives "12.5".
QString shortest(double value)
{
    return QString::number(value, 'g', -1);
}

// The object name is set from a plain literal. The width is settled last, after the text, icon
// size and style are known, because all three enter the size hint.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, bool checkable = false)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setCheckable(checkable);
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 95 pixels is the floor, and a longer caption widens its own button: a hint of 120 gives 120,
    // a hint of 60 gives 95. A caller that wants less, as the video zoom button does with 85, has
    // to set its minimum width after this.
    b->setMinimumWidth(qMax(95, b->sizeHint().width()));
    return b;
}

QLabel* namedLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QSlider* slider(QWidget* parent, const char* name)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

// Qt shows the special text in place of the number while the box stands at its minimum. The
// minimum stays at 0, so an offset of 0 reads "Auto" until centre() clears that text for manual
// offsets.
QSpinBox* offsetBox(QWidget* parent, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setAlignment(Qt::AlignCenter);
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    s->setSpecialValueText(QStringLiteral("Auto"));
    return s;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool checked)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(checked);
    return c;
}
} // namespace

int CmosRyzView::formatSide(const QString& format)
{
    return cameraFormatSides.value(format, 0);
}

// Indices 0 to 4 are the camera and excitation channels, and the digital channels start at 5,
// which reads "DI/O #1"; index 7 reads "DI/O #3". The result is more than a caption:
// onApplySettingReceived finds a channel's dock by comparing it with the window title, so two
// indices must not share a title.
QString CmosRyzView::channelTitle(int channelIndex)
{
    if (channelIndex == 0)
        return QStringLiteral("CAM #1");
    if (channelIndex >= 1 && channelIndex <= 3)
        return QStringLiteral("EXC #%1").arg(channelIndex);
    if (channelIndex == 4)
        return QStringLiteral("CAM #2");
    return QStringLiteral("DI/O #%1").arg(channelIndex - 4);
}

// With two cameras the first two tabs belong to camera 1 and the rest to camera 2, while the
// excitation number keeps counting across both. Four tabs and two cameras give "CAM 1 EXC 1", "CAM
// 1 EXC 2", "CAM 2 EXC 3" and "CAM 2 EXC 4"; with one camera the third tab is "CAM 1 EXC 3". A
// count of 0 gives an empty list.
QStringList CmosRyzView::buildVideoTabTitles(int count, int nbOfCamera)
{
    QStringList titles;
    for (int i = 1; i <= count; ++i) {
        if (nbOfCamera < 2 || i <= 2)
            titles << QStringLiteral("CAM 1 EXC %1").arg(i);
        else
            titles << QStringLiteral("CAM 2 EXC %1").arg(i);
    }
    return titles;
}

// The order matters here. The form has to exist before anything touches a widget, and the zoom
// entries and slider ranges are filled in before initConnections so that these first values
// trigger none of the window's slots. What the camera pane must hear about, such as autoscrolling,
// is set after it.
CmosRyzView::CmosRyzView(ZEKADeviceDescription info, QWidget* parent)
    : QMainWindow(parent), form(new Ui), firmwareInfo(info)
{
    // Qt can carry the shared pointer through a queued connection or a QVariant only once its type
    // is registered under this name.
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    buildForm();
    globalSettings = QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings());
    globalSettings->setGlobalMode(1);
    initIcons();
    channelStates.clear();

    Ui& u = *form;
    u.cb_zoom->addItem(QStringLiteral("50 %"), 50);
    u.cb_zoom->addItem(QStringLiteral("75 %"), 75);
    u.cb_zoom->addItem(QStringLiteral("100 %"), 100);
    u.cb_zoom->addItem(QStringLiteral("150 %"), 150);
    u.cb_zoom->addItem(QStringLiteral("200 %"), 200);
    u.cb_zoom->setCurrentIndex(0);

    savingMenu = new CmosRyzSavingMenu();
    // Qt calls the slots of one signal in the order they were connected. The target file field and
    // basePath are therefore up to date before the properties are passed on by the second
    // connection.
    connect(savingMenu, &CmosRyzSavingMenu::sendSavingProperties, this, &CmosRyzView::onSavingPropertiesReceived);
    connect(savingMenu, &CmosRyzSavingMenu::sendSavingProperties, this, &CmosRyzView::sendSavingProperties);
    connect(this, &CmosRyzView::incrementIdxForFileName, savingMenu, &CmosRyzSavingMenu::incrementFileIndex);
    // Fills the target file field once at start. The two connections above have to be in place by
    // now, or the field would stay empty until the saving dialog is used.
    savingMenu->sendCurrentProperties();

    u.lb_exposure->setText(QStringLiteral("%1 ms").arg(21));
    u.lb_exposure_2->setText(QStringLiteral("%1 ms").arg(21));
    for (QSlider* s : {u.hs_exposure, u.hs_exposure_2}) {
        s->setRange(1, 21);
        s->setValue(21);
    }
    for (QSlider* s : {u.hs_xoffset, u.hs_yoffset, u.hs_xoffsetCam1, u.hs_yoffsetCam1})
        s->setEnabled(false);
    onSecondCameraSettingsVisible(false);

    initConnections();
    // Done after initConnections on purpose: the button is built unchecked, so this change emits
    // toggled and switches autoscrolling on in the pane as well.
    u.tb_autoscroll->setChecked(true);

    timeSeries = new TimeSeries();
    connect(timeSeries, &QDialog::finished, this, &CmosRyzView::onTimeSeriesClosed);
    connect(timeSeries, &TimeSeries::sendTimeSeriesProperties, this, &CmosRyzView::sendTimeSeriesProperties);
    connect(timeSeries, &TimeSeries::sendStartTimeSeries, this, &CmosRyzView::onStartTimeSeries);

    // Called directly because the check box is built already ticked, before it was connected, so
    // no toggled signal has told the pane to fit the pictures. The call also disables the zoom box
    // and its reset button, which have no use while fitting is on.
    onFitInViewToggled(true);
    u.CmosRyzChannel->setAutoscrollWindow(autoscrollWindow);
    // Placeholder settings, so that the configuration dialog has something to start from on its
    // first opening and setExposureMaximum has an object to read. They are replaced when a
    // configuration is applied or loaded.
    currentSettings = QSharedPointer<CmosRyzSettings>::create(1, 1, 1);
    u.dsb_roiCamTwoScale->hide();
    u.lb_Cam2Scale->hide();
}

CmosRyzView::~CmosRyzView()
{
    // Docks first, while the window that hosts them still exists.
    channelDocks.clear();
    // The time series and saving dialogs were created without a parent, so Qt does not delete them
    // with the window. The form holds just pointers to the widgets; the widgets themselves go with
    // their parents.
    delete timeSeries;
    delete savingMenu;
    delete form;
}

// Creates the widgets, gives them their object names and arranges them, but connects nothing; that
// is left to initConnections. Some of the names are used at run time: onExposureChanged and
// onGainChanged tell the cameras apart by the name of the sending slider.
void CmosRyzView::buildForm()
{
    Ui& u = *form;
    setObjectName(QStringLiteral("CmosRyzView"));
    setWindowTitle(tr("Form"));
    resize(1500, 820);
    setDockOptions(QMainWindow::AnimatedDocks);
    // The window has no central widget, so the docks share its whole area.
    setCentralWidget(nullptr);

    // ---- Controls dock
    u.dw_ctrl = new QDockWidget(tr("Controls & Settings"), this);
    u.dw_ctrl->setObjectName(QStringLiteral("dw_ctrl"));
    u.dw_ctrl->setMinimumHeight(185);
    // The fixed height sets both minimum and maximum, so the controls keep 185 pixels and extra
    // height goes to the experiment dock.
    u.dw_ctrl->setFixedHeight(185);
    u.dw_ctrl->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    u.dw_ctrl->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    u.dw_ctrl->setContextMenuPolicy(Qt::NoContextMenu);
    u.gb_configBox = new QTabWidget(u.dw_ctrl);
    u.gb_configBox->setObjectName(QStringLiteral("gb_configBox"));

    // Acquisition
    auto* acquisition = new QWidget();
    acquisition->setObjectName(QStringLiteral("tab_acquisition"));
    auto* acqLayout = new QHBoxLayout(acquisition);
    u.tb_startAll = toolButton(acquisition, "tb_startAll", tr("Live"), true);
    u.tb_startRecord = toolButton(acquisition, "tb_startRecord", tr("Record"), true);
    u.tb_timeseries = toolButton(acquisition, "tb_timeseries", tr("Time Series"), true);
    u.tb_savingOptions = toolButton(acquisition, "tb_savingOptions", tr("Saving \n Options"));
    u.gb_targetfile = new QGroupBox(tr("Target File"), acquisition);
    u.gb_targetfile->setObjectName(QStringLiteral("gb_targetfile"));
    u.gb_targetfile->setMinimumWidth(300);
    auto* targetLayout = new QVBoxLayout(u.gb_targetfile);
    u.le_targetfile = new QLineEdit(u.gb_targetfile);
    u.le_targetfile->setObjectName(QStringLiteral("le_targetfile"));
    u.le_targetfile->setReadOnly(true);
    u.le_targetfile->setFixedHeight(25);
    u.lb_targetfileinfo = namedLabel(u.gb_targetfile, "lb_targetfileinfo", tr("* Only used in record & time series mode"));
    u.lb_targetfileinfo->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    targetLayout->addWidget(u.le_targetfile);
    targetLayout->addWidget(u.lb_targetfileinfo);
    for (QWidget* w : std::initializer_list<QWidget*>{u.tb_startAll, u.tb_startRecord, u.tb_timeseries,
                                                      u.tb_savingOptions, u.gb_targetfile})
        acqLayout->addWidget(w);
    acqLayout->addStretch();
    u.gb_configBox->addTab(acquisition, tr("Acquisition"));

    // Configuration and cameras
    auto* configuration = new QWidget();
    configuration->setObjectName(QStringLiteral("tab_configuration"));
    auto* confLayout = new QHBoxLayout(configuration);
    u.tb_newConfig = toolButton(configuration, "tb_newConfig", tr("New / Edit "));
    u.tb_addChannel = toolButton(configuration, "tb_addChannel", tr("Digital I/O"));
    u.tb_saveconfig = toolButton(configuration, "tb_saveconfig", tr("Save"));
    u.tb_loadconfig = toolButton(configuration, "tb_loadconfig", tr("Load"));
    u.tb_clearConfigurations = toolButton(configuration, "tb_clearConfigurations", tr("Clear"));
    for (QWidget* w : std::initializer_list<QWidget*>{u.tb_newConfig, u.tb_addChannel, u.tb_saveconfig,
                                                      u.tb_loadconfig, u.tb_clearConfigurations})
        confLayout->addWidget(w);

    // Builds one camera's block of the Configuration tab. The pointers are taken by reference so
    // that the new widgets land straight in the form's fields, and the last argument picks the
    // captions and object names. The names are uneven: camera 1's offset widgets end in Cam1 while
    // camera 2's have no ending, whereas for exposure and gain it is camera 2 that carries "_2".
    auto cameraGrid = [&](QLabel*& title, QLabel*& exposureTitle, QLabel*& exposure, QSlider*& exposureSlider,
                          QLabel*& gainTitle, QLabel*& gain, QSlider*& gainSlider, QCheckBox*& autoCenter,
                          QLabel*& xTitle, QSpinBox*& xBox, QSlider*& xSlider, QLabel*& yTitle, QSpinBox*& yBox,
                          QSlider*& ySlider, bool one) {
        auto* grid = new QGridLayout();
        title = namedLabel(configuration, one ? "lb_camera1" : "lb_camera2", one ? tr("Camera 1") : tr("Camera 2"));
        exposureTitle = namedLabel(configuration, one ? "label_9" : "label_9_2", tr("Exposure"));
        exposure = namedLabel(configuration, one ? "lb_exposure" : "lb_exposure_2", QStringLiteral("0 ms"));
        exposureSlider = slider(configuration, one ? "hs_exposure" : "hs_exposure_2");
        gainTitle = namedLabel(configuration, one ? "label_8" : "label_8_2", tr("Gain"));
        gain = namedLabel(configuration, one ? "lb_gain" : "lb_gain_2", QStringLiteral("0 db"));
        gainSlider = slider(configuration, one ? "hs_gain" : "hs_gain_2");
        for (QLabel* l : {exposure, gain}) {
            // Room for the longest reading ("1000 ms", "48 db") so the sliders do not move.
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("1000 ms")));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        autoCenter = checkBox(configuration, one ? "cb_autocenterCam1" : "cb_autocenter", tr("Auto Center"), true);
        xTitle = namedLabel(configuration, one ? "lb_title_xoffCam1" : "lb_title_xoff", tr("X Offset"));
        xBox = offsetBox(configuration, one ? "sb_xoffsetCam1" : "sb_xoffset");
        xSlider = slider(configuration, one ? "hs_xoffsetCam1" : "hs_xoffset");
        // The room left by the largest format: 1920 - 1024 = 896 across and, below, 1200 - 1024 =
        // 176 down. setOffsetMaxima replaces both once a format is known.
        xSlider->setRange(0, 896);
        yTitle = namedLabel(configuration, one ? "lb_title_yoffCam1" : "lb_title_yoff", tr("Y Offset"));
        yBox = offsetBox(configuration, one ? "sb_yoffsetCam1" : "sb_yoffset");
        ySlider = slider(configuration, one ? "hs_yoffsetCam1" : "hs_yoffset");
        ySlider->setRange(0, 176);
        grid->addWidget(title, 0, 0, 1, 3);
        grid->addWidget(exposureTitle, 1, 0);
        grid->addWidget(exposure, 1, 1);
        grid->addWidget(exposureSlider, 1, 2);
        grid->addWidget(gainTitle, 2, 0);
        grid->addWidget(gain, 2, 1);
        grid->addWidget(gainSlider, 2, 2);
        grid->addWidget(autoCenter, 0, 3);
        grid->addWidget(xTitle, 1, 3);
        grid->addWidget(xBox, 1, 4);
        grid->addWidget(xSlider, 1, 5);
        grid->addWidget(yTitle, 2, 3);
        grid->addWidget(yBox, 2, 4);
        grid->addWidget(ySlider, 2, 5);
        return grid;
    };
    QLabel* exposureTitle2 = nullptr;
    QLabel* gainTitle2 = nullptr;
    confLayout->addLayout(cameraGrid(u.lb_camera1, u.label_9, u.lb_exposure, u.hs_exposure, u.label_8, u.lb_gain,
                                     u.hs_gain, u.cb_autocenterCam1, u.lb_title_xoffCam1, u.sb_xoffsetCam1,
                                     u.hs_xoffsetCam1, u.lb_title_yoffCam1, u.sb_yoffsetCam1, u.hs_yoffsetCam1, true));
    u.sep_cam = new QFrame(configuration);
    u.sep_cam->setObjectName(QStringLiteral("sep_cam"));
    u.sep_cam->setFrameShape(QFrame::VLine);
    u.sep_cam->setFrameShadow(QFrame::Sunken);
    confLayout->addWidget(u.sep_cam);
    confLayout->addLayout(cameraGrid(u.lb_camera2, exposureTitle2, u.lb_exposure_2, u.hs_exposure_2, gainTitle2,
                                     u.lb_gain_2, u.hs_gain_2, u.cb_autocenter, u.lb_title_xoff, u.sb_xoffset,
                                     u.hs_xoffset, u.lb_title_yoff, u.sb_yoffset, u.hs_yoffset, false));
    // Camera 2 has no titles of its own in its rows: camera 1's titles name both.
    exposureTitle2->setText(QString());
    gainTitle2->setText(QString());
    confLayout->addStretch();
    u.gb_configBox->addTab(configuration, tr("Configuration"));

    // ROI
    auto* roi = new QWidget();
    roi->setObjectName(QStringLiteral("tab_roi"));
    auto* roiLayout = new QHBoxLayout(roi);
    u.tb_autofind = toolButton(roi, "tb_autofind", tr("Auto Detect"));
    u.tb_loadRoi = toolButton(roi, "tb_loadRoi", tr("Load"));
    u.tb_saveRoi = toolButton(roi, "tb_saveRoi", tr("Save"));
    u.tb_clearRoi = toolButton(roi, "tb_clearRoi", tr("Clear"));
    u.tb_lockRoiEdit = toolButton(roi, "tb_lockRoiEdit", tr("Editing Unlocked"), true);
    for (QWidget* w : std::initializer_list<QWidget*>{u.tb_autofind, u.tb_loadRoi, u.tb_saveRoi, u.tb_clearRoi,
                                                      u.tb_lockRoiEdit})
        roiLayout->addWidget(w);
    auto* scaleColumn = new QVBoxLayout();
    u.lb_Cam2Scale = namedLabel(roi, "lb_Cam2Scale", tr("ROI Scale on CAM2"));
    u.dsb_roiCamTwoScale = new QDoubleSpinBox(roi);
    u.dsb_roiCamTwoScale->setObjectName(QStringLiteral("dsb_roiCamTwoScale"));
    u.dsb_roiCamTwoScale->setDecimals(1);
    // The range starts above zero, so a region cannot be scaled away to nothing, and the single
    // decimal makes 100 an exact value, which onRoiScaleChanged relies on when it compares.
    u.dsb_roiCamTwoScale->setRange(0.1, 150);
    u.dsb_roiCamTwoScale->setSingleStep(1);
    u.dsb_roiCamTwoScale->setValue(100);
    u.dsb_roiCamTwoScale->setSuffix(QStringLiteral("%"));
    u.cb_syncRoi = checkBox(roi, "cb_syncRoi", tr("Sync ROI between Cameras"), true);
    scaleColumn->addWidget(u.lb_Cam2Scale);
    scaleColumn->addWidget(u.dsb_roiCamTwoScale);
    scaleColumn->addWidget(u.cb_syncRoi);
    roiLayout->addLayout(scaleColumn);
    roiLayout->addStretch();
    u.gb_configBox->addTab(roi, tr("ROI"));

    // View
    auto* viewTab = new QWidget();
    viewTab->setObjectName(QStringLiteral("tab_view"));
    auto* viewLayout = new QHBoxLayout(viewTab);
    u.tb_autoscroll = toolButton(viewTab, "tb_autoscroll", tr("Autoscrolling"), true);
    u.dsb_autoscrollWindow = new QDoubleSpinBox(viewTab);
    u.dsb_autoscrollWindow->setObjectName(QStringLiteral("dsb_autoscrollWindow"));
    u.dsb_autoscrollWindow->setAlignment(Qt::AlignCenter);
    u.dsb_autoscrollWindow->setDecimals(1);
    u.dsb_autoscrollWindow->setRange(1, 999);
    u.dsb_autoscrollWindow->setValue(60);
    u.dsb_autoscrollWindow->setSuffix(QStringLiteral(" s."));
    u.cb_fitInView = checkBox(viewTab, "cb_fitInView", tr("Fit in screen"), true);
    u.cb_syncVideoScroll = checkBox(viewTab, "cb_syncVideoScroll", tr("Synchronized FOV"), true);
    u.tb_resetZoom = toolButton(viewTab, "tb_resetZoom", tr("Reset Zoom \n Video"));
    u.tb_resetZoom->setMinimumWidth(85);
    u.label_10 = namedLabel(viewTab, "label_10", tr("Zoom factor"));
    u.cb_zoom = new QComboBox(viewTab);
    u.cb_zoom->setObjectName(QStringLiteral("cb_zoom"));
    u.cb_zoom->setFixedWidth(50);
    u.tb_resetZoomGraphs = toolButton(viewTab, "tb_resetZoomGraphs", tr("Reset Zoom \n Graphs"));
    auto* scrollColumn = new QVBoxLayout();
    scrollColumn->addWidget(u.tb_autoscroll);
    scrollColumn->addWidget(u.dsb_autoscrollWindow);
    viewLayout->addLayout(scrollColumn);
    auto* checks = new QVBoxLayout();
    checks->addWidget(u.cb_fitInView);
    checks->addWidget(u.cb_syncVideoScroll);
    viewLayout->addLayout(checks);
    viewLayout->addWidget(u.tb_resetZoom);
    auto* zoomColumn = new QVBoxLayout();
    zoomColumn->addWidget(u.label_10);
    zoomColumn->addWidget(u.cb_zoom);
    viewLayout->addLayout(zoomColumn);
    viewLayout->addWidget(u.tb_resetZoomGraphs);
    viewLayout->addStretch();
    u.gb_configBox->addTab(viewTab, tr("View"));
    // Tabs count from 0 in the order they were added, so the window opens on the ROI tab. Adding a
    // tab in front of it would change which one is shown.
    u.gb_configBox->setCurrentIndex(2);
    u.dw_ctrl->setWidget(u.gb_configBox);

    // ---- Experiment view dock
    u.dw_view = new QDockWidget(tr("Experiment View"), this);
    u.dw_view->setObjectName(QStringLiteral("dw_view"));
    u.dw_view->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    u.dw_view->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    u.dw_view->setContextMenuPolicy(Qt::NoContextMenu);
    u.tabWidget = new QTabWidget(u.dw_view);
    u.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    u.CmosRyzChannel = new CmosRyzChannelWidget();
    u.CmosRyzChannel->setObjectName(QStringLiteral("CmosRyzChannel"));
    u.tabWidget->addTab(u.CmosRyzChannel, tr("Experiment"));
    u.sa_acqview = new QScrollArea();
    u.sa_acqview->setObjectName(QStringLiteral("sa_acqview"));
    u.sa_acqview->setWidgetResizable(true);
    u.sa_acqview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    u.tabWidget->addTab(u.sa_acqview, tr("Digital I/Os"));
    u.tabWidget->setCurrentIndex(0);
    u.dw_view->setWidget(u.tabWidget);

    addDockWidget(Qt::TopDockWidgetArea, u.dw_ctrl);
    addDockWidget(Qt::BottomDockWidgetArea, u.dw_view);
    splitDockWidget(u.dw_ctrl, u.dw_view, Qt::Vertical);

    // A second main window placed inside the scroll area, because docks need a main window as
    // host. It lets the channel docks be nested and tabbed among themselves, apart from the two
    // docks of the outer window.
    u.acqWindow = new QMainWindow(this);
    u.acqWindow->setObjectName(QStringLiteral("acqWindow"));
    u.acqWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                                QMainWindow::AllowTabbedDocks);
    u.sa_acqview->setWidget(u.acqWindow);

    // The controls that are switched off together during a run. Live and Record are among them, so
    // the button that has to stop the run must be enabled again afterwards; setLiveButtonState and
    // setRecordButtonState do that when called with true.
    startButtons = {u.tb_startAll, u.tb_startRecord, u.tb_timeseries, u.tb_clearConfigurations,
                    u.tb_clearRoi, u.tb_addChannel, u.tb_loadconfig, u.tb_newConfig};
    // Disabled as a group while recording or while the time series dialog is open. Live leaves
    // them usable, so exposure and gain can be adjusted while watching the traces.
    cameraSliders = {u.hs_exposure, u.hs_exposure_2, u.hs_gain, u.hs_gain_2};

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {u.tb_startAll, "<b>Live</b> starts the cameras and the excitation lights of the configuration and plots "
                        "each fiber's fluorescence, without writing a file. Press again to stop."},
        {u.tb_startRecord, "<b>Record</b> starts like Live and writes the traces of every region and the "
                           "frames to the target file (or, as the saving options say, a CSV table beside one TIFF "
                           "stack per camera view). Press again to stop: the files keep everything recorded up "
                           "to then."},
        {u.tb_timeseries, "<b>Time Series</b> records a number of runs of a set length with a pause between "
                          "them, each to its own file."},
        {u.tb_savingOptions, "<b>Saving Options</b>: the folder, the file name and the file format of the "
                             "next recording."},
        {u.gb_targetfile, "The file the next recording goes to; used by Record and Time Series only."},
        {u.le_targetfile, "The file the next recording goes to; used by Record and Time Series only."},
        {u.tb_newConfig, "<b>New / Edit</b> opens the configuration: the cameras' format and frame rate and the "
                         "excitation lights, each checked against what the cameras and lights accept."},
        {u.tb_addChannel, "<b>Digital I/O</b> opens the box's digital input and output channels (pulse trains, "
                          "triggers); they are shown in the \"Digital I/Os\" tab below."},
        {u.tb_saveconfig, "<b>Save</b> writes the configuration and the camera settings to a file."},
        {u.tb_loadconfig, "<b>Load</b> replaces the configuration with that of a file; a value outside what the "
                          "cameras accept is refused with its name."},
        {u.tb_clearConfigurations, "<b>Clear</b> removes the configuration and its traces."},
        {u.hs_exposure, "<b>Exposure</b> of camera 1 in ms, from 1 ms up to the longest the frame rate allows."},
        {u.hs_exposure_2, "<b>Exposure</b> of camera 2 in ms, from 1 ms up to the longest the frame rate allows."},
        {u.hs_gain, "<b>Gain</b> of camera 1 in dB, within the camera's own range."},
        {u.hs_gain_2, "<b>Gain</b> of camera 2 in dB, within the camera's own range."},
        {u.cb_autocenterCam1, "<b>Auto Center</b> places camera 1's picture in the middle of its sensor; untick "
                              "it to set the X and Y offsets by hand."},
        {u.cb_autocenter, "<b>Auto Center</b> places camera 2's picture in the middle of its sensor; untick it "
                          "to set the X and Y offsets by hand."},
        {u.sb_xoffsetCam1, "Camera 1's horizontal offset in pixels, 0 up to the sensor width less the picture's."},
        {u.hs_xoffsetCam1, "Camera 1's horizontal offset in pixels, 0 up to the sensor width less the picture's."},
        {u.hs_yoffsetCam1, "Camera 1's vertical offset in pixels, 0 up to the sensor height less the picture's."},
        {u.hs_xoffset, "Camera 2's horizontal offset in pixels, 0 up to the sensor width less the picture's."},
        {u.hs_yoffset, "Camera 2's vertical offset in pixels, 0 up to the sensor height less the picture's."},
        {u.sb_yoffsetCam1, "Camera 1's vertical offset in pixels, 0 up to the sensor height less the picture's."},
        {u.sb_xoffset, "Camera 2's horizontal offset in pixels, 0 up to the sensor width less the picture's."},
        {u.sb_yoffset, "Camera 2's vertical offset in pixels, 0 up to the sensor height less the picture's."},
        {u.tb_autofind, "<b>Auto Detect</b> finds the fibers' regions in the picture."},
        {u.tb_loadRoi, "<b>Load</b> reads regions from a region file; a damaged line is refused with its "
                       "number."},
        {u.tb_saveRoi, "<b>Save</b> writes the regions to a region file."},
        {u.tb_clearRoi, "<b>Clear</b> removes every region."},
        {u.tb_lockRoiEdit, "Locks the regions against moving them by mistake; press again to edit them."},
        {u.dsb_roiCamTwoScale, "The size of camera 2's regions against camera 1's, 0.1 % to 150 %."},
        {u.cb_syncRoi, "Keeps camera 2's regions where camera 1's are."},
        {u.tb_autoscroll, "<b>Autoscrolling</b> keeps the newest samples in view; the box below sets how many "
                          "seconds the plots show (1 to 999 s)."},
        {u.dsb_autoscrollWindow, "How many seconds the plots show while autoscrolling, 1 to 999 s."},
        {u.cb_fitInView, "Fits each camera's picture to its view."},
        {u.cb_syncVideoScroll, "Moves and zooms the pictures of both cameras together."},
        {u.tb_resetZoom, "Shows the pictures whole again."},
        {u.cb_zoom, "The size of the pictures on the screen; it changes the display only, never the recording."},
        {u.tb_resetZoomGraphs, "Fits every trace plot to its traces."},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(tr(text));
}

// Without the icon font the method returns at once, and the buttons keep their text alone. The
// glyphs of Live, Record and the region lock are replaced later as their state changes, so the
// ones given here are those of the idle, unlocked state and must match the values used in the
// setters below.
void CmosRyzView::initIcons()
{
    QtAwesome* awesome = getQtAwesome();
    if (!awesome)
        return;
    Ui& u = *form;
    const QList<QPair<QToolButton*, int>> glyphs = {
        {u.tb_startAll, 0xf04b},      {u.tb_startRecord, 0xf111},   {u.tb_timeseries, 0xf017},
        {u.tb_savingOptions, 0xf044}, {u.tb_newConfig, 0xf055},     {u.tb_saveconfig, 0xf093},
        {u.tb_loadconfig, 0xf019},    {u.tb_clearConfigurations, 0xf00d}, {u.tb_autofind, 0xf05b},
        {u.tb_loadRoi, 0xf019},       {u.tb_saveRoi, 0xf093},       {u.tb_clearRoi, 0xf00d},
        {u.tb_lockRoiEdit, 0xf09c},   {u.tb_autoscroll, 0xf021},    {u.tb_resetZoom, 0xf0b2},
        {u.tb_resetZoomGraphs, 0xf0b2}};
    for (const auto& g : glyphs)
        g.first->setIcon(awesome->icon(g.second));
    u.tb_addChannel->setIcon(QIcon(QStringLiteral(":/images/images/difitalio-normal_Bleu.png")));
}

// Wires the form once; a second call would double each connection and run the slots twice. Whether
// a button uses toggled or clicked is significant: toggled also fires when code changes the check
// state, clicked just for the user.
void CmosRyzView::initConnections()
{
    Ui& u = *form;
    CmosRyzChannelWidget* pane = u.CmosRyzChannel;
    // Live and Record react to any change of their check state. Code that sets them has to block
    // their signals, or it would run these slots again as if the user had pressed the button.
    connect(u.tb_startAll, &QToolButton::toggled, this, &CmosRyzView::onStartClicked);
    connect(u.tb_startRecord, &QToolButton::toggled, this, &CmosRyzView::onStartRecordingClicked);
    connect(u.tb_timeseries, &QToolButton::clicked, this, &CmosRyzView::onTimeSeriesClicked);
    connect(u.tb_savingOptions, &QToolButton::clicked, this, &CmosRyzView::onSavingMenuClicked);
    connect(u.tb_newConfig, &QToolButton::clicked, this, &CmosRyzView::onNewConfigurationClicked);
    connect(u.tb_saveconfig, &QToolButton::clicked, this, &CmosRyzView::saveSettingsClicked);
    connect(u.tb_loadconfig, &QToolButton::clicked, this, &CmosRyzView::onLoadSettingsClicked);
    connect(u.tb_addChannel, &QToolButton::clicked, this, &CmosRyzView::onAddChannelClicked);
    connect(u.tb_clearConfigurations, &QToolButton::clicked, this, &CmosRyzView::clear);
    for (QSlider* s : {u.hs_exposure, u.hs_exposure_2})
        connect(s, &QSlider::valueChanged, this, &CmosRyzView::onExposureChanged);
    for (QSlider* s : {u.hs_gain, u.hs_gain_2})
        connect(s, &QSlider::valueChanged, this, &CmosRyzView::onGainChanged);
    // Each offset has a box and a slider that set each other. This does not run on forever,
    // because Qt emits valueChanged just for a real change: a slider moved to 100 sets the box to
    // 100, the box sets the slider to 100 again, and there it ends.
    connect(u.sb_xoffset, qOverload<int>(&QSpinBox::valueChanged), this, &CmosRyzView::onPartialScanChanged);
    connect(u.sb_xoffset, qOverload<int>(&QSpinBox::valueChanged), u.hs_xoffset, &QSlider::setValue);
    connect(u.sb_yoffset, qOverload<int>(&QSpinBox::valueChanged), this, &CmosRyzView::onPartialScanChanged);
    connect(u.sb_yoffset, qOverload<int>(&QSpinBox::valueChanged), u.hs_yoffset, &QSlider::setValue);
    connect(u.hs_xoffset, &QSlider::valueChanged, u.sb_xoffset, &QSpinBox::setValue);
    connect(u.hs_yoffset, &QSlider::valueChanged, u.sb_yoffset, &QSpinBox::setValue);
    connect(u.sb_xoffsetCam1, qOverload<int>(&QSpinBox::valueChanged), this, &CmosRyzView::onPartialScanChangedCam1);
    connect(u.sb_xoffsetCam1, qOverload<int>(&QSpinBox::valueChanged), u.hs_xoffsetCam1, &QSlider::setValue);
    connect(u.sb_yoffsetCam1, qOverload<int>(&QSpinBox::valueChanged), this, &CmosRyzView::onPartialScanChangedCam1);
    connect(u.sb_yoffsetCam1, qOverload<int>(&QSpinBox::valueChanged), u.hs_yoffsetCam1, &QSlider::setValue);
    connect(u.hs_xoffsetCam1, &QSlider::valueChanged, u.sb_xoffsetCam1, &QSpinBox::setValue);
    connect(u.hs_yoffsetCam1, &QSlider::valueChanged, u.sb_yoffsetCam1, &QSpinBox::setValue);
    connect(u.cb_autocenter, &QCheckBox::toggled, this, &CmosRyzView::onAutoCenterOffsetChanged);
    connect(u.cb_autocenterCam1, &QCheckBox::toggled, this, &CmosRyzView::onAutoCenterOffsetChangedCam1);
    connect(u.tb_autofind, &QToolButton::clicked, pane, &CmosRyzChannelWidget::autoDetectRois);
    connect(u.tb_clearRoi, &QToolButton::clicked, pane, &CmosRyzChannelWidget::clearRoi);
    connect(u.tb_saveRoi, &QToolButton::clicked, this, &CmosRyzView::onSaveRoisClicked);
    connect(u.tb_loadRoi, &QToolButton::clicked, this, &CmosRyzView::sendLoadRoisClicked);
    // Connected to clicked, so setting the button's check state from code neither locks nor
    // unlocks the regions; such code has to call onLockRoiToggled or the pane itself.
    connect(u.tb_lockRoiEdit, &QToolButton::clicked, this, &CmosRyzView::onLockRoiToggled);
    connect(u.dsb_roiCamTwoScale, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &CmosRyzView::onRoiScaleChanged);
    connect(u.cb_syncRoi, &QCheckBox::toggled, this, &CmosRyzView::onSyncRoi);
    connect(u.tb_resetZoom, &QToolButton::clicked, this, &CmosRyzView::onZoomResetClicked);
    connect(u.cb_zoom, qOverload<int>(&QComboBox::currentIndexChanged), this, &CmosRyzView::onZoomChanged);
    connect(u.tb_resetZoomGraphs, &QToolButton::clicked, this, &CmosRyzView::resetZoom);
    connect(u.tb_autoscroll, &QToolButton::toggled, pane, &CmosRyzChannelWidget::setAutoscroll);
    connect(u.dsb_autoscrollWindow, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &CmosRyzView::onAutoscrollingWindowChanged);
    connect(u.cb_fitInView, &QCheckBox::toggled, this, &CmosRyzView::onFitInViewToggled);
    connect(u.cb_syncVideoScroll, &QCheckBox::toggled, this, &CmosRyzView::onSyncScrollToggled);
    connect(this, &CmosRyzView::onLoadedRois, pane, &CmosRyzChannelWidget::loadRois);
    connect(pane, &CmosRyzChannelWidget::removeRoi, this, &CmosRyzView::removeRoi);
    connect(pane, &CmosRyzChannelWidget::roiChanged, this, &CmosRyzView::roiSet);
    connect(pane, &CmosRyzChannelWidget::clearSignal, this, &CmosRyzView::clearRoi);
    connect(pane, &CmosRyzChannelWidget::roiNameChange, this, &CmosRyzView::roiNameChange);
    connect(pane, &CmosRyzChannelWidget::sendNewTag, this, &CmosRyzView::newTag);
    connect(pane, &CmosRyzChannelWidget::changeRoi, this, &CmosRyzView::changeRoi);
    connect(pane, &CmosRyzChannelWidget::changeRoiScale, this, &CmosRyzView::changeRoiScale);
    connect(pane, &CmosRyzChannelWidget::pixmapSet, this, &CmosRyzView::onPixmapSet);
}

// ---- Cameras

void CmosRyzView::onExposureChanged(int value)
{
    // One slot serves both sliders and tells them apart by the sender's object name. It has to be
    // reached through a slider's signal: called directly it finds no such sender and takes the
    // value as camera 2's. The slider counts whole milliseconds and the signal carries seconds, so
    // 15 shows "15 ms" and sends 0.015.
    const bool one = sender() && sender()->objectName() == QLatin1String("hs_exposure");
    (one ? form->lb_exposure : form->lb_exposure_2)->setText(QStringLiteral("%1 ms").arg(shortest(value)));
    // No camera known: there is nobody to send it to.
    if (!cameraSerials.isEmpty())
        emit exposureChanged(value / 1000.0, one ? firstSerial() : lastSerial());
}

// The slider counts tenths of a decibel, because a slider holds whole numbers: 125 shows "12.5 dB"
// and sends 12.5. As with the exposure, the sender's name decides which camera is meant, and
// without a known camera the label changes but nothing is sent.
void CmosRyzView::onGainChanged(int value)
{
    const bool one = sender() && sender()->objectName() == QLatin1String("hs_gain");
    (one ? form->lb_gain : form->lb_gain_2)->setText(QStringLiteral("%1 dB").arg(shortest(value / 10.0)));
    if (!cameraSerials.isEmpty())
        emit gainChanged(value / 10.0, one ? firstSerial() : lastSerial());
}

void CmosRyzView::onPartialScanChanged(int value)
{
    // The argument is ignored because a change of either axis sends both offsets, read from the
    // sliders. This also lets loadCmosSettings call the method with 0 just to send the current
    // pair. With a single camera the last serial is the same as the first.
    Q_UNUSED(value)
    Ui& u = *form;
    const int x = u.hs_xoffset->value();
    const int y = u.hs_yoffset->value();
    u.sb_xoffset->setValue(x);
    u.sb_yoffset->setValue(y);
    if (!cameraSerials.isEmpty())
        emit partialScanChanged(QPoint(x, y), lastSerial());
}

void CmosRyzView::onPartialScanChangedCam1(int value)
{
    // The same for camera 1, with its own widgets and the first serial. The list order decides
    // which device receives the offsets, so it changes when onCameraOneChanged swaps the serials.
    Q_UNUSED(value)
    Ui& u = *form;
    const int x = u.hs_xoffsetCam1->value();
    const int y = u.hs_yoffsetCam1->value();
    u.sb_xoffsetCam1->setValue(x);
    u.sb_yoffsetCam1->setValue(y);
    if (!cameraSerials.isEmpty())
        emit partialScanChanged(QPoint(x, y), firstSerial());
}

namespace {
void centre(bool isAutoCentered, QSpinBox* xBox, QSpinBox* yBox, QSlider* xSlider, QSlider* ySlider, int side)
{
    // Under auto centring the offsets go to 0, which the boxes display as "Auto". The sliders
    // carry the boxes along through their connections, so setting the sliders is enough here.
    if (isAutoCentered) {
        xBox->setSpecialValueText(QStringLiteral("Auto"));
        yBox->setSpecialValueText(QStringLiteral("Auto"));
        xSlider->setValue(0);
        ySlider->setValue(0);
    } else {
        // Manual mode starts from the centred position rather than from 0. For a side of 640 that
        // is (1920 - 640) / 2 = 640 and (1200 - 640) / 2 = 280. The special text is cleared first
        // so that an offset of 0 chosen by hand shows as a number. Values beyond the current
        // maximum are cut to it by the widgets.
        xBox->setSpecialValueText(QString());
        yBox->setSpecialValueText(QString());
        const int x = (sensorWidth - side) / 2;
        const int y = (sensorHeight - side) / 2;
        xSlider->setValue(x);
        ySlider->setValue(y);
        xBox->setValue(x);
        yBox->setValue(y);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{xBox, yBox, xSlider, ySlider})
        w->setEnabled(!isAutoCentered);
}
} // namespace

void CmosRyzView::onAutoCenterOffsetChanged(bool isAutoCentered)
{
    Ui& u = *form;
    // The side comes from the current format and is 0 when there are no settings or the format is
    // not in the table. The widgets are brought up to date first and the camera is told
    // afterwards, if one is known.
    const int side = currentSettings ? formatSide(currentSettings->getFormat()) : 0;
    centre(isAutoCentered, u.sb_xoffset, u.sb_yoffset, u.hs_xoffset, u.hs_yoffset, side);
    if (!cameraSerials.isEmpty())
        emit autoCenteredOffsetChanged(isAutoCentered, lastSerial());
}

void CmosRyzView::onAutoCenterOffsetChangedCam1(bool isAutoCentered)
{
    Ui& u = *form;
    const int side = currentSettings ? formatSide(currentSettings->getFormat()) : 0;
    centre(isAutoCentered, u.sb_xoffsetCam1, u.sb_yoffsetCam1, u.hs_xoffsetCam1, u.hs_yoffsetCam1, side);
    if (!cameraSerials.isEmpty())
        emit autoCenteredOffsetChanged(isAutoCentered, firstSerial());
}

void CmosRyzView::onSecondCameraSettingsVisible(bool isVisible)
{
    Ui& u = *form;
    // Shows or hides camera 2's controls together with the separator and the region sync box. The
    // sync box is ticked again at each call, so a choice made for an earlier configuration does
    // not linger while the box is out of sight.
    secondCameraVisible = isVisible;
    for (QWidget* w : std::initializer_list<QWidget*>{u.hs_exposure_2, u.hs_gain_2, u.lb_exposure_2, u.lb_gain_2,
                                                      u.lb_camera2, u.cb_autocenter, u.lb_title_xoff, u.lb_title_yoff,
                                                      u.sb_xoffset, u.sb_yoffset, u.hs_xoffset, u.hs_yoffset,
                                                      u.sep_cam, u.cb_syncRoi})
        w->setVisible(isVisible);
    u.cb_syncRoi->setChecked(true);
}

void CmosRyzView::addCameraSerials(QStringList serials)
{
    // The controller hands at least one serial; an empty list would leave no camera to name.
    if (serials.isEmpty())
        return;
    // The first serial stands for camera 1 and the last for camera 2. With a single serial both
    // titles name the same device. An open or earlier created configuration dialog gets the list
    // too, so that its choices match the window's.
    cameraSerials = serials;
    form->lb_camera1->setText(tr("Camera 1 (%1)").arg(serials.first()));
    form->lb_camera2->setText(tr("Camera 2 (%1)").arg(serials.last()));
    if (configurationView)
        configurationView->setCameraSerials(QStringList(cameraSerials));
}

void CmosRyzView::clearSerials()
{
    cameraSerials.clear();
    if (configurationView)
        configurationView->clearSerials();
}

void CmosRyzView::onCameraOneChanged(const QString& serial)
{
    // Makes the given serial camera 1 by exchanging the two. With the list A, B and the serial B,
    // the titles change from "Camera 1 (A)" and "Camera 2 (B)" to "Camera 1 (B)" and "Camera 2
    // (A)", and the list becomes B, A. If the serial is camera 1 already, or no camera is known,
    // nothing happens.
    if (cameraSerials.isEmpty() || serial == cameraSerials.first())
        return;
    Ui& u = *form;
    // Both texts are read before either label is written; otherwise the second title would be made
    // from the first one's new text. The serial in brackets moves over because just the words in
    // front of it are replaced.
    const QString one = u.lb_camera1->text();
    const QString two = u.lb_camera2->text();
    u.lb_camera1->setText(QString(two).replace(QStringLiteral("Camera 2"), QStringLiteral("Camera 1")));
    u.lb_camera2->setText(QString(one).replace(QStringLiteral("Camera 1"), QStringLiteral("Camera 2")));
    cameraSerials = QStringList{cameraSerials.last(), cameraSerials.first()};
}

// Puts both gain sliders on the same range and value, in tenths of a decibel with the rest cut
// off: a current gain of 12.34 puts the slider at 123. Moving the sliders runs onGainChanged,
// which sends the gain to a known camera.
void CmosRyzView::setGainRange(double minimum, double maximum, double current)
{
    Ui& u = *form;
    gainRange.minimum = minimum;
    gainRange.maximum = maximum;
    gainRange.value = current;
    for (QSlider* s : {u.hs_gain, u.hs_gain_2}) {
        s->setMinimum(int(minimum * 10));
        s->setMaximum(int(maximum * 10));
        s->setValue(int(current * 10));
    }
    // Written after the sliders have moved, because onGainChanged has just set the labels from the
    // coarser slider value. For 12.34 the label would otherwise stay at "12.3 dB".
    const QString text = QStringLiteral("%1 dB").arg(shortest(current));
    u.lb_gain->setText(text);
    u.lb_gain_2->setText(text);
}

void CmosRyzView::setGainRange(const Camera::Property& range)
{
    // The three-number overload leaves isAuto alone, so it is stored separately here.
    setGainRange(range.minimum, range.maximum, range.value);
    gainRange.isAuto = range.isAuto;
}

void CmosRyzView::emitCameraSettings()
{
    Ui& u = *form;
    // Sends the slider values of the first camera and, when there are enough video tabs, of the
    // second. Nothing is sent while no serial is known, since a signal without a serial could not
    // name its camera.
    if (cameraSerials.isEmpty())
        return;
    emit gainChanged(u.hs_gain->value() / 10.0, firstSerial());
    emit exposureChanged(u.hs_exposure->value() / 1000.0, firstSerial());
    // Two tabs at most belong to camera 1 when two cameras are in use, as in buildVideoTabTitles.
    // Three or more tabs are therefore taken as the sign that camera 2 has values to receive.
    if (u.CmosRyzChannel->getVideoTabCount() >= 3) {
        emit gainChanged(u.hs_gain_2->value() / 10.0, lastSerial());
        emit exposureChanged(u.hs_exposure_2->value() / 1000.0, lastSerial());
    }
}

void CmosRyzView::setCameraLabels(QVector<double> exposures, QVector<double> gains)
{
    Ui& u = *form;
    // A record holds one value per camera; a shorter list (one camera, an old file) shows
    // what it has and leaves the other labels as they are.
    if (exposures.size() >= 1)
        u.lb_exposure->setText(QStringLiteral("%1 ms").arg(shortest(exposures.at(0) * 1000)));
    if (exposures.size() >= 2)
        u.lb_exposure_2->setText(QStringLiteral("%1 ms").arg(shortest(exposures.at(1) * 1000)));
    // The stored gains are the cameras' own values in decibels, shown as they are.
    if (gains.size() >= 1)
        u.lb_gain->setText(QStringLiteral("%1 dB").arg(shortest(gains.at(0))));
    if (gains.size() >= 2)
        u.lb_gain_2->setText(QStringLiteral("%1 dB").arg(shortest(gains.at(1))));
}

QStringList CmosRyzView::getVideoTabNames() const
{
    return form->CmosRyzChannel->getVideoTabNames();
}

// ---- Display

void CmosRyzView::onZoomChanged(int idx)
{
    form->CmosRyzChannel->setZoom(form->cb_zoom->itemData(idx).toInt());
}

void CmosRyzView::setZoomIdx(int idx)
{
    // The zoom box drives the zoom; an index it does not have changes nothing.
    if (idx >= 0 && idx < form->cb_zoom->count())
        form->cb_zoom->setCurrentIndex(idx);
}

void CmosRyzView::blocRoiActions(bool toggled)
{
    // While blocked, regions can be neither drawn nor edited on the video tabs.
    form->CmosRyzChannel->lockRoiEditing(toggled || form->tb_lockRoiEdit->isChecked());
}

void CmosRyzView::onZoomResetClicked()
{
    // Looks the entry up by its text, so the caption given in the constructor must stay "100 %",
    // space included. The zoom itself follows from the box's change of index; if the box is on 100
    // % already, nothing is emitted.
    const int idx = form->cb_zoom->findText(QStringLiteral("100 %"), Qt::MatchFixedString);
    if (idx >= 0)
        form->cb_zoom->setCurrentIndex(idx);
}

void CmosRyzView::onFitInViewToggled(bool toggled)
{
    Ui& u = *form;
    // The zoom of the box is handed over before the fit mode, so that when fitting is switched off
    // the pictures return to the size shown in the box. The zoom box and its reset button are
    // usable just while fitting is off.
    u.CmosRyzChannel->setZoom(u.cb_zoom->currentData().toInt());
    u.cb_zoom->setEnabled(!toggled);
    u.tb_resetZoom->setEnabled(!toggled);
    u.CmosRyzChannel->setFitInView(toggled);
}

void CmosRyzView::onPixmapSet()
{
    form->cb_fitInView->setEnabled(true);
}

void CmosRyzView::onSyncScrollToggled(bool sync)
{
    form->CmosRyzChannel->setSyncScroll(sync);
}

void CmosRyzView::resetZoom()
{
    form->CmosRyzChannel->resetGraphZoom(isRunning_);
}

void CmosRyzView::onAutoscrollingWindowChanged(double windowSize)
{
    autoscrollWindow = windowSize;
    form->CmosRyzChannel->setAutoscrollWindow(windowSize);
}

void CmosRyzView::onWheelEvent(QWheelEvent* event)
{
    // The dock where the wheel was turned is found through sender() and left out, so the event
    // goes to the other docks alone. A direct call has no dock as sender and would reach the whole
    // list.
    QObject* origin = sender();
    for (const auto& dock : qAsConst(channelDocks))
        if (dock.data() != origin)
            dock->syncronizeZoom(event);
}

void CmosRyzView::onRangeXChange(QCPRange range)
{
    QObject* origin = sender();
    for (const auto& dock : qAsConst(channelDocks))
        if (dock.data() != origin)
            dock->setRangeX(range);
}

// ---- Regions

void CmosRyzView::onLockRoiToggled(bool toggled)
{
    // Applies the lock to the pane and then brings the button's glyph and caption in line. It does
    // not touch the button's check state, which the click has already changed; a caller from code
    // has to set that itself.
    form->CmosRyzChannel->lockRoiEditing(toggled);
    if (QtAwesome* awesome = getQtAwesome())
        form->tb_lockRoiEdit->setIcon(awesome->icon(toggled ? 0xf023 : 0xf09c));
    form->tb_lockRoiEdit->setText(toggled ? tr("Editing Locked") : tr("Editing Unlocked"));
}

void CmosRyzView::onRoiScaleChanged(double scale)
{
    form->CmosRyzChannel->setRoiScale(scale);
    // A scale other than 100 % means that the regions of the two cameras differ in size, so
    // keeping them in step is switched off. Unticking the box runs onSyncRoi, which tells the
    // pane. Returning to 100 does not tick it again.
    if (scale != 100.0)
        form->cb_syncRoi->setChecked(false);
}

void CmosRyzView::onSyncRoi(bool toggled)
{
    form->CmosRyzChannel->setSyncRoi(toggled);
}

void CmosRyzView::onSaveRoisClicked()
{
    emit saveRois(form->CmosRyzChannel->getRois());
}

void CmosRyzView::refreshRois(bool keep)
{
    // When the regions are not kept they are cleared first, and the check that follows then has to
    // ask the pane afresh: the refresh is just for regions that are still there.
    keepRois = keep;
    if (!keep)
        form->CmosRyzChannel->clearRoi();
    if (!form->CmosRyzChannel->getRois().isEmpty())
        form->CmosRyzChannel->refreshRois();
}

// ---- Configuration

void CmosRyzView::setOffsetMaxima(int side)
{
    // Limits the offsets so that the picture stays on the sensor. A side of 640 gives 1920 - 640 =
    // 1280 across and 1200 - 640 = 560 down. Slider and box get the same limit, as each sets the
    // other. Qt cuts a value above the new limit down to it, which is then sent on like a change
    // made by hand.
    Ui& u = *form;
    for (QSlider* s : {u.hs_xoffset, u.hs_xoffsetCam1})
        s->setMaximum(sensorWidth - side);
    for (QSpinBox* s : {u.sb_xoffset, u.sb_xoffsetCam1})
        s->setMaximum(sensorWidth - side);
    for (QSlider* s : {u.hs_yoffset, u.hs_yoffsetCam1})
        s->setMaximum(sensorHeight - side);
    for (QSpinBox* s : {u.sb_yoffset, u.sb_yoffsetCam1})
        s->setMaximum(sensorHeight - side);
}

void CmosRyzView::setExposureMaximum()
{
    // The settings give seconds and the slider takes whole milliseconds, rounded down so that the
    // longest allowed time is not exceeded: 0.0214 s becomes 21. A slider that stood higher is
    // pulled down to the new maximum and reports the change through onExposureChanged.
    const int maximum = int(currentSettings->getMaxExposure() * 1000);
    form->hs_exposure->setMaximum(maximum);
    form->hs_exposure_2->setMaximum(maximum);
}

void CmosRyzView::onNewConfigurationClicked()
{
    emit askForAvailableSettings(false);
    // The dialog is created and connected once and then reused; connecting it again at each
    // opening would run the apply slot several times per click. What may have changed since, the
    // serials and channel states, is handed over below at each opening.
    if (!configurationView) {
        configurationView = QSharedPointer<CmosRyzChannelConfigurationView>(new CmosRyzChannelConfigurationView(this));
        configurationView->setSettings(currentSettings);
        connect(configurationView.data(), &CmosRyzChannelConfigurationView::applyClicked, this,
                &CmosRyzView::onApplyConfigurationClicked);
        connect(configurationView.data(), &CmosRyzChannelConfigurationView::pollForPreview, this,
                &CmosRyzView::onPollForPreview);
        connect(configurationView.data(), &QDialog::rejected, this, &CmosRyzView::onRejection);
    }
    configurationView->setCameraSerials(QStringList(cameraSerials));
    configurationView->createSettingsWidget();
    configurationView->setChannelStates(channelStates);
    // Set before the settings are sent: channel settings that arrive while the flag is on go to
    // the dialog's preview, and those meant for the preview are the answer to the signal on the
    // next line. The flag is cleared again by onRejection or by applying.
    isConfiguring_ = true;
    emit newCmosSettings(configurationView->getSettings(), false);
    configurationView->exec();
}

void CmosRyzView::onPollForPreview()
{
    if (!configurationView)
        return;
    isConfiguring_ = true;
    emit newCmosSettings(configurationView->getSettings(), false);
}

void CmosRyzView::onRejection()
{
    isConfiguring_ = false;
}

void CmosRyzView::onApplyConfigurationClicked()
{
    if (cameraSerials.isEmpty() || !configurationView || !configurationView->getSettings())
        return;
    // Cleared before anything else is sent, so that the channel settings that follow the final
    // signal reach the docks again and not the dialog's preview.
    isConfiguring_ = false;
    // A copy, because deleteChannel takes entries out of channelDocks during the loop. The copy
    // also keeps each dock alive until closeDock has finished with it. Just indices 0 to 4, the
    // camera and excitation channels, are replaced; the digital channels from 5 on stay as they
    // are.
    const QList<QSharedPointer<ZEKAChannelWidget>> docks = channelDocks;
    for (const auto& dock : docks) {
        if (dock->getChannelIndex() < 5) {
            deleteChannel(dock->getChannelIndex());
            closeDock(dock);
        }
    }
    currentSettings = configurationView->getSettings();
    setOffsetMaxima(formatSide(currentSettings->getFormat()));
    globalSettings->setSamplingFrequencyHz(500);
    // Comes before the exposure is sent, so that the slider is already within the new limit when
    // emitCameraSettings reads it.
    setExposureMaximum();
    emitCameraSettings();
    form->CmosRyzChannel->setSettings(currentSettings);
    onCameraOneChanged(currentSettings->getCameraOneSerial());
    form->tb_loadRoi->setEnabled(true);
    // The second argument tells a configuration to be used from a preview, for which the dialog's
    // signals pass false. It goes out last, when the window's own state already matches the new
    // settings.
    emit newCmosSettings(currentSettings, true);
}

void CmosRyzView::applyCmosSettings(QSharedPointer<CmosRyzSettings> settings)
{
    if (!settings)
        return;
    currentSettings = settings;
    // The number of tabs decides the titles, and both go to the pane in one call so that there is
    // a title for each tab. The format follows once the tabs exist.
    const int tabs = settings->getNbOfVideoTabs();
    form->CmosRyzChannel->setVideoTabs(tabs, buildVideoTabTitles(tabs, settings->getNbOfCamera()));
    form->CmosRyzChannel->setFormat(settings->getFormat());
    if (configurationView) {
        // Brings the zoom back to the first entry, 50 %. If the box stands there already it emits
        // nothing, so the pane is told directly as well; its tabs may be new and have no zoom yet.
        form->cb_zoom->setCurrentIndex(0);
        form->CmosRyzChannel->setZoom(50);
    }
}

void CmosRyzView::loadCmosSettings(QSharedPointer<CmosRyzSettings> settings)
{
    if (!settings)
        return;
    Ui& u = *form;
    currentSettings = settings;
    if (configurationView)
        configurationView->setSettings(settings);
    // The limit has to be raised or lowered before the stored exposures are put in, because a
    // slider cuts a value to its current maximum: 30 ms on a slider that still ends at 21 would be
    // restored as 21.
    setExposureMaximum();
    // The sliders take the restored values too: the cameras are sent the slider values again
    // whenever the feeds are rebuilt, which would otherwise undo the restored exposure and gain.
    {
        const QVector<double> exposures = settings->getExposures();
        const QVector<double> gains = settings->getGains();
        // With the signals blocked, the four sliders change without sending a half restored set of
        // values. They are then sent together by emitCameraSettings, and setCameraLabels writes
        // the labels, which the silent sliders did not update. The blockers end with this scope,
        // so later moves by the user are heard again.
        const QSignalBlocker b1(u.hs_exposure), b2(u.hs_exposure_2), b3(u.hs_gain), b4(u.hs_gain_2);
        if (exposures.size() >= 1)
            u.hs_exposure->setValue(qRound(exposures.at(0) * 1000));
        if (exposures.size() >= 2)
            u.hs_exposure_2->setValue(qRound(exposures.at(1) * 1000));
        if (gains.size() >= 1)
            u.hs_gain->setValue(qRound(gains.at(0) * 10));
        if (gains.size() >= 2)
            u.hs_gain_2->setValue(qRound(gains.at(1) * 10));
    }
    emitCameraSettings();
    setCameraLabels(settings->getExposures(), settings->getGains());
    onAutoCenterOffsetChanged(!settings->isCameraOffset());
    {
        // The slot has just been called directly, so that it runs even if the box already has this
        // state. Ticking the box with signals on would run it a second time whenever the state
        // differs.
        const QSignalBlocker blocker(u.cb_autocenter);
        u.cb_autocenter->setChecked(!settings->isCameraOffset());
    }
    // Limits before values: the stored offsets below would be cut if the sliders still had the
    // smaller range of another format.
    setOffsetMaxima(formatSide(settings->getFormat()));
    if (settings->isCameraOffset()) {
        u.hs_xoffset->setValue(settings->getOffset().x());
        u.hs_yoffset->setValue(settings->getOffset().y());
        // Sliders that already stand at the stored offsets emit nothing, so the pair is sent
        // explicitly. The argument has no meaning.
        onPartialScanChanged(0);
    }
    u.CmosRyzChannel->setSettings(settings);
}

QMessageBox::StandardButton CmosRyzView::confirmClearConfiguration()
{
    return beepAndConfirm(tr("Clear Configuration"), tr("<br><b>Are you sure that you want to clear all the configuration?</b>"),
                          tr("Every channel will be reinitialized."));
}

void CmosRyzView::warnNoChannel()
{
    beepAndWarn(tr("Acquisition Error"), tr("<b>Cannot start acquisition.</b>"),
                tr("At least one channel must be configured before starting an acquisition."));
}

void CmosRyzView::warnFilepath()
{
    beepAndWarn(tr("Warning"), tr("<b>Filepath error.</b>"), tr("Selected filepath does not exist."));
}

void CmosRyzView::onLoadSettingsClicked()
{
    emit askForAvailableSettings(false);
    if (!channelDocks.isEmpty() && confirmClearConfiguration() == QMessageBox::Yes)
        clearChannelDocks();
    emit loadSettingsClicked();
}

void CmosRyzView::clear()
{
    if (!channelDocks.isEmpty() && confirmClearConfiguration() == QMessageBox::Yes)
        clearChannelDocks();
}

void CmosRyzView::clearChannelDocks()
{
    // The loop runs over a copy since deleteChannel shortens channelDocks, and the copy holds each
    // dock until it is closed. Going through deleteChannel rather than just emptying the list
    // makes sure that the states are reset and that the model hears of each channel.
    const QList<QSharedPointer<ZEKAChannelWidget>> docks = channelDocks;
    for (const auto& dock : docks) {
        deleteChannel(dock->getChannelIndex());
        closeDock(dock);
    }
    form->CmosRyzChannel->clearAll();
    channelDocks.clear();
    form->tb_loadRoi->setEnabled(false);
    emit clearAllSettings();
}

// ---- Pulse-generator channels

void CmosRyzView::onAddChannelClicked()
{
    // The digital channels have their own dialog. With the flag off, settings that arrive from now
    // on make or update docks and are not taken for the camera dialog's preview.
    isConfiguring_ = false;
    emit askForAvailableSettings(true);
}

void CmosRyzView::openChannelConfiguration(QList<QSharedPointer<ZEKASettings>> channels)
{
    // Comes first because the dialog is given channelStates below and has to see the channels as
    // they are now. The dialog itself is created and connected on the first use and kept.
    updateChannelStates(channels);
    if (!zekaConfigurationView) {
        zekaConfigurationView =
            QSharedPointer<ZEKAChannelConfigurationView>(new ZEKAChannelConfigurationView(firmwareInfo, this));
        zekaConfigurationView->setGlobalSettings(globalSettings);
        connect(zekaConfigurationView.data(), &ZEKAChannelConfigurationView::applyClicked, this,
                &CmosRyzView::onApplyZEKAClicked);
    }
    zekaConfigurationView->setAvailableChannels(channelStates);
    zekaConfigurationView->exec();
}

void CmosRyzView::onApplyZEKAClicked()
{
    if (zekaConfigurationView && zekaConfigurationView->getSettings())
        emit sendApplySettingsToModel(zekaConfigurationView->getSettings());
}

void CmosRyzView::updateChannelStates(QList<QSharedPointer<ZEKASettings>> channels)
{
    // Rebuilds the states from scratch, one per entry, with a default state for a null entry. The
    // list has to be in channel order without gaps, because deleteChannel uses the channel index
    // as the position in it. Indices 0 to 4 count as active whatever their own flag says.
    channelStates.clear();
    for (const auto& s : qAsConst(channels)) {
        nsZEKA::ZEKAChannelState state;
        if (s) {
            state.isActive = s->getChannelIndex() < 5 || s->isActive();
            state.isInput = s->getMode() == nsZEKA::Mode::Input;
        }
        channelStates << state;
    }
    for (const auto& dock : qAsConst(channelDocks))
        dock->setAvailableChannels(channelStates);
}

void CmosRyzView::forwardToConfigurationDialog(QSharedPointer<ZEKASettings> settings)
{
    if (configurationView)
        configurationView->updatePreview(settings);
}

void CmosRyzView::onNewZEKASettingReceived(QSharedPointer<ZEKASettings> settings,
                                           QSharedPointer<QCPGraphDataContainer> container)
{
    // Creates a dock for a channel, fills it, hangs it into the nested window and connects it. The
    // states and settings are set before the connections, so that what the dock emits while being
    // filled does not come back here. No check is made for an existing dock;
    // onApplySettingReceived does that and calls this just when none fits.
    if (!settings)
        return;
    if (isConfiguring_)
        forwardToConfigurationDialog(settings);
    const int index = settings->getChannelIndex();
    const QString title = channelTitle(index);
    // Released with deleteLater: a dock may be let go from inside one of its own signals.
    QSharedPointer<ZEKAChannelWidget> dock(new ZEKAChannelWidget(firmwareInfo, globalSettings, this),
                                           [](ZEKAChannelWidget* w) { w->deleteLater(); });
    dock->setSettings(settings);
    dock->setAvailableChannels(channelStates);
    dock->setWindowTitle(title);
    dock->setObjectName(title);
    if (container)
        dock->setGraphData(container);
    if (auto plot = dock->getPreviewPlot()) {
        plot->setAutoscrolling(true);
        plot->setAutoscrollingWindowSize(autoscrollWindow);
    }
    // Camera and excitation channels are governed by the camera configuration, so their docks show
    // the channel but do not let it be changed there.
    if (index < 5)
        dock->disableControls();
    form->acqWindow->addDockWidget(Qt::LeftDockWidgetArea, dock.data());
    channelDocks.append(dock);

    ZEKAChannelWidget* d = dock.data();
    connect(d, &ZEKAChannelWidget::sendEditedSettingsToModel, this, &CmosRyzView::sendEditedSettingsToModel);
    connect(d, &ZEKAChannelWidget::sendDeleteChannelWidget, this, &CmosRyzView::onDeleteChannelWidgetReceived);
    connect(d, &ZEKAChannelWidget::sendStartChannel, this, &CmosRyzView::onChannelStarted);
    connect(d, &ZEKAChannelWidget::sendWheelEvent, this, &CmosRyzView::onWheelEvent);
    connect(d, &ZEKAChannelWidget::rangeXChanged, this, &CmosRyzView::onRangeXChange);
    // The dock is named as the context object, so Qt drops the connection when the dock is
    // destroyed and the captured pointer is not used after that. The lambda leaves out the
    // recording flag, as the dock needs just the start or stop.
    connect(this, &CmosRyzView::startPressed, d, [d](bool toggled, bool) { d->onStartToggled(toggled); });
    connect(timeSeries, &TimeSeries::sendStartTimeSeries, d, &ZEKAChannelWidget::onStartToggled);
    equalizeDockHeights();
}

void CmosRyzView::onApplySettingReceived(QSharedPointer<ZEKASettings> settings,
                                         QSharedPointer<QCPGraphDataContainer> container)
{
    if (!settings)
        return;
    // While the camera dialog is being filled in, the settings are a preview: they go to the
    // dialog, and the docks of the present configuration stay as they are.
    if (isConfiguring_) {
        forwardToConfigurationDialog(settings);
        return;
    }
    const QString title = channelTitle(settings->getChannelIndex());
    bool matched = false;
    for (const auto& dock : qAsConst(channelDocks)) {
        // The title stands for the channel here, since channelTitle gives each channel index its
        // own text and the docks were named by it. Renaming a dock elsewhere would make this miss
        // it and add a second dock for the same channel.
        if (dock->windowTitle() == title) {
            dock->applySettings(settings, title);
            if (container)
                dock->setGraphData(container);
            matched = true;
        }
    }
    if (!matched)
        onNewZEKASettingReceived(settings, container);
}

void CmosRyzView::equalizeDockHeights()
{
    // An empty list returns early, as the height is divided by the number of docks. With 600
    // pixels and three docks each is asked to take 200; the layout may deviate where a dock's
    // minimum height requires it.
    if (channelDocks.isEmpty())
        return;
    QList<QDockWidget*> docks;
    QList<int> sizes;
    const int height = form->acqWindow->height() / channelDocks.size();
    for (const auto& dock : qAsConst(channelDocks)) {
        docks << dock.data();
        sizes << height;
    }
    form->acqWindow->resizeDocks(docks, sizes, Qt::Vertical);
}

void CmosRyzView::releaseTriggeredChannels(int channelIndex)
{
    for (const auto& dock : qAsConst(channelDocks)) {
        const auto s = dock->getSettings();
        // The trigger source counts channels from 1, with 0 for none, while channel indices count
        // from 0. Removing channel 2 therefore concerns the docks whose source is 3. Inputs and
        // docks without settings are passed over.
        if (!s || s->getMode() == nsZEKA::Mode::Input || s->getTriggerSource() != channelIndex + 1)
            continue;
        // A running output is stopped before its trigger is taken away, so that it does not go on
        // running with settings that were changed under it.
        if (dock->isRunning())
            dock->onStartToggled(false);
        s->setTriggerSource(0);
        s->setTriggerMode(0);
        dock->updateStateText();
    }
}

void CmosRyzView::removeChannelDock(int channelIndex)
{
    // Runs from the end so that removing an entry does not shift those still to be looked at.
    for (int i = channelDocks.size() - 1; i >= 0; --i) {
        if (channelDocks.at(i)->getChannelIndex() == channelIndex) {
            // Nothing more is heard from it; the shared pointer's deleter lets it go once the
            // event loop is back, after the signal that asked for this has returned.
            channelDocks.at(i)->disconnect(this);
            channelDocks.removeAt(i);
        }
    }
    for (const auto& dock : qAsConst(channelDocks))
        dock->setAvailableChannels(channelStates);
}

void CmosRyzView::deleteChannel(int channelIndex)
{
    // The order counts. Channels triggered by this one are released while its dock is still
    // listed, then its state is reset, and just then is the dock removed, because
    // removeChannelDock hands channelStates to the remaining docks. The model is told last, when
    // the window no longer shows the channel. An index outside the states skips the reset.
    releaseTriggeredChannels(channelIndex);
    if (channelIndex >= 0 && channelIndex < channelStates.size())
        channelStates[channelIndex] = nsZEKA::ZEKAChannelState();
    removeChannelDock(channelIndex);
    emit sendDeleteSettingsToModel(channelIndex);
}

void CmosRyzView::closeDock(const QSharedPointer<ZEKAChannelWidget>& dock)
{
    // Its close event asks for its deletion again; the channel is gone already.
    const QSignalBlocker blocker(dock.data());
    dock->close();
}

void CmosRyzView::onDeleteChannelWidgetReceived(int channelIndex)
{
    deleteChannel(channelIndex);
}

void CmosRyzView::onChannelStarted(QSharedPointer<ZEKASettings> settings, bool isStarted)
{
    // The Live button follows the docks: it changes when the outputs have all reached the reported
    // state. With two outputs, starting the first leaves the button alone and starting the second
    // switches it on. Inputs do not count. The model hears of the single channel in either case.
    bool all = true;
    for (const auto& dock : qAsConst(channelDocks)) {
        const auto s = dock->getSettings();
        if (s && s->getMode() != nsZEKA::Mode::Input && dock->isRunning() != isStarted)
            all = false;
    }
    if (all)
        setLiveButtonState(isStarted);
    emit sendStartChannel(settings, isStarted);
}

void CmosRyzView::disableCameraChannelDocks()
{
    for (const auto& dock : qAsConst(channelDocks))
        if (dock->getChannelIndex() < 5)
            dock->disableControls();
}

QList<ZEKAChannelWidget*> CmosRyzView::getChannelDocks() const
{
    QList<ZEKAChannelWidget*> list;
    for (const auto& dock : channelDocks)
        list << dock.data();
    return list;
}

QStringList CmosRyzView::getChannelDockTitles() const
{
    QStringList titles;
    for (const auto& dock : channelDocks)
        titles << dock->windowTitle();
    return titles;
}

// ---- Runs

void CmosRyzView::setStartButtonsDisabled(bool value)
{
    for (QWidget* w : qAsConst(startButtons))
        w->setDisabled(value);
}

void CmosRyzView::setCameraSlidersDisabled(bool value)
{
    for (QAbstractSlider* s : qAsConst(cameraSliders))
        s->setDisabled(value);
}

void CmosRyzView::lockOffsetControls(bool locked)
{
    Ui& u = *form;
    // Starts from all four sliders disabled and, when unlocking, gives back just those of a camera
    // whose auto centring is off. Simply enabling them would let the user move an offset that is
    // meant to be automatic.
    for (QSlider* s : {u.hs_xoffset, u.hs_yoffset, u.hs_xoffsetCam1, u.hs_yoffsetCam1})
        s->setEnabled(false);
    u.cb_autocenter->setEnabled(!locked);
    u.cb_autocenterCam1->setEnabled(!locked);
    if (!locked) {
        if (!u.cb_autocenter->isChecked()) {
            u.hs_xoffset->setEnabled(true);
            u.hs_yoffset->setEnabled(true);
        }
        if (!u.cb_autocenterCam1->isChecked()) {
            u.hs_xoffsetCam1->setEnabled(true);
            u.hs_yoffsetCam1->setEnabled(true);
        }
    }
}

void CmosRyzView::setLiveButtonState(bool on)
{
    QToolButton* b = form->tb_startAll;
    if (QtAwesome* awesome = getQtAwesome())
        b->setIcon(awesome->icon(on ? 0xf04d : 0xf04b));
    // The button may just have been disabled with the other start buttons, and it is the one that
    // has to stop the run. It is not disabled here when switched off; the callers decide that.
    if (on)
        b->setEnabled(true);
    // Blocked so that showing the state does not act like a press: toggled would lead back into
    // onStartClicked and start or stop the run a second time.
    const QSignalBlocker blocker(b);
    b->setChecked(on);
}

void CmosRyzView::setRecordButtonState(bool on)
{
    QToolButton* b = form->tb_startRecord;
    if (QtAwesome* awesome = getQtAwesome())
        b->setIcon(awesome->icon(on ? 0xf04d : 0xf111));
    // As with Live, the record button has to be usable during its own recording, so this must come
    // after setStartButtonsDisabled has switched the group off.
    if (on)
        b->setEnabled(true);
    const QSignalBlocker blocker(b);
    b->setChecked(on);
}

void CmosRyzView::reEnableStartButtons()
{
    form->tb_startAll->setEnabled(true);
    form->tb_startRecord->setEnabled(true);
}

void CmosRyzView::onStartClicked(bool toggled)
{
    Ui& u = *form;
    if (channelDocks.isEmpty()) {
        {
            // The press has already checked the button. It is unchecked silently, because the
            // toggled signal would enter this slot again and show the warning a second time.
            const QSignalBlocker blocker(u.tb_startAll);
            u.tb_startAll->setChecked(false);
        }
        warnNoChannel();
        return;
    }
    isRunning_ = toggled;
    // Disables the whole group, so the exceptions come after it: clearing regions stays possible
    // during a live run, and setLiveButtonState enables the Live button again for stopping.
    setStartButtonsDisabled(toggled);
    u.tb_clearRoi->setEnabled(true);
    if (toggled)
        u.CmosRyzChannel->clearGraphs();
    setLiveButtonState(toggled);
    if (!toggled) {
        // After a stop both start buttons rest for 500 ms, so that a quick second press cannot
        // start a new run right away. The group was enabled just above, hence the separate
        // disabling here.
        u.tb_startAll->setEnabled(false);
        u.tb_startRecord->setEnabled(false);
        QTimer::singleShot(500, this, &CmosRyzView::reEnableStartButtons);
    }
    disableCameraChannelDocks();
    // Regions can be edited during a live run, unless the user has locked them; his lock is
    // respected.
    if (!u.tb_lockRoiEdit->isChecked())
        u.CmosRyzChannel->lockRoiEditing(false);
    emit startPressed(toggled, false);
}

void CmosRyzView::onStartRecordingClicked(bool toggled)
{
    // A start from the controller while recording is switched off runs live.
    if (!recordingEnabled) {
        onStartClicked(toggled);
        return;
    }
    Ui& u = *form;
    if (toggled && channelDocks.isEmpty()) {
        {
            const QSignalBlocker blocker(u.tb_startRecord);
            u.tb_startRecord->setChecked(false);
        }
        warnNoChannel();
        return;
    }
    // The conditions are tested before anything is changed: channels, then the folder, then the
    // check that the owner may have installed. A refusal leaves the window as it was, apart from
    // the button, which is unchecked with signals blocked so that it does not count as a stop. A
    // stop skips these tests.
    if (toggled && !QDir(getSavingProperties()->folder).exists()) {
        {
            const QSignalBlocker blocker(u.tb_startRecord);
            u.tb_startRecord->setChecked(false);
        }
        warnFilepath();
        return;
    }
    if (toggled && mRecordStartCheck && !mRecordStartCheck()) {
        const QSignalBlocker blocker(u.tb_startRecord);
        u.tb_startRecord->setChecked(false);
        return;
    }
    isRunning_ = toggled;
    u.tb_clearRoi->setEnabled(true);
    if (toggled)
        u.CmosRyzChannel->clearGraphs();
    // The whole group goes off first and setRecordButtonState below brings back the Record button
    // alone, so a recording can be stopped only with the button that started it. Unlike Live, a
    // recording also locks exposure, gain and offsets.
    setStartButtonsDisabled(toggled);
    setCameraSlidersDisabled(toggled);
    lockOffsetControls(toggled);
    disableCameraChannelDocks();
    setRecordButtonState(toggled);
    if (!toggled) {
        u.tb_startRecord->setEnabled(false);
        u.tb_startAll->setEnabled(false);
        QTimer::singleShot(500, this, &CmosRyzView::reEnableStartButtons);
    }
    u.tb_lockRoiEdit->setChecked(!toggled);
    u.tb_lockRoiEdit->setEnabled(!toggled);
    onLockRoiToggled(true);
    // Every recording gets a temporary file of its own.
    if (toggled)
        emit verifyTempFile();
    // Announced last, after the request for the temporary file, so that the file is dealt with
    // before the run begins. The second argument marks a recording; Live sends false.
    emit startPressed(toggled, true);
}

void CmosRyzView::onTimeSeriesClicked(bool toggled)
{
    if (!toggled)
        return;
    if (channelDocks.isEmpty()) {
        {
            const QSignalBlocker blocker(form->tb_timeseries);
            form->tb_timeseries->setChecked(false);
        }
        warnNoChannel();
        return;
    }
    // The controls are locked as soon as the dialog opens, not when the series starts, and stay
    // locked between its runs. onTimeSeriesClosed gives them back. The dialog is shown without
    // waiting, so this method returns while it is open.
    setStartButtonsDisabled(true);
    setCameraSlidersDisabled(true);
    lockOffsetControls(true);
    timeSeries->show();
}

void CmosRyzView::onStartTimeSeries(bool isStarted)
{
    if (isStarted)
        form->CmosRyzChannel->clearGraphs();
    isRunning_ = isStarted;
    // Stays set after a run has stopped as well, because the dialog is still open and another run
    // may follow; onTimeSeriesClosed clears it. Until then showData drops blank data.
    isTimeSeries_ = true;
    if (isStarted) {
        form->CmosRyzChannel->lockRoiEditing(true);
        form->CmosRyzChannel->blockRoiDrawing(true);
    } else {
        form->CmosRyzChannel->lockRoiEditing(false);
    }
    emit startTimeSeries(isStarted);
}

void CmosRyzView::onTimeSeriesClosed(int answer)
{
    Q_UNUSED(answer)
    setStartButtonsDisabled(false);
    setCameraSlidersDisabled(false);
    lockOffsetControls(false);
    isTimeSeries_ = false;
    // The answer does not matter: however the dialog was closed, the controls are given back and
    // the button is released.
    const QSignalBlocker blocker(form->tb_timeseries);
    form->tb_timeseries->setChecked(false);
}

void CmosRyzView::showData(QSharedPointer<CmosRyzData> data)
{
    if (!data)
        return;
    // Blank data is dropped while a time series is under way. At other times it is passed to the
    // pane like the rest, but it is neither counted nor remembered as the last picture of its
    // video index.
    if (data->isBlank() && isTimeSeries_)
        return;
    if (!data->isBlank()) {
        shown[data->getVideoIndex()] += 1;
        lastShownData.insert(data->getVideoIndex(), data);
    }
    form->CmosRyzChannel->onNewData(data);
}

// ---- Saving

QSharedPointer<SavingProperties> CmosRyzView::getSavingProperties() const
{
    return savingMenu->getSavingProperties();
}

QString CmosRyzView::getBasePath() const
{
    // The menu's record is shared and may change in place; the path follows it.
    const auto p = getSavingProperties();
    // The path without an extension, with the index as a plain number: folder "D:/data", name
    // "run" and index 3 give "D:/data/run_3". Without a record from the menu the last path
    // received is returned.
    return p ? QStringLiteral("%1/%2_%3").arg(p->folder, p->fileName).arg(p->fileIndex) : basePath;
}

void CmosRyzView::emitSavingProperties()
{
    savingMenu->sendCurrentProperties();
}

void CmosRyzView::onSavingMenuClicked()
{
    savingMenu->exec();
}

void CmosRyzView::onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps)
{
    if (!savingProps)
        return;
    // The text shown is the full file name, with the index in the saving menu's own format and the
    // extension looked up by its key. basePath below takes the bare index and no extension, in the
    // same form as getBasePath.
    form->le_targetfile->setText(QStringLiteral("%1/%2_%3%4")
                                     .arg(savingProps->folder, savingProps->fileName,
                                          SavingMenu::formatFileIndex(savingProps->fileIndex),
                                          savingConstants::savingFileExtensions.value(savingProps->extension)));
    basePath = QStringLiteral("%1/%2_%3").arg(savingProps->folder, savingProps->fileName).arg(savingProps->fileIndex);
    // A new folder or name may call for another temporary file, so the check is requested on each
    // change of the properties and not just at the start of a recording.
    emit verifyTempFile();
}
