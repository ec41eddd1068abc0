/*
 * Builds the microscope window's widget tree in code and gives it its texts. setupUi creates the
 * widgets top down: the control tabs, then the image viewer dock and the ROI dock below them,
 * using the small factories of the unnamed namespace for the repeated kinds. It then calls
 * retranslateUi, which fills in texts, help and the minimum widths measured from those texts, and
 * last joins slots to widgets by object name. The form holds no behaviour: lists stay empty, and
 * reacting to the controls is left to the view. Qt's parent chain owns the widgets, so the member
 * pointers are plain references into the window's tree.
 */
#include "microscope/MicroscopeViewForm.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>

#include <algorithm>

#include "widgets/QToggleSwitch.h"
#include "plots/RoiPlot.h"

namespace {

// Looks the text up under the context MicroscopeView, so the translation catalogue must file the
// form's texts under that name. The English text is itself the key: rewording one loses its
// translation until the catalogue is updated. Without a match the English text comes back, read as
// UTF-8.
QString tr(const char* text)
{
    return QCoreApplication::translate("MicroscopeView", text);
}

// Equal minimum and maximum heights pin the line at 60 px, so it keeps its length however tall the
// row of controls becomes. The caller still has to add it to a layout.
QFrame* separator(QWidget* parent, const char* name, bool raised = false)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(raised ? QFrame::Raised : QFrame::Sunken);
    f->setMinimumHeight(60);
    f->setMaximumHeight(60);
    return f;
}

// Unlike separator, this sets no height, so the line follows the height of the status row it
// stands in.
QFrame* statusSeparator(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// The tool buttons of the control tabs: text under a 32 x 32 icon.
QToolButton* toolButton(QWidget* parent, const char* name, bool checkable = false, bool minimumWidth = true)
{
    // The 70 px minimum here is only a first value. retranslateUi raises it for the buttons in its
    // own list once their texts are known, so a new button made here with a minimum width belongs
    // in that list too.
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setCheckable(checkable);
    if (minimumWidth)
        b->setMinimumWidth(70);
    return b;
}

// A control tab's page holds its controls in a scroll area: a row wider than the window scrolls
// sideways instead of squeezing its texts, and the page itself stays the tab widget's page. The
// area asks for the controls' whole height and the scroll bar's under it, so that the tabs
// never cut the controls or scroll them up and down.
class ControlPageArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    // Keeps the base class's width, so the window may become narrower than the controls, but
    // replaces the height. With controls 110 px tall, a bar of 15 px and no frame, the result is
    // 110 + 15 + 0 = 125 px. The bar's height is counted even while it is hidden, so the tab's
    // height does not jump when the bar appears. Before a widget is set, the base hint stands.
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (widget())
            size.setHeight(widget()->minimumSizeHint().height() + horizontalScrollBar()->sizeHint().height()
                           + 2 * frameWidth());
        return size;
    }

    // The base class bounds its preferred height by its own rules, which could cut the controls or
    // leave a gap. Taking the height from minimumSizeHint makes the wanted and the least height
    // the same number.
    QSize sizeHint() const override
    {
        QSize size = QScrollArea::sizeHint();
        size.setHeight(minimumSizeHint().height());
        return size;
    }
};

// Returns the inner content widget, not the page: callers must give their controls and row layout
// to the returned widget, because the page already has a layout that holds the scroll area. The
// name becomes a suffix, so "capture" yields verticalLayout_page_capture, sa_capture and
// content_capture, and must differ from tab to tab to keep object names unique.
QWidget* scrollingPage(QWidget* page, const char* name)
{
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QStringLiteral("verticalLayout_page_%1").arg(QLatin1String(name)));
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new ControlPageArea(page);
    area->setObjectName(QStringLiteral("sa_%1").arg(QLatin1String(name)));
    area->setFrameShape(QFrame::NoFrame);
    // The content fills the area when there is room, yet never shrinks below the minimum its
    // layout asks for. That lower limit is what brings up the horizontal bar in a narrow window
    // instead of squeezed controls.
    area->setWidgetResizable(true);
    // Can be switched off because ControlPageArea already asks for the full height of the
    // controls. With the plain QScrollArea hints, controls could end up cut off with no bar to
    // reach them.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    content->setObjectName(QStringLiteral("content_%1").arg(QLatin1String(name)));
    area->setWidget(content);
    layout->addWidget(area);
    return content;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Passing the parent installs the layout on that widget, and a widget can hold only one. Use it
// for the outer row of a page or frame; inner rows are created without a parent and added to
// another layout.
QHBoxLayout* hbox(QWidget* parent, const char* name)
{
    auto* l = new QHBoxLayout(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Has no parent, so it belongs to nobody until the caller hands it to another layout with
// addLayout, which takes ownership. The widgets put in it already have the page or frame as their
// parent.
QVBoxLayout* vbox(const char* name)
{
    auto* l = new QVBoxLayout();
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Placed last in a row, it swallows the spare width and keeps the controls together on the left.
// The layout owns the item, so each row needs a fresh one from this function.
QSpacerItem* hstretch()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The range has to come before the value: a new QSlider runs from 0 to 99, so a start value of
// 1020 set first would be cut to 99 and stay there. At a width of at most 100 px, a range of 0 to
// 1020 means about ten values for each pixel dragged.
QSlider* contrastSlider(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setValue(value);
    // With tracking on, valueChanged is sent during the drag and not just on release, so the
    // handlers connected to it run many times for one movement and should stay quick.
    s->setTracking(true);
    s->setMaximumWidth(100);
    s->setStyleSheet(QStringLiteral("selection-background-color: rgba(0, 0, 0, 0);"));
    return s;
}

// The switch carries no text of its own. The callers place a label beside it, which retranslateUi
// sets to Off, so whatever turns the switch has to update that label as well.
QToggleSwitch* toggleSwitch(QWidget* parent, const char* name)
{
    auto* s = new QToggleSwitch(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setMaximumWidth(30);
    s->setMaximum(99);
    s->setPageStep(10);
    s->setOrientation(Qt::Horizontal);
    return s;
}

// The limits do the input checking: a typed or programmed value outside them is not accepted as it
// stands, for example setValue(5) on a gain box of 0 to 2 gives 2.
QSpinBox* smallSpinBox(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* b = new QSpinBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(minimum, maximum);
    b->setValue(0);
    b->setMaximumWidth(50);
    return b;
}

// Right alignment keeps the digits of the values under one another as they grow from one figure to
// four.
QLabel* valueLabel(QWidget* parent, const char* name)
{
    QLabel* l = makeLabel(parent, name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

namespace Ui {

// Call once per window, before any member is used, since the members are first assigned here.
// Pages and dock contents are created without a parent and get one when addTab or setWidget takes
// them over, so a page that is never added would have no owner.
void MicroscopeView::setupUi(QMainWindow* view)
{
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("MicroscopeView"));
    view->resize(1513, 764);
    // An explicit minimum replaces the one Qt would derive from the layout, so the window can be
    // made smaller than its contents ask for. The control pages scroll sideways for that case.
    view->setMinimumSize(200, 200);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    centralwidget = new QWidget(view);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout_4 = new QVBoxLayout(centralwidget);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);

    dockWidgetMain = new QDockWidget(centralwidget);
    dockWidgetMain->setObjectName(QStringLiteral("dockWidgetMain"));
    // DockWidgetClosable is left out here, as on the two inner docks, so the user gets no close
    // button and cannot lose the panel by accident. This outer dock holds the control tabs and
    // both inner docks.
    dockWidgetMain->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetMain->setMinimumHeight(552);
    dockWidgetContents_2 = new QWidget();
    dockWidgetContents_2->setObjectName(QStringLiteral("dockWidgetContents_2"));
    verticalLayout_main = new QVBoxLayout(dockWidgetContents_2);
    verticalLayout_main->setObjectName(QStringLiteral("verticalLayout_main"));

    tw_control = new QTabWidget(dockWidgetContents_2);
    tw_control->setObjectName(QStringLiteral("tw_control"));
    tw_control->setMinimumHeight(170);
    // The fixed vertical policy holds the tabs at their preferred height, which ControlPageArea
    // bases on the controls. Extra window height therefore goes to the docks below, which are
    // added with a stretch of 1.
    tw_control->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The user can drag the tabs into another order, so a tab's number does not identify it. Find
    // a tab through its page with indexOf, as retranslateUi does.
    tw_control->setMovable(true);

    // --- Capture ---
    tab_capture = new QWidget();
    tab_capture->setObjectName(QStringLiteral("tab_capture"));
    {
        QWidget* page = scrollingPage(tab_capture, "capture");
        QHBoxLayout* row = hbox(page, "horizontalLayout_capture");
        // Live and Record are checkable: they stay pressed while their action runs, and a second
        // press releases them. Snap, Album and Time Series are plain buttons that fire once per
        // click.
        pb_start = toolButton(page, "pb_start", true);
        pb_record = toolButton(page, "pb_record", true);
        line_7 = separator(page, "line_7");
        pb_snap = toolButton(page, "pb_snap");
        pb_album = toolButton(page, "pb_album");
        pb_timeserie = toolButton(page, "pb_timeserie");
        line = separator(page, "line");
        pb_saveMovie = toolButton(page, "pb_saveMovie");
        QVBoxLayout* target = vbox("verticalLayout_target");
        label_8 = makeLabel(page, "label_8");
        lb_target = makeLabel(page, "lb_target");
        // The sensors' files, one after the other: long paths wrap between files.
        lb_target->setWordWrap(true);
        target->addWidget(label_8);
        target->addWidget(lb_target);
        // The casts give the list one element type: it mixes QToolButton and QFrame pointers, from
        // which the loop could not deduce a common type. The order in the list is the order on the
        // screen from left to right.
        for (QWidget* w : {static_cast<QWidget*>(pb_start), static_cast<QWidget*>(pb_record),
                           static_cast<QWidget*>(line_7), static_cast<QWidget*>(pb_snap),
                           static_cast<QWidget*>(pb_album), static_cast<QWidget*>(pb_timeserie),
                           static_cast<QWidget*>(line), static_cast<QWidget*>(pb_saveMovie)})
            row->addWidget(w);
        row->addLayout(target);
        row->addItem(hstretch());
    }
    // The tab gets an empty title here; retranslateUi writes it, so that each visible text is set
    // in one place and can be set again for another language.
    tw_control->addTab(tab_capture, QString());

    // --- Microscope settings ---
    tab_device = new QWidget();
    tab_device->setObjectName(QStringLiteral("tab_device"));
    {
        QWidget* page = scrollingPage(tab_device, "device");
        QHBoxLayout* row = hbox(page, "horizontalLayout_device");
        QVBoxLayout* exposure = vbox("verticalLayout_exposure");
        label_16 = makeLabel(page, "label_16");
        sb_exposure = new QSpinBox(page);
        sb_exposure->setObjectName(QStringLiteral("sb_exposure"));
        // Set before the value, because a new QSpinBox ends at 99 and would turn the start value
        // of 100 into 99. Entries are held between 22 and 1000 ms.
        sb_exposure->setRange(22, 1000);
        sb_exposure->setSingleStep(1);
        sb_exposure->setValue(100);
        exposure->addWidget(label_16);
        exposure->addWidget(sb_exposure);
        row->addLayout(exposure);
        line_5 = separator(page, "line_5");
        row->addWidget(line_5);

        // Each sensor's controls sit in a frame of their own, so a whole block can be shown,
        // hidden or disabled with one call on the frame. The separator in front of sensor 2 is a
        // sibling of the frame and has to be handled together with it.
        gb_sensor_1 = new QFrame(page);
        gb_sensor_1->setObjectName(QStringLiteral("gb_sensor_1"));
        gridLayout_sensor_1 = new QGridLayout(gb_sensor_1);
        gridLayout_sensor_1->setObjectName(QStringLiteral("gridLayout_sensor_1"));
        label = makeLabel(gb_sensor_1, "label");
        label_11 = makeLabel(gb_sensor_1, "label_11");
        sb_gain = smallSpinBox(gb_sensor_1, "sb_gain", 0, 2);
        lb_illumination_1 = makeLabel(gb_sensor_1, "lb_illumination_1");
        label_13 = makeLabel(gb_sensor_1, "label_13");
        sb_power = smallSpinBox(gb_sensor_1, "sb_power", 0, 100);
        // Every combo box of the form is created empty, and its entries are added elsewhere. The
        // first entry added moves the current index from -1 to 0 and sends the change signals, so
        // it matters whether the handlers are connected before or after the filling.
        cb_source = new QComboBox(gb_sensor_1);
        cb_source->setObjectName(QStringLiteral("cb_source"));
        gridLayout_sensor_1->addWidget(label, 0, 0);
        gridLayout_sensor_1->addWidget(label_11, 1, 0);
        gridLayout_sensor_1->addWidget(sb_gain, 1, 1);
        gridLayout_sensor_1->addWidget(lb_illumination_1, 1, 2);
        gridLayout_sensor_1->addWidget(label_13, 2, 0);
        gridLayout_sensor_1->addWidget(sb_power, 2, 1);
        gridLayout_sensor_1->addWidget(cb_source, 2, 2);
        QVBoxLayout* lens = vbox("verticalLayout_lens");
        lb_lens = makeLabel(gb_sensor_1, "lb_lens");
        lb_lens->setScaledContents(true);
        lb_lens->setMinimumHeight(25);
        hs_lens = new QSlider(Qt::Horizontal, gb_sensor_1);
        hs_lens->setObjectName(QStringLiteral("hs_lens"));
        // A slider holds whole numbers only, so its 900 steps stand for the 90 µm of dsb_lens: 0.1
        // µm a step, with 0 at -45, 450 at 0 and 900 at +45. Changing one of the two ranges means
        // changing the other and the conversion between them.
        hs_lens->setRange(0, 900);
        hs_lens->setValue(450);
        hs_lens->setMinimumSize(150, 25);
        dsb_lens = new QDoubleSpinBox(gb_sensor_1);
        dsb_lens->setObjectName(QStringLiteral("dsb_lens"));
        dsb_lens->setRange(-45, 45);
        // Two decimals are finer than the slider's step: 1.23 µm lies between two slider
        // positions. Setting the box back from the slider would lose the last digit, so the box
        // holds the more exact value.
        dsb_lens->setDecimals(2);
        dsb_lens->setSingleStep(1);
        dsb_lens->setValue(0);
        QHBoxLayout* lensRow = new QHBoxLayout();
        lensRow->setObjectName(QStringLiteral("horizontalLayout_lens"));
        lensRow->addWidget(hs_lens);
        lensRow->addWidget(dsb_lens);
        lens->addWidget(lb_lens);
        lens->addSpacing(5);
        lens->addLayout(lensRow);
        // Starts at row 1, column 3 and spans two rows, which puts the lens controls beside both
        // the gain row and the power row. Sensor 2's grid has no lens block and ends at column 2.
        gridLayout_sensor_1->addLayout(lens, 1, 3, 2, 1);
        row->addWidget(gb_sensor_1);

        line_sensor_2 = separator(page, "line_sensor_2");
        row->addWidget(line_sensor_2);
        gb_sensor_2 = new QFrame(page);
        gb_sensor_2->setObjectName(QStringLiteral("gb_sensor_2"));
        gridLayout_sensor_2 = new QGridLayout(gb_sensor_2);
        gridLayout_sensor_2->setObjectName(QStringLiteral("gridLayout_sensor_2"));
        label_19 = makeLabel(gb_sensor_2, "label_19");
        label_15 = makeLabel(gb_sensor_2, "label_15");
        sb_gain_2 = smallSpinBox(gb_sensor_2, "sb_gain_2", 0, 2);
        label_21 = makeLabel(gb_sensor_2, "label_21");
        label_17 = makeLabel(gb_sensor_2, "label_17");
        sb_power_2 = smallSpinBox(gb_sensor_2, "sb_power_2", 0, 100);
        cb_source_2 = new QComboBox(gb_sensor_2);
        cb_source_2->setObjectName(QStringLiteral("cb_source_2"));
        gridLayout_sensor_2->addWidget(label_19, 0, 0);
        gridLayout_sensor_2->addWidget(label_15, 1, 0);
        gridLayout_sensor_2->addWidget(sb_gain_2, 1, 1);
        gridLayout_sensor_2->addWidget(label_21, 1, 2);
        gridLayout_sensor_2->addWidget(label_17, 2, 0);
        gridLayout_sensor_2->addWidget(sb_power_2, 2, 1);
        gridLayout_sensor_2->addWidget(cb_source_2, 2, 2);
        row->addWidget(gb_sensor_2);

        line_4 = separator(page, "line_4");
        pb_trigOpt = toolButton(page, "pb_trigOpt", true);
        line_3 = separator(page, "line_3");
        pb_save = toolButton(page, "pb_save");
        pb_load = toolButton(page, "pb_load");
        line_16 = separator(page, "line_16");
        for (QWidget* w : {static_cast<QWidget*>(line_4), static_cast<QWidget*>(pb_trigOpt),
                           static_cast<QWidget*>(line_3), static_cast<QWidget*>(pb_save),
                           static_cast<QWidget*>(pb_load), static_cast<QWidget*>(line_16)})
            row->addWidget(w);
        QVBoxLayout* mask = vbox("verticalLayout_mask");
        l_maskFileName = makeLabel(page, "l_maskFileName");
        l_maskFileName->setWordWrap(true);
        pb_selectMaskFile = new QPushButton(page);
        // This object name is part of the wiring: connectSlotsByName pairs it with the view's slot
        // on_pb_selectMaskFile_clicked. If either name changes alone, the button no longer does
        // anything, and the compiler does not notice.
        pb_selectMaskFile->setObjectName(QStringLiteral("pb_selectMaskFile"));
        mask->addWidget(l_maskFileName);
        mask->addWidget(pb_selectMaskFile);
        row->addLayout(mask);
        row->addItem(hstretch());
    }
    tw_control->addTab(tab_device, QString());

    // --- Image settings ---
    tab_settings = new QWidget();
    tab_settings->setObjectName(QStringLiteral("tab_settings"));
    {
        QWidget* page = scrollingPage(tab_settings, "settings");
        QHBoxLayout* row = hbox(page, "horizontalLayout_settings");
        tb_crop = toolButton(page, "tb_crop", true);
        // Neither checkable nor widened to 70 px. It is also absent from the button list at the
        // end of retranslateUi, so its width simply follows its text.
        tb_resetcrop = toolButton(page, "tb_resetcrop", false, false);
        line_13 = separator(page, "line_13");
        gb_decimation = new QFrame(page);
        gb_decimation->setObjectName(QStringLiteral("gb_decimation"));
        gb_decimation->setMinimumWidth(250);
        auto* decimation = new QVBoxLayout(gb_decimation);
        decimation->setObjectName(QStringLiteral("verticalLayout_decimation"));
        decimation->setContentsMargins(9, 9, 9, 9);
        decimation->setSpacing(9);
        lb_factor_2 = makeLabel(gb_decimation, "lb_factor_2");
        cb_binning = new QComboBox(gb_decimation);
        cb_binning->setObjectName(QStringLiteral("cb_binning"));
        cb_binning->setFixedWidth(150);
        decimation->addWidget(lb_factor_2, 0, Qt::AlignVCenter);
        decimation->addWidget(cb_binning, 0, Qt::AlignVCenter);
        row->addWidget(tb_crop);
        row->addWidget(tb_resetcrop);
        row->addWidget(line_13);
        row->addWidget(gb_decimation);
        row->addItem(hstretch());
    }
    tw_control->addTab(tab_settings, QString());

    // --- View ---
    tab_view = new QWidget();
    tab_view->setObjectName(QStringLiteral("tab_view"));
    {
        QWidget* page = scrollingPage(tab_view, "view");
        QHBoxLayout* row = hbox(page, "horizontalLayout_view");
        tb_zoomIn = toolButton(page, "tb_zoomIn");
        tb_zoomOut = toolButton(page, "tb_zoomOut");
        tb_resetZoom = toolButton(page, "tb_resetZoom");
        QVBoxLayout* zoom = vbox("verticalLayout_zoom");
        label_zoom = makeLabel(page, "label_zoom");
        cb_zoom = new QComboBox(page);
        cb_zoom->setObjectName(QStringLiteral("cb_zoom"));
        // The box is measured again as entries are added. The default policy measures at the first
        // showing only, so longer entries added afterwards could be cut.
        cb_zoom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        cb_zoom->setMinimumWidth(50);
        cb_fitInView = new QCheckBox(page);
        cb_fitInView->setObjectName(QStringLiteral("cb_fitInView"));
        zoom->addWidget(label_zoom);
        zoom->addWidget(cb_zoom);
        zoom->addWidget(cb_fitInView);
        line_15 = separator(page, "line_15");
        QVBoxLayout* shape = vbox("verticalLayout_shape");
        label_9 = makeLabel(page, "label_9");
        cb_roiShape = new QComboBox(page);
        cb_roiShape->setObjectName(QStringLiteral("cb_roiShape"));
        cb_roiShape->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        shape->addWidget(label_9);
        shape->addWidget(cb_roiShape);
        line_14 = separator(page, "line_14");

        // Display block of sensor 1.
        frame = new QFrame(page);
        frame->setObjectName(QStringLiteral("frame"));
        {
            QHBoxLayout* block = hbox(frame, "horizontalLayout_frame");
            label_22 = makeLabel(frame, "label_22");
            label_22->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* grid = new QGridLayout();
            grid->setObjectName(QStringLiteral("gridLayout_contrast"));
            label_2 = makeLabel(frame, "label_2");
            lb_contrast = valueLabel(frame, "lb_contrast");
            // The slider starts at 10 while retranslateUi writes 1 into the label beside it, so
            // label and slider do not show the same number. Keep the two start values matched when
            // changing either.
            hs_contrast = contrastSlider(frame, "hs_contrast", 1, 50, 10);
            label_3 = makeLabel(frame, "label_3");
            lb_min = valueLabel(frame, "lb_min");
            // The lower and upper limits share the range 0 to 1020 and start at opposite ends,
            // leaving the whole span open. The start texts 0 and 1020 in retranslateUi repeat
            // these numbers and have to be changed along with them.
            hs_min = contrastSlider(frame, "hs_min", 0, 1020, 0);
            label_4 = makeLabel(frame, "label_4");
            lb_max = valueLabel(frame, "lb_max");
            hs_max = contrastSlider(frame, "hs_max", 0, 1020, 1020);
            // The columns are caption, value and slider. The three values share column 1, so the
            // widest of them sets the width for all, and the sliders stay aligned and do not shift
            // while a value changes.
            grid->addWidget(label_2, 1, 0);
            grid->addWidget(lb_contrast, 1, 1);
            grid->addWidget(hs_contrast, 1, 2);
            grid->addWidget(label_3, 2, 0);
            grid->addWidget(lb_min, 2, 1);
            grid->addWidget(hs_min, 2, 2);
            grid->addWidget(label_4, 3, 0);
            grid->addWidget(lb_max, 3, 1);
            grid->addWidget(hs_max, 3, 2);
            line_zoom_2 = separator(frame, "line_zoom_2");
            QVBoxLayout* autoColumn = vbox("verticalLayout_auto");
            label_5 = makeLabel(frame, "label_5");
            lb_autocontrast = makeLabel(frame, "lb_autocontrast");
            hs_autocontrast = toggleSwitch(frame, "hs_autocontrast");
            auto* autoRow = new QHBoxLayout();
            autoRow->setObjectName(QStringLiteral("horizontalLayout_auto"));
            autoRow->addWidget(lb_autocontrast);
            autoRow->addWidget(hs_autocontrast);
            pb_resetcontrast = new QPushButton(frame);
            pb_resetcontrast->setObjectName(QStringLiteral("pb_resetcontrast"));
            autoColumn->addWidget(label_5);
            autoColumn->addLayout(autoRow);
            autoColumn->addWidget(pb_resetcontrast);
            block->addWidget(label_22);
            block->addLayout(grid);
            block->addWidget(line_zoom_2);
            block->addLayout(autoColumn);
        }
        line_sensor_3 = separator(page, "line_sensor_3");

        // Display block of sensor 2.
        frame_sensor_2 = new QFrame(page);
        frame_sensor_2->setObjectName(QStringLiteral("frame_sensor_2"));
        {
            QHBoxLayout* block = hbox(frame_sensor_2, "horizontalLayout_frame_sensor_2");
            label_23 = makeLabel(frame_sensor_2, "label_23");
            label_23->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* grid = new QGridLayout();
            grid->setObjectName(QStringLiteral("gridLayout_contrast_2"));
            // Take care with the suffixes. In this block lb_contrast_2 is the caption and
            // lb_contrast_1 the changing value, and sensor 2's sliders and values end in _1. On
            // the settings tab sensor 2's controls end in _2, as in sb_gain_2, while gb_sensor_1
            // belongs to sensor 1.
            lb_contrast_2 = makeLabel(frame_sensor_2, "lb_contrast_2");
            lb_contrast_1 = valueLabel(frame_sensor_2, "lb_contrast_1");
            hs_contrast_1 = contrastSlider(frame_sensor_2, "hs_contrast_1", 1, 50, 10);
            label_27 = makeLabel(frame_sensor_2, "label_27");
            lb_min_1 = valueLabel(frame_sensor_2, "lb_min_1");
            hs_min_1 = contrastSlider(frame_sensor_2, "hs_min_1", 0, 1020, 0);
            label_29 = makeLabel(frame_sensor_2, "label_29");
            lb_max_1 = valueLabel(frame_sensor_2, "lb_max_1");
            hs_max_1 = contrastSlider(frame_sensor_2, "hs_max_1", 0, 1020, 1020);
            grid->addWidget(lb_contrast_2, 1, 0);
            grid->addWidget(lb_contrast_1, 1, 1);
            grid->addWidget(hs_contrast_1, 1, 2);
            grid->addWidget(label_27, 2, 0);
            grid->addWidget(lb_min_1, 2, 1);
            grid->addWidget(hs_min_1, 2, 2);
            grid->addWidget(label_29, 3, 0);
            grid->addWidget(lb_max_1, 3, 1);
            grid->addWidget(hs_max_1, 3, 2);
            line_11 = separator(frame_sensor_2, "line_11");
            QVBoxLayout* autoColumn = vbox("verticalLayout_auto_2");
            label_24 = makeLabel(frame_sensor_2, "label_24");
            lb_autocontrast_1 = makeLabel(frame_sensor_2, "lb_autocontrast_1");
            hs_autocontrast_1 = toggleSwitch(frame_sensor_2, "hs_autocontrast_1");
            auto* autoRow = new QHBoxLayout();
            autoRow->setObjectName(QStringLiteral("horizontalLayout_auto_2"));
            autoRow->addWidget(lb_autocontrast_1);
            autoRow->addWidget(hs_autocontrast_1);
            pb_resetcontrast_1 = new QPushButton(frame_sensor_2);
            pb_resetcontrast_1->setObjectName(QStringLiteral("pb_resetcontrast_1"));
            autoColumn->addWidget(label_24);
            autoColumn->addLayout(autoRow);
            autoColumn->addWidget(pb_resetcontrast_1);
            block->addWidget(label_23);
            block->addLayout(grid);
            block->addWidget(line_11);
            block->addLayout(autoColumn);
        }
        line_6 = separator(page, "line_6");
        QVBoxLayout* colour = vbox("verticalLayout_colour");
        label_20 = makeLabel(page, "label_20");
        pseudoColor = new QComboBox(page);
        pseudoColor->setObjectName(QStringLiteral("pseudoColor"));
        saturation = new QCheckBox(page);
        saturation->setObjectName(QStringLiteral("saturation"));
        colour->addWidget(label_20);
        colour->addWidget(pseudoColor);
        colour->addWidget(saturation);

        // The order of these calls decides the order on the screen. Moving with the Tab key
        // follows the order of creation instead, so a control inserted here should also be created
        // at the matching place above.
        row->addWidget(tb_zoomIn);
        row->addWidget(tb_zoomOut);
        row->addWidget(tb_resetZoom);
        row->addLayout(zoom);
        row->addWidget(line_15);
        row->addLayout(shape);
        row->addWidget(line_14);
        row->addWidget(frame);
        row->addWidget(line_sensor_3);
        row->addWidget(frame_sensor_2);
        row->addWidget(line_6);
        row->addLayout(colour);
        row->addItem(hstretch());
    }
    tw_control->addTab(tab_view, QString());

    // --- Ethernet ---
    tab_ethernet = new QWidget();
    tab_ethernet->setObjectName(QStringLiteral("tab_ethernet"));
    {
        QWidget* page = scrollingPage(tab_ethernet, "ethernet");
        auto* column = new QVBoxLayout(page);
        column->setObjectName(QStringLiteral("verticalLayout_ethernet"));
        label_6 = makeLabel(page, "label_6");
        label_6->setWordWrap(true);
        // A wrapping label is content with a narrow column and would break this sentence into many
        // short lines. The minimum keeps it readable and, through the scroll area, does not stop
        // the window from being narrower.
        label_6->setMinimumWidth(400);
        auto* pair = new QHBoxLayout();
        pair->setObjectName(QStringLiteral("horizontalLayout_pair"));
        pb_refresh = new QToolButton(page);
        pb_refresh->setObjectName(QStringLiteral("pb_refresh"));
        pb_refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        cb_addresses = new QComboBox(page);
        cb_addresses->setObjectName(QStringLiteral("cb_addresses"));
        cb_addresses->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        pb_send = new QPushButton(page);
        pb_send->setObjectName(QStringLiteral("pb_send"));
        pair->addWidget(pb_refresh);
        pair->addWidget(cb_addresses);
        pair->addWidget(pb_send);
        pair->addItem(hstretch());
        cb_rememberip = new QCheckBox(page);
        cb_rememberip->setObjectName(QStringLiteral("cb_rememberip"));
        column->addWidget(label_6);
        column->addLayout(pair);
        column->addWidget(cb_rememberip);
        // Takes up the spare height, so the text, the pairing row and the check box stay together
        // at the top.
        column->addStretch();
    }
    tw_control->addTab(tab_ethernet, QString());
    verticalLayout_main->addWidget(tw_control);

    // --- Image viewer and ROI docks, side by side ---
    horizontalLayoutForScreenAndROI = new QHBoxLayout();
    horizontalLayoutForScreenAndROI->setObjectName(QStringLiteral("horizontalLayoutForScreenAndROI"));

    dockWidgetScreen = new QDockWidget(dockWidgetContents_2);
    dockWidgetScreen->setObjectName(QStringLiteral("dockWidgetScreen"));
    dockWidgetScreen->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetScreen->setMinimumSize(415, 120);
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    {
        auto* column = new QVBoxLayout(dockWidgetContents);
        column->setObjectName(QStringLiteral("verticalLayout_screen"));
        // Starts without pages, because the number of viewers depends on the sensor count, which
        // the form does not know.
        tw_viewer = new QTabWidget(dockWidgetContents);
        tw_viewer->setObjectName(QStringLiteral("tw_viewer"));
        tw_viewer->setTabShape(QTabWidget::Triangular);
        // Without scroll buttons the tab bar has no arrows to reach hidden tabs, which suits a
        // small number of viewers.
        tw_viewer->setUsesScrollButtons(false);
        auto* lag = new QHBoxLayout();
        lag->setObjectName(QStringLiteral("horizontalLayout_lag"));
        label_26 = makeLabel(dockWidgetContents, "label_26");
        le_lag = new QLineEdit(dockWidgetContents);
        le_lag->setObjectName(QStringLiteral("le_lag"));
        // A line edit used purely as a display: it can be coloured and framed by a style sheet,
        // such as lagOkStyleSheet, but the user cannot type in it.
        le_lag->setReadOnly(true);
        le_lag->setMaximumWidth(75);
        le_lag->setAlignment(Qt::AlignCenter);
        sensorBroken = makeLabel(dockWidgetContents, "sensorBroken");
        lag->addWidget(label_26);
        lag->addWidget(le_lag);
        lag->addWidget(sensorBroken);
        lag->addItem(hstretch());

        // A plain widget inside the viewer dock, not the status bar QMainWindow provides through
        // its function of the same name. It therefore stays with the images when the dock is
        // moved.
        statusBar = new QWidget(dockWidgetContents);
        statusBar->setObjectName(QStringLiteral("statusBar"));
        statusBar->setMinimumSize(350, 40);
        QHBoxLayout* status = hbox(statusBar, "horizontalLayout_status");
        label_10 = makeLabel(statusBar, "label_10");
        status_capture = makeLabel(statusBar, "status_capture");
        line_8 = statusSeparator(statusBar, "line_8");
        label_12 = makeLabel(statusBar, "label_12");
        status_exposure = makeLabel(statusBar, "status_exposure");
        line_9 = statusSeparator(statusBar, "line_9");
        label_14 = makeLabel(statusBar, "label_14");
        status_fps = makeLabel(statusBar, "status_fps");
        line_10 = statusSeparator(statusBar, "line_10");
        label_18 = makeLabel(statusBar, "label_18");
        status_gain = makeLabel(statusBar, "status_gain");
        line_gain_2 = statusSeparator(statusBar, "line_gain_2");
        label_gainTitle2 = makeLabel(statusBar, "label_gainTitle2");
        status_gain_2 = makeLabel(statusBar, "status_gain_2");
        line_2 = statusSeparator(statusBar, "line_2");
        label_7 = makeLabel(statusBar, "label_7");
        imageSize = makeLabel(statusBar, "imageSize");
        line_17 = statusSeparator(statusBar, "line_17");
        label_25 = makeLabel(statusBar, "label_25");
        bin_Factor = makeLabel(statusBar, "bin_Factor");
        // The list gives the order from left to right: caption, value, then a line before the next
        // pair. Sensor 2's gain takes three entries, line_gain_2, label_gainTitle2 and
        // status_gain_2, which belong together when the gain is shown or hidden.
        const QList<QWidget*> statusWidgets = {label_10, status_capture, line_8, label_12, status_exposure,
                                               line_9, label_14, status_fps, line_10, label_18,
                                               status_gain, line_gain_2, label_gainTitle2, status_gain_2,
                                               line_2, label_7, imageSize, line_17, label_25, bin_Factor};
        for (QWidget* w : statusWidgets) {
            // The mouse passes through the labels and lines to statusBar beneath them. A tool tip
            // or click handler for this row therefore has to be set on statusBar, since the single
            // labels never see the mouse.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            status->addWidget(w);
        }
        status->addItem(hstretch());

        column->addWidget(tw_viewer, 1);
        column->addLayout(lag);
        column->addWidget(statusBar);
    }
    // Comes after the layout has been installed on the contents, because Qt expects a dock's
    // widget to have its layout before setWidget; otherwise the contents may stay invisible. The
    // other two docks keep the same order.
    dockWidgetScreen->setWidget(dockWidgetContents);

    dockWidgetROI = new QDockWidget(dockWidgetContents_2);
    dockWidgetROI->setObjectName(QStringLiteral("dockWidgetROI"));
    dockWidgetROI->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dockWidgetROI->setMinimumSize(213, 81);
    dockWidgetROI->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    dockWidgetContents_3 = new QWidget();
    // Named before the plot is created, since RoiPlot's look depends on its parent's name.
    // Renaming this widget can change how the plot is drawn.
    dockWidgetContents_3->setObjectName(QStringLiteral("dockWidgetContents_3"));
    {
        auto* column = new QVBoxLayout(dockWidgetContents_3);
        column->setObjectName(QStringLiteral("verticalLayout_roi"));
        auto* buttons = new QHBoxLayout();
        buttons->setObjectName(QStringLiteral("horizontalLayout_roi"));
        pb_cleargraph = new QPushButton(dockWidgetContents_3);
        pb_cleargraph->setObjectName(QStringLiteral("pb_cleargraph"));
        pb_optimalgraphzoom = new QPushButton(dockWidgetContents_3);
        pb_optimalgraphzoom->setObjectName(QStringLiteral("pb_optimalgraphzoom"));
        pb_resetgraphzoom = new QPushButton(dockWidgetContents_3);
        pb_resetgraphzoom->setObjectName(QStringLiteral("pb_resetgraphzoom"));
        buttons->addWidget(pb_cleargraph);
        buttons->addWidget(pb_optimalgraphzoom);
        buttons->addWidget(pb_resetgraphzoom);
        buttons->addItem(hstretch());
        // The plot's look follows its parent's name: this one is the titled single plot.
        qcp_roi = new RoiPlot(dockWidgetContents_3);
        qcp_roi->setObjectName(QStringLiteral("qcp_roi"));
        qcp_roi->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The plot takes the keyboard focus through the Tab key but not through a click, so
        // clicking in it leaves the focus with the control being edited.
        qcp_roi->setFocusPolicy(Qt::TabFocus);
        column->addLayout(buttons);
        column->addWidget(qcp_roi, 1);
    }
    dockWidgetROI->setWidget(dockWidgetContents_3);

    horizontalLayoutForScreenAndROI->addWidget(dockWidgetScreen);
    horizontalLayoutForScreenAndROI->addWidget(dockWidgetROI);
    verticalLayout_main->addLayout(horizontalLayoutForScreenAndROI, 1);

    dockWidgetMain->setWidget(dockWidgetContents_2);
    verticalLayout_4->addWidget(dockWidgetMain);
    view->setCentralWidget(centralwidget);

    // Must follow the creation of the whole tree, because it uses nearly every member without
    // checking for null. Running after setCentralWidget also means the widths are measured while
    // the widgets already belong to the window and inherit its style sheet.
    retranslateUi(view);
    // At this point index 0 is still the Capture tab, as no one has moved the tabs yet.
    tw_control->setCurrentIndex(0);
    // Leaves the zoom box without a choice: it has no entries yet, so a zoom level has to be
    // selected after the list is filled.
    cb_zoom->setCurrentIndex(-1);
    // Searches the finished tree for children whose object names fit slots of the form
    // on_name_signal and connects them. It has to come last, because widgets added later are not
    // found. A slot joined here must not be connected by hand as well, or it would run twice for
    // one click.
    QMetaObject::connectSlotsByName(view);
}

// Safe to repeat for a language change only if the caller restores the state afterwards, since it
// also writes start values: the target file, the mask file name, the contrast numbers, the auto
// contrast words and the status line all go back to their first texts. The sliders and switches
// themselves are not touched, so their labels can then disagree with them.
void MicroscopeView::retranslateUi(QMainWindow* view)
{
    view->setWindowTitle(tr("Form"));
    pb_start->setText(tr("Live"));
    pb_record->setText(tr("Record"));
    pb_snap->setText(tr("Snap"));
    pb_album->setText(tr("Album"));
    pb_timeserie->setText(tr("Time Series"));
    pb_saveMovie->setText(tr("Saving options"));
    label_8->setText(tr("Target file:"));
    lb_target->setText(tr("TextLabel"));
    tw_control->setTabText(tw_control->indexOf(tab_capture), tr("Capture"));

    label_16->setText(tr("Exposure (ms)"));
    sb_exposure->setToolTip(tr("<html><head/><body><p>Set the camera exposure time in millisecond. Possible values "
                               "are between 21 and 1000 ms.</p></body></html>"));
    label->setText(tr("SENSOR 1"));
    label_11->setText(tr("Gain (0-2)"));
    lb_illumination_1->setText(tr("Illumination source"));
    label_13->setText(tr("Illumination power (%)"));
    lb_lens->setText(tr("Working distance adjustment"));
    // The two octal escapes are the UTF-8 bytes of the micro sign. The leading space separates the
    // number from its unit and is part of the translation key.
    dsb_lens->setSuffix(tr(" \302\265m"));
    label_19->setText(tr("SENSOR 2"));
    label_15->setText(tr("Gain (0-2)"));
    label_21->setText(tr("Illumination source"));
    label_17->setText(tr("Illumination power (%)"));
    // The line break keeps the button narrow, as its width follows the longest line and not the
    // whole text. A translation should keep a break for the same reason.
    pb_trigOpt->setText(tr("Trigger \nOptions"));
    pb_save->setText(tr("Save \nConfiguration"));
    pb_load->setText(tr("Load \nConfiguration"));
    l_maskFileName->setText(QString());
    pb_selectMaskFile->setText(tr("Select mask file"));
    tw_control->setTabText(tw_control->indexOf(tab_device), tr("Microscope settings"));

    tb_crop->setText(tr("Crop Image"));
    tb_resetcrop->setText(tr("Reset crop"));
    lb_factor_2->setText(tr("Binning:"));
    tw_control->setTabText(tw_control->indexOf(tab_settings), tr("Image settings"));

    tb_zoomIn->setText(tr("Zoom In"));
    tb_zoomOut->setText(tr("Zoom Out"));
    tb_resetZoom->setText(tr("Reset Zoom"));
    label_zoom->setText(tr("Zoom factor"));
    cb_fitInView->setText(tr("Fit In View"));
    label_9->setText(tr("Roi shape"));
    label_22->setText(tr("SENSOR 1"));
    label_2->setText(tr("Contrast"));
    lb_contrast->setText(tr("1"));
    label_3->setText(tr("Min"));
    lb_min->setText(tr("0"));
    label_4->setText(tr("Max"));
    lb_max->setText(tr("1020"));
    label_5->setText(tr("Auto contrast"));
    lb_autocontrast->setText(tr("Off"));
    pb_resetcontrast->setText(tr("Reset"));
    label_23->setText(tr("SENSOR 2"));
    lb_contrast_2->setText(tr("Contrast"));
    lb_contrast_1->setText(tr("1"));
    label_27->setText(tr("Min"));
    lb_min_1->setText(tr("0"));
    label_29->setText(tr("Max"));
    lb_max_1->setText(tr("1020"));
    label_24->setText(tr("Auto contrast"));
    lb_autocontrast_1->setText(tr("Off"));
    pb_resetcontrast_1->setText(tr("Reset"));
    label_20->setText(tr("Pseudocolor"));
    saturation->setText(tr("Show saturation"));
    tw_control->setTabText(tw_control->indexOf(tab_view), tr("View"));

    label_6->setText(tr("Choose which interface to pair with the microscope driver"));
    pb_refresh->setText(tr("Refresh"));
    pb_send->setText(tr("Pair"));
    cb_rememberip->setText(tr("Remember "));
    cb_rememberip->setToolTip(tr("<html><head/><body><p>When Remember is checked, the next configured IP address "
                                 "will be store and reapply at each new connection.</p></body></html>"));
    tw_control->setTabText(tw_control->indexOf(tab_ethernet), tr("Ethernet"));

    dockWidgetScreen->setWindowTitle(tr("IMAGE VIEWER"));
    label_26->setText(tr("Lag detector: "));
    sensorBroken->setText(tr("   LabelForSensor broken"));
    label_10->setText(tr("Status: "));
    status_capture->setText(tr("Stopped"));
    label_12->setText(tr("Exposure: "));
    status_exposure->setText(QString());
    label_14->setText(tr("FPS: "));
    status_fps->setText(QString());
    label_18->setText(tr("Gain 1: "));
    status_gain->setText(QString());
    label_gainTitle2->setText(tr("Gain 2: "));
    status_gain_2->setText(QString());
    label_7->setText(tr("Size: "));
    imageSize->setText(tr("630x630"));
    label_25->setText(tr("Bin:"));
    bin_Factor->setText(tr("No"));

    dockWidgetROI->setWindowTitle(tr("ROI MANAGER"));
    pb_cleargraph->setText(tr("Clear"));
    pb_optimalgraphzoom->setText(tr("Optimal Zoom"));
    pb_resetgraphzoom->setText(tr("Reset Zoom"));

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {pb_start, "<b>Live</b> shows the microscope's images without writing anything. Press again to stop."},
        {pb_record, "<b>Record</b> writes every frame of each sensor to its target file (a data file or a TIFF "
                    "stack, as the saving options say). Press again to stop: the file is finished and keeps "
                    "every frame received."},
        {pb_snap, "<b>Snap</b> takes one image from each sensor and saves it to the target file."},
        {pb_album, "<b>Album</b> takes an image from each sensor into an album window, where images are "
                   "gathered to look at side by side and saved when you choose."},
        {pb_timeserie, "<b>Time Series</b> records a number of runs of a set length with a pause between them, "
                       "each to its own file."},
        {pb_saveMovie, "<b>Saving options</b>: the folder, the name and the format of the next recording."},
        {lb_target, "The file (one per sensor) the next recording goes to."},
        {sb_exposure, "<b>Exposure</b> of each frame in ms, 22 to 1000. A longer exposure lowers the frame "
                      "rate."},
        {sb_gain, "<b>Gain</b> of sensor 1, 0 (low) to 2 (high)."},
        {sb_power, "<b>Illumination power</b> of sensor 1's light, 0 to 100 % of what the light can give."},
        {cb_source, "The light that illuminates sensor 1's field."},
        {hs_lens, "<b>Working distance adjustment</b>: moves the focus from -45 to +45 µm about the middle "
                  "position."},
        {dsb_lens, "<b>Working distance adjustment</b> in µm, -45 to +45 about the middle position."},
        {sb_gain_2, "<b>Gain</b> of sensor 2, 0 (low) to 2 (high)."},
        {sb_power_2, "<b>Illumination power</b> of sensor 2's light, 0 to 100 % of what the light can give."},
        {cb_source_2, "The light that illuminates sensor 2's field."},
        {pb_trigOpt, "<b>Trigger Options</b>: whether frames follow an external trigger (gated, or one frame "
                     "per pulse) and how the microscope signals its frames."},
        {pb_save, "<b>Save Configuration</b> writes the microscope's settings to a configuration file."},
        {pb_load, "<b>Load Configuration</b> applies the settings of a configuration file; a value the "
                  "microscope does not accept is refused with its name."},
        {pb_selectMaskFile, "Chooses the microscope's correction mask file, which must be loaded before an "
                            "acquisition starts."},
        {tb_crop, "<b>Crop Image</b>: draw a rectangle on the image to keep only that part of it."},
        {tb_resetcrop, "Shows and keeps the whole image again."},
        {cb_binning, "<b>Binning</b>: groups of pixels read as one, for smaller and brighter frames."},
        {tb_zoomIn, "Enlarges the image one step."},
        {tb_zoomOut, "Shrinks the image one step."},
        {tb_resetZoom, "Shows the image at 100 %."},
        {cb_zoom, "The size of the image on the screen. It changes only the display, never the recording."},
        {cb_fitInView, "Fits the image to the viewer."},
        {cb_roiShape, "The shape of the next region you draw on the image."},
        {hs_contrast, "Display contrast of sensor 1, 1 to 50; the display only, never the recording."},
        {hs_min, "The pixel value shown black for sensor 1 (0 to 1020); the display only."},
        {hs_max, "The pixel value shown white for sensor 1 (0 to 1020); the display only."},
        {hs_autocontrast, "Auto contrast: sets sensor 1's black and white levels from each image."},
        {pb_resetcontrast, "Sets sensor 1's contrast, black and white levels back."},
        {hs_contrast_1, "Display contrast of sensor 2, 1 to 50; the display only, never the recording."},
        {hs_min_1, "The pixel value shown black for sensor 2 (0 to 1020); the display only."},
        {hs_max_1, "The pixel value shown white for sensor 2 (0 to 1020); the display only."},
        {hs_autocontrast_1, "Auto contrast: sets sensor 2's black and white levels from each image."},
        {pb_resetcontrast_1, "Sets sensor 2's contrast, black and white levels back."},
        {pseudoColor, "The colour map of the display; the recording keeps the raw pixel values."},
        {saturation, "Shows pixels at the top of the range in a colour of their own."},
        {pb_refresh, "Lists this computer's network interfaces again."},
        {cb_addresses, "The network interface that the microscope's driver is paired with."},
        {pb_send, "<b>Pair</b> gives the microscope's driver the interface chosen beside it."},
        {pb_cleargraph, "Removes the traces of the regions."},
        {pb_optimalgraphzoom, "Fits the region plot to its traces."},
        {pb_resetgraphzoom, "Sets the region plot's zoom back."},
        {qcp_roi, "The mean value of each region over time."},
    };
    // The table is built from the member pointers at the time of the call, so each widget in it
    // must already exist. The texts pass through tr here and not in the table, so a new control
    // needs just one row. Their bold tags work because What's This help accepts rich text.
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(tr(text));
    // Reuses the translated tool tip, so the two texts cannot drift apart. It has to stay below
    // the line that sets the tool tip, or the help would be empty on the first run.
    cb_rememberip->setWhatsThis(cb_rememberip->toolTip());

    // Minimum widths that keep the controls steady never go below what their texts need, in the
    // font the style sheet gives them: the control tabs' buttons at least 70 px, the largest
    // contrast value, the saturation box, the status line's values.
    const auto atLeast = [](QWidget* w, int width) {
        // A style sheet's font normally reaches a widget when it is first shown. Polishing it now
        // makes sizeHint measure with that font; otherwise a bold or larger font would later
        // overflow the width chosen here.
        w->ensurePolished();
        // The larger of the two widths wins: with a floor of 70, a text needing 83 px gives 83 and
        // one needing 52 gives 70. The hint does not include the earlier minimum, so a second run
        // with shorter texts can lower the width again, down to the floor.
        w->setMinimumWidth(std::max(width, w->sizeHint().width()));
    };
    for (QToolButton* b : {pb_start, pb_record, pb_snap, pb_album, pb_timeserie, pb_saveMovie, pb_trigOpt, pb_save,
                           pb_load, tb_crop, tb_zoomIn, tb_zoomOut, tb_resetZoom})
        atLeast(b, 70);
    // Measured while the label shows 1020, its longest value, which was set above. Measuring it
    // during use, with a short number in it, could give too little room and let the sliders shift.
    atLeast(lb_max, 35);
    atLeast(lb_max_1, 35);
    atLeast(saturation, 100);
    // These three are measured with their start texts, such as Stopped and 630x630. The result is
    // a minimum and not a limit, so a longer value still widens the label.
    atLeast(status_capture, 40);
    atLeast(imageSize, 40);
    atLeast(bin_Factor, 15);
}

} // namespace Ui
