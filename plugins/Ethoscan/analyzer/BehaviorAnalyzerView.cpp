/*
 * Builds the analyzer's window (control tabs, time and frame labels, the video frame beside its
 * trace plots, a play bar) and turns what the user does there into signals. The scroll bar
 * hs_timeControl is the hub: the playback timer, setFrameIdx and the user all change its value,
 * and each change asks for a frame and updates the frame label. The frame comes back through
 * displayFrame, which shows it and moves the time bar over the traces. addData gives each trace a
 * rect of its own and keeps the time ranges of the rects and of the separate time axis in step.
 * setupForm has to run first, since the other methods reach the widgets through ui.
 */
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerView.h"

#include "platform/qtawesome/QtAwesome.h"
#include "image/OpenCvGraphicsWidget.h"
#include "pluginframework/QCPProcessing.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {
// Serves the free helpers below, which have no tr of their own. The context is the class name, so
// their texts are looked up together with those of the class.
QString tr(const char* text)
{
    return QCoreApplication::translate("BehaviorAnalyzerView", text);
}


// Takes the text untranslated and looks it up here. The size policy keeps the button no wider than
// its content asks for, but at least 70 pixels, and lets it fill the height of the tab.
QToolButton* toolButton(QWidget* parent, const char* name, const char* text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    button->setMinimumSize(70, 0);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setArrowType(Qt::NoArrow);
    button->setText(tr(text));
    return button;
}

QFrame* separator(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Expects text that is already translated, unlike toolButton and labelledCombo, because one
// caller's text may be a value and not a caption.
QLabel* bigLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSize(20);
    label->setFont(font);
    label->setScaledContents(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The two expanding spacers share the free height equally, which keeps label and combo box
// together in the middle of the tab. The layout has no parent until the caller adds it to another
// one.
QVBoxLayout* labelledCombo(QWidget* parent, const char* layoutName, const char* labelName, const char* text,
                           QComboBox* combo)
{
    auto* layout = new QVBoxLayout;
    layout->setObjectName(QLatin1String(layoutName));
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* label = new QLabel(tr(text), parent);
    label->setObjectName(QLatin1String(labelName));
    layout->addWidget(label);
    layout->addWidget(combo);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return layout;
}

constexpr int kPlayGlyph = 0xf04b;
constexpr int kPauseGlyph = 0xf04c;
} // namespace

// The pointers are null until setupForm fills them. The struct does not own the widgets: they
// belong to their Qt parents, so the destructor of the view deletes just this struct.
struct BehaviorAnalyzerView::Form
{
    QDockWidget* dockWidget = nullptr;
    QWidget* dockWidgetContents = nullptr;
    QTabWidget* tw_control = nullptr;
    QWidget* tab_file = nullptr;
    QToolButton* pb_load = nullptr;
    QToolButton* pb_save = nullptr;
    QToolButton* pb_loadtraces = nullptr;
    QToolButton* pb_clearall = nullptr;
    QWidget* tab = nullptr;
    QCheckBox* cb_fitInView = nullptr;
    QToolButton* tb_zoomIn = nullptr;
    QToolButton* tb_zoomOut = nullptr;
    QToolButton* tb_resetZoom = nullptr;
    QComboBox* cb_zoom = nullptr;
    QComboBox* cb_playSpeed = nullptr;
    QWidget* tab_tracking = nullptr;
    QHBoxLayout* horizontalLayout_6 = nullptr;
    QLabel* lb_time = nullptr;
    QLabel* lb_frame = nullptr;
    QGraphicsView* gv_imageViewer = nullptr;
    OpenCvGraphicsWidget* gv_openCvViewer = nullptr;
    QScrollArea* scrollArea = nullptr;
    QScrollArea* scrollArea_2 = nullptr;
    QCPProcessing* qcp_master = nullptr;
    QCPProcessing* qcp_axis = nullptr;
    QToolButton* pb_play = nullptr;
    QScrollBar* hs_timeControl = nullptr;
};

// Per cent, in ascending order, because the zoom buttons move one entry up or down. The
// constructor and onZoomResetClicked look up 100 by value, so that entry has to stay in the list.
const QList<int>& BehaviorAnalyzerView::zoomFactors()
{
    static const QList<int> factors{10, 20, 30, 40, 50, 75, 100, 125, 150, 175, 200};
    return factors;
}

// Frames per second. The constructor picks its first entry by position, so a rate inserted before
// 30 would change the speed shown at the start.
const QList<int>& BehaviorAnalyzerView::playbackRates()
{
    static const QList<int> rates{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 45, 50, 60};
    return rates;
}

// The order matters: setupForm creates the widgets, the combo boxes are filled and preset before
// their signals are connected, and the plots are linked before they are hidden to wait for a first
// trace.
BehaviorAnalyzerView::BehaviorAnalyzerView(QWidget* parent) : QMainWindow(parent), ui(new Form)
{
    setupForm();

    ui->gv_imageViewer->hide();
    setDockOptions(QMainWindow::AnimatedDocks);
    addDockWidget(Qt::TopDockWidgetArea, ui->dockWidget);
    ui->dockWidget->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    // A maximum of 0 stands for nothing to play: showNextFrame returns at once while it holds.
    ui->hs_timeControl->setMaximum(0);

    // File buttons.
    ui->pb_load->setIcon(HasAccessToQtAwesome::fontIcon(0xf115));
    ui->pb_save->setIcon(HasAccessToQtAwesome::fontIcon(0xf0c7));
    ui->pb_loadtraces->setIcon(HasAccessToQtAwesome::fontIcon(0xf03a));
    ui->pb_clearall->setIcon(HasAccessToQtAwesome::fontIcon(0xf00d));
    connect(ui->pb_load, &QToolButton::clicked, this, &BehaviorAnalyzerView::loadClicked);
    connect(ui->pb_loadtraces, &QToolButton::clicked, this, &BehaviorAnalyzerView::loadTracesClicked);
    connect(ui->pb_clearall, &QToolButton::clicked, this, &BehaviorAnalyzerView::clearAllClicked);
    connect(ui->pb_save, &QToolButton::clicked, this, &BehaviorAnalyzerView::saveClicked);
    ui->pb_save->hide();

    // View controls; the initial selections are made before their slots are connected.
    for (int factor : zoomFactors())
        ui->cb_zoom->addItem(QStringLiteral("%0 %").arg(factor), factor);
    ui->cb_zoom->setCurrentIndex(ui->cb_zoom->findData(100));
    ui->tb_zoomIn->setIcon(HasAccessToQtAwesome::fontIcon(0xf00e));
    ui->tb_zoomOut->setIcon(HasAccessToQtAwesome::fontIcon(0xf010));
    ui->tb_resetZoom->setIcon(HasAccessToQtAwesome::fontIcon(0xf0b2));
    connect(ui->tb_zoomIn, &QToolButton::clicked, this, &BehaviorAnalyzerView::onZoomInClicked);
    connect(ui->tb_zoomOut, &QToolButton::clicked, this, &BehaviorAnalyzerView::onZoomOutClicked);
    connect(ui->tb_resetZoom, &QToolButton::clicked, this, &BehaviorAnalyzerView::onZoomResetClicked);
    connect(ui->cb_zoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BehaviorAnalyzerView::onZoomChanged);
    connect(ui->cb_fitInView, &QCheckBox::toggled, this, &BehaviorAnalyzerView::onFitInViewToggled);
    for (int rate : playbackRates())
        ui->cb_playSpeed->addItem(QStringLiteral("%0 fps").arg(rate), rate);
    // Position 16 holds 30 fps: the rates 1 to 10 fill positions 0 to 9, and 12, 14, 16, 18, 20
    // and 25 fill 10 to 15.
    ui->cb_playSpeed->setCurrentIndex(16);
    connect(ui->cb_playSpeed, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BehaviorAnalyzerView::onPlaySpeedChanged);

    setupPlots();

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, QString> help[] = {
        {ui->pb_load, tr("<b>Load Video</b> opens a behaviour video to play beside its traces.")},
        {ui->pb_loadtraces, tr("<b>Load Traces</b> opens a recording (data file or CSV) whose traces run under the "
                               "video, on the video's time.")},
        {ui->pb_clearall, tr("<b>Clear All</b> closes the video and the traces.")},
        {ui->cb_fitInView, tr("Fits the video into the view; untick it to zoom.")},
        {ui->tb_zoomIn, tr("<b>Zoom In</b> on the video.")},
        {ui->tb_zoomOut, tr("<b>Zoom Out</b> of the video.")},
        {ui->tb_resetZoom, tr("<b>Reset Zoom</b> shows the video at 100 %.")},
        {ui->cb_zoom, tr("The video's zoom, in per cent.")},
        {ui->cb_playSpeed, tr("How many frames a second Play shows.")},
        {ui->pb_play, tr("<b>Play</b> runs the video and its traces from the frame shown; press again to pause.")},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(text);

    // The plots stay out of sight until addData brings a trace; clear hides them again.
    ui->scrollArea->hide();
    ui->scrollArea_2->hide();
    ui->qcp_axis->hide();
    ui->qcp_master->hide();
    ui->lb_time->setText(QTime(0, 0).toString(mTimeFormat));
    ui->lb_frame->setText(QStringLiteral("0"));
    // valueChanged fires when the value really changes, so setting the bar to the frame it already
    // stands on requests nothing.
    connect(ui->hs_timeControl, &QScrollBar::valueChanged, this, &BehaviorAnalyzerView::requestFrameAtIdx);
    connect(ui->hs_timeControl, &QScrollBar::valueChanged, this, &BehaviorAnalyzerView::setFrameIdxLabel);

    // Playback. The timer starts at 30 ms although the 30 fps entry stands for 33 ms: the
    // entry's own interval applies from the first change of speed.
    ui->pb_play->setIcon(HasAccessToQtAwesome::fontIcon(kPlayGlyph));
    connect(ui->pb_play, &QToolButton::toggled, this, &BehaviorAnalyzerView::onPlayToggled);
    mPlaybackTimer = new QTimer(this);
    mPlaybackTimer->setObjectName(QStringLiteral("playbackTimer"));
    mPlaybackTimer->setInterval(30);
    mPlaybackTimer->setSingleShot(false);
    connect(mPlaybackTimer, &QTimer::timeout, this, &BehaviorAnalyzerView::showNextFrame);

    setAcceptDrops(true);

    // The image view only displays frames: no region can be drawn on it.
    OpenCvGraphicsWidget* viewer = ui->gv_openCvViewer;
    viewer->setRoiDrawingEnabled(false);
    viewer->setMultiRoiMode(true);
    viewer->setRoiShape(Freehand);
    viewer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    viewer->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    viewer->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Agrees with the unticked box in the View tab, whose toggled signal has not fired yet.
    viewer->setFitInView(false);
}

BehaviorAnalyzerView::~BehaviorAnalyzerView()
{
    delete ui;
}

// Fills every pointer of Form and lays the rows out from top to bottom in the order they are added
// to verticalLayout_3. It connects no signals; the constructor and setupPlots do that once the
// widgets exist.
void BehaviorAnalyzerView::setupForm()
{
    setObjectName(QStringLiteral("BehaviorAnalyzerView"));
    resize(931, 647);
    setWindowTitle(tr("Form"));

    ui->dockWidget = new QDockWidget(this);
    ui->dockWidget->setObjectName(QStringLiteral("dockWidget"));
    ui->dockWidget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Created without a parent: the setWidget call at the end hands it to the dock. The tab pages
    // and the scroll area contents below get their owners in the same way, from addTab and
    // setWidget.
    ui->dockWidgetContents = new QWidget;
    ui->dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* verticalLayout_3 = new QVBoxLayout(ui->dockWidgetContents);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    QWidget* contents = ui->dockWidgetContents;

    // Row 1: the control tabs.
    ui->tw_control = new QTabWidget(contents);
    ui->tw_control->setObjectName(QStringLiteral("tw_control"));
    ui->tw_control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Equal minimum and maximum heights hold the tabs at 140 pixels, so extra height goes to the
    // rows below.
    ui->tw_control->setMinimumSize(0, 140);
    ui->tw_control->setMaximumSize(1920, 140);
    ui->tw_control->setMovable(true);

    ui->tab_file = new QWidget;
    ui->tab_file->setObjectName(QStringLiteral("tab_file"));
    auto* horizontalLayout_10 = new QHBoxLayout(ui->tab_file);
    horizontalLayout_10->setObjectName(QStringLiteral("horizontalLayout_10"));
    ui->pb_load = toolButton(ui->tab_file, "pb_load", "Load Video");
    ui->pb_save = toolButton(ui->tab_file, "pb_save", "Save Video");
    ui->pb_loadtraces = toolButton(ui->tab_file, "pb_loadtraces", "Load Traces");
    ui->pb_clearall = toolButton(ui->tab_file, "pb_clearall", "Clear All");
    horizontalLayout_10->addWidget(ui->pb_load);
    horizontalLayout_10->addWidget(ui->pb_save);
    horizontalLayout_10->addWidget(separator(ui->tab_file, "line"));
    horizontalLayout_10->addWidget(ui->pb_loadtraces);
    horizontalLayout_10->addWidget(separator(ui->tab_file, "line_2"));
    horizontalLayout_10->addWidget(ui->pb_clearall);
    horizontalLayout_10->addItem(new QSpacerItem(335, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->tw_control->addTab(ui->tab_file, tr("File"));

    ui->tab = new QWidget;
    ui->tab->setObjectName(QStringLiteral("tab"));
    auto* horizontalLayout = new QHBoxLayout(ui->tab);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui->cb_fitInView = new QCheckBox(tr("Fit in screen"), ui->tab);
    ui->cb_fitInView->setObjectName(QStringLiteral("cb_fitInView"));
    ui->tb_zoomIn = toolButton(ui->tab, "tb_zoomIn", "Zoom In");
    ui->tb_zoomOut = toolButton(ui->tab, "tb_zoomOut", "Zoom Out");
    ui->tb_resetZoom = toolButton(ui->tab, "tb_resetZoom", "Reset Zoom");
    ui->cb_zoom = new QComboBox(ui->tab);
    ui->cb_zoom->setObjectName(QStringLiteral("cb_zoom"));
    ui->cb_zoom->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    ui->cb_zoom->setCurrentIndex(-1);
    ui->cb_playSpeed = new QComboBox(ui->tab);
    ui->cb_playSpeed->setObjectName(QStringLiteral("cb_playSpeed"));
    horizontalLayout->addWidget(ui->cb_fitInView);
    horizontalLayout->addWidget(ui->tb_zoomIn);
    horizontalLayout->addWidget(ui->tb_zoomOut);
    horizontalLayout->addWidget(ui->tb_resetZoom);
    horizontalLayout->addLayout(labelledCombo(ui->tab, "verticalLayout_11", "label_10", "Zoom factor", ui->cb_zoom));
    horizontalLayout->addLayout(labelledCombo(ui->tab, "verticalLayout_2", "label", "Playback Speed", ui->cb_playSpeed));
    horizontalLayout->addWidget(separator(ui->tab, "line_3"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->tw_control->addTab(ui->tab, tr("View"));

    ui->tab_tracking = new QWidget;
    ui->tab_tracking->setObjectName(QStringLiteral("tab_tracking"));
    // This layout is kept in Form because the page starts empty: addProcessingActions puts the
    // buttons in later.
    ui->horizontalLayout_6 = new QHBoxLayout(ui->tab_tracking);
    ui->horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    ui->tw_control->addTab(ui->tab_tracking, tr("Processing"));
    ui->tw_control->setCurrentIndex(0);
    verticalLayout_3->addWidget(ui->tw_control);

    // Row 2: time and frame number.
    auto* horizontalLayout_3 = new QHBoxLayout;
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_3->addWidget(bigLabel(contents, "lb_timestampStr", tr("Time:")));
    // The text is a placeholder here and in lb_frame; the constructor replaces both with zero
    // values.
    ui->lb_time = bigLabel(contents, "lb_time", tr("TextLabel"));
    horizontalLayout_3->addWidget(ui->lb_time);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    horizontalLayout_3->addWidget(bigLabel(contents, "lb_frameStr", tr("Frame #:")));
    ui->lb_frame = bigLabel(contents, "lb_frame", tr("TextLabel"));
    horizontalLayout_3->addWidget(ui->lb_frame);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addLayout(horizontalLayout_3);

    // Row 3: the frame beside the trace plots.
    auto* horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ui->gv_imageViewer = new QGraphicsView(contents);
    ui->gv_imageViewer->setObjectName(QStringLiteral("gv_imageViewer"));
    ui->gv_imageViewer->setFocusPolicy(Qt::StrongFocus);
    ui->gv_imageViewer->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    ui->gv_imageViewer->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    horizontalLayout_2->addWidget(ui->gv_imageViewer);
    ui->gv_openCvViewer = new OpenCvGraphicsWidget(contents);
    ui->gv_openCvViewer->setObjectName(QStringLiteral("gv_openCvViewer"));
    ui->gv_openCvViewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->gv_openCvViewer->setFocusPolicy(Qt::NoFocus);
    horizontalLayout_2->addWidget(ui->gv_openCvViewer);

    auto* verticalLayout_9 = new QVBoxLayout;
    verticalLayout_9->setObjectName(QStringLiteral("verticalLayout_9"));
    ui->scrollArea = new QScrollArea(contents);
    ui->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    ui->scrollArea->setFrameShape(QFrame::NoFrame);
    // Shown even when nothing needs scrolling, so the width left for the traces does not jump as
    // they are added. The right margin of the time axis below counts on this bar being there.
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->scrollArea->setWidgetResizable(true);
    auto* scrollAreaWidgetContents_7 = new QWidget;
    scrollAreaWidgetContents_7->setObjectName(QStringLiteral("scrollAreaWidgetContents_7"));
    auto* verticalLayout_8 = new QVBoxLayout(scrollAreaWidgetContents_7);
    verticalLayout_8->setObjectName(QStringLiteral("verticalLayout_8"));
    ui->qcp_master = new QCPProcessing(scrollAreaWidgetContents_7);
    ui->qcp_master->setObjectName(QStringLiteral("qcp_master"));
    ui->qcp_master->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_8->addWidget(ui->qcp_master);
    ui->scrollArea->setWidget(scrollAreaWidgetContents_7);
    verticalLayout_9->addWidget(ui->scrollArea);

    ui->scrollArea_2 = new QScrollArea(contents);
    ui->scrollArea_2->setObjectName(QStringLiteral("scrollArea_2"));
    // Maximum keeps the time axis from growing beyond its size hint, which leaves the spare height
    // to the traces above it.
    ui->scrollArea_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ui->scrollArea_2->setFrameShape(QFrame::NoFrame);
    ui->scrollArea_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->scrollArea_2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->scrollArea_2->setWidgetResizable(true);
    auto* scrollAreaWidgetContents_6 = new QWidget;
    scrollAreaWidgetContents_6->setObjectName(QStringLiteral("scrollAreaWidgetContents_6"));
    auto* verticalLayout_7 = new QVBoxLayout(scrollAreaWidgetContents_6);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    ui->qcp_axis = new QCPProcessing(scrollAreaWidgetContents_6);
    ui->qcp_axis->setObjectName(QStringLiteral("qcp_axis"));
    ui->qcp_axis->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout_7->addWidget(ui->qcp_axis);
    // The trace plots sit beside a vertical scroll bar that the time axis has not: the axis
    // keeps that much room on its right, so a time falls on one pixel column in both.
    const QMargins around = verticalLayout_8->contentsMargins();
    // For example, a layout margin of 11 and a scroll bar 16 pixels wide give a right margin of 27
    // here.
    verticalLayout_7->setContentsMargins(around.left(), around.top(),
                                         around.right() + ui->scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                         around.bottom());
    ui->scrollArea_2->setWidget(scrollAreaWidgetContents_6);
    verticalLayout_9->addWidget(ui->scrollArea_2);
    horizontalLayout_2->addLayout(verticalLayout_9);
    verticalLayout_3->addLayout(horizontalLayout_2);

    // Row 4: playback.
    auto* horizontalLayout_4 = new QHBoxLayout;
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    ui->pb_play = new QToolButton(contents);
    ui->pb_play->setObjectName(QStringLiteral("pb_play"));
    ui->pb_play->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ui->pb_play->setStyleSheet(QStringLiteral("font: 12pt \"FontAwesome\";"));
    ui->pb_play->setIconSize(QSize(32, 32));
    // Checkable, because playback follows the button's state: onPlayToggled starts and stops the
    // timer from the toggled signal.
    ui->pb_play->setCheckable(true);
    horizontalLayout_4->addWidget(ui->pb_play);
    ui->hs_timeControl = new QScrollBar(Qt::Horizontal, contents);
    ui->hs_timeControl->setObjectName(QStringLiteral("hs_timeControl"));
    horizontalLayout_4->addWidget(ui->hs_timeControl);
    verticalLayout_3->addLayout(horizontalLayout_4);

    ui->dockWidget->setWidget(ui->dockWidgetContents);
}

// Prepares the two plots and links their time ranges in both directions: a range changed in the
// traces goes to the time axis, and one changed on the time axis goes to the traces. QCPAxis
// reports only a range that differs from the one it has, which lets the exchange come to rest.
void BehaviorAnalyzerView::setupPlots()
{
    QCPProcessing* master = ui->qcp_master;
    master->setLowerRangeLimit(true, 0);
    // Trace rects are added one per trace; the plot starts with none.
    if (QCPAxisRect* first = master->axisRect()) {
        // Removing the rect leaves an empty cell in the grid; simplify drops it, so that it takes
        // no room beside the trace rects. From here on the plot has no default axes.
        master->plotLayout()->remove(first);
        master->plotLayout()->simplify();
    }
    master->plotLayout()->setRowSpacing(20);
    master->applyTheme(mIsLite);
    connect(master, &QCPProcessing::rangeChangedX, ui->qcp_axis, &QCPProcessing::setRangeX);

    QCPProcessing* axis = ui->qcp_axis;
    QCPAxisRect* rect = axis->axisRect();
    rect->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Time(s)"));
    axis->setLowerRangeLimit(true, 0);
    rect->axis(QCPAxis::atLeft)->setVisible(false);
    axis->plotLayout()->setRowSpacing(1);
    axis->applyTheme(mIsLite);
    // Automatic margins are switched off so that the zeros take hold, then switched on again for
    // left and bottom. Top and right stay 0, as in the trace rects, and the left side has to be
    // automatic for the margin group that addData joins it to.
    rect->setAutoMargins(QCP::msNone);
    rect->setMargins(QMargins(0, 0, 0, 0));
    rect->setAutoMargins(QCP::msLeft | QCP::msBottom);
    connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), master,
            &QCPProcessing::setRangeX);
}

// In milliseconds: 30 at the start, and 1000 / rate once a speed has been chosen.
int BehaviorAnalyzerView::playbackInterval() const
{
    return mPlaybackTimer->interval();
}

// Adds one button per action to the Processing tab, in the key order of the map, which is the
// order of the names. The buttons belong to the tab but the actions belong to the plugin: when the
// plugin is destroyed its actions go too, and QAction takes itself off the button.
void BehaviorAnalyzerView::addProcessingActions(QObject* plugin, const QMap<QString, QIcon>& actions)
{
    for (auto it = actions.constBegin(); it != actions.constEnd(); ++it) {
        auto* button = new QToolButton(ui->tab_tracking);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
        button->setMinimumWidth(70);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setText(it.key());
        button->setIcon(it.value());
        auto* action = new QAction(it.value(), it.key(), plugin);
        button->addAction(action);
        connect(button, SIGNAL(clicked()), this, SLOT(onActionTriggered()));
        // The action gives the button a menu indicator, which has no use here.
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        ui->horizontalLayout_6->addWidget(button);
    }
    ui->horizontalLayout_6->setAlignment(Qt::AlignLeft);
}

// Finds the button through sender(), so it works only when called by a signal; a direct call
// returns without effect. A button whose action has been destroyed has an empty list and is
// ignored as well.
void BehaviorAnalyzerView::onActionTriggered()
{
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button || button->actions().isEmpty())
        return;
    mCurrentAction = button->actions().first();
    emit processingTriggered(mCurrentAction);
}

// Returns to the state without video and traces.
void BehaviorAnalyzerView::clear()
{
    ui->qcp_master->clearAll();
    ui->scrollArea->hide();
    ui->scrollArea_2->hide();
    ui->qcp_axis->hide();
    ui->qcp_master->hide();
    // Lowering the maximum pulls the value down to 0, which can request frame 0. The black picture
    // (480 rows, 630 columns) is therefore set after this step, so that a frame delivered at once
    // does not cover it.
    ui->hs_timeControl->setMaximum(0);
    ui->gv_openCvViewer->setImage(cv::Mat(480, 630, CV_8UC1, cv::Scalar(0)));
}

void BehaviorAnalyzerView::setMaximumFrameIdx(int idx)
{
    // A video without frames has -1 as its last index; the bar then gets 0, its mark for nothing
    // to play. A value above the new maximum is pulled down to it.
    ui->hs_timeControl->setMaximum(std::max(0, idx));
}

// The bar limits the value to its range, so setMaximumFrameIdx has to come before this for a new
// video. A changed value requests the frame.
void BehaviorAnalyzerView::setFrameIdx(int idx)
{
    ui->hs_timeControl->setValue(idx);
}

void BehaviorAnalyzerView::setPlaybackFps(double fps)
{
    // Converting NaN or infinity to int is undefined, so such a rate is turned away before the
    // lookup.
    if (!std::isfinite(fps))
        return;
    // The rate is cut to a whole number and has to be in the list: 25.0 selects the 25 fps entry,
    // while 24.0 has none and leaves the speed as it is.
    const int index = ui->cb_playSpeed->findData(int(fps));
    if (index >= 0)
        ui->cb_playSpeed->setCurrentIndex(index);
}

void BehaviorAnalyzerView::onThemeChanged(bool isLite)
{
    // Kept as well as applied, because addData applies the theme again each time it has added a
    // rect.
    mIsLite = isLite ? 1 : 0;
    ui->qcp_master->applyTheme(mIsLite);
}

void BehaviorAnalyzerView::displayFrame(cv::Mat image, int timestamp)
{
    // A deep copy: a cv::Mat passed by value still shares its pixels with the sender, who may
    // reuse them for the next frame.
    image.copyTo(mCurrentFrame);
    // The scene rect needs the size of a frame, which onZoomChanged does not have. It sets the
    // flag, and the next frame to arrive supplies the size.
    if (mSceneRectPending) {
        ui->gv_openCvViewer->setSceneRect(0, 0, image.cols, image.rows);
        mSceneRectPending = false;
    }
    // addMSecs wraps at midnight: a stamp of 86,400,000 ms would read as 0:00 again. That is why
    // the test below looks at the stamp and not at this time.
    const QTime time = QTime(0, 0).addMSecs(timestamp);
    // A stamp of a day or more is no time of day: the label stays empty, the bar goes to 0.
    const bool showable = timestamp >= 0 && timestamp < 24 * 3600 * 1000;
    ui->lb_time->setText(showable ? time.toString(mTimeFormat) : QString());
    // The position is read back from the label, so the bar stands at the time the user sees, to
    // the precision of mTimeFormat. With milliseconds in the format, a stamp of 1500 gives 1.5 s.
    // An empty label does not parse and gives 0.
    const QTime parsed = QTime::fromString(ui->lb_time->text(), mTimeFormat);
    const double position = parsed.isValid() ? parsed.msecsSinceStartOfDay() / 1000.0 : 0.0;
    if (ui->qcp_master->graphCount() > 0)
        moveTimebar(position);
    ui->gv_openCvViewer->setImage(mCurrentFrame);
}

// Has a short path and a set-up path. The first call for a bar lets setTimebarPosition provide it,
// then gives it axes and a layer; later calls move its points and redraw that layer. The position
// is in seconds, the unit of the time axis.
void BehaviorAnalyzerView::moveTimebar(double position)
{
    static const QString timebarLayer = QStringLiteral("timebar");
    QCPProcessing* master = ui->qcp_master;
    QCPItemStraightLine* bar = master->timebar();
    // The layer's name doubles as the sign that the set-up below is done. A new bar is on another
    // layer and so goes through the set-up once.
    if (bar && bar->layer() && bar->layer()->name() == timebarLayer) {
        // Only the bar moves: its own layer is redrawn, not the traces (ten traces of a long
        // recording take tens of milliseconds to draw, more than a frame period).
        bar->point1->setCoords(position, 0);
        // Both points have the same time and differ in value, which makes the line vertical;
        // QCPItemStraightLine extends it beyond them in both directions.
        bar->point2->setCoords(position, 1);
        bar->layer()->replot();
        return;
    }
    master->setTimebarPosition(position);
    bar = master->timebar();
    QCPAxisRect* rect = master->axisRectCount() > 0 ? master->axisRect(0) : nullptr;
    if (!bar || !rect)
        return;
    // The bar is placed in the coordinates of the trace rects (the plot has no default axes),
    // on a buffered layer of its own above the axes.
    for (QCPItemPosition* p : {bar->point1, bar->point2})
        p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    // The layer belongs to the plot and not to the bar, so it may already be there when a later
    // bar is set up. QCustomPlot refuses a second layer of the same name.
    if (!master->layer(timebarLayer)) {
        master->addLayer(timebarLayer, master->layer(QStringLiteral("axes")), QCustomPlot::limAbove);
        master->layer(timebarLayer)->setMode(QCPLayer::lmBuffered);
    }
    bar->setLayer(timebarLayer);
    // Given again because the call above placed the points before they were tied to the axes of
    // the trace rect.
    master->setTimebarPosition(position);
}

void BehaviorAnalyzerView::handleResults(QWidget* resultView)
{
    Q_UNUSED(resultView);
}

// Puts the trace into a rect of its own above the earlier ones, so the newest is on top, then
// brings all rects to one time range and shows the plots. The rect gets its margins and group
// before it enters the layout, and the theme is applied afterwards so that it covers the new rect
// too.
void BehaviorAnalyzerView::addData(QSharedPointer<QCPGraphDataContainer> data, QString header)
{
    QCPProcessing* master = ui->qcp_master;
    auto* rect = new QCPAxisRect(master, true);
    QCPProcessing::setAxisLabel(rect, header);
    rect->axis(QCPAxis::atLeft)->ticker()->setTickCount(3);
    // The same steps as for the time axis in setupPlots: top, right and bottom stay 0, and the
    // left margin is automatic so that the group can widen it to the largest one needed.
    rect->setAutoMargins(QCP::msNone);
    rect->setMargins(QMargins(0, 0, 0, 0));
    rect->setAutoMargins(QCP::msLeft);
    // The separate plot below shows the time for all traces. The hidden axis still holds this
    // rect's range and takes part in the linking.
    rect->axis(QCPAxis::atBottom)->setVisible(false);

    // Every trace rect and the time axis below share one left edge.
    QCPMarginGroup* group = nullptr;
    if (master->axisRectCount() > 0)
        group = master->axisRect(0)->marginGroup(QCP::msLeft);
    if (!group) {
        // Reached for the first trace, or the first after the rects are gone. The time axis joins
        // the group here, although it lies in another plot; later rects find the group through
        // rect 0.
        group = new QCPMarginGroup(master);
        ui->qcp_axis->axisRect()->setMarginGroup(QCP::msLeft, group);
    }
    rect->setMarginGroup(QCP::msLeft, group);
    // Dragging or zooming in one rect changes its own bottom axis; this passes the new range on to
    // the plot as a whole.
    connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), master,
            &QCPProcessing::setRangeX);

    // The existing rows move down by one, which frees row 0 for the new rect.
    master->plotLayout()->insertRow(0);
    master->plotLayout()->addElement(0, 0, rect);
    // Keeps traces from being squeezed as their number grows: three need 3 * 150 pixels and two
    // gaps of 20, 490 in all, and the scroll area takes over when there is less room.
    rect->setMinimumSize(200, 150);

    QCPGraph* graph = master->addTraceGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), false);
    // The graph shares the container with the sender and does not copy the points, so a later
    // change to that data shows at the next replot.
    graph->setData(data);
    graph->setName(header);
    // Axes of an added rect start on the plot's current layer. On "axes" they lie below the time
    // bar, whose layer moveTimebar inserts directly above that one.
    for (QCPAxis* axis : rect->axes())
        axis->setLayer(QStringLiteral("axes"));
    master->applyTheme(mIsLite);

    ui->qcp_axis->setMinimumWidth(master->width());
    master->updateCursor();
    master->rescaleAxes(false);
    // Rescaling goes axis by axis, and each axis hands its range to all: settle on the range
    // that holds every trace.
    bool any = false;
    QCPRange keys;
    for (int i = 0; i < master->graphCount(); ++i) {
        // A trace without points reports no range and is passed over; its default range would
        // otherwise widen the result.
        bool found = false;
        const QCPRange range = master->graph(i)->getKeyRange(found);
        if (!found)
            continue;
        // The first range found is taken as it is, and each later one widens it: 0 to 10 and 2 to
        // 30 give 0 to 30.
        keys = any ? QCPRange(std::min(keys.lower, range.lower), std::max(keys.upper, range.upper)) : range;
        any = true;
    }
    if (any) {
        // A single point, or several at one time, gives a range of no width, which QCPAxis does
        // not accept. Half a second is added on each side: a point at 5 gives 4.5 to 5.5.
        if (keys.size() <= 0)
            keys = QCPRange(keys.lower - 0.5, keys.upper + 0.5);
        master->setRangeX(keys);
    }

    ui->scrollArea->show();
    ui->scrollArea_2->show();
    ui->qcp_axis->show();
    master->show();
    master->replot(QCustomPlot::rpRefreshHint);
}

// Shows the bar's value as it is, so the first frame is number 0.
void BehaviorAnalyzerView::setFrameIdxLabel(int idx)
{
    ui->lb_frame->setText(QString::number(idx));
}

void BehaviorAnalyzerView::onPlayToggled(bool toggled)
{
    // The icon shows what the next press does: pause while playing, play while paused.
    ui->pb_play->setIcon(HasAccessToQtAwesome::fontIcon(toggled ? kPauseGlyph : kPlayGlyph));
    if (toggled)
        mPlaybackTimer->start();
    else
        mPlaybackTimer->stop();
}

// Moves the bar by one frame per timer tick and draws nothing itself: the changed value requests
// the frame. With a maximum of 99 the values run 98, 99, 0. A video of one frame has a maximum of
// 0 and stays where it is.
void BehaviorAnalyzerView::showNextFrame()
{
    const int maximum = ui->hs_timeControl->maximum();
    if (maximum == 0)
        return;
    // The last frame is shown too before playback starts again at the first.
    const int value = ui->hs_timeControl->value();
    ui->hs_timeControl->setValue(value >= maximum ? 0 : value + 1);
}

// Moves one entry up the list and stops at the last, 200 %. The changed index leads to
// onZoomChanged, which does the zooming; the other two zoom buttons work the same way.
void BehaviorAnalyzerView::onZoomInClicked()
{
    const int index = ui->cb_zoom->currentIndex();
    if (index + 1 < ui->cb_zoom->count())
        ui->cb_zoom->setCurrentIndex(index + 1);
}

void BehaviorAnalyzerView::onZoomOutClicked()
{
    const int index = ui->cb_zoom->currentIndex();
    // Stops at the first entry, 10 %; an index of -1 would clear the selection.
    if (index > 0)
        ui->cb_zoom->setCurrentIndex(index - 1);
}

void BehaviorAnalyzerView::onZoomResetClicked()
{
    const int index = ui->cb_zoom->findData(100);
    if (index >= 0)
        ui->cb_zoom->setCurrentIndex(index);
}

void BehaviorAnalyzerView::onZoomChanged(int index)
{
    // The factor goes to the viewer as a percentage, 150 and not 1.5. An index of -1, an empty
    // selection, has no data and reads as 0, which leaves the zoom alone.
    const double percent = ui->cb_zoom->itemData(index).toDouble();
    mSceneRectPending = true;
    if (percent > 0)
        ui->gv_openCvViewer->setZoom(percent);
}

// The factor in the list is applied again at both changes, so unticking the box returns to the
// zoom that the list shows. While the video is fitted, the controls for a fixed factor are
// disabled.
void BehaviorAnalyzerView::onFitInViewToggled(bool toggled)
{
    onZoomChanged(ui->cb_zoom->currentIndex());
    for (QWidget* w : {static_cast<QWidget*>(ui->cb_zoom), static_cast<QWidget*>(ui->tb_zoomIn),
                       static_cast<QWidget*>(ui->tb_zoomOut), static_cast<QWidget*>(ui->tb_resetZoom)})
        w->setEnabled(!toggled);
    ui->gv_openCvViewer->setFitInView(toggled);
}

void BehaviorAnalyzerView::onPlaySpeedChanged(int idx)
{
    const int rate = ui->cb_playSpeed->itemData(idx).toInt();
    // The timer counts whole milliseconds, so the division is cut: 30 fps gives 33 ms and 60 fps
    // gives 16 ms. An entry without data reads as 0 and has to be kept out of the division.
    if (rate > 0)
        mPlaybackTimer->setInterval(1000 / rate);
}

void BehaviorAnalyzerView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}

namespace {
// The one local file of a drop with a suffix the view opens (compared case-sensitively);
// empty otherwise.
QString droppablePath(const QMimeData* mime)
{
    static const QStringList suffixes{QStringLiteral("avi"), QStringLiteral("mpeg"), QStringLiteral("mp4"),
                                      QStringLiteral("mkv"), QStringLiteral("csv"), QStringLiteral("orvex")};
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    // toLocalFile is empty for a URL that is not a local file, such as a web link. The suffix is
    // what follows the last dot, so "run.2.csv" counts as csv.
    const QString path = mime->urls().first().toLocalFile();
    if (path.isEmpty() || !suffixes.contains(QFileInfo(path).suffix(), Qt::CaseSensitive))
        return QString();
    return path;
}
} // namespace

void BehaviorAnalyzerView::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppablePath(event->mimeData()).isEmpty())
        return;
    // A link, since the file is opened where it lies and neither copied nor moved. A drag with
    // nothing to open returns above without being accepted.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void BehaviorAnalyzerView::dropEvent(QDropEvent* event)
{
    // Checked again: a drop can arrive without the drag having been offered here first.
    const QString path = droppablePath(event->mimeData());
    if (path.isEmpty())
        return;
    // What is not a trace suffix goes out as a video, so a new kind of trace file has to be named
    // both here and in droppablePath.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("orvex"))
        emit loadTracesWithFilename(path);
    else
        emit loadVideoWithFilename(path);
}
