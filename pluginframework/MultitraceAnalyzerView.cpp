/*
 * Builds the analyzer's main window: a tabbed control panel above three stacked plots, namely the
 * notes strip, a scrolling plot with one axis rect per trace, and the time strip. Time ranges meet
 * at the time strip: the trace plot and the notes strip report their changes to it, and it passes
 * each change on to both. Clicks on the controls leave as signals, and traces, notes and header
 * lists come back in through addData, showNotes and setAvailableHeaders. The ticker, the margin
 * group and the zoom settings are shared by all traces, so the setup steps must have run before
 * the first trace is added.
 */
#include "pluginframework/MultitraceAnalyzerView.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plotbase/QCPPointMarker.h"
#include "pluginframework/CustomRangeDialog.h"
#include "pluginframework/QCPProcessing.h"
#include "pluginframework/ShowHideGraphDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>

namespace {

// Gives the free helpers in this namespace the view's translation context, so their texts are
// looked up together with those of the class.
QString tr(const char* text)
{
    return QCoreApplication::translate("MultitraceAnalyzerView", text);
}

// Takes the text untranslated and translates it here, so callers pass plain literals. The size
// policy keeps a button no wider than its hint but lets it fill the height of the tab. The object
// name is what connectSlotsByName and style sheets can match on.
QToolButton* toolButton(QWidget* parent, const char* name, const char* text, bool checkable)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    button->setMinimumSize(70, 0);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setArrowType(Qt::NoArrow);
    button->setCheckable(checkable);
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

// Returns the area and hands the content's layout back through the out parameter; callers reach
// the content itself through area->widget(). The geometry is just a starting size, since the area
// resizes its content.
QScrollArea* scrollArea(QWidget* parent, const char* name, const char* contentName, const QRect& geometry,
                        QVBoxLayout** layout, const char* layoutName)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QLatin1String(name));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's size but is not squeezed below its minimum. The trace
    // plot relies on this: its minimum height grows with the traces, and the area starts to
    // scroll.
    area->setWidgetResizable(true);
    auto* content = new QWidget();
    content->setObjectName(QLatin1String(contentName));
    content->setGeometry(geometry);
    *layout = new QVBoxLayout(content);
    (*layout)->setObjectName(QLatin1String(layoutName));
    // The content was created without a parent; the area takes ownership here. Its layout is
    // already in place by now, as QScrollArea expects.
    area->setWidget(content);
    return area;
}
} // namespace

// The order matters: setupUi creates the widgets that everything after it touches, and the three
// setup calls at the end share objects with one another.
MultitraceAnalyzerView::MultitraceAnalyzerView(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags())
{
    ui = new Form;
    setupUi();

    setDockOptions(QMainWindow::AnimatedDocks);
    // setupUi put the dock into the layout of a central widget that it then hides. Adding the dock
    // here moves it into the window's own dock area, which is what makes it visible.
    addDockWidget(Qt::TopDockWidgetArea, ui->dockWidget);
    ui->dockWidget->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);

    ui->pb_load->setIcon(HasAccessToQtAwesome::fontIcon(0xF115));
    connect(ui->pb_load, &QToolButton::clicked, this, [this] { emit loadClicked(); });
    ui->pb_loadNotes->setIcon(HasAccessToQtAwesome::fontIcon(0xF24A));
    connect(ui->pb_loadNotes, &QToolButton::clicked, this, [this] { emit loadNotesClicked(); });
    ui->pb_load_inter->setIcon(HasAccessToQtAwesome::fontIcon(0xF0C5));
    connect(ui->pb_load_inter, &QToolButton::clicked, this, [this] { emit loadInterClicked(); });
    // The button stays connected while hidden, so showing it is enough to bring the function back.
    ui->pb_load_inter->hide();
    ui->pb_save->setIcon(HasAccessToQtAwesome::fontIcon(0xF0C7));
    connect(ui->pb_save, &QToolButton::clicked, this, [this] { emit saveClicked(); });
    ui->pb_clearall->setIcon(HasAccessToQtAwesome::fontIcon(0xF00D));
    connect(ui->pb_clearall, &QToolButton::clicked, this, [this] { emit clearAllClicked(); });

    ui->tb_legend->setIcon(HasAccessToQtAwesome::fontIcon(0xF041));
    ui->tb_legend->hide();
    ui->pb_setzoom->setIcon(HasAccessToQtAwesome::fontIcon(0xF002));
    connect(ui->pb_setzoom, &QToolButton::clicked, this, &MultitraceAnalyzerView::setZoom);
    ui->pb_resetzoom->setIcon(HasAccessToQtAwesome::fontIcon(0xF0B2));
    connect(ui->pb_resetzoom, &QToolButton::clicked, this, &MultitraceAnalyzerView::resetAllZoom);
    ui->tb_show_graphs->setIcon(HasAccessToQtAwesome::fontIcon(0xF070));
    // Connected to clicked and not to toggled, because clicked fires for the user's clicks but not
    // for setChecked. clearAll and closeShowGraphWindow can therefore uncheck the button without
    // asking for the headers again.
    connect(ui->tb_show_graphs, &QToolButton::clicked, this,
            [this](bool toggled) { emit requestAvailableHeaders(toggled); });
    ui->tb_cursor->setIcon(HasAccessToQtAwesome::fontIcon(0xF05B));
    // As with the graphs button, clearing the check mark from code does not run toggleCursor.
    connect(ui->tb_cursor, &QToolButton::clicked, this, &MultitraceAnalyzerView::toggleCursor);

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, QString> help[] = {
        {ui->pb_load, tr("<b>Load Data</b> opens a recording (data file or CSV); its traces are plotted and offered "
                         "to the processing tab. A file can also be dropped on the window.")},
        {ui->pb_loadNotes, tr("<b>Load Notes</b> opens a note file and shows its notes on the traces.")},
        {ui->pb_load_inter, tr("<b>Load Interleaved</b> opens the files of an interleaved recording together.")},
        {ui->pb_save, tr("<b>Save Data</b> writes the traces shown, processed ones included, to a data file or "
                         "CSV.")},
        {ui->pb_clearall, tr("<b>Clear All</b> removes every trace and note.")},
        {ui->pb_setzoom, tr("<b>Set Zoom</b> sets the plots' time and value ranges, or lets them fit the traces.")},
        {ui->pb_resetzoom, tr("<b>Reset Zoom</b> brings the plots back to the ranges Set Zoom gives.")},
        {ui->tb_show_graphs, tr("<b>Toggle Graphs</b> chooses which traces are shown.")},
        {ui->tb_cursor, tr("<b>Toggle Cursor</b> shows or hides a cursor on the plots.")},
        {ui->tb_batchProcessing, tr("<b>Batch processing</b> runs a chain of operations on several files.")},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(text);

    // The file lines stay hidden until there is something to show: setCurrentFile or the first
    // trace brings back the file pair, setCurrentNotes or showNotes the notes pair.
    ui->lb_file_title->hide();
    ui->lb_file->hide();
    ui->lb_file_notes_title->hide();
    ui->lb_file_notes->hide();

    mZoomSettings = ZoomSettings();
    // The time strip's area comes back with the first trace in addData, the notes plot with the
    // first notes in showNotes.
    ui->scrollArea->hide();
    ui->qcp_notes->hide();
    if (!ui->qcp_master->isEmpty())
        ui->qcp_master->setCursorVisible(false);

    // The time strip goes first because it creates mTimeTicker, which setUpNotesStrip hands to its
    // own axis.
    setUpTimeStrip();
    setUpMasterPlot();
    setUpNotesStrip();
    setAcceptDrops(true);
}

MultitraceAnalyzerView::~MultitraceAnalyzerView()
{
    // clearAll works on the widgets through ui, so it has to run before the form is deleted.
    // Setting ui to null afterwards makes a later clearAll return at once.
    clearAll();
    delete ui;
    ui = nullptr;
}

// Creates the widgets, names them and puts them into their layouts without connecting or filling
// anything. The constructor does that next, so it may rely on every ui member used there being
// set.
void MultitraceAnalyzerView::setupUi()
{
    setObjectName(QStringLiteral("MultitraceAnalyzerView"));
    resize(929, 651);
    ui->centralwidget = new QWidget(this);
    ui->centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui->verticalLayout_5 = new QVBoxLayout(ui->centralwidget);
    ui->verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));

    ui->dockWidget = new QDockWidget(this);
    ui->dockWidget->setObjectName(QStringLiteral("dockWidget"));
    // The dock can be moved and floated but has no close button: it holds the whole content of the
    // window, and closing it would leave an empty frame.
    ui->dockWidget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    ui->dockWidgetContents = new QWidget();
    ui->dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    ui->verticalLayout_4 = new QVBoxLayout(ui->dockWidgetContents);
    ui->verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));

    ui->tw_control = new QTabWidget(ui->dockWidgetContents);
    ui->tw_control->setObjectName(QStringLiteral("tw_control"));
    ui->tw_control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Minimum and maximum height are equal, so the control tabs keep 150 pixels and any extra
    // height goes to the plots.
    ui->tw_control->setMinimumSize(0, 150);
    ui->tw_control->setMaximumSize(1920, 150);
    ui->tw_control->setMovable(true);

    // File tab
    ui->tab_file = new QWidget();
    ui->tab_file->setObjectName(QStringLiteral("tab_file"));
    ui->horizontalLayout_10 = new QHBoxLayout(ui->tab_file);
    ui->horizontalLayout_10->setObjectName(QStringLiteral("horizontalLayout_10"));
    ui->pb_load = toolButton(ui->tab_file, "pb_load", "Load Data", false);
    ui->pb_loadNotes = toolButton(ui->tab_file, "pb_loadNotes", "Load Notes", false);
    ui->pb_load_inter = toolButton(ui->tab_file, "pb_load_inter", "Load Interleaved", false);
    ui->pb_save = toolButton(ui->tab_file, "pb_save", "Save Data", false);
    ui->line = separator(ui->tab_file, "line");
    ui->pb_clearall = toolButton(ui->tab_file, "pb_clearall", "Clear All", false);
    ui->line_2 = separator(ui->tab_file, "line_2");
    for (QWidget* w : {static_cast<QWidget*>(ui->pb_load), static_cast<QWidget*>(ui->pb_loadNotes),
                       static_cast<QWidget*>(ui->pb_load_inter), static_cast<QWidget*>(ui->pb_save),
                       static_cast<QWidget*>(ui->line), static_cast<QWidget*>(ui->pb_clearall),
                       static_cast<QWidget*>(ui->line_2)})
        ui->horizontalLayout_10->addWidget(w);
    ui->verticalLayout = new QVBoxLayout();
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // This spacer and its twin at the end of the column share the spare height, which keeps the
    // file and notes lines vertically centred whether or not they are shown.
    ui->verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ui->lb_file_title = new QLabel(tr("Current file:"), ui->tab_file);
    ui->lb_file_title->setObjectName(QStringLiteral("lb_file_title"));
    ui->lb_file_title->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    ui->lb_file = new QLineEdit(ui->tab_file);
    ui->lb_file->setObjectName(QStringLiteral("lb_file"));
    ui->lb_file->setMinimumSize(200, 0);
    // A read-only line edit instead of a label: a path longer than the field can still be scrolled
    // through and copied.
    ui->lb_file->setReadOnly(true);
    ui->lb_file_notes_title = new QLabel(tr("Current notes:"), ui->tab_file);
    ui->lb_file_notes_title->setObjectName(QStringLiteral("lb_file_notes_title"));
    ui->lb_file_notes = new QLineEdit(ui->tab_file);
    ui->lb_file_notes->setObjectName(QStringLiteral("lb_file_notes"));
    ui->lb_file_notes->setMinimumSize(200, 0);
    ui->lb_file_notes->setReadOnly(true);
    ui->verticalLayout->addWidget(ui->lb_file_title);
    ui->verticalLayout->addWidget(ui->lb_file);
    ui->verticalLayout->addWidget(ui->lb_file_notes_title);
    ui->verticalLayout->addWidget(ui->lb_file_notes);
    ui->verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ui->horizontalLayout_10->addLayout(ui->verticalLayout);
    // Takes up the spare width, so the buttons and file lines stay together at the left.
    ui->horizontalLayout_10->addItem(new QSpacerItem(335, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->tw_control->addTab(ui->tab_file, tr("File"));

    // View tab
    ui->tab = new QWidget();
    ui->tab->setObjectName(QStringLiteral("tab"));
    ui->horizontalLayout = new QHBoxLayout(ui->tab);
    ui->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui->tb_legend = toolButton(ui->tab, "tb_legend", "Legend", true);
    ui->pb_setzoom = toolButton(ui->tab, "pb_setzoom", "Set Zoom", false);
    ui->pb_resetzoom = toolButton(ui->tab, "pb_resetzoom", "Reset Zoom", false);
    ui->line_3 = separator(ui->tab, "line_3");
    ui->tb_show_graphs = toolButton(ui->tab, "tb_show_graphs", "Toggle Graphs", true);
    ui->tb_cursor = toolButton(ui->tab, "tb_cursor", "Toggle Cursor", true);
    for (QWidget* w : {static_cast<QWidget*>(ui->tb_legend), static_cast<QWidget*>(ui->pb_setzoom),
                       static_cast<QWidget*>(ui->pb_resetzoom), static_cast<QWidget*>(ui->line_3),
                       static_cast<QWidget*>(ui->tb_show_graphs), static_cast<QWidget*>(ui->tb_cursor)})
        ui->horizontalLayout->addWidget(w);
    ui->horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->tw_control->addTab(ui->tab, tr("View"));

    // Processing tab
    ui->tab_processing = new QWidget();
    ui->tab_processing->setObjectName(QStringLiteral("tab_processing"));
    ui->horizontalLayout_2 = new QHBoxLayout(ui->tab_processing);
    ui->horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ui->tb_batchProcessing = toolButton(ui->tab_processing, "tb_batchProcessing", "Batch Processing", false);
    ui->horizontalLayout_2->addWidget(ui->tb_batchProcessing);
    ui->tw_control->addTab(ui->tab_processing, tr("Processing"));
    ui->tw_control->setCurrentIndex(0);
    ui->verticalLayout_4->addWidget(ui->tw_control);

    // The three plots
    ui->verticalLayout_3 = new QVBoxLayout();
    ui->verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    ui->verticalLayout_3->setSpacing(0);
    ui->scrollArea_3 = scrollArea(ui->dockWidgetContents, "scrollArea_3", "scrollAreaWidgetContents_2",
                                  QRect(0, 0, 891, 68), &ui->verticalLayout_6, "verticalLayout_6");
    // The strip's area may shrink but does not grow past its size hint, which leaves the spare
    // height to the traces in the middle.
    ui->scrollArea_3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ui->scrollArea_3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->scrollAreaWidgetContents_2 = ui->scrollArea_3->widget();
    ui->qcp_notes = new QCPProcessing(ui->scrollAreaWidgetContents_2);
    ui->qcp_notes->setObjectName(QStringLiteral("qcp_notes"));
    ui->qcp_notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->qcp_notes->setMinimumSize(0, 30);
    ui->verticalLayout_6->addWidget(ui->qcp_notes);

    ui->scrollArea_2 = scrollArea(ui->dockWidgetContents, "scrollArea_2", "scrollAreaWidgetContents_5",
                                  QRect(0, 0, 877, 302), &ui->verticalLayout_13, "verticalLayout_13");
    // The scroll bar is shown even when nothing needs scrolling, so its width is reserved from the
    // start and the plots do not become narrower when one more trace makes the area scroll.
    ui->scrollArea_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->scrollAreaWidgetContents_5 = ui->scrollArea_2->widget();
    ui->qcp_master = new QCPProcessing(ui->scrollAreaWidgetContents_5);
    ui->qcp_master->setObjectName(QStringLiteral("qcp_master"));
    ui->qcp_master->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->verticalLayout_13->addWidget(ui->qcp_master);

    ui->scrollArea = scrollArea(ui->dockWidgetContents, "scrollArea", "scrollAreaWidgetContents",
                                QRect(0, 0, 891, 68), &ui->verticalLayout_2, "verticalLayout_2");
    ui->scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->scrollAreaWidgetContents = ui->scrollArea->widget();
    ui->qcp_xAxis = new QCPProcessing(ui->scrollAreaWidgetContents);
    ui->qcp_xAxis->setObjectName(QStringLiteral("qcp_xAxis"));
    ui->qcp_xAxis->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->verticalLayout_2->addWidget(ui->qcp_xAxis);

    // Top to bottom: notes, traces, time strip. With no spacing between them they read as one plot
    // over a common time axis.
    ui->verticalLayout_3->addWidget(ui->scrollArea_3);
    ui->verticalLayout_3->addWidget(ui->scrollArea_2);
    ui->verticalLayout_3->addWidget(ui->scrollArea);
    ui->verticalLayout_4->addLayout(ui->verticalLayout_3);
    ui->dockWidget->setWidget(ui->dockWidgetContents);
    // The dock is the whole window: no central widget takes the space below it.
    ui->verticalLayout_5->addWidget(ui->dockWidget);
    ui->centralwidget->hide();
    setWindowTitle(tr("Form"));
    // Looks for slots of this object named on_<object name>_<signal> and connects them, so it has
    // to come after the widgets are named and parented.
    QMetaObject::connectSlotsByName(this);
}

// Makes the strip the hub of the time ranges. A range changed in the trace plot or the notes strip
// arrives here through setRangeX, and this axis then passes it on to both. The echo dies out
// because QCPAxis::setRange does nothing when the range is the one it already has.
void MultitraceAnalyzerView::setUpTimeStrip()
{
    QCPProcessing* strip = ui->qcp_xAxis;
    QCPAxisRect* rect = strip->axisRect();
    rect->setupFullAxesBox(true);
    // Since all sides are set to automatic margins, the fixed margins below hold only until the
    // next layout, while the minimum margins keep applying. alignStrips later takes the left side
    // out of the automatic ones.
    rect->setMinimumMargins(QMargins(50, 0, 20, 0));
    rect->setAutoMargins(QCP::msAll);
    rect->setMargins(QMargins(50, 0, 20, 0));
    // One ticker serves this strip, the notes strip and every trace, so their ticks and grid lines
    // fall on the same times.
    mTimeTicker = QSharedPointer<QCPAxisTickerTime>::create();
    // Axis values are seconds: 3661.5 is labelled 01:01:01:500.
    mTimeTicker->setTimeFormat(QStringLiteral("%h:%m:%s:%z"));
    // A wish rather than a fixed number: the ticker picks a readable step that gives about this
    // many ticks.
    mTimeTicker->setTickCount(5);
    strip->xAxis->setTicker(mTimeTicker);
    strip->yAxis->setVisible(false);
    strip->yAxis->setTicks(false);
    strip->yAxis->setTickLabels(false);
    strip->xAxis->grid()->setVisible(true);
    strip->yAxis->grid()->setVisible(false);
    strip->yAxis2->setVisible(false);
    strip->yAxis2->setTicks(false);
    strip->yAxis2->setTickLabels(false);
    strip->xAxis2->setVisible(false);
    strip->setMaximumHeight(55);
    strip->xAxis->setLabel(tr("Time(hh:mm:ss:msec)"));
    strip->setLowerRangeLimit(true, 0.0);
    strip->plotLayout()->setRowSpacing(0);
    strip->applyTheme(mIsLite);
    connect(strip->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), ui->qcp_master,
            &QCPProcessing::setRangeX);
    connect(strip->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), ui->qcp_notes,
            &QCPProcessing::setRangeX);
    connect(ui->qcp_master, &QCPProcessing::graphResized, strip, &QCPProcessing::resizePlot);
}

// Empties the plot of the axis rect that QCustomPlot creates by default, so the number of axis
// rects equals the number of traces. addData and alignStrips both take a count of zero to mean
// that no trace is shown.
void MultitraceAnalyzerView::setUpMasterPlot()
{
    QCPProcessing* master = ui->qcp_master;
    master->setLowerRangeLimit(true, 0.0);
    if (master->plotLayout()->elementCount() > 0)
        master->plotLayout()->remove(master->plotLayout()->element(0, 0));
    // Removing an element leaves its cell behind; simplify drops the empty row and column, so the
    // first trace does not share the space with a blank one.
    master->plotLayout()->simplify();
    master->applyTheme(mIsLite);
    // Every trace's rect joins this group for its left margin. The widest tick labels then set the
    // margin for all, and the value axes stand exactly below each other.
    mLeftEdge = new QCPMarginGroup(master);
    // The common left margin is known only once the layout has run, so the strips are aligned from
    // this signal and not when a trace is added.
    connect(master, &QCustomPlot::afterLayout, this, &MultitraceAnalyzerView::alignStrips);
    connect(master, &QCPProcessing::rangeChangedX, ui->qcp_xAxis, &QCPProcessing::setRangeX);
    connect(master, &QCPProcessing::graphClickedAtX, this, &MultitraceAnalyzerView::graphClicked);
}

// Prepares a flat strip with a single graph that carries the notes. It needs mTimeTicker, so it
// runs after setUpTimeStrip.
void MultitraceAnalyzerView::setUpNotesStrip()
{
    QCPProcessing* notes = ui->qcp_notes;
    notes->setLowerRangeLimit(true, 0.0);
    QCPAxisRect* rect = notes->axisRect();
    rect->setupFullAxesBox(true);
    notes->yAxis->setLabel(tr("Notes"));
    notes->xAxis->grid()->setVisible(true);
    notes->yAxis->grid()->setVisible(false);
    rect->setMinimumMargins(QMargins(50, 0, 20, 0));
    rect->setAutoMargins(QCP::msAll);
    rect->setMargins(QMargins(50, 0, 20, 0));
    notes->xAxis->setTicker(mTimeTicker);
    notes->yAxis->setVisible(true);
    notes->yAxis->setTicks(false);
    notes->yAxis->setTickLabels(false);
    notes->xAxis2->setVisible(true);
    notes->xAxis2->setTicks(true);
    notes->xAxis2->setTickLabels(false);
    notes->yAxis2->setVisible(true);
    notes->yAxis2->setTicks(false);
    notes->yAxis2->setTickLabels(false);
    // Notes are plotted at value 0, which this range puts at half the height of the strip.
    notes->yAxis->setRange(-0.5, 0.5);
    // With no vertical axis given, dragging moves the strip along time only and the notes stay
    // centred.
    rect->setRangeDragAxes(notes->xAxis, nullptr);
    // This is graph 0, the one showNotes and clearNotes look up. It stays for the life of the
    // strip; only its points are replaced.
    QCPGraph* graph = notes->addPlotGraph(notes->xAxis, notes->yAxis, false);
    // Without a line, neighbouring notes are not joined; what the user sees are the markers that
    // showNotes places on the points.
    graph->setLineStyle(QCPGraph::lsNone);
    connect(notes->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), ui->qcp_xAxis,
            &QCPProcessing::setRangeX);
    connect(ui->qcp_master, &QCPProcessing::graphResized, notes, &QCPProcessing::resizePlot);
}

// Breaks a long header into lines that fit along the value axis and turns its first underscore
// into a space; later underscores stay, so dff_ch_1 becomes "dff ch_1".
QString MultitraceAnalyzerView::wrapHeader(const QString& header)
{
    QString text = header;
    // Measures the part after the last line break. Without a break lastIndexOf gives -1, so 29
    // characters stay on one line, while 30 get a break at index 24 and become lines of 24 and 6.
    // A header of 60 becomes 24, 24 and 12. Each break leaves a shorter rest, so the loop ends.
    while (text.size() - text.lastIndexOf(QLatin1Char('\n')) > 30)
        text.insert(text.lastIndexOf(QLatin1Char('\n')) + 25, QLatin1Char('\n'));
    const int underscore = text.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        text.replace(underscore, 1, QLatin1Char(' '));
    return text;
}

// Adds one trace as an axis rect of its own in a new top row, so the newest trace is shown first.
// The wrapped header serves as both axis label and graph name.
void MultitraceAnalyzerView::addData(QSharedPointer<QCPGraphDataContainer> data, QString header)
{
    QCPProcessing* master = ui->qcp_master;
    auto* rect = new QCPAxisRect(master, true);
    const QString text = wrapHeader(header);
    QCPProcessing::setAxisLabel(rect, text);
    // A drag or zoom in any one trace goes through the plot's setRangeX, so the traces move along
    // time together.
    connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), master,
            &QCPProcessing::setRangeX);
    connect(rect->axis(QCPAxis::atLeft), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
            &MultitraceAnalyzerView::setLeftMarge);
    rect->setupFullAxesBox(true);
    rect->setMinimumMargins(QMargins(50, 0, 0, 0));
    rect->setAutoMargins(QCP::msAll);
    rect->setMargins(QMargins(50, 0, 0, 0));
    rect->axis(QCPAxis::atLeft)->grid()->setVisible(false);
    rect->axis(QCPAxis::atBottom)->setTickLabels(false);
    rect->axis(QCPAxis::atBottom)->setTicker(mTimeTicker);
    // Joins the shared left margin; without it this trace's axis would stand wherever its own tick
    // labels put it.
    rect->setMarginGroup(QCP::msLeft, mLeftEdge);

    // Checked before the new rect enters the layout, so a count of zero means this is the first
    // trace, and the time strip and file lines have to appear.
    if (master->axisRectCount() == 0) {
        ui->scrollArea->show();
        ui->lb_file_title->show();
        ui->lb_file->show();
    }
    master->plotLayout()->insertRow(0);
    master->plotLayout()->addElement(0, 0, rect);
    mLastAddedRect = rect;
    // Every trace keeps its 150 pixels, more where its name needs them along the value axis:
    // the scroll area scrolls instead of squeezing them.
    QCPAxis* valueAxis = rect->axis(QCPAxis::atLeft);
    // The label runs along the value axis, turned by 90 degrees, so the width of its text is the
    // height the rect needs. A label 180 pixels wide gives a minimum height of 188; one of 100
    // leaves the usual 150.
    const QRect title = QFontMetrics(valueAxis->labelFont())
                            .boundingRect(QRect(), Qt::AlignCenter | Qt::TextDontClip, valueAxis->label());
    rect->setMinimumSize(200, std::max(150, title.width() + 8));
    int height = 0;
    // Summed anew over all rects rather than added to the old height, because the rects differ:
    // minimum heights of 150 and 188 give 160 + 198 = 358 pixels.
    for (QCPAxisRect* each : master->axisRects())
        height += each->minimumSize().height() + 10; // and its top and bottom margins
    master->setMinimumHeight(height);

    QCPGraph* graph = master->addPlotGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft),
                                           !ui->tb_cursor->isChecked());
    // The graph shares the caller's container and does not copy the points, so a later change to
    // that container also changes what is drawn.
    graph->setData(data);
    graph->setName(text);

    // QCustomPlot clears these default axis pointers when the rect that owned them is removed, as
    // setUpMasterPlot does, so they may be null here.
    if (master->xAxis && master->yAxis) {
        master->xAxis->setTicker(mTimeTicker);
        master->xAxis->setTickLabels(false);
        master->yAxis->grid()->setVisible(false);
    }
    master->applyTheme(mIsLite);
    master->refreshCursor();
    resetAllZoom();
}

void MultitraceAnalyzerView::showResult(QString header)
{
    statusBar()->showMessage(tr("Result added: \"%1\"").arg(header));
    // Once the plots are laid out with the new one: its plot in the middle of the view.
    QTimer::singleShot(0, this, [this] {
        if (!mLastAddedRect)
            return;
        QCPProcessing* master = ui->qcp_master;
        // A queued redraw would come too late: the layout has to be done now, so that the position
        // read on the next line is the final one.
        master->replot(QCustomPlot::rpImmediateRefresh);
        const QRect r = mLastAddedRect->outerRect();
        const QPoint centre = master->mapTo(ui->scrollArea_2->widget(), r.center());
        // Half the plot's height as margin around its centre covers the plot from top to bottom:
        // at 150 pixels, 75 on each side. A plot that is already in view stays where it is.
        ui->scrollArea_2->ensureVisible(centre.x(), centre.y(), 0, r.height() / 2);
    });
}

void MultitraceAnalyzerView::setLeftMarge(QCPRange)
{
    // New tick labels may need another margin: the stacked plots agree on it in their next
    // layout (their margin group), and the strips follow it (alignStrips).
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

// Runs after each layout of the trace plot and gives both strips its left edge. The first rect
// stands for all, as they share one margin group. Positions are compared without mapping between
// widgets, so the three plots must start at the same x in the window.
void MultitraceAnalyzerView::alignStrips()
{
    QCPProcessing* master = ui->qcp_master;
    if (master->axisRectCount() == 0)
        return;
    const int edge = master->axisRect(0)->left();
    for (QCPProcessing* plot : {ui->qcp_xAxis, ui->qcp_notes}) {
        QCPAxisRect* rect = plot->axisRect();
        if (!rect)
            continue;
        // Distance from the strip's outer edge to the traces' axis: an edge at 72 and an outer
        // rect starting at 0 give a left margin of 72. It is held at 0 if the strip already starts
        // further right.
        const int left = std::max(0, edge - rect->outerRect().left());
        const QMargins m = rect->margins();
        // Stops when the margin is right and already fixed. Otherwise every redraw of the traces
        // would queue a redraw of both strips as well.
        if (m.left() == left && !rect->autoMargins().testFlag(QCP::msLeft))
            continue;
        // The strip's own labels never move its edge.
        rect->setAutoMargins(QCP::msRight | QCP::msTop | QCP::msBottom);
        rect->setMinimumMargins(QMargins(left, rect->minimumMargins().top(), rect->minimumMargins().right(),
                                         rect->minimumMargins().bottom()));
        rect->setMargins(QMargins(left, m.top(), m.right(), m.bottom()));
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Puts the plug-ins' buttons on the processing tab in list order, skipping null entries. A click
// goes to onActionTriggered, which takes the button's first action, so a button has to carry one
// to have an effect.
void MultitraceAnalyzerView::addProcessingButtons(const QList<QToolButton*>& buttons)
{
    for (QToolButton* button : buttons) {
        if (!button)
            continue;
        // Matched case-sensitively against the text shown on the button, so changing that text can
        // change whether the button appears.
        if (button->text().contains(QLatin1String("Convert"))) {
            // Not shown here: the view still owns it, so it is not left behind.
            button->deleteLater();
            continue;
        }
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
        button->setMinimumWidth(70);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        connect(button, &QToolButton::clicked, this, &MultitraceAnalyzerView::onActionTriggered);
        ui->horizontalLayout_2->addWidget(button);
    }
    ui->horizontalLayout_2->setAlignment(Qt::AlignLeft);
}

void MultitraceAnalyzerView::addBatchButton()
{
    QIcon icon(QStringLiteral(":/images/images/icon_batch.png"));
    if (icon.availableSizes().isEmpty())
        icon = HasAccessToQtAwesome::fontIcon(0xF0AE); // the list-of-tasks glyph when the picture is not built in
    ui->tb_batchProcessing->setIcon(icon);
    ui->tb_batchProcessing->setText(QStringLiteral("Batch \n processing"));
    // Taking the button out and adding it again moves it behind the buttons already there. Call
    // this after addProcessingButtons to keep batch processing last.
    ui->horizontalLayout_2->removeWidget(ui->tb_batchProcessing);
    ui->horizontalLayout_2->addWidget(ui->tb_batchProcessing);
    // A second call moves the button again but does not add another connection, so one click still
    // gives one batchClicked.
    connect(ui->tb_batchProcessing, &QToolButton::clicked, this, &MultitraceAnalyzerView::batchClicked,
            Qt::UniqueConnection);
}

// Builds the dialog and fills it without showing it; showGraphsDialog does that. The dialog is not
// modal, so traces can be switched while the plots remain usable.
void MultitraceAnalyzerView::openShowHideGraphDialog()
{
    mShowHideDialog = new ShowHideGraphDialog(this);
    connect(mShowHideDialog, &ShowHideGraphDialog::toggledGraphWithHeader, this,
            &MultitraceAnalyzerView::onToggleGraphWithHeader);
    connect(mShowHideDialog, &QDialog::finished, this, &MultitraceAnalyzerView::closeShowGraphWindow);
    mShowHideDialog->setModal(false);
    mShowHideDialog->setWindowTitle(QStringLiteral("Show/Hide Graphs"));
    mShowHideDialog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QList<int> shown;
    for (QCPAxisRect* rect : ui->qcp_master->axisRects()) {
        // Positions refer to mHeaders: with C, B, A available and C and A plotted, the list holds
        // 0 and 2. A plotted trace whose header is not available is left out.
        const int index = mHeaders.indexOf(QCPProcessing::axisRectHeader(rect));
        if (index >= 0)
            shown.append(index);
    }
    // The headers go in before the positions, which are indexes into them.
    mShowHideDialog->setHeaders(mHeaders);
    mShowHideDialog->setShownPositions(shown);
}

void MultitraceAnalyzerView::setCurrentFile(const QString& path)
{
    ui->lb_file->setText(path);
    ui->lb_file_title->show();
    ui->lb_file->show();
}

void MultitraceAnalyzerView::setCurrentNotes(const QString& path)
{
    ui->lb_file_notes->setText(path);
    ui->lb_file_notes_title->show();
    ui->lb_file_notes->show();
}

// Adds one data point and one marker for each note. Only the old points are cleared here; the
// markers are items of the plot and go with clearNotes, so call that first when the notes are to
// be replaced.
void MultitraceAnalyzerView::showNotes(const QList<NoteRecord>& notes)
{
    QCPProcessing* plot = ui->qcp_notes;
    QCPGraph* graph = plot->graphCount() > 0 ? plot->graph(0) : nullptr;
    if (!graph)
        return;
    graph->data()->clear();
    if (notes.isEmpty())
        return;
    const QColor red(231, 76, 60);
    for (const NoteRecord& note : notes) {
        // The note's time of day counts as time since the start, in the seconds the axes use:
        // 00:01:30.250 becomes 90.25.
        const double t = QTime(0, 0).msecsTo(note.time) / 1000.0;
        // The marker takes its position from the graph at its key, so each note needs a point of
        // its own.
        graph->addData(t, 0.0);
        // The plot takes ownership of the item on construction; clearItems deletes it.
        auto* marker = new QCPPointMarker(plot);
        marker->setGraph(graph);
        marker->setGraphKey(t);
        marker->setClipAxisRect(plot->axisRect());
        marker->setStyle(QCPItemTracer::tsSquare);
        marker->setPen(QPen(red));
        marker->setBrush(QBrush(red, Qt::SolidPattern));
        marker->setSize(9);
        marker->setSelectable(true);
        // QCustomPlot draws this layer above the graphs and axes, so the markers are not covered
        // by grid or frame lines.
        marker->setLayer(QStringLiteral("legend"));
        marker->setTitle(note.title);
        marker->setTime(note.time);
        marker->setText(note.text);
        marker->setLabel(note.label);
        marker->setIsNote(true);
        marker->setValid(true);
    }
    plot->replot(QCustomPlot::rpRefreshHint);
    plot->show();
    ui->scrollArea_3->show();
    ui->lb_file_notes_title->show();
    ui->lb_file_notes->show();
}

// Removes points and markers but keeps the graph, which showNotes needs the next time.
void MultitraceAnalyzerView::clearNotes()
{
    QCPProcessing* plot = ui->qcp_notes;
    if (plot->graphCount() > 0)
        plot->graph(0)->data()->clear();
    plot->clearItems();
}

void MultitraceAnalyzerView::clearPlots()
{
    ui->qcp_master->clearPlot();
    // Gives up the height reserved for the traces; otherwise the area would go on scrolling over
    // an empty plot.
    ui->qcp_master->setMinimumHeight(0);
    ui->scrollArea->hide();
}

void MultitraceAnalyzerView::clearPlotsAndNotes()
{
    ui->qcp_master->clearPlot();
    ui->qcp_master->setMinimumHeight(0);
    clearNotes();
    ui->scrollArea->hide();
    ui->qcp_notes->hide();
}

// Returns the window to its state before any load: plots, notes, file lines, the show/hide dialog
// and both check buttons.
void MultitraceAnalyzerView::clearAll()
{
    if (!ui)
        return;
    clearPlotsAndNotes();
    // The dialog is deleted without being closed, and the pointer is dropped at once, so the next
    // request builds a new dialog instead of using one that is about to go.
    if (mShowHideDialog) {
        mShowHideDialog->deleteLater();
        mShowHideDialog = nullptr;
    }
    // Nothing is shown any more: the file and notes lines go with the traces.
    ui->lb_file_title->hide();
    ui->lb_file->hide();
    ui->lb_file->clear();
    ui->lb_file_notes_title->hide();
    ui->lb_file_notes->hide();
    ui->lb_file_notes->clear();
    ui->tb_show_graphs->setChecked(false);
    showGraphsDialog(false);
    ui->tb_cursor->setChecked(false);
}

void MultitraceAnalyzerView::setAvailableHeaders(const QStringList& headers)
{
    mHeaders.clear();
    // Reversed to match the plots, where the newest trace is on top: A, B, C arrives and C, B, A
    // is kept.
    for (auto it = headers.crbegin(); it != headers.crend(); ++it)
        mHeaders.append(*it);
}

// Opens the dialog on first use and shows the same one again while it exists. Asking to show it
// with no headers closes an open one, because there would be nothing to choose.
void MultitraceAnalyzerView::showGraphsDialog(bool show)
{
    if (show && !mHeaders.isEmpty()) {
        if (!mShowHideDialog)
            openShowHideGraphDialog();
        mShowHideDialog->show();
    } else if (mShowHideDialog) {
        mShowHideDialog->close();
    }
}

void MultitraceAnalyzerView::onThemeChanged(bool isLite)
{
    // Kept for later as well: addData applies this theme to each new trace.
    mIsLite = isLite;
    ui->qcp_master->applyTheme(isLite);
    ui->qcp_xAxis->applyTheme(isLite);
}

void MultitraceAnalyzerView::onActionTriggered()
{
    // sender() is set only while a signal is being delivered, so a direct call finds no button and
    // does nothing.
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button || button->actions().isEmpty())
        return;
    emit processingTriggered(button->actions().first());
}

// Copies the settings into the dialog's own type and back. They are taken over only when the user
// accepts, so cancelling leaves both the stored settings and the plots as they were.
void MultitraceAnalyzerView::setZoom()
{
    CustomRangeDialog dialog(this);
    ZoomRangeSettings settings;
    settings.autoX = mZoomSettings.xAuto;
    settings.autoY = mZoomSettings.yAuto;
    settings.xMin = mZoomSettings.xMin;
    settings.xMax = mZoomSettings.xMax;
    settings.yMin = mZoomSettings.yMin;
    settings.yMax = mZoomSettings.yMax;
    dialog.setSettings(settings);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings = dialog.getSettings();
    mZoomSettings.xAuto = settings.autoX;
    mZoomSettings.yAuto = settings.autoY;
    mZoomSettings.xMin = settings.xMin;
    mZoomSettings.xMax = settings.xMax;
    mZoomSettings.yMin = settings.yMin;
    mZoomSettings.yMax = settings.yMax;
    resetAllZoom();
}

// Applies the zoom settings to each trace, either fitted to the data or set to the fixed limits.
// Time and value are decided separately, so a fixed time range can go with fitted values. It runs
// after each added trace, after Set Zoom is accepted and on Reset Zoom.
void MultitraceAnalyzerView::resetAllZoom()
{
    for (QCPAxisRect* rect : ui->qcp_master->axisRects()) {
        QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        if (mZoomSettings.xAuto) {
            bool found = false;
            QCPRange all;
            for (QCPGraph* graph : rect->graphs()) {
                bool ok = false;
                const QCPRange r = graph->getKeyRange(ok);
                if (ok) {
                    // The first valid range is taken as it is; later ones widen it, so 0 to 10 and
                    // 5 to 20 give 0 to 20. Starting from the empty default range would draw 0
                    // into it even when the data begins later.
                    all = found ? QCPRange(qMin(all.lower, r.lower), qMax(all.upper, r.upper)) : r;
                    found = true;
                }
            }
            // A rect whose graphs have no points keeps its present range.
            if (found)
                bottom->setRange(all);
        } else {
            bottom->setRange(mZoomSettings.xMin, mZoomSettings.xMax);
        }
        // The value axis comes after the time axis, so that a fit within the key range works on
        // the new range and not on the old one.
        if (mZoomSettings.yAuto) {
            for (QCPGraph* graph : rect->graphs())
                QCPProcessing::rescaleValueAxisInKeyRange(graph);
        } else {
            left->setRange(mZoomSettings.yMin, mZoomSettings.yMax);
        }
    }
    // One redraw on the next turn of the event loop: a load adds its traces one addData after
    // the other, and redrawing every trace shown so far at each of them cost a pass over all
    // their points each time.
    ui->qcp_master->replot(QCustomPlot::rpQueuedReplot);
}

// Reached when the dialog finishes, however it was closed; the result code does not matter because
// each toggle has already taken effect.
void MultitraceAnalyzerView::closeShowGraphWindow(int)
{
    ui->tb_show_graphs->setChecked(false);
    // Cuts the link to the closed dialog, so it can no longer switch traces. Dropping the pointer
    // makes the next opening build a new one from the current headers.
    if (mShowHideDialog)
        disconnect(mShowHideDialog, &ShowHideGraphDialog::toggledGraphWithHeader, this,
                   &MultitraceAnalyzerView::onToggleGraphWithHeader);
    mShowHideDialog = nullptr;
}

// The two directions differ: a trace to be shown needs its data from outside, so only a request
// goes out, whereas a hidden one is taken off the plot here before the removal is reported.
void MultitraceAnalyzerView::onToggleGraphWithHeader(bool toggled, QString header)
{
    if (toggled) {
        emit requestDataWithHeader(header);
    } else {
        ui->qcp_master->removeTrace(header);
        emit removeGraphWithHeader(header);
    }
}

void MultitraceAnalyzerView::graphClicked(double x)
{
    // A click moves the cursor only while the cursor button is checked; otherwise clicks on the
    // traces have no effect here.
    if (!ui->qcp_master->isEmpty() && ui->tb_cursor->isChecked())
        ui->qcp_master->setCursorPosition(x);
}

void MultitraceAnalyzerView::toggleCursor(bool toggled)
{
    // With no traces there is nothing to put a cursor on. The button keeps its state, which
    // addData reads when the next trace comes.
    if (!ui->qcp_master->isEmpty())
        ui->qcp_master->setCursorVisible(toggled);
}

// Accepts a drag of exactly one local file of a known kind. An event left unaccepted shows the
// user that the file cannot be dropped, and no drop event follows.
void MultitraceAnalyzerView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return;
    // Empty for a URL that is not a local file, such as a web address dragged from a browser.
    const QString path = mime->urls().first().toLocalFile();
    if (path.isEmpty())
        return;
    // The suffix is the part after the last dot, and the comparison is case-sensitive: run.csv is
    // accepted, run.CSV is not.
    const QString suffix = QFileInfo(path).suffix();
    for (const char* kind : {"csv", "orvex", "h5", "json"}) {
        if (suffix.contains(QLatin1String(kind))) {
            // A link tells the source that its file is left in place; a move could lead it to
            // delete the file after the drop.
            event->setDropAction(Qt::LinkAction);
            event->accept();
            return;
        }
    }
}

// Qt delivers a drop only after the drag was accepted, so the kind of file is not checked again.
// The path goes out as a signal, and the loading happens on the receiver's side.
void MultitraceAnalyzerView::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return;
    emit loadFromFile(mime->urls().first().toLocalFile());
}
