/*
 * Builds the widget tree of the image analyzer window: a main dock holding a row of control tabs
 * above the image viewer dock, the hide button and the region dock. Small helpers create the
 * repeated kinds of widget, and setupUi puts them into layouts from the top down, storing pointers
 * in the form's members. Visible texts are left to retranslateUi, which setupUi calls once the
 * widgets exist and before it chooses the starting tabs and zoom. Ownership follows the Qt parent
 * tree: a widget created without a parent gets one when it is handed to a dock, tab widget or
 * scroll area.
 */
#include "plugins/Pixvane/display/ImageAnalyzerViewForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/QToggleSwitch.h"
#include "pluginframework/QCPProcessing.h"

namespace {

// Looks texts up under the fixed context "ImageAnalyzerView", so a translation catalogue has to
// file them under that name. When no installed translator knows the text, Qt returns the English
// source unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("ImageAnalyzerView", text);
}

// The big tool buttons of the control tabs.
QToolButton* toolButton(QWidget* parent, const char* name)
{
    // The parent owns the button, so callers never delete it. Icon and text are not set here: the
    // text comes from retranslateUi, and until an icon is assigned the 32 by 32 size merely fixes
    // how large it will be drawn.
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(70);
    button->setIconSize(QSize(32, 32));
    button->setCheckable(false);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setArrowType(Qt::NoArrow);
    return button;
}

// A height above 0 fixes the line at that many pixels, as with the 60-pixel separators. With 0 no
// height is set and the line stretches with the row it stands in.
QFrame* verticalLine(QWidget* parent, const char* name, QFrame::Shadow shadow, int height)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(shadow);
    if (height > 0)
        line->setFixedHeight(height);
    return line;
}

// Returns a new item on each call because the layout that receives it takes ownership; one spacer
// must not be added to two layouts. Placed last in a row, it absorbs the spare width and keeps the
// widgets before it at the left.
QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Used in pairs, one above and one below a label with its control, so that the spare height is
// split and the group sits in the middle of the tab row. As with the horizontal one, each call
// makes an item for exactly one layout.
QSpacerItem* verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Creates a horizontal slider whose range is set before its value. The order matters: a new
// QSlider covers 0 to 99, so setting 1020 on hs_max before its maximum was raised would leave it
// clamped at 99.
QSlider* levelSlider(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* slider = new QSlider(parent);
    slider->setObjectName(QLatin1String(name));
    // 120 pixels and up: the View row, labels whole, fits a 1366-pixel screen.
    slider->setMinimumWidth(120);
    slider->setMaximumWidth(150);
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    // A click in the groove or a Page key moves the handle by one unit, the same as an arrow key.
    slider->setPageStep(1);
    slider->setValue(value);
    // With tracking on, valueChanged is emitted during a drag and not just on release, so a slot
    // connected to it runs many times per drag and should stay cheap.
    slider->setTracking(true);
    slider->setOrientation(Qt::Horizontal);
    slider->setStyleSheet(QStringLiteral("selection-background-color: rgba(0, 0, 0, 0);"));
    return slider;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Returns the area and hands its inner widget back through content, which callers then use as the
// parent of a layout and a plot. setWidget gives the area ownership of the inner widget. Because
// the area is resizable, the inner widget follows the viewport's size but does not shrink below
// its own minimum; a plot given a larger minimum height therefore makes the area scroll.
QScrollArea* makeScrollArea(QWidget* parent, const char* name, const char* contentName, QWidget*& content,
                        Qt::ScrollBarPolicy vertical)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QLatin1String(name));
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(vertical);
    area->setWidgetResizable(true);
    content = new QWidget();
    content->setObjectName(QLatin1String(contentName));
    area->setWidget(content);
    return area;
}

QCPProcessing* plot(QWidget* parent, const char* name)
{
    auto* p = new QCPProcessing(parent);
    p->setObjectName(QLatin1String(name));
    return p;
}

// The form's small-button font. The form was drawn with a Windows dialog font; DejaVu Sans
// is the Debian-packaged font of the same role.
QFont dialogFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

// Expects a window that has not been set up before and runs once, from outside to inside: main
// dock, control tabs, viewer dock, hide button, region dock. The last steps depend on each other:
// texts first, then current indexes, then slot connection by name. The main dock becomes a child
// of the window, but this function neither adds it to a dock area nor sets a central widget.
void Ui::ImageAnalyzerView::setupUi(QMainWindow* window)
{
    // A name given by the caller is kept; the default is used just for an unnamed window.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("ImageAnalyzerView"));
    window->resize(1603, 916);
    window->setMinimumHeight(600);
    // Works on a copy of the window's own font, so family and size stay as they were and the
    // weight alone changes. Child widgets inherit the result unless they are given a font of their
    // own, as the region table is.
    QFont windowFont = window->font();
    windowFont.setWeight(QFont::Normal);
    window->setFont(windowFont);
    // Needed for the window's dragEnterEvent and dropEvent to be called; without it Qt does not
    // offer drags to the window.
    window->setAcceptDrops(true);

    // Top level: the main dock with the control tabs above the screen-and-ROI row.
    dockWidgetMain = new QDockWidget(window);
    dockWidgetMain->setObjectName(QStringLiteral("dockWidgetMain"));
    dockWidgetMain->setGeometry(9, 9, 919, 537);
    // DockWidgetClosable is left out, so the dock has no close button and the user can move or
    // float it but not close it. The viewer and region docks use the same set.
    dockWidgetMain->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Created without a parent, because setWidget near the end of this function hands it to the
    // dock.
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    verticalLayout_2 = new QVBoxLayout(dockWidgetContents);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    tw_control = new QTabWidget(dockWidgetContents);
    tw_control->setObjectName(QStringLiteral("tw_control"));
    // The fixed height keeps the control row from growing, so extra window height goes to the
    // viewer and region row below.
    tw_control->setFixedHeight(140);
    tw_control->setLayoutDirection(Qt::LeftToRight);
    // The user may drag the tabs into another order, so a tab's number is reliable only during
    // setup. Later code has to find a page with indexOf, as retranslateUi does.
    tw_control->setMovable(true);

    // File.
    tab_file = new QWidget();
    tab_file->setObjectName(QStringLiteral("tab_file"));
    horizontalLayout_file = new QHBoxLayout(tab_file);
    horizontalLayout_file->setObjectName(QStringLiteral("horizontalLayout_file"));
    pb_load = toolButton(tab_file, "pb_load");
    horizontalLayout_file->addWidget(pb_load);
    pb_save = toolButton(tab_file, "pb_save");
    horizontalLayout_file->addWidget(pb_save);
    line_zoom_3 = verticalLine(tab_file, "line_zoom_3", QFrame::Raised, 60);
    horizontalLayout_file->addWidget(line_zoom_3);
    pb_export = toolButton(tab_file, "pb_export");
    horizontalLayout_file->addWidget(pb_export);
    pb_saveRaster = toolButton(tab_file, "pb_saveRaster");
    horizontalLayout_file->addWidget(pb_saveRaster);
    horizontalLayout_file->addItem(horizontalSpacer());
    // Added with an empty title; retranslateUi fills it in by looking up the page. A new tab
    // therefore needs a matching setTabText there or it stays blank.
    tw_control->addTab(tab_file, QString());

    // ROI.
    tab_roi = new QWidget();
    tab_roi->setObjectName(QStringLiteral("tab_roi"));
    horizontalLayout_roi = new QHBoxLayout(tab_roi);
    horizontalLayout_roi->setObjectName(QStringLiteral("horizontalLayout_roi"));
    pb_loadroi = toolButton(tab_roi, "pb_loadroi");
    horizontalLayout_roi->addWidget(pb_loadroi);
    pb_saveroi = toolButton(tab_roi, "pb_saveroi");
    horizontalLayout_roi->addWidget(pb_saveroi);
    pb_clearroi = toolButton(tab_roi, "pb_clearroi");
    horizontalLayout_roi->addWidget(pb_clearroi);
    line_2 = verticalLine(tab_roi, "line_2", QFrame::Sunken, 0);
    horizontalLayout_roi->addWidget(line_2);
    verticalLayout_12 = new QVBoxLayout();
    verticalLayout_12->setObjectName(QStringLiteral("verticalLayout_12"));
    verticalLayout_12->addItem(verticalSpacer());
    label_10 = makeLabel(tab_roi, "label_10");
    verticalLayout_12->addWidget(label_10);
    cb_roiShape = new QComboBox(tab_roi);
    cb_roiShape->setObjectName(QStringLiteral("cb_roiShape"));
    cb_roiShape->setMinimumWidth(70);
    verticalLayout_12->addWidget(cb_roiShape);
    verticalLayout_12->addItem(verticalSpacer());
    horizontalLayout_roi->addLayout(verticalLayout_12);
    horizontalLayout_roi->addItem(horizontalSpacer());
    tw_control->addTab(tab_roi, QString());

    // Spikes.
    tab_spikes = new QWidget();
    tab_spikes->setObjectName(QStringLiteral("tab_spikes"));
    horizontalLayout_spikes = new QHBoxLayout(tab_spikes);
    horizontalLayout_spikes->setObjectName(QStringLiteral("horizontalLayout_spikes"));
    pb_loadSpikes = toolButton(tab_spikes, "pb_loadSpikes");
    horizontalLayout_spikes->addWidget(pb_loadSpikes);
    pb_saveSpikes = toolButton(tab_spikes, "pb_saveSpikes");
    horizontalLayout_spikes->addWidget(pb_saveSpikes);
    pb_clearSpikes_2 = toolButton(tab_spikes, "pb_clearSpikes_2");
    horizontalLayout_spikes->addWidget(pb_clearSpikes_2);
    horizontalLayout_spikes->addItem(horizontalSpacer());
    tw_control->addTab(tab_spikes, QString());

    // View.
    tab_view = new QWidget();
    tab_view->setObjectName(QStringLiteral("tab_view"));
    horizontalLayout_view = new QHBoxLayout(tab_view);
    horizontalLayout_view->setObjectName(QStringLiteral("horizontalLayout_view"));
    cb_fitInView = new QCheckBox(tab_view);
    cb_fitInView->setObjectName(QStringLiteral("cb_fitInView"));
    // Checked before setupUi returns, so a slot connected afterwards gets no toggled signal for
    // this state and has to start from "fit in view is on".
    cb_fitInView->setChecked(true);
    horizontalLayout_view->addWidget(cb_fitInView);
    tb_resetZoom = new QToolButton(tab_view);
    tb_resetZoom->setObjectName(QStringLiteral("tb_resetZoom"));
    // Never narrower than its icon and text (set with the other texts below).
    tb_resetZoom->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    tb_resetZoom->setIconSize(QSize(32, 32));
    tb_resetZoom->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    horizontalLayout_view->addWidget(tb_resetZoom);
    verticalLayout_15 = new QVBoxLayout();
    verticalLayout_15->setObjectName(QStringLiteral("verticalLayout_15"));
    verticalLayout_15->addItem(verticalSpacer());
    label_zoom = makeLabel(tab_view, "label_zoom");
    verticalLayout_15->addWidget(label_zoom);
    cb_zoom = new QComboBox(tab_view);
    cb_zoom->setObjectName(QStringLiteral("cb_zoom"));
    // The width is worked out when the box is first shown, which is why the entries must already
    // be there by then; retranslateUi adds them during setup. Longer entries added after that do
    // not widen the box.
    cb_zoom->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    verticalLayout_15->addWidget(cb_zoom);
    verticalLayout_15->addItem(verticalSpacer());
    horizontalLayout_view->addLayout(verticalLayout_15);

    // Three rows for contrast, minimum and maximum, with columns for the name, the current value
    // and the slider. Sharing one grid lines up the sliders whatever the length of the translated
    // names. Rows are numbered from 1; row 0 stays empty and takes no widget.
    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    label_9 = makeLabel(tab_view, "label_9");
    gridLayout_3->addWidget(label_9, 1, 0);
    lb_contrast = makeLabel(tab_view, "lb_contrast");
    lb_contrast->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_3->addWidget(lb_contrast, 1, 1);
    // Runs from 1 to 50 and starts at 10, while its value label starts as "1" in retranslateUi.
    // The two are set in separate places, so a new starting value means changing both.
    hs_contrast = levelSlider(tab_view, "hs_contrast", 1, 50, 10);
    gridLayout_3->addWidget(hs_contrast, 1, 2);
    label_6 = makeLabel(tab_view, "label_6");
    gridLayout_3->addWidget(label_6, 2, 0);
    lb_min = makeLabel(tab_view, "lb_min");
    lb_min->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_3->addWidget(lb_min, 2, 1);
    hs_min = levelSlider(tab_view, "hs_min", 0, 1020, 0);
    gridLayout_3->addWidget(hs_min, 2, 2);
    label_5 = makeLabel(tab_view, "label_5");
    gridLayout_3->addWidget(label_5, 3, 0);
    lb_max = makeLabel(tab_view, "lb_max");
    lb_max->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_3->addWidget(lb_max, 3, 1);
    // Shares the 0 to 1020 range with hs_min and starts at the opposite end, so the first
    // selection spans the full range. The starting texts "0" and "1020" in retranslateUi repeat
    // these numbers and must change with them.
    hs_max = levelSlider(tab_view, "hs_max", 0, 1020, 1020);
    gridLayout_3->addWidget(hs_max, 3, 2);
    horizontalLayout_view->addLayout(gridLayout_3);

    line_zoom_2 = verticalLine(tab_view, "line_zoom_2", QFrame::Raised, 60);
    horizontalLayout_view->addWidget(line_zoom_2);
    verticalLayout_5 = new QVBoxLayout();
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->addItem(verticalSpacer());
    label_14 = makeLabel(tab_view, "label_14");
    verticalLayout_5->addWidget(label_14);
    horizontalLayout_9 = new QHBoxLayout();
    horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
    lb_autocontrast = makeLabel(tab_view, "lb_autocontrast");
    horizontalLayout_9->addWidget(lb_autocontrast);
    ts_autocontrast = new QToggleSwitch(tab_view);
    ts_autocontrast->setObjectName(QStringLiteral("ts_autocontrast"));
    ts_autocontrast->setMaximumWidth(30);
    ts_autocontrast->setMaximum(99);
    ts_autocontrast->setPageStep(10);
    ts_autocontrast->setOrientation(Qt::Horizontal);
    horizontalLayout_9->addWidget(ts_autocontrast);
    verticalLayout_5->addLayout(horizontalLayout_9);
    verticalLayout_5->addItem(verticalSpacer());
    horizontalLayout_view->addLayout(verticalLayout_5);
    pb_resetcontrast = new QPushButton(tab_view);
    pb_resetcontrast->setObjectName(QStringLiteral("pb_resetcontrast"));
    // The family has to be registered with Qt for this to take effect; if it is not found, Qt
    // draws the button in a substitute font.
    QFont awesomeFont(QStringLiteral("FontAwesome"));
    pb_resetcontrast->setFont(awesomeFont);
    horizontalLayout_view->addWidget(pb_resetcontrast);
    line_zoom_4 = verticalLine(tab_view, "line_zoom_4", QFrame::Raised, 60);
    horizontalLayout_view->addWidget(line_zoom_4);
    tb_info = new QToolButton(tab_view);
    tb_info->setObjectName(QStringLiteral("tb_info"));
    // Stays pressed until clicked again, unlike the buttons made by toolButton, so its checked
    // state tells whether the image info is switched on.
    tb_info->setCheckable(true);
    tb_info->setIconSize(QSize(32, 32));
    tb_info->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    horizontalLayout_view->addWidget(tb_info);
    line = verticalLine(tab_view, "line", QFrame::Sunken, 0);
    horizontalLayout_view->addWidget(line);
    verticalLayout_10 = new QVBoxLayout();
    verticalLayout_10->setObjectName(QStringLiteral("verticalLayout_10"));
    verticalLayout_10->addItem(verticalSpacer());
    label_20 = makeLabel(tab_view, "label_20");
    verticalLayout_10->addWidget(label_20);
    pseudoColor = new QComboBox(tab_view);
    pseudoColor->setObjectName(QStringLiteral("pseudoColor"));
    verticalLayout_10->addWidget(pseudoColor);
    verticalLayout_10->addItem(verticalSpacer());
    horizontalLayout_view->addLayout(verticalLayout_10);
    verticalLayout_11 = new QVBoxLayout();
    verticalLayout_11->setObjectName(QStringLiteral("verticalLayout_11"));
    verticalLayout_11->addItem(verticalSpacer());
    label = makeLabel(tab_view, "label");
    verticalLayout_11->addWidget(label);
    sb_frameDisplayTime = new QSpinBox(tab_view);
    sb_frameDisplayTime->setObjectName(QStringLiteral("sb_frameDisplayTime"));
    // The limits are set before the value, since a new spin box ends at 99. Steps are clamped to
    // the range and not rounded: from 30 one step down asks for 20 and gives 22, and the next step
    // up gives 32.
    sb_frameDisplayTime->setMinimum(22);
    sb_frameDisplayTime->setMaximum(1000);
    sb_frameDisplayTime->setSingleStep(10);
    sb_frameDisplayTime->setValue(30);
    verticalLayout_11->addWidget(sb_frameDisplayTime);
    verticalLayout_11->addItem(verticalSpacer());
    horizontalLayout_view->addLayout(verticalLayout_11);
    horizontalLayout_view->addItem(horizontalSpacer());
    tw_control->addTab(tab_view, QString());

    // Processing: the plug-ins' buttons join this row, left-aligned.
    tab_processing = new QWidget();
    tab_processing->setObjectName(QStringLiteral("tab_processing"));
    horizontalLayout_11 = new QHBoxLayout(tab_processing);
    horizontalLayout_11->setObjectName(QStringLiteral("horizontalLayout_11"));
    // The left alignment does the work of the trailing spacer in the other rows. A spacer here
    // would separate tb_batchProcessing from buttons appended later; without one they follow
    // directly after it.
    horizontalLayout_11->setAlignment(Qt::AlignLeft);
    tb_batchProcessing = toolButton(tab_processing, "tb_batchProcessing");
    horizontalLayout_11->addWidget(tb_batchProcessing);
    tw_control->addTab(tab_processing, QString());

    verticalLayout_2->addWidget(tw_control);

    // Screen and ROI row.
    horizontalLayoutForScreenAndROI = new QHBoxLayout();
    horizontalLayoutForScreenAndROI->setObjectName(QStringLiteral("horizontalLayoutForScreenAndROI"));
    dw_video = new QDockWidget(dockWidgetContents);
    dw_video->setObjectName(QStringLiteral("dw_video"));
    // Caps the viewer at 800 pixels wide so that a wide window gives its extra width to the region
    // dock, while the height is left practically free. The cap includes the layout margins around
    // imageTabWidget.
    dw_video->setMaximumSize(800, 524287);
    dw_video->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetContents_3 = new QWidget();
    dockWidgetContents_3->setObjectName(QStringLiteral("dockWidgetContents_3"));
    verticalLayout_6 = new QVBoxLayout(dockWidgetContents_3);
    verticalLayout_6->setObjectName(QStringLiteral("verticalLayout_6"));
    imageTabWidget = new QTabWidget(dockWidgetContents_3);
    imageTabWidget->setObjectName(QStringLiteral("imageTabWidget"));
    imageTabWidget->setMinimumSize(315, 315);
    imageTabWidget->setMaximumSize(800, 800);
    imageTabWidget->setFocusPolicy(Qt::NoFocus);
    // Tab titles are shown in full; when they no longer fit, the tab bar offers scroll buttons
    // instead of shortening them.
    imageTabWidget->setElideMode(Qt::ElideNone);
    imageTabWidget->setDocumentMode(false);
    // The close button just emits tabCloseRequested; QTabWidget does not remove the page itself. A
    // slot has to do that and also see to the page widget, because removing a tab does not delete
    // it.
    imageTabWidget->setTabsClosable(true);
    imageTabWidget->setTabBarAutoHide(false);
    verticalLayout_6->addWidget(imageTabWidget);
    dw_video->setWidget(dockWidgetContents_3);
    horizontalLayoutForScreenAndROI->addWidget(dw_video);

    // A sibling of dw_video and not part of it, so it stays visible and clickable while the viewer
    // is hidden. It sits between the two docks because widgets appear in the order they are added.
    tb_hideVideo = new QToolButton(dockWidgetContents);
    tb_hideVideo->setObjectName(QStringLiteral("tb_hideVideo"));
    horizontalLayoutForScreenAndROI->addWidget(tb_hideVideo);

    dw_roi = new QDockWidget(dockWidgetContents);
    dw_roi->setObjectName(QStringLiteral("dw_roi"));
    dw_roi->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetContents_2 = new QWidget();
    dockWidgetContents_2->setObjectName(QStringLiteral("dockWidgetContents_2"));
    verticalLayout_8 = new QVBoxLayout(dockWidgetContents_2);
    verticalLayout_8->setObjectName(QStringLiteral("verticalLayout_8"));
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    pb_clearroi2 = new QPushButton(dockWidgetContents_2);
    pb_clearroi2->setObjectName(QStringLiteral("pb_clearroi2"));
    pb_clearroi2->setFont(dialogFont());
    pb_clearroi2->setFlat(false);
    horizontalLayout_3->addWidget(pb_clearroi2);
    pb_resizegraphs = new QPushButton(dockWidgetContents_2);
    pb_resizegraphs->setObjectName(QStringLiteral("pb_resizegraphs"));
    pb_resizegraphs->setFont(dialogFont());
    horizontalLayout_3->addWidget(pb_resizegraphs);
    pb_clearSpikes = new QPushButton(dockWidgetContents_2);
    pb_clearSpikes->setObjectName(QStringLiteral("pb_clearSpikes"));
    horizontalLayout_3->addWidget(pb_clearSpikes);
    horizontalLayout_3->addItem(horizontalSpacer());
    verticalLayout_8->addLayout(horizontalLayout_3);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    tw_roiplot = new QTabWidget(dockWidgetContents_2);
    tw_roiplot->setObjectName(QStringLiteral("tw_roiplot"));

    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    verticalLayout_7 = new QVBoxLayout(tab);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    qcp_overview = plot(tab, "qcp_overview");
    verticalLayout_7->addWidget(qcp_overview);
    tw_roiplot->addTab(tab, QString());

    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    verticalLayout_9 = new QVBoxLayout(tab_2);
    verticalLayout_9->setObjectName(QStringLiteral("verticalLayout_9"));
    // The detailed plot lies inside the scroll area so that it can be taller than the tab. The
    // vertical bar is always on, which keeps the viewport width, and with it the plot's time
    // scale, from jumping when the content starts to need scrolling.
    scrollArea = makeScrollArea(tab_2, "scrollArea", "scrollAreaWidgetContents", scrollAreaWidgetContents,
                              Qt::ScrollBarAlwaysOn);
    verticalLayout_3 = new QVBoxLayout(scrollAreaWidgetContents);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    qcp_master = plot(scrollAreaWidgetContents, "qcp_master");
    verticalLayout_3->addWidget(qcp_master);
    verticalLayout_9->addWidget(scrollArea);
    // The time strip has an area of its own below, so it stays in place while the plot above
    // scrolls. This area has no vertical bar and is therefore wider inside than the one above; the
    // axis edges do not line up by layout alone, which is what alignStrip is for.
    scrollArea_2 = makeScrollArea(tab_2, "scrollArea_2", "scrollAreaWidgetContents_2", scrollAreaWidgetContents_2,
                                Qt::ScrollBarAlwaysOff);
    verticalLayout_4 = new QVBoxLayout(scrollAreaWidgetContents_2);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    qcp_axis = plot(scrollAreaWidgetContents_2, "qcp_axis");
    verticalLayout_4->addWidget(qcp_axis);
    verticalLayout_9->addWidget(scrollArea_2);
    tw_roiplot->addTab(tab_2, QString());

    tab_3 = new QWidget();
    tab_3->setObjectName(QStringLiteral("tab_3"));
    verticalLayout = new QVBoxLayout(tab_3);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout_5 = new QHBoxLayout();
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    scrollArea_3 = makeScrollArea(tab_3, "scrollArea_3", "scrollAreaWidgetContents_3", scrollAreaWidgetContents_3,
                                Qt::ScrollBarAlwaysOn);
    verticalLayout_13 = new QVBoxLayout(scrollAreaWidgetContents_3);
    verticalLayout_13->setObjectName(QStringLiteral("verticalLayout_13"));
    qcp_colormap = plot(scrollAreaWidgetContents_3, "qcp_colormap");
    verticalLayout_13->addWidget(qcp_colormap);
    horizontalLayout_5->addWidget(scrollArea_3);
    // The colour scale stands beside the scroll area, not in it, so it remains in view while the
    // raster scrolls.
    qcp_colorscale = plot(tab_3, "qcp_colorscale");
    horizontalLayout_5->addWidget(qcp_colorscale);
    verticalLayout->addLayout(horizontalLayout_5);
    // Added below the row that holds both raster and colour scale, so this strip spans the width
    // of the two. Its axis has to be matched to the raster's edges separately, as with the strip
    // in the detailed tab.
    scrollArea_4 = makeScrollArea(tab_3, "scrollArea_4", "scrollAreaWidgetContents_4", scrollAreaWidgetContents_4,
                                Qt::ScrollBarAlwaysOff);
    verticalLayout_14 = new QVBoxLayout(scrollAreaWidgetContents_4);
    verticalLayout_14->setObjectName(QStringLiteral("verticalLayout_14"));
    qcp_axis_2 = plot(scrollAreaWidgetContents_4, "qcp_axis_2");
    verticalLayout_14->addWidget(qcp_axis_2);
    verticalLayout->addWidget(scrollArea_4);
    tw_roiplot->addTab(tab_3, QString());
    horizontalLayout_2->addWidget(tw_roiplot);

    tv_roiList = new QTreeWidget(dockWidgetContents_2);
    tv_roiList->setObjectName(QStringLiteral("tv_roiList"));
    tv_roiList->setMinimumWidth(170);
    tv_roiList->setMaximumWidth(125);
    QFont listFont(QStringLiteral("Lato Light"));
    listFont.setPointSize(8);
    tv_roiList->setFont(listFont);
    // A style sheet font takes precedence over setFont and also reaches child widgets such as the
    // header. To change the table's font, change it here as well as in listFont.
    tv_roiList->setStyleSheet(QStringLiteral("font: 8pt \"Lato Light\";"));
    // Editing starts with a click on an entry that is already selected, and just for items
    // carrying Qt::ItemIsEditable, which a QTreeWidgetItem does not have by default.
    tv_roiList->setEditTriggers(QAbstractItemView::SelectedClicked);
    tv_roiList->setTabKeyNavigation(false);
    tv_roiList->setAlternatingRowColors(false);
    // Ctrl and Shift extend the selection, so code reading it must expect several regions, or
    // none, and not a single current one.
    tv_roiList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tv_roiList->setRootIsDecorated(false);
    tv_roiList->setColumnCount(2);
    // Columns start at 50 pixels and cannot be dragged narrower, while the last one stretches over
    // the remaining width.
    tv_roiList->header()->setDefaultSectionSize(50);
    tv_roiList->header()->setMinimumSectionSize(50);
    tv_roiList->header()->setStretchLastSection(true);
    horizontalLayout_2->addWidget(tv_roiList);
    verticalLayout_8->addLayout(horizontalLayout_2);
    dw_roi->setWidget(dockWidgetContents_2);
    horizontalLayoutForScreenAndROI->addWidget(dw_roi);

    verticalLayout_2->addLayout(horizontalLayoutForScreenAndROI);
    dockWidgetMain->setWidget(dockWidgetContents);

    // Has to follow the creation of the widgets, since it dereferences their pointers, and precede
    // the index calls below, since cb_zoom is empty until it has run.
    retranslateUi(window);

    // Opens the View tab: File is 0, ROI 1, Spikes 2 and View 3, in the order of the addTab calls
    // above. Inserting a tab before it shifts this number.
    tw_control->setCurrentIndex(3);
    cb_zoom->setCurrentIndex(1);
    // No image is open yet, so there is no current page. Code asking for the current tab must cope
    // with -1 or a null page until the first tab is added, which Qt then makes current by itself.
    imageTabWidget->setCurrentIndex(-1);
    tw_roiplot->setCurrentIndex(0);
    // Connects slots named on_objectName_signalName to children of the window, which is why the
    // object names must be set by now. Slots such as onHideVideo do not follow that pattern and
    // need an explicit connect.
    QMetaObject::connectSlotsByName(window);
}

// Sets the visible texts and can serve again after a language change, but it is not limited to
// wording: it also refills the zoom list and writes the starting texts of the value labels.
void Ui::ImageAnalyzerView::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(tr("Form"));
    dockWidgetMain->setWindowTitle(QString());
    pb_load->setText(tr("Load Images"));
    pb_save->setText(tr("Save Images"));
    pb_export->setText(tr("Export Traces"));
    pb_saveRaster->setText(tr("Export Raster \n Image"));
    tw_control->setTabText(tw_control->indexOf(tab_file), tr("File"));
    pb_loadroi->setText(tr("Load ROIs"));
    pb_saveroi->setText(tr("Save ROIs"));
    pb_clearroi->setText(tr("Clear All"));
    label_10->setText(tr("ROI shape"));
    tw_control->setTabText(tw_control->indexOf(tab_roi), tr("ROI"));
    pb_loadSpikes->setText(tr("Load Spikes"));
    pb_saveSpikes->setText(tr("Save Spikes"));
    pb_clearSpikes_2->setText(tr("Clear Spikes"));
    tw_control->setTabText(tw_control->indexOf(tab_spikes), tr("Spikes"));
    cb_fitInView->setText(tr("Fit In View"));
    tb_resetZoom->setText(tr("Reset Zoom"));
    label_zoom->setText(tr("Zoom factor"));
    // Refilling moves the selection: clearing gives -1, adding entries to the empty box selects 0
    // ("75%"), and setCurrentText then moves to 1 ("100%"). A slot connected to
    // currentIndexChanged would see these steps, so it must accept -1. The final lookup compares
    // translated text, so it has to pass the same source string as the list entry.
    cb_zoom->clear();
    cb_zoom->addItems({tr("75%"), tr("100%"), tr("150%"), tr("200%"), tr("250%"), tr("300%"), tr("400%"),
                       tr("500%")});
    cb_zoom->setCurrentText(tr("100%"));
    label_9->setText(tr("Contrast"));
    lb_contrast->setText(tr("1"));
    label_6->setText(tr("Min"));
    lb_min->setText(tr("0"));
    label_5->setText(tr("Max"));
    lb_max->setText(tr("1020"));
    label_14->setText(tr("Autocontrast"));
    lb_autocontrast->setText(tr("Off"));
    pb_resetcontrast->setText(tr("Reset"));
    tb_info->setText(tr("Image Info"));
    label_20->setText(tr("Pseudocolor"));
    label->setText(tr("Frame Display Time"));
    // The suffix is display only: the box shows "30ms" while value() still returns 30.
    sb_frameDisplayTime->setSuffix(tr("ms"));
    tw_control->setTabText(tw_control->indexOf(tab_view), tr("View"));
    tb_batchProcessing->setText(tr("Batch Processing"));
    tw_control->setTabText(tw_control->indexOf(tab_processing), tr("Processing"));
    dw_video->setWindowTitle(tr("IMAGE VIEWER"));
    // One character per line makes a tall, narrow button that fits between the docks. The line
    // with a single space separates the words, giving ten lines in total.
    tb_hideVideo->setText(tr("H\ni\nd\ne\n \nV\ni\nd\ne\no"));
    dw_roi->setWindowTitle(tr("ROI MANAGER"));
    pb_clearroi2->setText(tr("Clear All"));
    pb_resizegraphs->setText(tr("Resize All"));
    pb_clearSpikes->setText(tr("Clear Spikes"));
    tw_roiplot->setTabText(tw_roiplot->indexOf(tab), tr("Overview"));
    tw_roiplot->setTabText(tw_roiplot->indexOf(tab_2), tr("Detailed"));
    tw_roiplot->setTabText(tw_roiplot->indexOf(tab_3), tr("Raster"));
    QTreeWidgetItem* header = tv_roiList->headerItem();
    header->setText(0, tr("ID"));
    header->setText(1, tr("AREA (pixels)"));
}
