/*
 * Shows the figures of a TrackingModel in one window: a trajectory plot in video pixels, distance
 * and speed curves, and a table with one global row plus a row per area. The constructor builds
 * the widgets first and then fills them from the model; later changes go to the model first and
 * are read back for display. Area i of the model, table row i + 1 and entry i of mAreaItems
 * describe the same area, so areas are added to and removed from all three together. New areas are
 * drawn on the video's first frame in a separate dialog, whose finished selection comes back by
 * signal.
 */
#include "plugins/Pathlo/views/TrackingResultsView.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Pathlo/tracker/VideoFile.h"
#include "plugins/Pathlo/views/ChooseAreaNameDlg.h"
#include "plugins/Pathlo/views/VideoView.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
const QColor kLabelColour(78, 156, 207);
const QColor kAxisColour(Qt::gray);
const QColor kBackgroundColour(48, 47, 47);
const QString kTitleFont = QStringLiteral("lato");

// Hands the object back, so a widget or layout can be created, named and stored in one expression.
template<typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QFont pointFont(const QFont& base, int points, bool bold)
{
    QFont font = base;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Without a QtAwesome instance the icon is empty and the button keeps only its text.
QIcon glyph(int codePoint)
{
    QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome();
    return awesome ? awesome->icon(codePoint, QVariantMap()) : QIcon();
}

QFrame* verticalLine(QWidget* parent, const char* name)
{
    auto* line = named(new QFrame(parent), name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

// Pointers to the widgets that are used again after setupForm. The widgets belong to their Qt
// parents, so deleting the Form frees the struct alone.
struct TrackingResultsView::Form
{
    QToolButton* pb_save = nullptr;
    QDoubleSpinBox* dsb_mm = nullptr;
    QSpinBox* sb_px = nullptr;
    QPushButton* pb_refresh = nullptr;
    QPushButton* pb_drawZone = nullptr;
    QCustomPlot* qcp_trajectory = nullptr;
    QCustomPlot* qcp_travel = nullptr;
    QCustomPlot* qcp_speed = nullptr;
    QTableWidget* tableWidget = nullptr;
};

// setupForm has to run before anything else here, because the connections, plots and values all go
// through the pointers it fills. Areas already in the model are not shown by the constructor; that
// takes a call to showAreas.
TrackingResultsView::TrackingResultsView(QSharedPointer<TrackingModel> model, QWidget* parent)
    : QWidget(parent), ui(new Form), mModel(std::move(model))
{
    // A null model is replaced by an empty one, so the other methods can use mModel without
    // checking it.
    if (!mModel)
        mModel = QSharedPointer<TrackingModel>::create();
    setupForm();

    ui->pb_save->setIcon(glyph(0xf0c7));
    ui->pb_refresh->setIcon(glyph(0xf021));
    connect(ui->pb_refresh, &QPushButton::clicked, this, &TrackingResultsView::calibrate);
    connect(ui->pb_save, &QToolButton::clicked, this, &TrackingResultsView::onSaveClicked);
    connect(ui->pb_drawZone, &QPushButton::clicked, this, &TrackingResultsView::onDrawAreaClicked);

    setupTrajectoryPlot();
    setupKineticsPlot(ui->qcp_travel, QStringLiteral("Distance Traveled"), QStringLiteral("Distance (mm)"),
                      mModel->getDistances(), mModel->getTotalDistance());
    setupKineticsPlot(ui->qcp_speed, QStringLiteral("Instantaneous Speed"), QStringLiteral("Speed (mm/s)"),
                      mModel->getSpeeds(), mModel->getMaxSpeed());
    updateGlobalRow();
    // The spin boxes are only read when Calibrate is clicked, so setting them here does not
    // recalculate anything.
    ui->dsb_mm->setValue(mModel->getCalibrationMm());
    ui->sb_px->setValue(mModel->getCalibrationPx());
}

TrackingResultsView::~TrackingResultsView()
{
    // The area view shows the frame item but does not own it.
    if (mVideoView)
        mVideoView->setImageItem(nullptr);
    // The view is a child widget and outlives this body, as Qt deletes children in the base
    // destructor. That is why the item is detached from it before being deleted.
    delete mFrameItem;
    delete ui;
}

void TrackingResultsView::setupForm()
{
    setObjectName(QStringLiteral("TrackingResultsView"));
    setWindowModality(Qt::WindowModal);
    resize(1181, 777);
    setWindowTitle(QStringLiteral("Tracking Results"));
    auto* verticalLayout_2 = named(new QVBoxLayout(this), "verticalLayout_2");

    // Row 1: save, calibration, area drawing.
    auto* groupBox_4 = named(new QGroupBox(this), "groupBox_4");
    groupBox_4->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* horizontalLayout_5 = named(new QHBoxLayout(groupBox_4), "horizontalLayout_5");
    ui->pb_save = named(new QToolButton(groupBox_4), "pb_save");
    ui->pb_save->setText(QStringLiteral("Save Results"));
    ui->pb_save->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    ui->pb_save->setMinimumWidth(70);
    ui->pb_save->setIconSize(QSize(32, 32));
    ui->pb_save->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ui->pb_save->setArrowType(Qt::NoArrow);
    horizontalLayout_5->addWidget(ui->pb_save);
    horizontalLayout_5->addWidget(verticalLine(groupBox_4, "line"));

    auto* verticalLayout_3 = named(new QVBoxLayout, "verticalLayout_3");
    verticalLayout_3->addWidget(named(new QLabel(QStringLiteral("Spatial calibration"), groupBox_4), "label_2"));
    auto* horizontalLayout_4 = named(new QHBoxLayout, "horizontalLayout_4");
    ui->dsb_mm = named(new QDoubleSpinBox(groupBox_4), "dsb_mm");
    // The ranges a results file's calibration is read into (TrackingModel::calibrationFor).
    ui->dsb_mm->setDecimals(TrackingModel::calibrationMmDecimals);
    ui->dsb_mm->setMaximum(TrackingModel::calibrationMaxMm);
    ui->dsb_mm->setValue(1);
    ui->sb_px = named(new QSpinBox(groupBox_4), "sb_px");
    ui->sb_px->setMaximum(TrackingModel::calibrationMaxPx);
    // A pixel count of 0 would make the pixel size infinite.
    ui->sb_px->setMinimum(1);
    ui->sb_px->setValue(1);
    horizontalLayout_4->addWidget(ui->dsb_mm);
    horizontalLayout_4->addWidget(named(new QLabel(QStringLiteral("mm  = "), groupBox_4), "label_4"));
    horizontalLayout_4->addWidget(ui->sb_px);
    horizontalLayout_4->addWidget(named(new QLabel(QStringLiteral("pixels"), groupBox_4), "label_6"));
    verticalLayout_3->addLayout(horizontalLayout_4);
    ui->pb_refresh = named(new QPushButton(QStringLiteral("Calibrate"), groupBox_4), "pb_refresh");
    ui->pb_refresh->setIconSize(QSize(16, 16));
    verticalLayout_3->addWidget(ui->pb_refresh);
    horizontalLayout_5->addLayout(verticalLayout_3);
    horizontalLayout_5->addWidget(verticalLine(groupBox_4, "line_2"));
    ui->pb_drawZone = named(new QPushButton(QStringLiteral("Draw area"), groupBox_4), "pb_drawZone");
    ui->pb_drawZone->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    horizontalLayout_5->addWidget(ui->pb_drawZone);
    horizontalLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2->addWidget(groupBox_4);

    // Row 2: trajectory, kinetics.
    auto* horizontalLayout = named(new QHBoxLayout, "horizontalLayout");
    auto* groupBox_2 = named(new QGroupBox(QStringLiteral("Trajectory"), this), "groupBox_2");
    auto* horizontalLayout_2 = named(new QHBoxLayout(groupBox_2), "horizontalLayout_2");
    ui->qcp_trajectory = named(new QCustomPlot(groupBox_2), "qcp_trajectory");
    ui->qcp_trajectory->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    ui->qcp_trajectory->setMinimumSize(640, 480);
    horizontalLayout_2->addWidget(ui->qcp_trajectory);
    auto* groupBox = named(new QGroupBox(QStringLiteral("Kinetics"), this), "groupBox");
    auto* verticalLayout = named(new QVBoxLayout(groupBox), "verticalLayout");
    ui->qcp_travel = named(new QCustomPlot(groupBox), "qcp_travel");
    ui->qcp_speed = named(new QCustomPlot(groupBox), "qcp_speed");
    verticalLayout->addWidget(ui->qcp_travel);
    verticalLayout->addWidget(ui->qcp_speed);
    horizontalLayout->addWidget(groupBox_2);
    horizontalLayout->addWidget(groupBox);
    verticalLayout_2->addLayout(horizontalLayout);

    // Row 3: the results table.
    auto* groupBox_3 = named(new QGroupBox(QStringLiteral("Results"), this), "groupBox_3");
    groupBox_3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    groupBox_3->setMinimumHeight(110);
    auto* horizontalLayout_3 = named(new QHBoxLayout(groupBox_3), "horizontalLayout_3");
    // Row 0 is the global row and exists from the start; area rows are appended below it, which
    // gives the offset of one between table rows and area indexes.
    ui->tableWidget = named(new QTableWidget(1, 3, groupBox_3), "tableWidget");
    const QStringList headers{QStringLiteral("Distance traveled (mm)"), QStringLiteral("Average speed (mm/s)"),
                              QStringLiteral("Max speed (mm/s)")};
    // The cells are created here because updateGlobalRow writes into them without checking that an
    // item exists.
    for (int c = 0; c < 3; ++c) {
        auto* header = new QTableWidgetItem(headers.at(c));
        header->setFont(pointFont(font(), 12, false));
        ui->tableWidget->setHorizontalHeaderItem(c, header);
        auto* cell = new QTableWidgetItem(QStringLiteral("0"));
        cell->setFont(pointFont(font(), 14, true));
        ui->tableWidget->setItem(0, c, cell);
    }
    auto* global = new QTableWidgetItem(QStringLiteral("Global"));
    global->setFont(pointFont(font(), 12, false));
    ui->tableWidget->setVerticalHeaderItem(0, global);
    ui->tableWidget->setMinimumSize(650, 100);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->setAlternatingRowColors(true);
    ui->tableWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows are selected, so the Delete key acts on areas and not on single cells.
    ui->tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget->setShowGrid(false);
    ui->tableWidget->setCornerButtonEnabled(false);
    ui->tableWidget->horizontalHeader()->setDefaultSectionSize(220);
    ui->tableWidget->horizontalHeader()->setMinimumSectionSize(50);
    ui->tableWidget->horizontalHeader()->setStretchLastSection(true);
    ui->tableWidget->verticalHeader()->setDefaultSectionSize(50);
    horizontalLayout_3->addWidget(ui->tableWidget);
    verticalLayout_2->addWidget(groupBox_3);
}

// Decides between seconds and frame numbers for the time axis. A frame rate that is zero,
// negative, infinite or NaN cannot be divided by, so frame numbers are used then.
bool TrackingResultsView::keysInSeconds() const
{
    const double fps = mModel->getFps();
    return std::isfinite(fps) && fps > 0.0;
}

// Builds the x values of the kinetics curves from the sample index. At 25 frames per second index
// 50 becomes 2 s; without a usable rate it stays 50. The result ascends, which setKineticsData
// relies on.
QVector<double> TrackingResultsView::keys(int count) const
{
    QVector<double> k(count);
    const bool seconds = keysInSeconds();
    for (int i = 0; i < count; ++i)
        k[i] = seconds ? i / mModel->getFps() : double(i);
    return k;
}

// Plots the positions in image coordinates, with the origin at the top left as in the video frame.
// An empty position list leaves an empty curve.
void TrackingResultsView::setupTrajectoryPlot()
{
    QCustomPlot* plot = ui->qcp_trajectory;
    const QSize frame = mModel->getFrameSize();
    plot->legend->setVisible(false);
    plot->axisRect()->setupFullAxesBox(false);
    plot->xAxis2->setLabel(QStringLiteral("X-Position (pixel)"));
    plot->yAxis->setLabel(QStringLiteral("Y-Position (pixel)"));
    // setupFullAxesBox(false) does not link the opposite axes, so each pair gets its range by
    // hand. They must match, or the labelled top axis would disagree with the curve, which is
    // plotted against the bottom one.
    plot->xAxis->setRange(0, frame.width());
    plot->xAxis2->setRange(0, frame.width());
    plot->yAxis->setRange(0, frame.height());
    plot->yAxis2->setRange(0, frame.height());
    // Image rows count downwards, so both y axes are reversed; otherwise the path would appear
    // upside down.
    plot->yAxis->setRangeReversed(true);
    plot->yAxis2->setRangeReversed(true);
    plot->xAxis2->grid()->setVisible(true);
    plot->yAxis2->grid()->setVisible(true);
    for (QCPAxis* axis : {plot->xAxis, plot->xAxis2, plot->yAxis, plot->yAxis2})
        axis->setVisible(true);

    // This graph receives no data. applyPlotTheme recolours the last graph of a plot, and a
    // QCPCurve does not count as one, so the trajectory keeps the pen set below.
    plot->addGraph(plot->xAxis, plot->yAxis);
    // A curve is needed because the animal can return to the same x. A QCPGraph orders its points
    // by x and would lose the order of the path.
    auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
    curve->setName(QStringLiteral("Trajectory"));
    curve->setPen(QPen(QColor(QStringLiteral("#3498db"))));
    const QList<cv::Point> positions = mModel->getPositions();
    QVector<double> t(positions.size()), x(positions.size()), y(positions.size());
    for (int i = 0; i < positions.size(); ++i) {
        // The frame index is the curve parameter. It ascends, so the data can be passed as already
        // sorted.
        t[i] = i;
        x[i] = positions.at(i).x;
        y[i] = positions.at(i).y;
    }
    curve->setData(t, x, y, true);
    applyPlotTheme(plot);
}

// Prepares one of the two time plots. The top argument is the largest value expected on the y
// axis: the total for the distance plot, the maximum for the speed plot.
void TrackingResultsView::setupKineticsPlot(QCustomPlot* plot, const QString& title, const QString& valueLabel,
                                            const QList<double>& values, double top)
{
    // setKineticsData writes to graph(0), so the graph has to be added before it is called.
    QCPGraph* graph = plot->addGraph();
    graph->setLineStyle(QCPGraph::lsLine);
    // The new row moves the axis rect down to row 1 and leaves cell (0, 0) free for the title.
    plot->plotLayout()->insertRow(0);
    auto* titleElement = new QCPTextElement(plot, title, QFont(kTitleFont, 12, QFont::Bold));
    titleElement->setTextColor(Qt::gray);
    plot->plotLayout()->addElement(0, 0, titleElement);
    plot->xAxis->setLabel(keysInSeconds() ? QStringLiteral("Time (s)") : QStringLiteral("Frame"));
    plot->yAxis->setLabel(valueLabel);
    setKineticsData(plot, values);
    applyPlotTheme(plot);
    // A model without positions keeps the default ranges (an empty plot).
    if (!values.isEmpty()) {
        // For 101 values at 25 frames per second the last key is 100 / 25 = 4, giving a range of 0
        // to 4. A single value has key 0, and the range falls back to 0 to 1 because an axis
        // cannot span zero length.
        const double lastKey = keys(values.size()).last();
        plot->xAxis->setRange(0, lastKey > 0 ? lastKey : 1);
        // An animal that never moved has a top of 0; that, or a value that is not finite, also
        // falls back to 1.
        plot->yAxis->setRange(0, std::isfinite(top) && top > 0 ? top : 1);
    }
    // applyPlotTheme has already redrawn the plot, but before the ranges were set.
    plot->replot();
}

// Replaces the curve's data without redrawing; the callers replot once styling and ranges are
// done. Passing true skips sorting, which is valid because keys() ascends.
void TrackingResultsView::setKineticsData(QCustomPlot* plot, const QList<double>& values)
{
    plot->graph(0)->setData(keys(values.size()), values.toVector(), true);
}

// Applies the shared colours to every axis of the plot and ends with a replot, so drawArea also
// uses it to make new items visible.
void TrackingResultsView::applyPlotTheme(QCustomPlot* plot)
{
    const QPen axisPen(kAxisColour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen selectedPen(kLabelColour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (QCPAxisRect* rect : plot->axisRects()) {
        for (QCPAxis* axis : rect->axes()) {
            axis->setLabelColor(kAxisColour);
            axis->setTickLabelColor(kAxisColour);
            axis->setBasePen(axisPen);
            axis->setTickPen(axisPen);
            axis->setSubTickPen(axisPen);
            axis->grid()->setPen(QPen(kAxisColour, 0.5, Qt::DotLine));
            axis->grid()->setSubGridVisible(false);
            axis->setSelectedLabelColor(kLabelColour);
            axis->setSelectedTickLabelColor(kLabelColour);
            axis->setSelectedBasePen(selectedPen);
            axis->setSelectedTickPen(selectedPen);
            axis->setSelectedSubTickPen(selectedPen);
        }
    }
    // Only the most recently added graph is coloured; the kinetics plots have just one.
    if (plot->graphCount() > 0)
        plot->graph(plot->graphCount() - 1)->setPen(QPen(kLabelColour));
    plot->setBackground(kBackgroundColour);
    plot->replot();
}

// Fixed notation with three decimals, so 12.5 reads 12.500. Area rows use six significant digits
// instead: 12.5 stays 12.5 and 1234567.8 reads 1.23457e+06.
void TrackingResultsView::updateGlobalRow()
{
    const double values[3] = {mModel->getTotalDistance(), mModel->getAverageSpeed(), mModel->getMaxSpeed()};
    for (int c = 0; c < 3; ++c)
        ui->tableWidget->item(0, c)->setText(QString::number(values[c], 'f', 3));
}

// Appends a row for an area the model already holds. Called in model order, it keeps area i in row
// i + 1.
void TrackingResultsView::addAreaRow(const AreaInfo& info)
{
    const int row = ui->tableWidget->rowCount();
    ui->tableWidget->insertRow(row);
    auto* header = new QTableWidgetItem(info.name);
    header->setFont(pointFont(font(), 12, false));
    ui->tableWidget->setVerticalHeaderItem(row, header);
    const double values[3] = {info.distance, info.averageSpeed, info.maxSpeed};
    for (int c = 0; c < 3; ++c) {
        // insertRow leaves the cells without items, and updateAreaRows dereferences them, so each
        // column needs one.
        auto* cell = new QTableWidgetItem(QString::number(values[c], 'g', 6));
        cell->setFont(pointFont(font(), 14, true));
        ui->tableWidget->setItem(row, c, cell);
    }
}

// Rewrites the figures of existing area rows after a calibration; names and row order do not
// change.
void TrackingResultsView::updateAreaRows()
{
    const QList<AreaInfo> areas = mModel->getAreas();
    // The second condition stops at the end of the table when the model holds areas that have no
    // row yet, for example if showAreas was not called.
    for (int i = 0; i < areas.size() && i + 1 < ui->tableWidget->rowCount(); ++i) {
        const double values[3] = {areas.at(i).distance, areas.at(i).averageSpeed, areas.at(i).maxSpeed};
        for (int c = 0; c < 3; ++c)
            ui->tableWidget->item(i + 1, c)->setText(QString::number(values[c], 'g', 6));
    }
}

// Outlines an area in the trajectory plot and labels it with its name. The plot owns both items;
// mAreaItems only remembers them, in model order, so that keyPressEvent can remove them.
void TrackingResultsView::drawArea(const AreaInfo& info)
{
    QCustomPlot* plot = ui->qcp_trajectory;
    auto* rect = new QCPItemRect(plot);
    rect->setObjectName(info.name);
    rect->setPen(QPen(Qt::red));
    // Item coordinates are plot coordinates, here video pixels. QRect::right() is left + width -
    // 1, so an area with left 10 and width 100 ends at 109.
    rect->topLeft->setCoords(info.area.left(), info.area.top());
    rect->bottomRight->setCoords(info.area.right(), info.area.bottom());
    auto* text = new QCPItemText(plot);
    text->setText(info.name);
    // The anchor is the middle of the text's top edge, so the name hangs below the area's upper
    // left corner and is centred on its left side.
    text->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    text->position->setCoords(info.area.left(), info.area.top());
    text->setFont(QFont(kTitleFont, 12, QFont::Bold));
    text->setPen(Qt::NoPen);
    text->setColor(Qt::red);
    mAreaItems.append({rect, text});
    applyPlotTheme(plot);
}

// Shows the areas that came with the model. Nothing is cleared first, so a second call, or one
// after areas were drawn by hand, would duplicate rows and items and break the index match.
void TrackingResultsView::showAreas()
{
    for (const AreaInfo& info : mModel->getAreas()) {
        drawArea(info);
        addAreaRow(info);
    }
}

// Applies the scale from the spin boxes and refreshes everything that depends on it. With 50 mm
// for 200 pixels the pixel size is 50 / 200 = 0.25 mm. The trajectory plot is in pixels and needs
// no update.
void TrackingResultsView::calibrate()
{
    const double mm = ui->dsb_mm->value();
    const int px = ui->sb_px->value();
    if (px <= 0)
        return;
    // The model recomputes distances, speeds and its areas' figures.
    mModel->setPixelSize(mm / px);
    // The two numbers are stored besides their ratio, since the constructor restores both spin
    // boxes and 0.25 alone does not tell 50 / 200 from 1 / 4.
    mModel->setCalibrationMm(mm);
    mModel->setCalibrationPx(px);

    // The lists are fetched after setPixelSize, so they already hold the recomputed values.
    for (auto [plot, values] : {std::make_pair(ui->qcp_travel, mModel->getDistances()),
                                std::make_pair(ui->qcp_speed, mModel->getSpeeds())}) {
        setKineticsData(plot, values);
        applyPlotTheme(plot);
        if (!values.isEmpty())
            plot->rescaleAxes();
        // The theme's own replot came before the axes were rescaled to the new values.
        plot->replot();
    }
    updateGlobalRow();
    updateAreaRows();
}

// Opens the first video frame for drawing an area. It returns without a message if there is no
// path, the video does not open or the frame is unusable.
void TrackingResultsView::onDrawAreaClicked()
{
    const QString path = mModel->getVideoPath();
    if (path.isEmpty())
        return;
    cv::VideoCapture capture = openVideoFile(path);
    if (!capture.isOpened())
        return;
    // The view is created and connected once and then reused; connecting on each click would make
    // confirmTrackingArea run several times per selection.
    if (!mVideoView) {
        mVideoView = new VideoView(this);
        connect(mVideoView, &VideoView::selectionFinished, this, &TrackingResultsView::confirmTrackingArea);
    }
    cv::Mat frame;
    capture >> frame;
    // The image below reads the buffer as three bytes per pixel, so other frame types are turned
    // away.
    if (frame.empty() || frame.type() != CV_8UC3)
        return;
    // QImage wraps the frame's memory without copying it, so frame must stay alive while image is
    // used. The step is passed because matrix rows may be longer than cols * 3 bytes.
    const QImage image(frame.data, frame.cols, frame.rows, static_cast<int>(frame.step), QImage::Format_RGB888);
    if (!mFrameItem)
        mFrameItem = new QGraphicsPixmapItem;
    // OpenCV delivers BGR. rgbSwapped() corrects the channel order and returns an image of its
    // own, so the pixmap does not depend on the frame.
    mFrameItem->setPixmap(QPixmap::fromImage(image.rgbSwapped()));
    mVideoView->setImageItem(mFrameItem);
    const QSize size = mModel->getFrameSize();
    mVideoView->setMinimumSize(size.width(), size.height());
    // confirmTrackingArea makes the matching call with false once an area has been accepted.
    mVideoView->onChooseAreaClicked(true);
    mVideoView->adjustSize();
    if (!mAreaDialog) {
        mAreaDialog = new QDialog(this);
        mAreaDialog->setObjectName(QStringLiteral("areaDialog"));
        auto* layout = new QHBoxLayout(mAreaDialog);
        // Adding the view to the layout makes the dialog its parent, so both are kept and reused
        // on later clicks.
        layout->addWidget(mVideoView);
    }
    mAreaDialog->adjustSize();
    // show() returns at once; the outcome arrives later through selectionFinished.
    mAreaDialog->show();
}

// Turns a finished selection into a named area. The rectangle goes unchanged to the model and the
// trajectory plot, so both treat it as video pixels.
void TrackingResultsView::confirmTrackingArea()
{
    const QRect rect = mVideoView->getSelectedArea();
    // Selections under 10000 square pixels are ignored and the dialog stays open: 100 x 99 gives
    // 9900 and is dropped, 200 x 50 is accepted. The 64-bit product cannot overflow for large
    // rectangles.
    if (qint64(rect.width()) * rect.height() < 10000)
        return;
    ChooseAreaNameDlg dialog;
    dialog.setModal(true);
    // exec() blocks until the name dialog closes, so the name is read only after the user has
    // finished.
    dialog.exec();
    mModel->addArea(rect, dialog.getAreaName());
    // The new area is read back because its row needs the distance and speeds held by the model.
    // Taking the last entry relies on addArea appending.
    const AreaInfo info = mModel->getAreas().last();
    drawArea(info);
    addAreaRow(info);
    mVideoView->onChooseAreaClicked(false);
    mAreaDialog->close();
}

// The window does not write results itself; whoever is connected to saveClicked does.
void TrackingResultsView::onSaveClicked()
{
    emit saveClicked();
}

// Delete removes the selected areas from the table, the model and the plot.
void TrackingResultsView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Delete)
        return;
    // The selection lists every cell, so one row appears three times; the set reduces this to one
    // entry and sorts the rows.
    std::set<int> rows;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // Rows are removed from the bottom up so the remaining numbers stay valid. With rows 1 and 3
    // selected, removing 1 first would turn 3 into 2 and the wrong area would go.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = *it;
        if (row == 0)
            continue;  // "Global" stays
        ui->tableWidget->removeRow(row);
        // The area leaves the model and the plot too, so a save holds what the window shows.
        mModel->removeArea(row - 1);
        if (row - 1 < mAreaItems.size()) {
            // takeAt drops the pair from the list, keeping later entries aligned with the model,
            // and removeItem deletes the rectangle and its label.
            for (QCPAbstractItem* item : mAreaItems.takeAt(row - 1))
                ui->qcp_trajectory->removeItem(item);
        }
    }
    // Removing items does not redraw the plot, so one replot follows after the last row.
    ui->qcp_trajectory->replot();
}
