/*
 * Gives the view direct access to the widgets of the microscope tab through public raw pointers,
 * grouped by the tab or dock they belong to. The class has no logic of its own: the view passes
 * its QMainWindow to setupUi, then works on the members, connecting their signals and reading or
 * writing their values. No pointer has an initializer, so none may be read before it has been
 * assigned. There is no destructor either, so destroying this object does not delete the widgets;
 * under Qt's rules that falls to their parents.
 */
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

// Pointers need no more than these declarations. Code that calls into either widget, or converts
// its pointer to QWidget, has to include the class's own header.
class QToggleSwitch;
class RoiPlot;

namespace Ui {

// The microscope tab's form, applied to the view: every control under the object name through
// which the view reaches it. The view completes it at construction (icons, lists, docks).
class MicroscopeView
{
public:
    QWidget* centralwidget;
    QVBoxLayout* verticalLayout_4;
    QDockWidget* dockWidgetMain;
    QWidget* dockWidgetContents_2;
    QVBoxLayout* verticalLayout_main;
    QTabWidget* tw_control;

    // Capture
    QWidget* tab_capture;
    QToolButton* pb_start;
    QToolButton* pb_record;
    QFrame* line_7;
    QToolButton* pb_snap;
    QToolButton* pb_album;
    QToolButton* pb_timeserie;
    QFrame* line;
    QToolButton* pb_saveMovie;
    QLabel* label_8;
    QLabel* lb_target;

    // Microscope settings
    QWidget* tab_device;
    QLabel* label_16;
    QSpinBox* sb_exposure;
    QFrame* line_5;
    QFrame* gb_sensor_1;
    QGridLayout* gridLayout_sensor_1;
    QLabel* label;
    QLabel* label_11;
    // Gain, power and source come in two sets, told apart by no suffix and "_2". A change to one
    // set usually has a counterpart in the other.
    QSpinBox* sb_gain;
    QLabel* lb_illumination_1;
    QLabel* label_13;
    QSpinBox* sb_power;
    QComboBox* cb_source;
    QLabel* lb_lens;
    // The slider holds whole numbers and dsb_lens holds fractions, so a value passed between them
    // has to be converted, and scaled if its decimals are to survive.
    QSlider* hs_lens;
    QDoubleSpinBox* dsb_lens;
    QFrame* line_sensor_2;
    QFrame* gb_sensor_2;
    QGridLayout* gridLayout_sensor_2;
    QLabel* label_19;
    QLabel* label_15;
    QSpinBox* sb_gain_2;
    QLabel* label_21;
    QLabel* label_17;
    QSpinBox* sb_power_2;
    QComboBox* cb_source_2;
    QFrame* line_4;
    QToolButton* pb_trigOpt;
    QFrame* line_3;
    QToolButton* pb_save;
    QToolButton* pb_load;
    QFrame* line_16;
    QLabel* l_maskFileName;
    QPushButton* pb_selectMaskFile;

    // Image settings
    QWidget* tab_settings;
    QToolButton* tb_crop;
    QToolButton* tb_resetcrop;
    QFrame* line_13;
    QFrame* gb_decimation;
    QLabel* lb_factor_2;
    QComboBox* cb_binning;

    // View
    QWidget* tab_view;
    QToolButton* tb_zoomIn;
    QToolButton* tb_zoomOut;
    QToolButton* tb_resetZoom;
    QLabel* label_zoom;
    QComboBox* cb_zoom;
    QCheckBox* cb_fitInView;
    QFrame* line_15;
    QLabel* label_9;
    QComboBox* cb_roiShape;
    QFrame* line_14;
    QFrame* frame;
    QLabel* label_22;
    QLabel* label_2;
    // The contrast controls also come in two sets, but here the suffixes are none and "_1", unlike
    // the gain and power controls. Check the member name before copying code from one group to the
    // other.
    QLabel* lb_contrast;
    QSlider* hs_contrast;
    QLabel* label_3;
    QLabel* lb_min;
    QSlider* hs_min;
    QLabel* label_4;
    QLabel* lb_max;
    QSlider* hs_max;
    QFrame* line_zoom_2;
    QLabel* label_5;
    QLabel* lb_autocontrast;
    QToggleSwitch* hs_autocontrast;
    QPushButton* pb_resetcontrast;
    QFrame* line_sensor_3;
    QFrame* frame_sensor_2;
    QLabel* label_23;
    QLabel* lb_contrast_2;
    QLabel* lb_contrast_1;
    QSlider* hs_contrast_1;
    QLabel* label_27;
    QLabel* lb_min_1;
    QSlider* hs_min_1;
    QLabel* label_29;
    QLabel* lb_max_1;
    QSlider* hs_max_1;
    QFrame* line_11;
    QLabel* label_24;
    QLabel* lb_autocontrast_1;
    QToggleSwitch* hs_autocontrast_1;
    QPushButton* pb_resetcontrast_1;
    QFrame* line_6;
    QLabel* label_20;
    QComboBox* pseudoColor;
    QCheckBox* saturation;

    // Ethernet
    QWidget* tab_ethernet;
    QLabel* label_6;
    QToolButton* pb_refresh;
    QComboBox* cb_addresses;
    QPushButton* pb_send;
    QCheckBox* cb_rememberip;

    // Image viewer and ROI docks
    QHBoxLayout* horizontalLayoutForScreenAndROI;
    QDockWidget* dockWidgetScreen;
    QWidget* dockWidgetContents;
    QTabWidget* tw_viewer;
    QLabel* label_26;
    // A line edit delivers text, so a number has to be parsed from it, and an empty or half-typed
    // entry fails to parse.
    QLineEdit* le_lag;
    QLabel* sensorBroken;
    // A plain QWidget, not the QStatusBar that QMainWindow::statusBar() returns, so showMessage()
    // is not available on it.
    QWidget* statusBar;
    QLabel* label_10;
    QLabel* status_capture;
    QFrame* line_8;
    QLabel* label_12;
    QLabel* status_exposure;
    QFrame* line_9;
    QLabel* label_14;
    QLabel* status_fps;
    QFrame* line_10;
    QLabel* label_18;
    QLabel* status_gain;
    QFrame* line_gain_2;
    QLabel* label_gainTitle2;
    QLabel* status_gain_2;
    QFrame* line_2;
    QLabel* label_7;
    QLabel* imageSize;
    QFrame* line_17;
    QLabel* label_25;
    QLabel* bin_Factor;
    QDockWidget* dockWidgetROI;
    QWidget* dockWidgetContents_3;
    QPushButton* pb_cleargraph;
    QPushButton* pb_optimalgraphzoom;
    QPushButton* pb_resetgraphzoom;
    RoiPlot* qcp_roi;

    // Comes before any use of the members. Under Qt's form convention, retranslateUi sets the
    // visible texts separately, so they can be renewed without building the widgets again.
    void setupUi(QMainWindow* view);
    void retranslateUi(QMainWindow* view);
};

} // namespace Ui
