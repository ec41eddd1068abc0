/*
 * Lets the user set up one tracking run and sends the finished options out by signal. The
 * constructor builds the form, fills the combo boxes, connects the signals and then copies the
 * starting values into mOptions. The method, file paths and arena are stored as they are chosen,
 * while Ok validates everything and reads the rest from the controls and the video view. Choosing
 * a saved data file takes the same way as Ok without a further click. The row of the method box
 * doubles as the page number of the stacked widget, so both must keep the same order.
 */
#include "plugins/Pathlo/views/OptionsWidget.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "plugins/Pathlo/tracker/VideoFile.h"
#include "plugins/Pathlo/views/VideoView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <opencv2/videoio.hpp>

// Holds plain pointers and owns nothing: the widgets and layouts belong to the Qt parent tree, so
// deleting the struct leaves them alive until the base destructor runs.
struct OptionsWidget::Form
{
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    QComboBox* cb_methods = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* lb_speed = nullptr;
    QComboBox* cb_speed = nullptr;
    QCheckBox* cb_correctLightSource = nullptr;
    QStackedWidget* sw_methods = nullptr;
    QWidget* page = nullptr;
    QWidget* page_2 = nullptr;
    QPushButton* pb_loadbackground = nullptr;
    QWidget* page_3 = nullptr;
    QWidget* page_4 = nullptr;
    QPushButton* pb_loadData = nullptr;
    QPushButton* pb_chooseArea = nullptr;
    QPushButton* pb_reset_area = nullptr;
    VideoView* vv_imageBox = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
};

namespace
{
// Gives the free functions and setupForm one fixed translation context, so the strings are looked
// up under "OptionsWidget".
QString tr_(const char* text)
{
    return QCoreApplication::translate("OptionsWidget", text);
}

// Returns the pointer it was given with its own type, so an object can be created, named and
// stored in one expression. Works for layouts as well as widgets, since both are QObjects.
template<typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The button may come in without a parent: adding it to the page's layout makes the page its
// parent, and so its owner. The stretch keeps the button at its own width on the left.
QWidget* buttonPage(QWidget* parent, const char* pageName, QPushButton* button)
{
    auto* page = named(new QWidget(parent), pageName);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addStretch(1);
    return page;
}
} // namespace

// The order matters. setupForm must come first because everything after it uses the widgets, and
// the combo boxes are filled before any signal is connected, so onTrackingMethodChanged does not
// run while the list is half built.
OptionsWidget::OptionsWidget(QWidget* parent) : QWidget(parent), ui(new Form)
{
    TrackingOptions::registerMetaTypes();
    setupForm();
    mVideoView = ui->vv_imageBox;
    mPixmapItem = new QGraphicsPixmapItem;

    // Rows must follow the page order of sw_methods: row 1 brings up page_2 with the background
    // button, row 3 page_4 with the data button. The method itself is read from the item data, not
    // from the row number.
    ui->cb_methods->addItem(QStringLiteral("Manually click on animal"), QVariant::fromValue(TrackingOptions::ManualClick));
    ui->cb_methods->addItem(QStringLiteral("Load backgound image (without animal)"),
                            QVariant::fromValue(TrackingOptions::BackgroundImage));
    ui->cb_methods->addItem(QStringLiteral("Create background from recording (500+ frames)"),
                            QVariant::fromValue(TrackingOptions::BackgroundFromRecording));
    ui->cb_methods->addItem(QStringLiteral("Load saved data"), QVariant::fromValue(TrackingOptions::SavedData));
    ui->cb_methods->setCurrentIndex(0);
    ui->cb_speed->addItem(QStringLiteral("Normal"), QVariant::fromValue(TrackingOptions::Normal));
    ui->cb_speed->addItem(QStringLiteral("Fastest"), QVariant::fromValue(TrackingOptions::Fastest));
    ui->cb_speed->setCurrentIndex(0);

    connect(ui->pb_ok, &QPushButton::clicked, this, &OptionsWidget::onOkClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &OptionsWidget::onCancelClicked);
    connect(ui->pb_loadbackground, &QPushButton::clicked, this, &OptionsWidget::onLoadBackgroundClicked);
    connect(ui->pb_loadData, &QPushButton::clicked, this, &OptionsWidget::onLoadDataClicked);
    // The overload is named because Qt 5 also has a currentIndexChanged that passes a QString.
    connect(ui->cb_methods, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OptionsWidget::onTrackingMethodChanged);
    // Connected to toggled and not clicked, so the view is also told when code unchecks the
    // button, as onAreaSelectionFinished does.
    connect(ui->pb_chooseArea, &QPushButton::toggled, mVideoView, &VideoView::onChooseAreaClicked);
    connect(ui->pb_reset_area, &QPushButton::clicked, mVideoView, &VideoView::onResetAreaClicked);
    connect(mVideoView, &VideoView::selectionFinished, this, &OptionsWidget::onAreaSelectionFinished);
    connect(mVideoView, &VideoView::selectedPositionChanged, this, &OptionsWidget::selectedPositionChanged);

    // Filling the boxes above reached no slot, so the starting values are copied by hand here.
    mOptions.method = currentMethod();
    mOptions.correctLightSource = ui->cb_correctLightSource->isChecked();
    mOptions.speed = ui->cb_speed->currentData().value<TrackingOptions::Speed>();
}

OptionsWidget::~OptionsWidget()
{
    // The view only shows the frame item; it is ours, and goes before the view.
    mVideoView->setImageItem(nullptr);
    delete mPixmapItem;
    delete ui;
}

// Creates and arranges the widgets but connects nothing and leaves the combo boxes empty; the
// constructor does both afterwards.
void OptionsWidget::setupForm()
{
    setObjectName(QStringLiteral("OptionsWidget"));
    resize(683, 556);
    setWindowTitle(tr_("Tracking Configuration"));
    ui->verticalLayout = named(new QVBoxLayout(this), "verticalLayout");

    // Method in one column; "Tracking Options" over speed and correction in the other.
    auto* top = named(new QGridLayout, "gridLayout");
    ui->label = named(new QLabel(tr_("Tracking Method"), this), "label");
    ui->cb_methods = named(new QComboBox(this), "cb_methods");
    ui->label_2 = named(new QLabel(tr_("Tracking Options"), this), "label_2");
    ui->lb_speed = named(new QLabel(tr_("Trackin speed (FPS)"), this), "lb_speed");
    ui->cb_speed = named(new QComboBox(this), "cb_speed");
    ui->cb_correctLightSource =
        named(new QCheckBox(tr_("Add correction for pulsing light source"), this), "cb_correctLightSource");
    auto* speedRow = named(new QHBoxLayout, "horizontalLayout_speed");
    speedRow->addWidget(ui->lb_speed);
    speedRow->addWidget(ui->cb_speed);
    speedRow->addWidget(ui->cb_correctLightSource);
    speedRow->addStretch(1);
    top->addWidget(ui->label, 0, 0);
    top->addWidget(ui->cb_methods, 1, 0);
    top->addWidget(ui->label_2, 0, 1);
    top->addLayout(speedRow, 1, 1);
    top->setColumnStretch(1, 1);
    ui->verticalLayout->addLayout(top);

    ui->sw_methods = named(new QStackedWidget(this), "sw_methods");
    // Both buttons start without a parent and get one from buttonPage below.
    ui->pb_loadbackground = named(new QPushButton(tr_("Load background")), "pb_loadbackground");
    ui->pb_loadData = named(new QPushButton(tr_("Load data")), "pb_loadData");
    ui->page = named(new QWidget(ui->sw_methods), "page");
    ui->page_2 = buttonPage(ui->sw_methods, "page_2", ui->pb_loadbackground);
    ui->page_3 = named(new QWidget(ui->sw_methods), "page_3");
    ui->page_4 = buttonPage(ui->sw_methods, "page_4", ui->pb_loadData);
    // The order of these calls gives the page numbers 0 to 3. Pages 0 and 2 are blank, because
    // clicking on the animal and averaging the recording need no file.
    ui->sw_methods->addWidget(ui->page);
    ui->sw_methods->addWidget(ui->page_2);
    ui->sw_methods->addWidget(ui->page_3);
    ui->sw_methods->addWidget(ui->page_4);
    ui->sw_methods->setCurrentIndex(0);
    // Maximum keeps the stack from growing beyond its size hint, which leaves spare height to the
    // video view.
    ui->sw_methods->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui->verticalLayout->addWidget(ui->sw_methods);

    auto* areaRow = named(new QHBoxLayout, "horizontalLayout_area");
    ui->pb_chooseArea = named(new QPushButton(tr_("Draw tracking arena"), this), "pb_chooseArea");
    // Without this the button would not emit toggled, and the view would not hear of drawing being
    // switched on or off.
    ui->pb_chooseArea->setCheckable(true);
    ui->pb_chooseArea->setMaximumWidth(190);
    QFont areaFont = ui->pb_chooseArea->font();
    areaFont.setPointSize(10);
    ui->pb_chooseArea->setFont(areaFont);
    ui->pb_reset_area = named(new QPushButton(tr_("Reset"), this), "pb_reset_area");
    areaRow->addWidget(ui->pb_chooseArea);
    areaRow->addWidget(ui->pb_reset_area);
    areaRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->verticalLayout->addLayout(areaRow);

    ui->vv_imageBox = new VideoView(this);
    ui->vv_imageBox->setObjectName(QStringLiteral("vv_imageBox"));
    ui->vv_imageBox->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    ui->verticalLayout->addWidget(ui->vv_imageBox, 1);

    auto* buttons = named(new QHBoxLayout, "horizontalLayout_buttons");
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->pb_ok = named(new QPushButton(tr_("Ok"), this), "pb_ok");
    ui->pb_cancel = named(new QPushButton(tr_("Cancel"), this), "pb_cancel");
    buttons->addWidget(ui->pb_ok);
    buttons->addWidget(ui->pb_cancel);
    ui->verticalLayout->addLayout(buttons);
}

// With no current item the data is an invalid QVariant, which cannot be converted, so the click
// method is the fallback.
TrackingOptions::Method OptionsWidget::currentMethod() const
{
    const QVariant data = ui->cb_methods->currentData();
    return data.canConvert<TrackingOptions::Method>() ? data.value<TrackingOptions::Method>()
                                                      : TrackingOptions::ManualClick;
}

// Accepts 8-bit three-channel frames; anything else is ignored and the former image stays in
// place.
void OptionsWidget::setImage(cv::Mat frame)
{
    if (frame.empty() || frame.type() != CV_8UC3)
        return;
    // A copied cv::Mat shares its pixels with the caller's, hence the clone. It is also kept as
    // the size that validate compares a background with.
    mFrame = frame.clone();
    // The QImage uses mFrame's pixels without copying them. The row length is passed because
    // QImage otherwise expects rows padded to 4 bytes: 5 pixels take 15 bytes in the clone, where
    // it would assume 16.
    const QImage image(mFrame.data, mFrame.cols, mFrame.rows, static_cast<int>(mFrame.step), QImage::Format_RGB888);
    // OpenCV's usual channel order is BGR, so red and blue are swapped for display. The swapped
    // image is a new one, and the pixmap does not depend on mFrame afterwards.
    mPixmapItem->setPixmap(QPixmap::fromImage(image.rgbSwapped()));
    mVideoView->setImageItem(mPixmapItem);
}

// Leaves out the arena button and the video view, which showControlsFor switches itself.
void OptionsWidget::setMethodControlsVisible(bool visible)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->label_2), static_cast<QWidget*>(ui->lb_speed),
                       static_cast<QWidget*>(ui->cb_speed), static_cast<QWidget*>(ui->cb_correctLightSource),
                       static_cast<QWidget*>(ui->pb_ok), static_cast<QWidget*>(ui->pb_cancel),
                       static_cast<QWidget*>(ui->pb_reset_area)})
        w->setVisible(visible);
}

// Saved data needs neither arena nor speed. Ok and Cancel vanish with them, because choosing the
// file confirms the options by itself.
void OptionsWidget::showControlsFor(TrackingOptions::Method method)
{
    const bool tracking = method != TrackingOptions::SavedData;
    ui->pb_chooseArea->setVisible(tracking);
    ui->vv_imageBox->setVisible(tracking);
    setMethodControlsVisible(tracking);
}

void OptionsWidget::onTrackingMethodChanged(int index)
{
    ui->sw_methods->setCurrentIndex(index);
    mOptions.method = currentMethod();
    showControlsFor(mOptions.method);
}

// With true, only the saved data row can be picked and it becomes the current one. With false, the
// rows are enabled again but the selection stays where it was.
void OptionsWidget::setLoadDataOnly(bool only)
{
    // Rows can be disabled only through a standard item model; with another model the cast gives
    // null and they all stay enabled.
    auto* model = qobject_cast<QStandardItemModel*>(ui->cb_methods->model());
    int savedDataRow = -1;
    for (int row = 0; row < ui->cb_methods->count(); ++row) {
        const auto method = ui->cb_methods->itemData(row).value<TrackingOptions::Method>();
        if (method == TrackingOptions::SavedData)
            savedDataRow = row;
        if (model && model->item(row))
            model->item(row)->setEnabled(!only || method == TrackingOptions::SavedData);
    }
    setMethodControlsVisible(true);
    if (only && savedDataRow >= 0)
        ui->cb_methods->setCurrentIndex(savedDataRow);
    // The controls always match the method shown, also when the selection did not change
    // (a second run without a video finds "Load saved data" already selected).
    showControlsFor(currentMethod());
}

// An empty path keeps the earlier choice. The file is not opened here but in validate, when the
// user confirms.
void OptionsWidget::onLoadBackgroundClicked()
{
    // Every container the cameras record in (.mp4, .mkv, .avi); the tracker reads them all.
    const QString path = AnalyzerFiles(QStringLiteral("Pathlo")).openFileName(this, QStringLiteral("Open File"),
                                                                              tr_("Video file(*.mp4 *.mkv *.avi)"));
    if (!path.isEmpty())
        mOptions.backgroundPath = path;
}

// A chosen file goes straight through onOkClicked, so the options are validated and sent at once;
// an empty path changes nothing.
void OptionsWidget::onLoadDataClicked()
{
    const QString path = AnalyzerFiles(QStringLiteral("Pathlo")).openFileName(this, QStringLiteral("Open File"),
                                                                              tr_("CSV file(*.csv)"));
    if (path.isEmpty())
        return;
    mOptions.csvPath = path;
    onOkClicked();
}

void OptionsWidget::onCancelClicked()
{
    emit cancel();
}

// Unchecking the button fires toggled, which takes the view out of drawing mode through the
// connection made in the constructor.
void OptionsWidget::onAreaSelectionFinished(QRect area)
{
    mOptions.arena = area;
    ui->pb_chooseArea->setChecked(false);
}

// Runs before onOkClicked sends anything. The area is checked first, for every method, then
// whatever the chosen method needs.
bool OptionsWidget::validate()
{
    // Shows the message and returns false, so a failed rule is a single return statement.
    auto refuse = [](const QString& text) {
        Prompt::warning(nullptr, QStringLiteral("Warning"), text);
        return false;
    };
    const QRect area = mVideoView->getSelectedArea();
    // An empty area stands for the whole frame and passes. The product is taken in 64 bits so that
    // it cannot overflow an int; 199 x 200 gives 39800 and is refused, 200 x 200 gives 40000 and
    // passes.
    if (!area.isEmpty() && qint64(area.width()) * area.height() < 40000)
        return refuse(QStringLiteral("You must draw an area of a minimum size (200 x 200)"));

    switch (mOptions.method) {
    case TrackingOptions::ManualClick: {
        const QPoint click = mVideoView->getSelectedPosition();
        // The point (0, 0) stands for no click, matching the default of initialPosition.
        if (click == QPoint(0, 0))
            return refuse(QStringLiteral("You must click on the mouse"));
        // The false makes points on the edge count as inside. For an area starting at x = 10 and
        // 200 wide, x = 209 is accepted and 210 is not.
        if (area.isEmpty() || area.contains(click, false))
            return true;
        return refuse(QStringLiteral("The animal initial position must be inside the tracking area"));
    }
    case TrackingOptions::BackgroundImage: {
        if (mOptions.backgroundPath.isEmpty())
            return refuse(QStringLiteral("Please load a background recording (without animal)."));
        cv::VideoCapture capture = openVideoFile(mOptions.backgroundPath);
        if (!capture.isOpened())
            return false;
        cv::Mat background;
        // Only the first frame is read, as that is the one used as background. It must match the
        // recording in size because the two are compared pixel by pixel.
        capture >> background;
        if (background.rows != mFrame.rows || background.cols != mFrame.cols)
            return refuse(QStringLiteral("The background image is not the same size as the behavior recording."));
        return true;
    }
    case TrackingOptions::BackgroundFromRecording:
    case TrackingOptions::SavedData:
        return true;
    }
    // Reached only by a value outside the enumeration, since every case above returns.
    return true;
}

// Method and file paths are already in mOptions from their own slots; the other settings are
// collected here, after validation, so a refused Ok sends nothing.
void OptionsWidget::onOkClicked()
{
    if (!validate())
        return;
    mOptions.correctLightSource = ui->cb_correctLightSource->isChecked();
    mOptions.initialPosition = mVideoView->getSelectedPosition();
    // Read again from the view because Reset is connected to the view alone and does not touch
    // mOptions.
    mOptions.arena = mVideoView->getSelectedArea();
    const QVariant speed = ui->cb_speed->currentData();
    mOptions.speed = speed.canConvert<TrackingOptions::Speed>() ? speed.value<TrackingOptions::Speed>()
                                                                : TrackingOptions::Normal;
    emit sendOptions(mOptions);
}
