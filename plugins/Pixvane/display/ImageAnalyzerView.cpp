/*
 * Shows the image tabs together with the region table, the detailed and overview trace plots and
 * the raster, and turns what the user does into signals for the code around it. A region's
 * position in the list, its table row and its graph index are used as one number, so regions must
 * be added to all three in the same order. setRois refills everything in one go, with mFillingList
 * holding back the measuring and redrawing until the last region is in. Spikes are drawn as tags
 * in both trace plots, but only the detailed plot's tag is reported. The raster is built
 * separately by buildRaster and lives until clearRaster.
 */
#include "plugins/Pixvane/display/ImageAnalyzerView.h"

#include <algorithm>

#include <QAction>
#include <QDebug>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <opencv2/core.hpp>

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "plugins/Pixvane/PixvaneConstants.h"
#include "common/constants/ImageConstants.h"
#include "widgets/QToggleSwitch.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerViewForm.h"
#include "common/LogCategories.h"

namespace {

// FontAwesome code points of the window's icons.
constexpr int kFolderOpenO = 0xf115;
constexpr int kFloppyO = 0xf0c7;
constexpr int kShareSquareO = 0xf045;
constexpr int kTimes = 0xf00d;
constexpr int kArrowsAlt = 0xf0b2;
constexpr int kInfoCircle = 0xf05a;
constexpr int kCaretLeft = 0xf0d9;
constexpr int kCaretRight = 0xf0da;

// The order matters, not the text: colorMapOfListIndex turns the position into the map number.
// "Normal" gives 100, "Autumn" 0, "Jet " 2 and "Hot" 11, which agrees with OpenCV's numbering of
// these maps.
const char* const kColorMapNames[] = {"Normal",   "Autumn",   "Bone",     "Jet ",    "Winter ",
                                      "Rainbow ", "Ocean ",   "Summer ",  "Spring ", "Cool",
                                      "HSV",      "Pink",     "Hot"};

// The local path of a drag that carries exactly one file whose suffix names a stack or a
// region file ("tif", "tiff", "orvex", "csv"); empty otherwise.
QString droppedStackFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    // A drag of several files is refused as a whole rather than taking the first.
    if (urls.size() != 1)
        return QString();
    const QString path = urls.first().toLocalFile();
    // toLocalFile is empty for a URL that is not a file, such as a web link.
    if (path.isEmpty())
        return QString();
    // suffix() is the part after the last dot, and the tests below look for a substring of it, so
    // "tif" covers "tiff" as well.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.contains(QLatin1String("orvex")) || suffix.contains(QLatin1String("tif"))
        || suffix.contains(QLatin1String("csv")))
        return path;
    return QString();
}

QIcon awesomeIcon(int glyph)
{
    // Without a QtAwesome instance the buttons get an empty icon and still work.
    QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome();
    return awesome ? awesome->icon(glyph) : QIcon();
}

} // namespace

// The library's own images (the batch button's icon); a static library registers them itself.
static void initPixvaneDisplayResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the anonymous one.
    Q_INIT_RESOURCE(pixvane_display);
}

ImageAnalyzerView::ImageAnalyzerView(QWidget* parent) : QMainWindow(parent), ui(new Ui::ImageAnalyzerView)
{
    initPixvaneDisplayResources();
    // 1. Form.
    ui->setupUi(this);

    // 2. Display controls at their defaults.
    setAcceptDrops(true);
    mIsLiteTheme = false;
    // The sliders are set before setUpControls connects them, so these defaults send no signals
    // and do not touch the value labels.
    ui->hs_contrast->setValue(10);
    ui->hs_min->setValue(0);
    ui->hs_max->setValue(1020);

    // 3. Docks and the delete shortcut.
    arrangeDocks();

    // 4. Display controls and the control tabs.
    connect(ui->imageTabWidget, &QTabWidget::currentChanged, this, &ImageAnalyzerView::onCurrentImageTabChanged,
            Qt::UniqueConnection);
    // Matches list entry 0, which becomes current when the first name is added. The list is not
    // connected yet, so filling it does not call pseudoColorChanged.
    mColorMapIndex = 100;
    for (const char* name : kColorMapNames)
        ui->pseudoColor->addItem(QString::fromLatin1(name));
    setUpControls();

    // 5. Plots and the ROI manager.
    mTimeTicker = QSharedPointer<QCPAxisTickerTime>(new QCPAxisTickerTime);
    setUpPlots();

    // 6.
    setAcceptDrops(true);
    // A null mColorMap means that no raster exists; clearRaster and onSaveColormapClicked both
    // return early on it.
    mColorMap = nullptr;
    mVideoShown = true;
    setIcons();
}

ImageAnalyzerView::~ImageAnalyzerView()
{
    // Frees only the form's struct of pointers; the widgets belong to their parent widgets.
    delete ui;
    // The video and region docks were moved into this inner window and go with it. Deleting a
    // child takes it out of its parent's list, so it is not deleted again.
    delete mDockWindow;
}

int ImageAnalyzerView::colorMapOfListIndex(int listIndex)
{
    // Entry 0, and the -1 of a list without a selection, mean no colour map; from entry 1 on the
    // number is one less than the position.
    return listIndex <= 0 ? 100 : listIndex - 1;
}

// ---------------------------------------------------------------------------------------
// Set-up

void ImageAnalyzerView::arrangeDocks()
{
    setDockOptions(QMainWindow::AnimatedDocks);
    addDockWidget(Qt::BottomDockWidgetArea, ui->dockWidgetMain);
    ui->dockWidgetMain->setAllowedAreas(Qt::BottomDockWidgetArea);

    // A second main window inside the first gives the video and region docks a dock area of their
    // own, apart from the main dock below.
    mDockWindow = new QMainWindow(this);
    mDockWindow->setObjectName(QStringLiteral("dockWindow"));
    mDockWindow->setDockOptions(QMainWindow::AnimatedDocks);
    mDockWindow->addDockWidget(Qt::TopDockWidgetArea, ui->dw_video);
    mDockWindow->addDockWidget(Qt::BottomDockWidgetArea, ui->dw_roi);
    // Moves the region dock out of the bottom area to the right of the video, so the two stand
    // side by side.
    mDockWindow->splitDockWidget(ui->dw_video, ui->dw_roi, Qt::Horizontal);
    ui->horizontalLayoutForScreenAndROI->addWidget(mDockWindow);

    connect(ui->dw_video, &QDockWidget::topLevelChanged, this, &ImageAnalyzerView::changeSpacerPolicy);
    connect(ui->dockWidgetMain, &QDockWidget::topLevelChanged, this, &ImageAnalyzerView::changeSpacerPolicy);

    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Del")), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &ImageAnalyzerView::deleteRoiRequested);
    // When another shortcut on the same key is also active, Qt emits this signal instead of
    // activated; with both connected, Del still arrives.
    connect(shortcut, &QShortcut::activatedAmbiguously, this, &ImageAnalyzerView::deleteRoiRequested);
}

void ImageAnalyzerView::setUpControls()
{
    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, QString> help[] = {
        {ui->pb_load, tr("<b>Load Images</b> opens an image stack (TIFF or a microscope data file).")},
        {ui->pb_save, tr("<b>Save Images</b> writes the stack shown to a file.")},
        {ui->pb_export, tr("<b>Export Traces</b> writes every region's trace to a CSV file.")},
        {ui->pb_saveRaster, tr("<b>Export Raster Image</b> writes the regions' raster (every region's trace as a "
                               "row of colours) to a JPG image.")},
        {ui->pb_loadroi, tr("<b>Load ROIs</b> reads regions from a region file.")},
        {ui->pb_saveroi, tr("<b>Save ROIs</b> writes the regions to a region file.")},
        {ui->pb_clearroi, tr("<b>Clear All</b> removes every region.")},
        {ui->pb_clearroi2, tr("<b>Clear All</b> removes every region.")},
        {ui->cb_roiShape, tr("The shape the next region is drawn with.")},
        {ui->pb_loadSpikes, tr("<b>Load Spikes</b> reads the regions' spikes from a file.")},
        {ui->pb_saveSpikes, tr("<b>Save Spikes</b> writes the regions' spikes to a file.")},
        {ui->pb_clearSpikes_2, tr("<b>Clear Spikes</b> removes every spike.")},
        {ui->pb_clearSpikes, tr("<b>Clear Spikes</b> removes every spike.")},
        {ui->cb_fitInView, tr("Fits the image into the view; untick it to zoom.")},
        {ui->tb_resetZoom, tr("<b>Reset Zoom</b> shows the image at 100 %.")},
        {ui->cb_zoom, tr("The image's zoom, in per cent.")},
        {ui->hs_contrast, tr("The image's contrast.")},
        {ui->hs_min, tr("The pixel value drawn black.")},
        {ui->hs_max, tr("The pixel value drawn white.")},
        {ui->ts_autocontrast, tr("Autocontrast sets the black and white levels from each image's own pixels.")},
        {ui->pb_resetcontrast, tr("<b>Reset</b> brings the contrast and the black and white levels back to their "
                                  "defaults and turns autocontrast off.")},
        {ui->tb_info, tr("<b>Image Info</b> shows or hides what the file says about the frame shown.")},
        {ui->pseudoColor, tr("The colours the image is drawn in.")},
        {ui->sb_frameDisplayTime, tr("How long each frame shows while the stack plays, in ms.")},
        {ui->tb_hideVideo, tr("Hides the image view (and shows it again) so that the traces take the width.")},
        {ui->pb_resizegraphs, tr("<b>Resize All</b> fits every trace plot to its traces.")},
        {ui->tb_batchProcessing, tr("<b>Batch Processing</b> runs a chain of operations on several stacks.")},
        {ui->tv_roiList, tr("The regions drawn on the image: their number and area in pixels. A region "
                            "selected here is selected on the image; Del deletes the selected ones.")},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(text);

    // File.
    connect(ui->pb_load, &QToolButton::clicked, this, &ImageAnalyzerView::loadClicked);
    connect(ui->pb_save, &QToolButton::clicked, this, &ImageAnalyzerView::saveClicked);
    connect(ui->pb_export, &QToolButton::clicked, this, &ImageAnalyzerView::exportClicked);
    connect(ui->pb_saveRaster, &QToolButton::clicked, this, &ImageAnalyzerView::onSaveColormapClicked);

    // ROI.
    connect(ui->pb_loadroi, &QToolButton::clicked, this, &ImageAnalyzerView::loadRoiClicked);
    connect(ui->pb_saveroi, &QToolButton::clicked, this, &ImageAnalyzerView::saveRoiClicked);
    connect(ui->pb_clearroi, &QToolButton::clicked, this, &ImageAnalyzerView::onClearRoiClicked);
    // QOverload picks the int version of the signal, since Qt 5 also has one with a QString.
    connect(ui->cb_roiShape, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageAnalyzerView::onRoiShapeChanged);

    // Spikes.
    connect(ui->pb_loadSpikes, &QToolButton::clicked, this, &ImageAnalyzerView::loadSpikesClicked);
    connect(ui->pb_saveSpikes, &QToolButton::clicked, this, &ImageAnalyzerView::saveSpikesClicked);
    // clicked passes the checked state, which is false for a button that cannot be checked.
    // onClearSpikesClicked therefore runs with smallClear false and also emits clearSpikesClicked.
    connect(ui->pb_clearSpikes_2, &QToolButton::clicked, this,
            QOverload<bool>::of(&ImageAnalyzerView::onClearSpikesClicked));

    // View.
    connect(ui->cb_fitInView, &QCheckBox::toggled, this, &ImageAnalyzerView::onFitInView);
    connect(ui->tb_resetZoom, &QToolButton::clicked, this, &ImageAnalyzerView::onZoomResetClicked);
    connect(ui->cb_zoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageAnalyzerView::onZoomChanged);
    connect(ui->pb_resetcontrast, &QPushButton::clicked, this, &ImageAnalyzerView::onResetContrastClicked);
    connect(ui->hs_contrast, &QSlider::valueChanged, this, &ImageAnalyzerView::setContrast);
    connect(ui->hs_min, &QSlider::valueChanged, this, &ImageAnalyzerView::setMin);
    connect(ui->hs_max, &QSlider::valueChanged, this, &ImageAnalyzerView::setMax);
    connect(ui->ts_autocontrast, &QToggleSwitch::toggled, this, &ImageAnalyzerView::setAutocontrast);
    connect(ui->tb_info, &QToolButton::toggled, this, &ImageAnalyzerView::showInfoClicked);
    connect(ui->sb_frameDisplayTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ImageAnalyzerView::sendFrameDisplayTime);
    connect(ui->pseudoColor, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageAnalyzerView::pseudoColorChanged);

    // Fit in view is on: no zoom entry applies.
    ui->cb_zoom->setEnabled(false);
    ui->tb_resetZoom->setEnabled(false);
}

void ImageAnalyzerView::setUpPlots()
{
    // Image tabs and the hide-video button.
    connect(ui->imageTabWidget, &QTabWidget::tabCloseRequested, this,
            QOverload<int>::of(&ImageAnalyzerView::closeTabRequest));
    connect(ui->tb_hideVideo, &QToolButton::clicked, this, &ImageAnalyzerView::onHideVideo);

    const int theme = mIsLiteTheme ? 1 : 0;
    // Detailed view: one axis rect per region, added as regions arrive.
    ui->qcp_master->setLowerRangeLimit(true, 0);
    // Takes out the axis rect every QCustomPlot starts with, so that the first region's rect lands
    // in cell 0, where addDetailedPlot and alignStrip look for it.
    ui->qcp_master->plotLayout()->clear();
    ui->qcp_master->plotLayout()->simplify();
    ui->qcp_master->plotLayout()->setRowSpacing(20);
    ui->qcp_master->applyTheme(theme);
    // The detailed plot and the strip drive each other, the way back being connected further down.
    // QCPAxis emits rangeChanged only when the range really differs, so the exchange comes to
    // rest.
    connect(ui->qcp_master, &QCPProcessing::rangeChangedX, ui->qcp_axis, &QCPProcessing::setRangeX);
    connect(ui->qcp_master, &QCPProcessing::sendTimeOnDoubleClick, this,
            &ImageAnalyzerView::onDoubleClickMasterPlot);
    connect(ui->qcp_master, &QCPProcessing::removeSpike, this, &ImageAnalyzerView::onRemoveSpike);
    connect(ui->qcp_master, &QCPProcessing::loadSpikeFromFile, this, &ImageAnalyzerView::loadSpikeFromFile);

    // The bare time-axis strips under the detailed view and the raster.
    for (QCPProcessing* strip : {ui->qcp_axis, ui->qcp_axis_2}) {
        strip->setLowerRangeLimit(true, 0);
        QCPAxisRect* rect = strip->axisRect(0);
        if (rect) {
            rect->axis(QCPAxis::atLeft)->setVisible(false);
            // A side with automatic margins overrides a margin set by hand. They are switched off
            // to set zeros, then on again for every side but the top, which stays at 0.
            rect->setAutoMargins(QCP::msNone);
            rect->setMargins(QMargins(0, 0, 0, 0));
            rect->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
        }
        strip->plotLayout()->setRowSpacing(1);
        strip->applyTheme(theme);
        strip->setMaximumHeight(55);
    }
    if (QCPAxisRect* rect = ui->qcp_axis->axisRect(0))
        connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged),
                ui->qcp_master, &QCPProcessing::setRangeX);
    // Each strip's time axis spans exactly the columns of the plot above it: the plot's scroll
    // bar, its colour scale and its own margins are left out of the strip.
    const auto alignStrips = [this] {
        // Margins are known only after a plot has been laid out, so this runs after each replot of
        // the four plots. alignStrip queues a replot itself and stops once nothing changes.
        alignStrip(ui->qcp_axis, ui->qcp_master);
        alignStrip(ui->qcp_axis_2, ui->qcp_colormap);
    };
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_colormap, ui->qcp_axis, ui->qcp_axis_2})
        connect(plot, &QCustomPlot::afterReplot, this, alignStrips);

    // Overview: every trace in one rect, stacked.
    ui->qcp_overview->setLowerRangeLimit(true, 0);
    if (QCPAxisRect* rect = ui->qcp_overview->axisRect(0)) {
        rect->axis(QCPAxis::atLeft)->setVisible(false);
        rect->axis(QCPAxis::atLeft)->grid()->setVisible(false);
        rect->axis(QCPAxis::atBottom)->grid()->setVisible(false);
        // A drag or zoom on the time axis goes through setRangeX like the other plots, so its
        // limits apply here too.
        connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged),
                ui->qcp_overview, &QCPProcessing::setRangeX);
    }
    ui->qcp_overview->applyTheme(theme);

    // ROI table.
    ui->tv_roiList->setColumnCount(3);
    ui->tv_roiList->setHeaderLabels({tr("ID"), tr("AREA (pixels)"), tr("#SPIKES")});
    ui->tv_roiList->setRootIsDecorated(false);
    connect(ui->tv_roiList, &QTreeWidget::itemSelectionChanged, this, &ImageAnalyzerView::onRoiSelectionChanged);
    connect(ui->pb_clearroi2, &QPushButton::clicked, this, &ImageAnalyzerView::onClearRoiClicked);
    connect(ui->pb_resizegraphs, &QPushButton::clicked, this, &ImageAnalyzerView::onResizeAllClicked);
    connect(ui->pb_clearSpikes, &QPushButton::clicked, this,
            QOverload<bool>::of(&ImageAnalyzerView::onClearSpikesClicked));
    connect(ui->tw_roiplot, &QTabWidget::currentChanged, this, &ImageAnalyzerView::resizeAxisPlot);

    for (QCPProcessing* plot : tracePlots()) {
        // The region plots are refilled at every tab change, mostly out of sight (the
        // "Detailed" and "Raster" tabs): each draws only when it is seen, once per refill.
        plot->setDrawnOnlyWhenSeen(true);
        // Hidden until there are regions; showPlots brings all six back together.
        plot->hide();
    }
    // Their traces have no legend and no read-out cursor: an entry or a read-out per graph
    // would only slow clearing and adding.
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_overview}) {
        plot->setAutoAddPlottableToLegend(false);
        plot->setCursorEnabled(false);
    }
    // The detailed plot is as tall as all its region rows; only the rows the scroll area
    // shows, and a screen around them, are drawn. Scrolling further draws the others.
    connect(ui->qcp_master, &QCustomPlot::afterLayout, this, &ImageAnalyzerView::showSeenRegionRows);
    // Both signals are needed: a new row or a resized window changes a bar's range, and with it
    // the rows in sight, without always moving its value.
    for (QScrollBar* bar : {ui->scrollArea->verticalScrollBar(), ui->scrollArea->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, &ImageAnalyzerView::onDetailedPlotScrolled);
        connect(bar, &QScrollBar::rangeChanged, this, &ImageAnalyzerView::onDetailedPlotScrolled);
    }

    // Region shapes, in key order, each with its key.
    const QList<QPair<RoiShape, QString>> shapes = {{Freehand, roiShapeFreehandName},
                                                     {Circle, roiShapeCircleName},
                                                     {Rectangle, roiShapeRectangleName},
                                                     {Square, roiShapeSquareName}};
    // Each entry carries its RoiShape as item data, which onRoiShapeChanged reads, so the texts
    // may change freely. Freehand has to stay first, because resetRoiShape goes back to entry 0.
    for (const auto& shape : shapes)
        ui->cb_roiShape->addItem(shape.second, int(shape.first));
}

void ImageAnalyzerView::setIcons()
{
    ui->pb_load->setIcon(awesomeIcon(kFolderOpenO));
    ui->pb_save->setIcon(awesomeIcon(kFloppyO));
    ui->pb_export->setIcon(awesomeIcon(kShareSquareO));
    ui->pb_saveRaster->setIcon(awesomeIcon(kFloppyO));
    ui->pb_loadroi->setIcon(awesomeIcon(kFolderOpenO));
    ui->pb_saveroi->setIcon(awesomeIcon(kFloppyO));
    ui->pb_clearroi->setIcon(awesomeIcon(kTimes));
    ui->pb_loadSpikes->setIcon(awesomeIcon(kFolderOpenO));
    ui->pb_saveSpikes->setIcon(awesomeIcon(kFloppyO));
    ui->pb_clearSpikes_2->setIcon(awesomeIcon(kTimes));
    ui->tb_resetZoom->setIcon(awesomeIcon(kArrowsAlt));
    ui->pb_resetcontrast->setIcon(awesomeIcon(kTimes));
    ui->tb_info->setIcon(awesomeIcon(kInfoCircle));
    ui->tb_hideVideo->setIcon(awesomeIcon(kCaretLeft));
    ui->pb_clearroi2->setIcon(awesomeIcon(kTimes));
    ui->pb_resizegraphs->setIcon(awesomeIcon(kArrowsAlt));
    ui->pb_clearSpikes->setIcon(awesomeIcon(kTimes));
}

QList<QCPProcessing*> ImageAnalyzerView::tracePlots() const
{
    // Includes the raster and its colour scale, so hiding or showing the plots covers the whole
    // region area.
    return {ui->qcp_axis, ui->qcp_axis_2, ui->qcp_master, ui->qcp_overview, ui->qcp_colormap, ui->qcp_colorscale};
}

// ---------------------------------------------------------------------------------------
// Display controls

void ImageAnalyzerView::setContrast(int value)
{
    // The slider counts in tenths: 10 is shown as 1 and 25 as 2.5. The signal carries the slider's
    // number, not the one shown.
    ui->lb_contrast->setText(QString::number(value / 10.0));
    {
        // One signal per change, also when called directly.
        const QSignalBlocker blocker(ui->hs_contrast);
        ui->hs_contrast->setValue(value);
    }
    emit contrastChanged(value);
}

void ImageAnalyzerView::setMin(int value)
{
    ui->lb_min->setText(QString::number(value));
    {
        const QSignalBlocker blocker(ui->hs_min);
        ui->hs_min->setValue(value);
    }
    emit minRangeChanged(value);
}

void ImageAnalyzerView::setMax(int value)
{
    ui->lb_max->setText(QString::number(value));
    {
        const QSignalBlocker blocker(ui->hs_max);
        ui->hs_max->setValue(value);
    }
    emit maxRangeChanged(value);
}

void ImageAnalyzerView::setAutocontrast(bool value)
{
    ui->lb_autocontrast->setText(value ? tr("On") : tr("Off"));
    emit autoContrastToggled(value);
}

void ImageAnalyzerView::onResetContrastClicked(bool value)
{
    Q_UNUSED(value)
    ui->hs_contrast->setValue(10);
    // A slider that moves calls setMax or setMin through valueChanged, which updates the label and
    // emits the range. A slider already at its default sends nothing.
    ui->hs_max->setValue(1020);
    ui->hs_min->setValue(0);
    ui->ts_autocontrast->setToggled(false);
}

double ImageAnalyzerView::currentZoomFactor() const
{
    // The result is a percentage, not a factor: "50%" gives 50. A text that is not a number gives
    // 0.
    QString text = ui->cb_zoom->currentText();
    text.remove(QLatin1Char('%'));
    return text.trimmed().toDouble();
}

void ImageAnalyzerView::onFitInView(bool toggled)
{
    ui->cb_zoom->setEnabled(!toggled);
    ui->tb_resetZoom->setEnabled(!toggled);
    // The fit has to be switched off before a zoom is sent. With "50%" in the list, unticking
    // emits fitInViewChanged(false) and then turnOffFitInView(50).
    emit fitInViewChanged(toggled);
    if (!toggled)
        emit turnOffFitInView(currentZoomFactor());
}

void ImageAnalyzerView::onZoomChanged(int index)
{
    Q_UNUSED(index)
    emit changeZoom(currentZoomFactor());
}

void ImageAnalyzerView::onZoomResetClicked()
{
    // Selecting the entry calls onZoomChanged, which sends the zoom. If 100% is already selected,
    // or the list lacks it, nothing is sent.
    const int index = ui->cb_zoom->findText(QStringLiteral("100%"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        ui->cb_zoom->setCurrentIndex(index);
}

void ImageAnalyzerView::pseudoColorChanged(int colorIdx)
{
    // Remembered even when no tab is open; only the tab in front gets the map.
    mColorMapIndex = colorMapOfListIndex(colorIdx);
    if (DisplayTab* tab = currentImageTab())
        tab->setColorMap(mColorMapIndex);
}

void ImageAnalyzerView::setInfoChecked(bool on)
{
    // A change of the button emits toggled and so showInfoClicked, just like a click by the user.
    if (ui->tb_info->isChecked() != on)
        ui->tb_info->setChecked(on);
}

void ImageAnalyzerView::onThemeChanged(bool isLite)
{
    mIsLiteTheme = isLite;
    const int theme = isLite ? 1 : 0;
    // Region rects added later get their colours from applyThemeTo in addDetailedPlot.
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_overview, ui->qcp_axis, ui->qcp_axis_2, ui->qcp_colormap}) {
        plot->applyTheme(theme);
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// ---------------------------------------------------------------------------------------
// Image tabs

int ImageAnalyzerView::imageTabCount() const
{
    return ui->imageTabWidget->count();
}

DisplayTab* ImageAnalyzerView::currentImageTab() const
{
    return qobject_cast<DisplayTab*>(ui->imageTabWidget->currentWidget());
}

int ImageAnalyzerView::currentImageTabIndex() const
{
    return ui->imageTabWidget->currentIndex();
}

void ImageAnalyzerView::addImageTab(DisplayTab* tab)
{
    if (!tab)
        return;
    // Every tab listens, not just the one in front, so a selection in the table marks the same
    // regions on all stacks.
    connect(this, &ImageAnalyzerView::roiSelectionChanged, tab, &DisplayTab::selectRoiAtIndexes);
    // The tab widget becomes the tab's parent. The first tab added is made current at once, so
    // tabChanged goes out from inside this call, before the connections below exist.
    const int index = ui->imageTabWidget->addTab(tab, tab->tabName());
    ui->imageTabWidget->setTabsClosable(true);
    auto* close = new QToolButton();
    close->setIcon(awesomeIcon(kTimes));
    close->setAutoRaise(true);
    ui->imageTabWidget->tabBar()->setTabButton(index, QTabBar::RightSide, close);
    // The button remembers the tab and not its index, because indexes shift when an earlier tab is
    // closed. The guarded pointer turns null once the tab is deleted.
    QPointer<DisplayTab> guarded(tab);
    connect(close, &QToolButton::clicked, this, [this, guarded] {
        if (guarded)
            closeTabRequest(guarded.data());
    });
    connect(tab, &DisplayTab::imageIdxChanged, this, &ImageAnalyzerView::setTimebarPosition);
    connect(tab, &DisplayTab::itemsSelected, this, &ImageAnalyzerView::onItemsSelected);
}

void ImageAnalyzerView::setCurrentImageTab(int index)
{
    // If this changes the page, onCurrentImageTabChanged runs right here and empties the table and
    // the plots.
    ui->imageTabWidget->setCurrentIndex(index);
    auto* tab = qobject_cast<DisplayTab*>(ui->imageTabWidget->widget(index));
    if (!tab)
        return;
    const QList<Image> images = tab->images();
    if (images.isEmpty())
        return;
    const cv::Mat first = images.first().getMat();
    if (first.empty())
        return;
    double minValue = 0.0;
    double maxValue = 0.0;
    // minMaxLoc wants a single channel. reshape(1) views a colour frame as one channel with rows
    // as many times longer, without copying, so the extremes cover all channels.
    cv::minMaxLoc(first.channels() == 1 ? first : first.reshape(1), &minValue, &maxValue);
    // The levels come from the first frame, cut to whole numbers within the sliders' 0 to 1020. A
    // frame spanning 37.6 to 4095 gives 37 and 1020, and setMin and setMax send them on.
    ui->hs_min->setValue(qBound(0, int(minValue), 1020));
    ui->hs_max->setValue(qBound(0, int(maxValue), 1020));
}

void ImageAnalyzerView::closeTabRequest(int tabIndex)
{
    // Regions are shared between the stacks, so they are cleared only with the last tab, and while
    // that tab and the table rows still exist.
    if (ui->imageTabWidget->count() == 1)
        onClearRoiClicked(false);
    // removeTab takes the page out without deleting it, and tabChanged may go out from in here
    // first. removeTabRequest then carries the index the tab had, so its receiver must still be
    // counting that tab.
    ui->imageTabWidget->removeTab(tabIndex);
    ui->imageTabWidget->window()->activateWindow();
    emit removeTabRequest(tabIndex);
}

void ImageAnalyzerView::closeTabRequest(DisplayTab* tab)
{
    const int index = ui->imageTabWidget->indexOf(tab);
    // indexOf gives -1 for a tab that has already left the widget.
    if (index >= 0)
        closeTabRequest(index);
}

void ImageAnalyzerView::onCurrentImageTabChanged(int value)
{
    for (QCPProcessing* plot : tracePlots())
        plot->hide();
    ui->qcp_master->clearPlot();
    ui->qcp_overview->clearGraphs();
    ui->tv_roiList->clear();
    // Emitted last, so that regions a receiver fills in for the new tab are not wiped by the
    // clearing above. The value is -1 once no tab is left.
    emit tabChanged(value);
}

void ImageAnalyzerView::onHideVideo()
{
    mVideoShown = !mVideoShown;
    ui->tb_hideVideo->setIcon(awesomeIcon(mVideoShown ? kCaretLeft : kCaretRight));
    ui->dw_video->setVisible(mVideoShown);
    // The tab widget is hidden along with its dock, and both follow the one flag.
    ui->imageTabWidget->setVisible(mVideoShown);
}

// ---------------------------------------------------------------------------------------
// Processing buttons

void ImageAnalyzerView::styleProcessingButton(QToolButton* button)
{
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    button->setMinimumWidth(70);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    // A button styled twice still triggers its operation once per click; a unique connection needs
    // a member function here, as it does not work with a lambda.
    connect(button, &QToolButton::clicked, this, &ImageAnalyzerView::onProcessingTriggered, Qt::UniqueConnection);
}

void ImageAnalyzerView::addProcessingButtons(QList<QToolButton*> buttons)
{
    for (QToolButton* button : qAsConst(buttons)) {
        if (!button)
            continue;
        // Operations are told apart by the text on their button, so a new caption must still
        // contain the operation's name.
        const QString text = button->text();
        if (text.contains(convertOperationName))
            continue;
        if (text.contains(findSpikesOperationName)) {
            // Placed after every plug-in's buttons; the rest of this list is not placed.
            mFindSpikesButton = button;
            return;
        }
        styleProcessingButton(button);
        ui->horizontalLayout_11->addWidget(button);
    }
    ui->horizontalLayout_11->setAlignment(Qt::AlignLeft);
}

void ImageAnalyzerView::addFindSpikesButton()
{
    if (!mFindSpikesButton)
        return;
    // To stand last, this must be called after every call of addProcessingButtons; it does nothing
    // if no list held such a button.
    styleProcessingButton(mFindSpikesButton);
    ui->horizontalLayout_11->addWidget(mFindSpikesButton);
}

void ImageAnalyzerView::addBatchButton()
{
    QToolButton* batch = ui->tb_batchProcessing;
    batch->setIcon(QIcon(QStringLiteral(":/images/images/icon_batch.png")));
    batch->setText(batchProcessingButtonText);
    // To the end of the row, after the plug-ins' buttons.
    ui->horizontalLayout_11->removeWidget(batch);
    ui->horizontalLayout_11->addWidget(batch);
    connect(batch, &QToolButton::clicked, this, &ImageAnalyzerView::batchClicked, Qt::UniqueConnection);
}

void ImageAnalyzerView::onProcessingTriggered()
{
    auto* button = qobject_cast<QToolButton*>(sender());
    // The operation is the button's first action; a button without actions has nothing to run.
    if (!button || button->actions().isEmpty())
        return;
    emit processingTriggered(button->actions().first());
}

// ---------------------------------------------------------------------------------------
// Drag and drop

void ImageAnalyzerView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here is not followed by a drop.
    if (droppedStackFile(event->mimeData()).isEmpty())
        return;
    // Link tells the source that the file is only referred to, so it does not take the drop for a
    // move and remove its copy.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void ImageAnalyzerView::dropEvent(QDropEvent* event)
{
    // Checked again: a drop is handled only for what a drag would have been accepted for.
    const QString path = droppedStackFile(event->mimeData());
    if (path.isEmpty())
        return;
    // A csv goes to the region loader, while tif and orvex files go to the image loader.
    if (QFileInfo(path).suffix().contains(QLatin1String("csv")))
        emit loadFromCsvFile(path);
    else
        emit loadImageFromFile(path);
}

// ---------------------------------------------------------------------------------------
// Regions: table, selection and plots

void ImageAnalyzerView::addTableRow(RoiItem* roi)
{
    // Giving the tree as parent appends the row and makes the tree its owner.
    auto* item = new QTreeWidgetItem(ui->tv_roiList);
    // Values are stored as numbers, not text, so the spike column can be read back with toInt and
    // counted up.
    item->setData(0, Qt::DisplayRole, roi->index());
    item->setData(1, Qt::DisplayRole, int(roi->contour().area()));
    item->setData(2, Qt::DisplayRole, 0);
    // A whole list is measured once, when it is complete (each measure reads every row).
    if (!mFillingList)
        resizeTableColumns();
}

void ImageAnalyzerView::resizeTableColumns()
{
    for (int c = 0; c < ui->tv_roiList->columnCount(); ++c)
        ui->tv_roiList->resizeColumnToContents(c);
}

void ImageAnalyzerView::fillOverviewGraph(RoiItem* roi, int graphIndex)
{
    QCPGraph* graph = ui->qcp_overview->graph(graphIndex);
    const QVector<QVector<double>> trace = roi->data();
    // A trace needs two rows, the times and the values.
    if (!graph || trace.size() < 2)
        return;
    QVector<double> values = trace.at(1);
    double sum = 0.0;
    for (double v : qAsConst(values))
        sum += v;
    // An empty trace must not divide by zero. As graph 2, the values 10, 12 and 14 have mean 12
    // and are lowered by 40 + 12, which gives -42, -40 and -38.
    const double mean = values.isEmpty() ? 0.0 : sum / values.size();
    // Each trace centred on its own mean, trace k 20 units below trace k - 1.
    for (double& v : values)
        v -= 20.0 * graphIndex + mean;
    // The last argument tells QCustomPlot that the keys are already in order. It then skips its
    // sort and relies on that order for its searches, so it may be true only when the check has
    // proved it.
    graph->setData(trace.at(0), values, std::is_sorted(trace.at(0).cbegin(), trace.at(0).cend()));
    if (mFillingList)
        return;
    ui->qcp_overview->rescaleAxes();
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::addOverviewGraph(RoiItem* roi, bool show)
{
    if (roi->data().size() < 2)
        return;
    showPlots(show);
    QCPAxisRect* rect = ui->qcp_overview->axisRect(0);
    if (!rect)
        return;
    ui->qcp_overview->addTraceGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), false);
    // The graph just added is the last one, and that index also sets how far down the trace is
    // drawn.
    fillOverviewGraph(roi, ui->qcp_overview->graphCount() - 1);
}

void ImageAnalyzerView::addRoi(RoiItem* roi, bool show)
{
    if (!roi)
        return;
    addTableRow(roi);
    addDetailedPlot(roi, show);
    addOverviewGraph(roi, show);
}

void ImageAnalyzerView::addDetailedPlot(RoiItem* roi, bool show)
{
    const QVector<QVector<double>> trace = roi->data();
    // Without times and values there is nothing to plot; the table row added before stays.
    if (trace.size() < 2) {
        showPlots(false);
        return;
    }
    QCPProcessing* master = ui->qcp_master;
    // The detailed plot holds one rect per row: its first cell is the first region's rect
    // (asking the plot for its rects walks the whole layout, a hundred rects deep).
    QCPLayoutGrid* rows = master->plotLayout();
    auto* first = rows->elementCount() > 0 ? qobject_cast<QCPAxisRect*>(rows->elementAt(0)) : nullptr;
    QCPMarginGroup* group = nullptr;
    if (!first) {
        group = new QCPMarginGroup(master);
        if (show)
            showPlots(true);
    } else {
        // All rows share one margin group, so their left margins take the width of the widest tick
        // labels and the time axes line up. The first region creates the group and the later ones
        // fetch it from the first rect.
        group = first->marginGroup(QCP::msLeft);
        if (!group) {
            group = new QCPMarginGroup(master);
            first->setMarginGroup(QCP::msLeft, group);
        }
    }

    auto* rect = new QCPAxisRect(master);
    QCPAxis* left = rect->axis(QCPAxis::atLeft);
    QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
    left->setLabel(QStringLiteral("ROI #%1").arg(roi->index()));
    rect->setObjectName(QString::number(roi->index()));
    left->ticker()->setTickCount(3);
    // Same steps as for the strips, but here both top and bottom stay at 0, and only left and
    // right are automatic.
    rect->setAutoMargins(QCP::msNone);
    rect->setMargins(QMargins(0, 0, 0, 0));
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMarginGroup(QCP::msLeft, group);
    // A range change in any row goes to the whole plot, so all regions keep showing the same
    // stretch of time.
    connect(bottom, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), master, &QCPProcessing::setRangeX);
    // The time axis is drawn once, by the strip below the plot.
    bottom->setVisible(false);
    rows->addElement(rows->rowCount(), 0, rect);
    // Equal minimum and maximum fix the height. With the row spacing of 20 from setUpPlots, ten
    // regions make the plot 10 x 120 = 1200 pixels high.
    rect->setMinimumSize(200, 100);
    rect->setMaximumSize(200000, 100);
    // Every region plot is 100 pixels high: the plot grows and its scroll area scrolls.
    master->setMinimumHeight(rows->rowCount() * (100 + rows->rowSpacing()));

    QCPGraph* graph = master->addTraceGraph(bottom, left, false);
    graph->setData(trace.at(0), trace.at(1), std::is_sorted(trace.at(0).cbegin(), trace.at(0).cend()));
    graph->setName(QStringLiteral("ROI #%1").arg(roi->index()));
    // New axes start on the plot's current layer; on "axes" they are drawn above the graphs.
    for (QCPAxis* axis : rect->axes())
        axis->setLayer(QStringLiteral("axes"));
    master->applyThemeTo(rect);
    if (mFillingList) {
        // The axes' kind follows the list's last region with a trace, set once at its end.
        mListTimeKind = roi->timeValid() ? 1 : 0;
        return;
    }
    setTimeAxisKind(roi->timeValid());

    master->rescaleAxes();
    master->replot(QCustomPlot::rpQueuedReplot);
    resizeAxisPlot();
}

void ImageAnalyzerView::alignStrip(QCPProcessing* strip, QCPProcessing* above)
{
    QCPAxisRect* stripRect = strip->axisRect(0);
    // The detailed plot's rows share their left and right margins: its first row stands for all.
    QCPLayoutGrid* rows = above->plotLayout();
    auto* aboveRect = rows->elementCount() > 0 ? qobject_cast<QCPAxisRect*>(rows->elementAt(0)) : nullptr;
    if (!stripRect || !aboveRect || !strip->isVisible() || !above->isVisible() || aboveRect->rect().width() <= 0)
        return;
    // The two plots can have different parents, and the detailed one scrolls, so the position is
    // carried over through screen coordinates.
    const int left = strip->mapFromGlobal(above->mapToGlobal(aboveRect->rect().topLeft())).x();
    const QRect outer = stripRect->outerRect();
    const int leftMargin = qMax(0, left - outer.left());
    // The last column of a rect is left + width - 1. If the strip covers columns 0 to 799 and the
    // rect above starts at 60 and is 700 wide, its last column is 759, so the margins become 60
    // and 40.
    const int rightMargin = qMax(0, outer.right() - (left + aboveRect->rect().width() - 1));
    const QMargins now = stripRect->margins();
    // This return ends the cycle of replot, align and replot. While the left margin is still
    // automatic the code goes on even if the numbers agree, to switch it to a fixed one.
    if (now.left() == leftMargin && now.right() == rightMargin && !(stripRect->autoMargins() & QCP::msLeft))
        return;
    stripRect->setAutoMargins(QCP::msTop | QCP::msBottom);
    stripRect->setMargins(QMargins(leftMargin, now.top(), rightMargin, now.bottom()));
    strip->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::showSeenRegionRows()
{
    QCPProcessing* master = ui->qcp_master;
    // The visible region leaves out what the scroll area clips, so it is only the part of this
    // tall plot on screen.
    const QRect seen = master->visibleRegion().boundingRect();
    const int reach = qMax(seen.height(), 100);
    // With pixels 500 to 899 in sight the reach is 400, so rows touching 100 to 1299 are drawn. An
    // empty rect, for a plot that is out of sight, hides every row.
    mDrawnRows = seen.isEmpty() ? QRect() : seen.adjusted(0, -reach, 0, reach);
    QCPLayoutGrid* rows = master->plotLayout();
    for (int i = 0; i < rows->elementCount(); ++i) {
        QCPLayoutElement* row = rows->elementAt(i);
        // The layout grid also counts empty cells, which are null.
        if (!row)
            continue;
        // An unseen rect keeps its place in the layout; its axes and graph are not drawn.
        const QRect place = row->outerRect();
        row->setVisible(!mDrawnRows.isEmpty() && place.bottom() >= mDrawnRows.top()
                        && place.top() <= mDrawnRows.bottom());
    }
}

void ImageAnalyzerView::onDetailedPlotScrolled()
{
    QCPProcessing* master = ui->qcp_master;
    if (!master->isVisible() || master->plotLayout()->elementCount() == 0)
        return;
    const QRect seen = master->visibleRegion().boundingRect();
    // Scrolling within the band already drawn costs no replot. With a band of 100 to 1299, moving
    // to 800 to 1199 does nothing, while 1000 to 1399 replots, and the layout step then sets a new
    // band.
    if (seen.isEmpty() || (seen.top() >= mDrawnRows.top() && seen.bottom() <= mDrawnRows.bottom()))
        return;
    master->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::setTimeAxisKind(bool timed)
{
    // The ticker's unit is the second, so 3.5 reads 00:00:03:500. With only %s there is no larger
    // unit to carry into, and frame 75 stays 75 instead of wrapping at 60.
    mTimeTicker->setTimeFormat(timed ? QStringLiteral("%h:%m:%s:%z") : QStringLiteral("%s"));
    const QString label = timed ? tr("Time (hh:mm:ss:zzz)") : tr("Frame index");
    // The detailed plot is left out because its own time axes are hidden.
    for (QCPProcessing* plot : {ui->qcp_overview, ui->qcp_axis, ui->qcp_axis_2, ui->qcp_colormap}) {
        if (QCPAxisRect* rect = plot->axisRect(0)) {
            rect->axis(QCPAxis::atBottom)->setTicker(mTimeTicker);
            rect->axis(QCPAxis::atBottom)->setLabel(label);
        }
    }
}

void ImageAnalyzerView::setRois(QList<RoiItem*> rois)
{
    // Hidden during the refill, so the half-filled states are not shown.
    for (QCPProcessing* plot : tracePlots())
        plot->hide();
    // Tags are tracers that point to graphs, so they must go before those graphs are deleted
    // below.
    ui->qcp_master->removeTags();
    ui->qcp_overview->removeTags();
    ui->tv_roiList->clear();
    ui->qcp_master->clearPlot();
    ui->qcp_overview->clearGraphs();
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    // With no regions the plots stay hidden.
    if (rois.isEmpty())
        return;
    // While this is set, the add functions skip column sizing, axis scaling and replots; these
    // follow once below, so a long list does not pay for them at every region.
    mFillingList = true;
    // -1 means that no region had a trace, and then the axis format and label stay as they are; 0
    // stands for frame numbers and 1 for times.
    mListTimeKind = -1;
    for (RoiItem* roi : qAsConst(rois))
        addRoi(roi, false);
    mFillingList = false;
    if (mListTimeKind >= 0)
        setTimeAxisKind(mListTimeKind == 1);
    resizeTableColumns();
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_overview}) {
        plot->rescaleAxes();
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
    resizeAxisPlot();
    // Each addRoi call above passed false and kept the plots hidden, so they are shown here, after
    // scaling.
    showPlots(true);
}

void ImageAnalyzerView::updateRois(QList<RoiItem*> rois)
{
    for (QCPProcessing* plot : tracePlots())
        plot->hide();
    QList<int> rows;
    // Only the selected rows and their graphs are refreshed; the other regions keep what they
    // show.
    for (QTreeWidgetItem* item : ui->tv_roiList->selectedItems())
        rows.append(ui->tv_roiList->indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    for (int i : qAsConst(rows)) {
        // The table and the new list can differ in length, so a row without a region is passed
        // over.
        if (i < 0 || i >= rois.size() || !rois.at(i))
            continue;
        RoiItem* roi = rois.at(i);
        QTreeWidgetItem* row = ui->tv_roiList->topLevelItem(i);
        row->setData(0, Qt::DisplayRole, roi->index());
        row->setData(1, Qt::DisplayRole, int(roi->contour().area()));
        if (roi->data().size() < 2) {
            showPlots(false);
            continue;
        }
        if (QCPGraph* graph = ui->qcp_master->graph(i)) {
            // Traces in time order (every frame's) skip the plot's sort.
            const QVector<QVector<double>> trace = roi->data();
            graph->setData(trace.at(0), trace.at(1), std::is_sorted(trace.at(0).cbegin(), trace.at(0).cend()));
        }
        fillOverviewGraph(roi, i);
    }
    ui->qcp_master->rescaleAxes();
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
    resizeAxisPlot();
    showPlots(true);
}

void ImageAnalyzerView::showPlots(bool show)
{
    for (QCPProcessing* plot : tracePlots())
        plot->setVisible(show);
    if (!show)
        return;
    // The time bar does not follow from new data by itself, so it is put back on the frame the tab
    // is showing.
    if (DisplayTab* tab = currentImageTab())
        setTimebarPosition(tab->displayedFrame());
}

void ImageAnalyzerView::setTimebarPosition(int idx)
{
    ui->qcp_master->setTimebarIndex(idx);
    ui->qcp_overview->setTimebarIndex(idx);
    // The first two plots take a frame index, but the raster takes a position on the axis. That is
    // read from the detailed plot, which must therefore be updated first.
    ui->qcp_colormap->setTimebarPosition(ui->qcp_master->timebarPosition());
}

void ImageAnalyzerView::resetRoiShape()
{
    ui->cb_roiShape->setCurrentIndex(0);
}

void ImageAnalyzerView::onRoiShapeChanged(int currentIndex)
{
    Q_UNUSED(currentIndex)
    emit roiShapeChanged(RoiShape(ui->cb_roiShape->currentData().toInt()));
}

void ImageAnalyzerView::onRoiSelectionChanged()
{
    QList<int> selected;
    // Walking the rows gives the indexes in ascending order, which selectedItems does not promise.
    for (int i = 0; i < ui->tv_roiList->topLevelItemCount(); ++i) {
        if (ui->tv_roiList->topLevelItem(i)->isSelected())
            selected.append(i);
    }
    ui->qcp_overview->highlightGraphs(selected);
    emit roiSelectionChanged(selected);
}

void ImageAnalyzerView::onItemsSelected(QList<int> selectedIdx)
{
    for (int i = 0; i < ui->tv_roiList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ui->tv_roiList->topLevelItem(i);
        const bool wanted = selectedIdx.contains(i);
        // Changing an item raises onRoiSelectionChanged, which goes back to the tabs. Touching
        // only the items that differ lets the exchange between table and image come to rest.
        if (item->isSelected() != wanted)
            item->setSelected(wanted);
    }
}

void ImageAnalyzerView::deleteRoiRequested()
{
    const QList<QTreeWidgetItem*> selected = ui->tv_roiList->selectedItems();
    // The signal carries the rows themselves, so receivers must use them before the table is
    // filled again.
    if (!selected.isEmpty())
        emit deleteItems(selected);
}

void ImageAnalyzerView::onClearRoiClicked(bool value)
{
    Q_UNUSED(value)
    clearRaster();
    QList<QTreeWidgetItem*> all;
    for (int i = 0; i < ui->tv_roiList->topLevelItemCount(); ++i)
        all.append(ui->tv_roiList->topLevelItem(i));
    // Must come before the clear, which deletes these items. A receiver has to be done with them
    // when the signal returns, so it cannot be connected through a queue.
    emit deleteItems(all);
    ui->tv_roiList->clear();
}

void ImageAnalyzerView::onResizeAllClicked(bool value)
{
    Q_UNUSED(value)
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_overview, ui->qcp_colormap})
        plot->rescaleAxes();
    // The strip is redrawn but not rescaled: it holds no traces and takes its range from the
    // detailed plot through the connections made in setUpPlots.
    for (QCPProcessing* plot : {ui->qcp_master, ui->qcp_axis, ui->qcp_overview, ui->qcp_colormap})
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::resetZoom()
{
    ui->qcp_master->rescaleAxes();
    ui->qcp_overview->rescaleAxes();
}

void ImageAnalyzerView::resizeAxisPlot()
{
    // The strip has to be at least as wide as its plot, or alignStrip could not make the columns
    // meet.
    ui->qcp_axis->setMinimumWidth(ui->qcp_master->width());
    ui->qcp_axis_2->setMinimumWidth(ui->qcp_colormap->width());
    ui->qcp_axis->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_axis_2->replot(QCustomPlot::rpQueuedReplot);
}

// ---------------------------------------------------------------------------------------
// Spikes and raster

void ImageAnalyzerView::onClearSpikesClicked(bool smallClear)
{
    ui->qcp_master->removeTags();
    ui->qcp_overview->removeTags();
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    for (int i = 0; i < ui->tv_roiList->topLevelItemCount(); ++i)
        ui->tv_roiList->topLevelItem(i)->setData(2, Qt::DisplayRole, 0);
    // A small clear empties only this window; otherwise clearSpikesClicked tells the listeners to
    // forget the spikes as well.
    if (!smallClear)
        emit clearSpikesClicked();
}

void ImageAnalyzerView::onClearSpikesClicked()
{
    onClearSpikesClicked(true);
}

void ImageAnalyzerView::addSpikeCounts(QList<QPointF*> spikes)
{
    for (const QPointF* spike : qAsConst(spikes)) {
        // A spike's x is its region's row and its y the time. Rows outside the table are skipped,
        // and the counts add to those already there, so they must be zeroed before a full list is
        // counted.
        if (!spike || spike->x() < 0 || spike->x() >= ui->tv_roiList->topLevelItemCount())
            continue;
        QTreeWidgetItem* row = ui->tv_roiList->topLevelItem(int(spike->x()));
        row->setData(2, Qt::DisplayRole, row->data(2, Qt::DisplayRole).toInt() + 1);
    }
}

void ImageAnalyzerView::changeSpikeCount(int row, int delta)
{
    if (row < 0 || row >= ui->tv_roiList->topLevelItemCount())
        return;
    QTreeWidgetItem* item = ui->tv_roiList->topLevelItem(row);
    // The count stops at 0, however many removals arrive.
    item->setData(2, Qt::DisplayRole, qMax(0, item->data(2, Qt::DisplayRole).toInt() + delta));
}

void ImageAnalyzerView::zeroSpikeCounts()
{
    for (int i = 0; i < ui->tv_roiList->topLevelItemCount(); ++i)
        ui->tv_roiList->topLevelItem(i)->setData(2, Qt::DisplayRole, 0);
}

void ImageAnalyzerView::clearAllTags()
{
    ui->qcp_master->removeTags();
    ui->qcp_overview->removeTags();
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    zeroSpikeCounts();
}

void ImageAnalyzerView::addTag(QCPProcessing* plot, const QString& key, double time, bool notify)
{
    bool ok = false;
    // The key is the graph's index as text. A text that is not a whole number, or an index with no
    // graph, places no tag.
    const int i = key.toInt(&ok);
    QCPGraph* graph = ok && i >= 0 && i < plot->graphCount() ? plot->graph(i) : nullptr;
    if (!graph) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "graph is null";
        return;
    }
    auto* tag = new QCPItemTracer(plot);
    // onRemoveSpike finds its tag in the overview by this name.
    tag->setObjectName(QStringLiteral("tag"));
    // The tracer takes its height from the graph at the given time, so only the time has to be
    // passed in.
    tag->setGraph(graph);
    tag->setGraphKey(time);
    tag->setStyle(QCPItemTracer::tsCircle);
    tag->setPen(QPen(Qt::red));
    tag->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    tag->setSelectable(true);
    tag->setVisible(true);
    // Clipped to its graph's rect: the region's own rect in the detailed plot, the one rect
    // of the overview.
    tag->setClipAxisRect(graph->keyAxis()->axisRect());
    // Callers tag both plots for one spike; reporting only the detailed plot's tag gives one
    // signal per spike.
    if (plot == ui->qcp_master && notify)
        emit sendNewSpike(i, time);
}

bool ImageAnalyzerView::nearestSampleTime(double time, double* sample) const
{
    // Every region shares one time axis: graph 0's keys.
    if (ui->qcp_master->graphCount() == 0)
        return false;
    const QSharedPointer<QCPGraphDataContainer> data = ui->qcp_master->graph(0)->data();
    if (data->isEmpty())
        return false;
    // Expects the keys in ascending order. With samples at 0, 2 and 4, the time 2.5 gives 2, the
    // time 3 lies half-way and gives 4, and -1 or 5 gives no sample.
    double before = 0.0;
    bool first = true;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
        const double key = it->key;
        if (time == key) {
            *sample = key;
            return true;
        }
        // Until a first key has been passed, before holds no real sample and must not be compared.
        if (!first && before < time && time < key) {
            // Half-way takes the later sample.
            *sample = (time - before < key - time) ? before : key;
            return true;
        }
        before = key;
        first = false;
    }
    // Before the first sample or after the last: no sample to put a spike on.
    return false;
}

void ImageAnalyzerView::onDoubleClickMasterPlot(double time, QString key)
{
    double sample = 0.0;
    if (!nearestSampleTime(time, &sample))
        return;
    addTag(ui->qcp_overview, key, sample, true);
    addTag(ui->qcp_master, key, sample, true);
    // addTag does not touch the table, so the count is raised here.
    changeSpikeCount(key.toInt(), 1);
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::onRemoveSpike(double time, QString key)
{
    // The detailed plot has removed its tag; the overview's tag of the same spike goes too.
    bool ok = false;
    const int i = key.toInt(&ok);
    if (ok && i >= 0 && i < ui->qcp_overview->graphCount()) {
        QCPGraph* graph = ui->qcp_overview->graph(i);
        for (int n = ui->qcp_overview->itemCount() - 1; n >= 0; --n) {
            auto* tag = qobject_cast<QCPItemTracer*>(ui->qcp_overview->item(n));
            // Comparing the times exactly works because both tags of a spike were set from the
            // same number.
            if (tag && tag->objectName() == QLatin1String("tag") && tag->graph() == graph && tag->graphKey() == time) {
                ui->qcp_overview->removeItem(tag);
                // One spike was removed, so one tag goes, even if two share the same time.
                break;
            }
        }
    }
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    changeSpikeCount(i, -1);
    emit removeSpike(i, time);
}

void ImageAnalyzerView::onSpikesLoaded(QList<QPointF*> spikes)
{
    clearAllTags();
    // Listeners must drop their old spikes before addTag reports the new ones through
    // sendNewSpike.
    emit clearSpikesClicked();
    for (const QPointF* spike : qAsConst(spikes)) {
        if (!spike)
            continue;
        // x is a floating-point number: 3.0 becomes "3", which addTag can read as an index, while
        // 1.5 stays "1.5" and is skipped there.
        const QString key = QString::number(spike->x(), 'g', 6);
        addTag(ui->qcp_overview, key, spike->y(), true);
        addTag(ui->qcp_master, key, spike->y(), true);
    }
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::showSpikes(QList<QPointF*> spikes)
{
    // An empty list leaves the present tags and counts alone.
    if (spikes.isEmpty())
        return;
    clearAllTags();
    for (const QPointF* spike : qAsConst(spikes)) {
        if (!spike)
            continue;
        const QString key = QString::number(spike->x(), 'g', 6);
        // These spikes are only drawn, not announced: notify is false, and clearSpikesClicked is
        // not sent either.
        addTag(ui->qcp_overview, key, spike->y(), false);
        addTag(ui->qcp_master, key, spike->y(), false);
    }
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::showSpikeResults(QList<SpikeResultsModel> results)
{
    clearAllTags();
    emit clearSpikesClicked();
    for (const SpikeResultsModel& result : qAsConst(results)) {
        for (const SpikeRecord& spike : result.spikes) {
            // The header has to be the region's graph index as text, or addTag skips the spike;
            // the x of the maximum is its time.
            addTag(ui->qcp_overview, result.header, spike.maxCoordinate.x(), true);
            addTag(ui->qcp_master, result.header, spike.maxCoordinate.x(), true);
        }
    }
    ui->qcp_overview->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

void ImageAnalyzerView::clearRaster()
{
    if (!mColorMap)
        return;
    // Deletes the colour map itself, so mColorMap is only a stale pointer until it is set to null
    // below.
    ui->qcp_colormap->clearPlottables();
    if (mColorScale) {
        // The scale sits in one of the two layouts; the one that does not hold it leaves it alone.
        ui->qcp_colormap->plotLayout()->take(mColorScale);
        ui->qcp_colorscale->plotLayout()->take(mColorScale);
        delete mColorScale;
    }
    ui->qcp_colormap->plotLayout()->simplify();
    ui->qcp_colorscale->plotLayout()->simplify();
    mColorMap = nullptr;
    mColorScale = nullptr;
}

void ImageAnalyzerView::buildRaster(QList<RoiItem*> rois)
{
    clearRaster();
    if (rois.isEmpty() || !rois.first())
        return;
    QCPProcessing* raster = ui->qcp_colormap;
    QCPAxisRect* rect = raster->axisRect(0);
    if (!rect)
        return;
    const QVector<QVector<double>> firstTrace = rois.first()->data();
    // The first region's times set the number of columns for every row.
    const QVector<double> keys = firstTrace.isEmpty() ? QVector<double>() : firstTrace.first();
    const int nx = keys.size();
    const int ny = rois.size();

    raster->setInteractions(QCP::iRangeZoom);
    rect->setupFullAxesBox(true);
    // The strip below the raster draws the time axis instead.
    rect->axis(QCPAxis::atBottom)->setVisible(false);
    raster->setInteractionLocked(true);
    rect->axis(QCPAxis::atLeft)->setLabel(tr("Roi Id"));
    // Each region gets at least 12 pixels of height, so 50 regions ask for 600.
    raster->setMinimumHeight(12 * ny);

    ui->qcp_colorscale->setEnabled(false);
    ui->qcp_colorscale->plotLayout()->clear();
    ui->qcp_colorscale->plotLayout()->simplify();
    ui->qcp_colorscale->setMaximumWidth(500);

    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    // Label j stands half-way between j and j + 1 on the axis: three regions are labelled at 0.5,
    // 1.5 and 2.5.
    for (int j = 0; j < ny; ++j)
        ticker->addTick(j + 0.5, QString::number(j));
    ticker->setSubTickCount(0);
    QCPAxis* left = rect->axis(QCPAxis::atLeft);
    left->setTicker(ticker);
    left->setTickLength(0, 0);
    left->setSubTickLength(0, 0);
    left->setRange(0, ny);
    // Reversed, so that region 0 is at the top, as in the table.
    left->setRangeReversed(true);
    left->grid()->setVisible(false);

    mColorMap = new QCPColorMap(rect->axis(QCPAxis::atBottom), left);
    mColorMap->setInterpolate(false);
    mColorMap->setTightBoundary(false);
    mColorMap->data()->setSize(nx, ny);
    mColorMap->data()->setRange(QCPRange(0, keys.isEmpty() ? 0 : keys.last()), QCPRange(0, ny));
    for (int j = 0; j < ny; ++j) {
        // A null region or one without a trace becomes a row of zeros. A trace shorter than the
        // first is filled up with zeros, and a longer one is cut off.
        const QVector<QVector<double>> trace = rois.at(j) ? rois.at(j)->data() : QVector<QVector<double>>();
        const QVector<double> values = trace.size() >= 2 ? trace.at(1) : QVector<double>();
        for (int i = 0; i < nx; ++i)
            mColorMap->data()->setCell(i, j, i < values.size() ? values.at(i) : 0.0);
    }

    // The strip under the raster spans the raster's keys, in the unit its label names
    // (seconds or frame numbers), so its ticks stand under the columns they name.
    const QCPRange keyRange(0, keys.isEmpty() ? 0 : keys.last());
    if (QCPAxisRect* strip = ui->qcp_axis_2->axisRect(0))
        strip->axis(QCPAxis::atBottom)->setRange(keyRange);
    ui->qcp_axis_2->setRangeX(keyRange);
    ui->qcp_axis_2->setEnabled(false);

    mColorScale = new QCPColorScale(ui->qcp_colorscale);
    ui->qcp_colorscale->plotLayout()->addElement(0, 1, mColorScale);
    mColorScale->setType(QCPAxis::atRight);
    // Linking makes the map take over the scale's gradient and data range, and only from then on
    // do the two follow each other. The gradient and the range must therefore be set afterwards.
    mColorMap->setColorScale(mColorScale);
    mColorScale->axis()->setTickLabelColor(Qt::gray);
    mColorMap->setGradient(QCPColorGradient::gpJet);
    // With false, the range comes from the bounds the data kept while setCell filled it, without
    // reading every cell again.
    mColorMap->rescaleDataRange(false);

    auto* rows = new QCPMarginGroup(raster);
    // The raster and the scale are in two different plots; sharing top and bottom margins keeps
    // the colour bar level with the rows.
    rect->setMarginGroup(QCP::msTop | QCP::msBottom, rows);
    mColorScale->setMarginGroup(QCP::msTop | QCP::msBottom, rows);

    raster->rescaleAxes();
    // rescaleAxes has just fitted this axis to the colour map, so the range of one unit per region
    // is set again.
    left->setRange(0, ny);
    raster->replot(QCustomPlot::rpQueuedReplot);
    ui->qcp_colorscale->rescaleAxes();
    ui->qcp_colorscale->replot(QCustomPlot::rpQueuedReplot);
    resizeAxisPlot();
}

void ImageAnalyzerView::onSaveColormapClicked()
{
    if (ui->tv_roiList->topLevelItemCount() == 0 || !mColorMap)
        return;
    const QString fileName =
        AnalyzerFiles(QStringLiteral("Pixvane")).saveFileName(this, tr("Export Raster Image"),
                                                              QStringLiteral(" JPG (*.jpg)"));
    // The user cancelled; nothing has been changed in the plots yet.
    if (fileName.isEmpty())
        return;

    // The picture is made from the raster plot alone, so the scale beside it would be missing. It
    // is replaced by a temporary one inside the raster plot.
    if (mColorScale) {
        ui->qcp_colorscale->plotLayout()->take(mColorScale);
        ui->qcp_colorscale->plotLayout()->simplify();
        delete mColorScale;
        mColorScale = nullptr;
    }
    QCPProcessing* raster = ui->qcp_colormap;
    auto* scale = new QCPColorScale(raster);
    // The strip that normally shows the time is not in the picture either, so the raster's own
    // axis is switched on for it.
    raster->axisRect(0)->axis(QCPAxis::atBottom)->setVisible(true);
    raster->plotLayout()->addElement(0, 1, scale);
    scale->setType(QCPAxis::atRight);
    // Linked before the gradient and the range are set, for the same reason as in buildRaster.
    mColorMap->setColorScale(scale);
    scale->axis()->setTickLabelColor(Qt::gray);
    mColorMap->setGradient(QCPColorGradient::gpJet);
    mColorMap->rescaleDataRange(false);

    // The JPEG writer opens the file itself, once; a file it cannot write is reported.
    const bool written = raster->saveJpg(fileName, 0, 0, 1.0, -1, 96);

    // The map lets go of the temporary scale before it is deleted. The screen layout is restored
    // first, and only then is a failed write reported, so the plot is right behind the message.
    mColorMap->setColorScale(nullptr);
    raster->plotLayout()->take(scale);
    delete scale;
    raster->plotLayout()->simplify();
    raster->axisRect(0)->axis(QCPAxis::atBottom)->setVisible(false);
    raster->replot(QCustomPlot::rpQueuedReplot);
    if (!written)
        Prompt::warning(nullptr, tr("Could not create Project File"), tr("\n Could not create Project File on disk"));
}
