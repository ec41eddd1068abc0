/*
 * Shows the images of one album in a window with a scroll bar and asks about unsaved images on
 * closing. New images and scroll bar moves both end in updateCurrentImage, which stores the index
 * in the model, refreshes the labels and draws a converted copy. The view writes no files: it
 * emits saveClicked with itself as argument and leaves the saving to the receiver. closing is
 * emitted only once the window has agreed to close.
 */
#include "microscope/AlbumView.h"

#include <QCloseEvent>
#include <opencv2/core.hpp>

#include "common/Prompt.h"
#include "microscope/AlbumModel.h"
#include "platform/qtawesome/QtAwesome.h"

#include "ui_AlbumView.h"

namespace {
constexpr int floppyGlyph = 0xF0C7;
} // namespace

AlbumView::AlbumView(QWidget* parent) : QWidget(parent), ui(new Ui::AlbumView)
{
    // Lets the pointer carried by saveClicked pass through queued connections, which need a
    // registered type.
    qRegisterMetaType<AlbumView*>("AlbumView*");
    ui->setupUi(this);
    mModel = new AlbumModel(this);

    // Without the icon font the button keeps the text of the form.
    if (QtAwesome* awesome = getQtAwesome()) {
        ui->pb_save->setFont(awesome->font(14));
        ui->pb_save->setText(QString(QChar(floppyGlyph)) + tr(" Save"));
    }

    connect(ui->pb_save, SIGNAL(clicked(bool)), this, SLOT(save(bool)));
    connect(ui->sd_image, SIGNAL(valueChanged(int)), this, SLOT(updateCurrentImage(int)));
    connect(ui->sd_time, SIGNAL(valueChanged(int)), this, SLOT(updateCurrentTimePoint(int)));
    mForcedClose = false;

    OpenCvGraphicsWidget* view = ui->imageBox;
    view->setObjectName(QStringLiteral("viewer"));
    view->setRoiShape(Freehand);
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setFrameStyle(0);
    view->setMultiRoiMode(false);
    view->setRoiDrawingEnabled(true);
    view->setFixedPenWidth(true);
    // Applies until the first image arrives; updateCurrentImage then fixes the size to that of the
    // image.
    view->setMinimumSize(200, 200);
    updateLabels();
}

AlbumView::~AlbumView()
{
    // Frees only the struct of pointers; the widgets and mModel are children of this view and go
    // with it.
    delete ui;
}

void AlbumView::addImage(const Image& image)
{
    mModel->addImage(image);
    // Raises the scroll bar's maximum before its value is set. When a third image arrives, the
    // maximum must go from 1 to 2 first, or setValue(2) would be cut to 1.
    updateLabels();
    const int current = mModel->getCurrentImageIndex();
    // The scroll bar only announces a change; the newest image is shown either way.
    const QSignalBlocker blocker(ui->sd_image);
    ui->sd_image->setValue(current);
    updateCurrentImage(current);
}

Image AlbumView::getFirstImage() const
{
    return mModel->getImage(0);
}

QList<Image> AlbumView::getImages() const
{
    return mModel->getImages();
}

void AlbumView::setUnsavedImages(bool unsaved)
{
    mModel->setUnsavedImages(unsaved);
}

void AlbumView::setTimeSerieMode(bool on)
{
    mModel->setTimeSerie(on);
    updateLabels();
}

void AlbumView::setTitle(const QString& title)
{
    setWindowTitle(title);
}

void AlbumView::save(bool checked)
{
    // The unsaved mark stays as it is here; setUnsavedImages is the way to clear it.
    Q_UNUSED(checked)
    emit saveClicked(this);
}

void AlbumView::updateCurrentImage(int idx)
{
    mModel->setCurrentImageIndex(idx);
    updateLabels();
    // The model ignores an index outside the list and keeps its old one, so the view also keeps
    // the picture it has.
    if (idx < 0 || idx >= mModel->getImageCount())
        return;
    const cv::Mat stored = mModel->getImage(idx).getMat();
    if (stored.empty())
        return;
    // Sensor counts 0..1020 shown as 0..255; the stored image stays as it is.
    cv::Mat shown;
    // Scaling by 0.25 maps 1020 to 255, and convertTo saturates, so a count of 2000 gives 255 and
    // does not wrap around.
    stored.convertTo(shown, CV_8U, 0.25);
    // Code 0 turns the picture upside down, top row to bottom; this touches only the converted
    // copy.
    cv::flip(shown, shown, 0);
    OpenCvGraphicsWidget* view = ui->imageBox;
    // Equal minimum and maximum pin the viewer to one widget pixel per image pixel. The comparison
    // avoids a new layout when the size is unchanged.
    if (view->minimumWidth() != shown.cols || view->minimumHeight() != shown.rows) {
        view->setMinimumWidth(shown.cols);
        view->setMaximumWidth(shown.cols);
        view->setMinimumHeight(shown.rows);
        view->setMaximumHeight(shown.rows);
    }
    view->setImage(shown);
    activateWindow();
}

void AlbumView::updateCurrentTimePoint(int idx)
{
    mModel->setCurrentTimePointIndex(idx);
    updateLabels();
}

void AlbumView::updateLabels()
{
    const bool timeSerie = mModel->isTimeSerie();
    ui->lb_time->setVisible(timeSerie);
    ui->sd_time->setVisible(timeSerie);
    const int count = mModel->getImageCount();
    // An empty album keeps the label texts it has, instead of showing "1 / 0".
    if (count == 0 && mModel->getTimePointCount() == 0)
        return;
    ui->lb_image->setText(QStringLiteral("%1 / %2").arg(mModel->getCurrentImageIndex() + 1).arg(count));
    // Labels count from 1 and the scroll bar from 0: the first of three images reads "1 / 3" with
    // a maximum of 2. qMax keeps the maximum at 0 for an empty list.
    ui->sd_image->setMaximum(qMax(0, count - 1));
    if (timeSerie) {
        const int points = mModel->getTimePointCount();
        ui->lb_time->setText(QStringLiteral("%1 / %2").arg(mModel->getCurrentTimePointIndex() + 1).arg(points));
        ui->sd_time->setMaximum(qMax(0, points - 1));
    }
}

void AlbumView::closeEvent(QCloseEvent* e)
{
    if (mModel->hasUnsavedImages()) {
        if (mForcedClose) {
            // The controller is closing the album: the user may save or drop the images, but
            // not keep the window.
            Prompt::Box box;
            box.icon = QMessageBox::Question;
            box.title = tr("Save images?");
            box.text = tr("Do you want to save images before closing?");
            box.buttons = QMessageBox::Close | QMessageBox::Save;
            box.buttonTexts = {{QMessageBox::Close, tr("Quit without saving")},
                               {QMessageBox::Save, tr("Save and quit")}};
            const QMessageBox::StandardButton answer = Prompt::instance().box(nullptr, box);
            if (answer == QMessageBox::Save) {
                // Emitted before the event is accepted, so a directly connected receiver can still
                // read the images from the view.
                emit saveClicked(this);
            } else if (answer != QMessageBox::Close) {
                e->ignore();
                return;
            }
        } else {
            Prompt::Box box;
            box.icon = QMessageBox::Question;
            box.title = tr("Save images?");
            box.text = tr("Do you want to save images before closing?");
            box.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            box.defaultButton = QMessageBox::Cancel;
            const QMessageBox::StandardButton answer = Prompt::instance().box(this, box);
            if (answer == QMessageBox::Yes) {
                // Yes saves and closes, No closes without saving, and every other answer, Cancel
                // included, keeps the window open.
                emit saveClicked(this);
            } else if (answer != QMessageBox::No) {
                e->ignore();
                return;
            }
        }
    }
    e->accept();
    emit closing();
}
