/*
 * Crops frames to the bounding rectangle of a region drawn on a sample frame. The drawer made by
 * optionsWidget() sends its contour to setCropRect(), and the stored rectangle is what
 * cropImages() applies to frames in memory and process() to a stack file, both through cut(). For
 * a batch, the options button first loads a sample frame and then shows the drawer in a modal
 * dialog. The rectangle has to be set before a run, as a null one makes both paths return at once.
 */
#include "plugins/Pixvane/core/CropOperation.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "pluginframework/ImageSelectionDrawer.h"
#include "pluginframework/ImageStackFiles.h"

#include "ui_CropBatchOptions.h"

#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// Added to the input's name for the cropped stack.
const QString kCroppedSuffix = QStringLiteral("_Cropped");
const QString kCaption = QStringLiteral("Load file to choose crop frame");
const QString kFilter = QStringLiteral("Image files (*.tif *.tiff *.orvex)");
const QString kDrawText = QStringLiteral("Draw a square to crop the image");
} // namespace

CropOperation::CropOperation(QObject* parent) : ImageOperation(parent)
{
    mSuffix = kCroppedSuffix;
    mBatchOptionsWidget = new QWidget;
    ui = new Ui::CropBatchOptions;
    ui->setupUi(mBatchOptionsWidget);
    connect(ui->pb_open_crop_image, &QPushButton::clicked, this, &CropOperation::onCropOptionsClicked);
}

CropOperation::~CropOperation()
{
    // Later, on the drawer's own thread: the operation may go on another.
    if (mDrawer)
        mDrawer->deleteLater();
    // The widget was made without a parent, but a host may have placed it in its own window.
    // Should that window have deleted it already, the guarded pointer is null and this does
    // nothing.
    delete mBatchOptionsWidget.data();
    delete ui;
}

QWidget* CropOperation::optionsWidget()
{
    // The operation owns its drawers: the one made for an earlier request goes (after any
    // dialog still showing it has returned), the latest one goes with the operation.
    if (mDrawer)
        mDrawer->deleteLater();
    auto* drawer = new ImageSelectionDrawer;
    mDrawer = drawer;
    drawer->setRoiShape(Square);
    drawer->setMinMax(mDisplayMin, mDisplayMax);
    drawer->setMinimumSize(ImageSelectionDrawer::minimumSide, ImageSelectionDrawer::minimumSide);
    drawer->setImage(Image(mCurrentImage));
    drawer->setInfoText(kDrawText);
    connect(drawer, &ImageSelectionDrawer::sendContourArea, this, &CropOperation::setCropRect, Qt::UniqueConnection);
    return drawer;
}

QWidget* CropOperation::batchOptionsWidget()
{
    return mBatchOptionsWidget.data();
}

void CropOperation::chooseCropFrame()
{
    // A parent that is no widget casts to null, and the file dialog then opens without an owner
    // window.
    const QString file =
        AnalyzerFiles(QStringLiteral("Pixvane")).openFileName(qobject_cast<QWidget*>(parent()), kCaption, kFilter);
    QStringList leftOut;
    mCurrentImage = firstFrame(file, &leftOut);
    sayPagesLeftOut(qobject_cast<QWidget*>(parent()), file, leftOut);
}

void CropOperation::setCropRect(Contour roi)
{
    mCropRect = roi.boundingRect();
}

void CropOperation::onCropOptionsClicked()
{
    // Must come before optionsWidget(), which copies mCurrentImage into the new drawer.
    chooseCropFrame();
    QWidget* widget = optionsWidget();
    if (!widget)
        return;
    // optionsWidget() is virtual, so the widget may itself be a dialog; it is then run as it is
    // instead of being wrapped in another.
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->exec();
        delete dialog;
        return;
    }
    QDialog dialog;
    auto* grid = new QGridLayout(&dialog);
    auto* top = new QVBoxLayout;
    top->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Adding the layouts to the grid makes the dialog the parent of the drawer and the buttons.
    // They are deleted with it on return, and the guarded mDrawer turns null, so the destructor
    // does not delete the drawer again.
    grid->addLayout(top, 0, 0);
    grid->addLayout(buttons, 1, 0);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The drawn square has reached setCropRect through the drawer by now; the answer is not used.
    dialog.exec();
}

cv::Mat CropOperation::cut(const cv::Mat& pixels, const QRect& rect)
{
    // A 40 x 40 square at (80, 10) on a 100 x 100 frame is cut to 20 x 40, columns 80 to 99 and
    // rows 10 to 49.
    const QRect inside = rect.intersected(QRect(0, 0, pixels.cols, pixels.rows));
    if (inside.isEmpty() || pixels.empty())
        return cv::Mat();
    // QRect's bottom and right are the last row and column inside, while OpenCV's ranges end one
    // past it, hence the + 1. The result is a view that shares the pixels of the source; nothing
    // is copied here.
    return pixels.rowRange(inside.top(), inside.bottom() + 1).colRange(inside.left(), inside.right() + 1);
}

void CropOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { cropImages(frames); });
}

void CropOperation::cropImages(QList<Image>& frames)
{
    // A local copy, so that the check and the cut use the same rectangle even if a new square is
    // drawn meanwhile.
    const QRect rect = mCropRect;
    if (rect.isNull())
        return;
    // Refused before anything changes: a rectangle that misses a frame would leave it empty.
    for (const Image& frame : frames) {
        if (cut(frame.getMat(), rect).empty()) {
            qWarning() << Q_FUNC_INFO << "the crop area" << rect << "lies outside the frames: nothing cropped";
            emit sendErrorFile(mData.filePath.isEmpty() ? currentFilePath() : mData.filePath, outsideTag);
            return;
        }
    }
    const int count = frames.size();
    reportStarted(progressText);
    for (int i = 0; i < count; ++i) {
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        frames[i].setMat(cut(frames.at(i).getMat(), rect));
        emit reportProgress(progressText, int(qint64(100) * (i + 1) / count));
    }
    mBusy.store(false);
}

// path changes only when a cropped file was made; after a refusal or failure it still names the
// input.
void CropOperation::process(QString& path)
{
    const QRect rect = mCropRect;
    if (rect.isNull() || path.isEmpty())
        return;
    const QString input = path;
    ImageStackReader reader(input);
    if (!reader.isOpen()) {
        qWarning().noquote() << Q_FUNC_INFO << input << "is no readable image stack";
        emit sendErrorFile(input, imageStackFiles::unreadableTag);
        return;
    }
    const int count = reader.count();
    // Read up front to refuse a misplaced rectangle before the transformation starts, then handed
    // on to it as the first frame.
    const Image first = reader.frame(0);
    if (count > 0 && cut(first.getMat(), rect).empty()) {
        qWarning().noquote() << Q_FUNC_INFO << "the crop area lies outside the frames of" << input;
        emit sendErrorFile(input, outsideTag);
        return;
    }
    const QString made = transformStackFrames(reader, input, progressText,
                                              [&](const Image& frame, int i, QString& failureTag) {
        const cv::Mat part = cut(frame.getMat(), rect);
        // Checked again for each frame, because later ones may be smaller than the first.
        if (part.empty()) {
            qWarning().noquote() << "CropOperation::process: frame" << i << "of" << input << "lies outside the crop area";
            failureTag = outsideTag;
        }
        return part;
    }, &first);
    if (!made.isEmpty())
        path = made;
}
