/*
 * Groups the pointers to the widgets and layouts of one main window in a plain class with public
 * members, so that the owner reaches a control as a field instead of searching by object name. It
 * is neither a widget nor a QObject: setupUi is handed the window, and the members are handles
 * into that window's widget tree. The pointers start as null, so a member can be used only once it
 * has been assigned. The class declares no destructor, so destroying the form object leaves the
 * widgets alone; their lifetime follows Qt's parent ownership.
 */
#pragma once

// Pointers need only the class names, which keeps the Qt widget headers out of whatever includes
// this header. Code that calls a member of one of these widgets has to include that widget's own
// header.
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpacerItem;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class QWidget;
class QCPProcessing;
class QToggleSwitch;

namespace Ui
{
// The form of the image analyzer's main window, built in code: every widget with its object
// name, text and first properties. Icons and connections are made by the window.
class ImageAnalyzerView
{
public:
    QDockWidget* dockWidgetMain = nullptr;
    // A dock widget displays a single child widget, so each of the three docks here is followed by
    // a contents widget that can carry a layout. The number suffixes do not match up between docks
    // and contents: dockWidgetContents_3 follows dw_video and dockWidgetContents_2 follows dw_roi.
    QWidget* dockWidgetContents = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QTabWidget* tw_control = nullptr;

    QWidget* tab_file = nullptr;
    QHBoxLayout* horizontalLayout_file = nullptr;
    QToolButton* pb_load = nullptr;
    QToolButton* pb_save = nullptr;
    QFrame* line_zoom_3 = nullptr;
    QToolButton* pb_export = nullptr;
    QToolButton* pb_saveRaster = nullptr;

    QWidget* tab_roi = nullptr;
    QHBoxLayout* horizontalLayout_roi = nullptr;
    QToolButton* pb_loadroi = nullptr;
    QToolButton* pb_saveroi = nullptr;
    QToolButton* pb_clearroi = nullptr;
    QFrame* line_2 = nullptr;
    QVBoxLayout* verticalLayout_12 = nullptr;
    QLabel* label_10 = nullptr;
    QComboBox* cb_roiShape = nullptr;

    QWidget* tab_spikes = nullptr;
    QHBoxLayout* horizontalLayout_spikes = nullptr;
    QToolButton* pb_loadSpikes = nullptr;
    QToolButton* pb_saveSpikes = nullptr;
    // Not the same button as pb_clearSpikes further down; likewise pb_clearroi and pb_clearroi2
    // are two buttons. A change to the state of one has to be made to its twin as well if both are
    // to agree.
    QToolButton* pb_clearSpikes_2 = nullptr;

    QWidget* tab_view = nullptr;
    QHBoxLayout* horizontalLayout_view = nullptr;
    QCheckBox* cb_fitInView = nullptr;
    QToolButton* tb_resetZoom = nullptr;
    QVBoxLayout* verticalLayout_15 = nullptr;
    QLabel* label_zoom = nullptr;
    QComboBox* cb_zoom = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QLabel* label_9 = nullptr;
    QLabel* lb_contrast = nullptr;
    QSlider* hs_contrast = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* lb_min = nullptr;
    QSlider* hs_min = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* lb_max = nullptr;
    QSlider* hs_max = nullptr;
    QFrame* line_zoom_2 = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QLabel* label_14 = nullptr;
    QHBoxLayout* horizontalLayout_9 = nullptr;
    QLabel* lb_autocontrast = nullptr;
    QToggleSwitch* ts_autocontrast = nullptr;
    QPushButton* pb_resetcontrast = nullptr;
    QFrame* line_zoom_4 = nullptr;
    QToolButton* tb_info = nullptr;
    QFrame* line = nullptr;
    QVBoxLayout* verticalLayout_10 = nullptr;
    QLabel* label_20 = nullptr;
    QComboBox* pseudoColor = nullptr;
    QVBoxLayout* verticalLayout_11 = nullptr;
    QLabel* label = nullptr;
    QSpinBox* sb_frameDisplayTime = nullptr;

    QWidget* tab_processing = nullptr;
    QHBoxLayout* horizontalLayout_11 = nullptr;
    QToolButton* tb_batchProcessing = nullptr;

    QHBoxLayout* horizontalLayoutForScreenAndROI = nullptr;
    QDockWidget* dw_video = nullptr;
    QWidget* dockWidgetContents_3 = nullptr;
    QVBoxLayout* verticalLayout_6 = nullptr;
    QTabWidget* imageTabWidget = nullptr;
    QToolButton* tb_hideVideo = nullptr;
    QDockWidget* dw_roi = nullptr;
    QWidget* dockWidgetContents_2 = nullptr;
    QVBoxLayout* verticalLayout_8 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QPushButton* pb_clearroi2 = nullptr;
    QPushButton* pb_resizegraphs = nullptr;
    QPushButton* pb_clearSpikes = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QTabWidget* tw_roiplot = nullptr;
    QWidget* tab = nullptr;
    QVBoxLayout* verticalLayout_7 = nullptr;
    QCPProcessing* qcp_overview = nullptr;
    QWidget* tab_2 = nullptr;
    QVBoxLayout* verticalLayout_9 = nullptr;
    // A scroll area scrolls one content widget, hence the contents widget with the same suffix
    // beside each of the four areas.
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QCPProcessing* qcp_master = nullptr;
    QScrollArea* scrollArea_2 = nullptr;
    QWidget* scrollAreaWidgetContents_2 = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QCPProcessing* qcp_axis = nullptr;
    QWidget* tab_3 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QScrollArea* scrollArea_3 = nullptr;
    QWidget* scrollAreaWidgetContents_3 = nullptr;
    QVBoxLayout* verticalLayout_13 = nullptr;
    QCPProcessing* qcp_colormap = nullptr;
    QCPProcessing* qcp_colorscale = nullptr;
    QScrollArea* scrollArea_4 = nullptr;
    QWidget* scrollAreaWidgetContents_4 = nullptr;
    QVBoxLayout* verticalLayout_14 = nullptr;
    QCPProcessing* qcp_axis_2 = nullptr;
    QTreeWidget* tv_roiList = nullptr;

    // By the convention of Qt forms, setupUi assigns the pointers and so comes before
    // retranslateUi and before other use of the members.
    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
} // namespace Ui
