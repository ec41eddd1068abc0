/*
 * Shows an image stack with its regions of interest and turns the user's actions into requests to
 * a worker. Changes of range, contrast, zoom, colour map or slider position end in
 * drawCurrentFrame, which takes the frame at the model's current index through range stretch,
 * optional equalisation, gamma and colour map into the view. Requests go through the model, and
 * results come back as its signals. The worker may live on another thread, so a cancel reaches it
 * by direct call, while deletions of region items are queued to it. Teardown depends on order: the
 * worker is silenced, the model deleted, and the worker goes last.
 */
#include "plugins/Pixvane/display/DisplayTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "common/Prompt.h"
#include "platform/qtawesome/QtAwesome.h"
#include "image/OpenCvGraphicsWidget.h"
#include "image/RoiShape.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Pixvane/core/DisplayTabModel.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "common/HandOver.h"

namespace {
// Code points in the icon font; setPlayGlyph puts them on the button as its text.
constexpr int kGlyphPlay = 0xf04b;
constexpr int kGlyphPause = 0xf04c;
// The colour maps this OpenCV knows (COLORMAP_AUTUMN .. COLORMAP_DEEPGREEN).
constexpr int kLastColorMap = 21;
} // namespace

void Ui::DisplayTab::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("DisplayTab"));
    form->resize(662, 760);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    form->setSizePolicy(policy);
    form->setMinimumSize(630, 630);

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    openCvViewer = new OpenCvGraphicsWidget(form);
    openCvViewer->setObjectName(QStringLiteral("openCvViewer"));
    openCvViewer->setMinimumSize(630, 630);
    verticalLayout->addWidget(openCvViewer);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(-1, 2, -1, -1);
    pb_play = new QPushButton(form);
    pb_play->setObjectName(QStringLiteral("pb_play"));
    pb_play->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    pb_play->setStyleSheet(QStringLiteral("font: 12pt \"FontAwesome\";"));
    pb_play->setCheckable(true);
    pb_play->setChecked(false);
    pb_play->setFlat(true);
    horizontalLayout_2->addWidget(pb_play);
    hs_image = new QScrollBar(form);
    hs_image->setObjectName(QStringLiteral("hs_image"));
    hs_image->setMinimumSize(10, 15);
    hs_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hs_image->setOrientation(Qt::Horizontal);
    horizontalLayout_2->addWidget(hs_image);
    lb_image = new QLabel(form);
    lb_image->setObjectName(QStringLiteral("lb_image"));
    lb_image->setMinimumWidth(10);
    lb_image->setMaximumWidth(50);
    horizontalLayout_2->addWidget(lb_image);
    verticalLayout->addLayout(horizontalLayout_2);

    retranslateUi(form);
    // Matches slots to children by object name, so it has to come after the setObjectName calls
    // above.
    QMetaObject::connectSlotsByName(form);
}

void Ui::DisplayTab::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("DisplayTab", "Form"));
    pb_play->setText(QString());
    // Placeholder only: the first run of onSliderImgValueChanged replaces it with the frame number
    // and count.
    lb_image->setText(QCoreApplication::translate("DisplayTab", "TextLabel"));
}

DisplayTab::DisplayTab(QSharedPointer<QThread> thread, QWidget* parent)
    : QWidget(parent), ui(new Ui::DisplayTab), mThread(thread)
{
    // Signals that cross from the worker's thread are queued with copies of their arguments, which
    // Qt can make only for registered types. The registration therefore comes before any
    // connection can deliver one.
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    qRegisterMetaType<Contour>("Contour");
    qRegisterMetaType<Image>("Image");

    // 1. Form and view.
    ui->setupUi(this);
    OpenCvGraphicsWidget* view = ui->openCvViewer;
    view->setRoiDrawingEnabled(true);
    view->setMultiRoiMode(true);
    view->setRoiShape(Freehand);
    view->setFitInView(false);
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setMinimumSize(200, 200);
    connect(view, &OpenCvGraphicsWidget::roiSet, this, &DisplayTab::onRoiSet);
    connect(view, &OpenCvGraphicsWidget::changeRoi, this, &DisplayTab::roiChanged);
    connect(view, &OpenCvGraphicsWidget::selectedRoisFromView, this, &DisplayTab::itemsSelected);

    // 3. Slider and play button.
    connect(ui->hs_image, &QScrollBar::valueChanged, this, &DisplayTab::onSliderImgValueChanged);
    connect(ui->pb_play, &QPushButton::toggled, this, &DisplayTab::onPlayToggled);
    // The button starts unchecked and toggled has not fired yet, so the first glyph is set by
    // hand.
    setPlayGlyph(kGlyphPlay);

    // 4. Model and worker. Without a thread (a tab on its own, in tests) the worker stays
    // on the tab's thread.
    mModel = new DisplayTabModel(this);
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // Its deletion is therefore arranged by hand, here and in the destructor.
    auto* worker = new ImageProcessor;
    mProcessor = worker;
    if (thread) {
        handOver::moveToThread(worker, thread.data());
        // Covers a thread that ends before the tab is destroyed: the worker is then deleted as the
        // thread finishes.
        connect(thread.data(), &QThread::finished, worker, &QObject::deleteLater);
    }
    mModel->setProcessor(worker);
    // A stack shown without some of its pages (another layout, unreadable, or a file cut
    // short) says so: the frames on screen are not the whole stack.
    connect(worker, &ImageProcessor::pagesSkipped, this, [](QString path, QStringList reasons) {
        // Keeps the message box to a readable height: 25 reasons give 20 lines and "... and 5
        // more". The tab is the connection's context object, so the box opens on the tab's thread
        // even when the worker emits from its own.
        const int shown = 20;
        QStringList lines = reasons.mid(0, shown);
        if (reasons.size() > shown)
            lines.append(QStringLiteral("... and %1 more").arg(reasons.size() - shown));
        Prompt::warning(nullptr, QStringLiteral("Pages not loaded"),
                        QStringLiteral("Not every page of %1 was loaded:\n%2")
                            .arg(QDir::toNativeSeparators(path), lines.join(QLatin1Char('\n'))));
    });

    // 5. Play timer.
    mPlayTimer = new QTimer(this);
    mPlayTimer->setInterval(mFrameInterval);
    mPlayTimer->setSingleShot(false);
    connect(mPlayTimer, &QTimer::timeout, this, &DisplayTab::showNextFrame);

    // 6, 7.
    mModel->setVirtuallyLoaded(mVirtuallyLoaded);
    connect(mModel, &DisplayTabModel::setRoisToGraph, this, &DisplayTab::onRoiListReceived);
    connect(mModel, &DisplayTabModel::setRoiToGraph, this, &DisplayTab::onSingleRoiReceived);
    connect(mModel, &DisplayTabModel::reportProgress, this, &DisplayTab::reportProgress);
    connect(mModel, &DisplayTabModel::clearCancellationFlags, this, &DisplayTab::clearCancellationFlags);
    connect(mModel, &DisplayTabModel::imageLoaded, this, &DisplayTab::onImageLoaded);
    connect(mModel, &DisplayTabModel::finishedProcessing, this, &DisplayTab::finishedProcessing);
    connect(mModel, &DisplayTabModel::finishedLoadingSpikes, this, &DisplayTab::finishedLoadingSpikes);
}

DisplayTab::~DisplayTab()
{
    // A timeout would reach showNextFrame, which reads the model deleted further down.
    mPlayTimer->stop();
    QObject* worker = mProcessor;
    // Decides how the worker is deleted: only a worker that really lives on a running thread can
    // be left to that thread's event loop.
    const bool threadRuns = mThread && mThread->isRunning() && worker && worker->thread() == mThread.data();
    if (worker) {
        // Direct, so that it runs now on this thread; a queued call would wait behind the very job
        // it is meant to stop.
        QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
        // Region items the worker has sent but the model has not taken yet would be lost with
        // the model (nobody deletes them): the worker stops sending, and what is on its way is
        // taken now, to go with the model. The tab hears nothing more of its model.
        QMetaObject::invokeMethod(worker, "closeHandOver", Qt::DirectConnection);
        // Has to precede the next line, which delivers the model's pending calls: the signals the
        // model emits in response would otherwise run slots of a half-destroyed tab.
        disconnect(mModel, nullptr, this, nullptr);
        // Delivers only queued calls, and only those addressed to the model; other events and
        // other objects are left alone.
        QCoreApplication::sendPostedEvents(mModel, QEvent::MetaCall);
    }
    // The model goes first: the region items it still holds are released on the worker's
    // thread, queued before the worker itself goes. With no running thread nothing reads
    // them any more, and they are deleted at once.
    if (!threadRuns)
        mModel->setProcessor(nullptr);
    // Deleted explicitly although it is a child of the tab: child deletion comes only after this
    // destructor body, when the worker would already be gone or on its way out.
    delete mModel;
    mModel = nullptr;
    if (worker) {
        // A running job returns first; the worker then goes on its own thread.
        if (threadRuns)
            worker->deleteLater();
        else
            delete worker;
    }
    // Frees just the struct of pointers; the widgets have the tab as parent and go with it.
    delete ui;
}

// ---------------------------------------------------------------------------------------
// Pictures

cv::Mat DisplayTab::toDisplay8Bit(const cv::Mat& raw, int minRange, int maxRange, bool autoContrast, int contrast)
{
    // The steps run in a fixed order: stretch to 8 bits, equalise, then gamma. Both later steps
    // need the 8-bit result, which either branch below delivers.
    cv::Mat out;
    if (raw.empty())
        return out;
    if (maxRange == minRange) {
        // One level: nothing to stretch between two levels, so everything below it is
        // black and everything from it white (never a division by zero).
        cv::compare(raw, cv::Scalar::all(minRange), out, cv::CMP_GE);
    } else {
        // Maps minRange to 0 and maxRange to 255. With 100 and 610 the scale is 0.5 and the offset
        // -50, so a raw 300 becomes 100; values outside the range saturate at 0 or 255. With the
        // limits swapped the scale turns negative and the picture is inverted.
        const double scale = 255.0 / double(maxRange - minRange);
        const double offset = -double(minRange) * 255.0 / double(maxRange - minRange);
        raw.convertTo(out, CV_8U, scale, offset);
    }
    // OpenCV equalises single-channel 8-bit pictures only, so colour frames pass through
    // unchanged.
    if (autoContrast && out.channels() == 1)
        cv::equalizeHist(out, out);
    // 10 stands for an exponent of 1, which leaves the picture as it is, so the look-up is
    // skipped.
    if (contrast != 10)
        cv::LUT(out, gammaTable(contrast), out);
    return out;
}

cv::Mat DisplayTab::gammaTable(int contrast)
{
    cv::Mat table(1, 256, CV_8U);
    // Contrast is the exponent in tenths: 20 gives 2.0 and darkens the mid greys (level 128
    // becomes 64), 5 gives 0.5 and brightens them (level 64 becomes 127).
    const double g = contrast / 10.0;
    for (int i = 0; i < 256; ++i) {
        double v = std::trunc(255.0 * std::pow(i / 255.0, g));
        // Written as a negation so that infinity and NaN also end at 255; a negative exponent
        // makes pow infinite at level 0.
        if (!(v < 255.0))
            v = 255.0;
        if (v < 0.0)
            v = 0.0;
        table.at<uchar>(i) = uchar(v);
    }
    return table;
}

cv::Mat DisplayTab::applyColorMapForView(const cv::Mat& gray8, int colorMap)
{
    // A map number outside the known range returns the grey picture itself, so the caller always
    // has something to show.
    if (colorMap < 0 || colorMap > kLastColorMap || gray8.empty())
        return gray8;
    cv::Mat colored;
    cv::applyColorMap(gray8, colored, colorMap);
    // The view takes four channels as blue, green, red, alpha: kept in that order, the
    // colours shown are exactly OpenCV's map.
    cv::Mat out;
    cv::cvtColor(colored, out, cv::COLOR_BGR2BGRA);
    return out;
}

ImageProperties DisplayTab::propertiesOf(const Image& frame)
{
    ImageProperties props;
    const cv::Mat m = frame.getMat();
    props.setWidth(m.cols);
    props.setHeight(m.rows);
    bool ok = false;
    // Only a whole number counts: " 120 " gives 120, while "12.5" or an empty text fails to parse
    // and gives 0. A 0 can therefore also mean that the stamp was not readable.
    const int stamp = frame.getTimestamp().trimmed().toInt(&ok);
    props.setTimestamp(ok ? stamp : 0);
    props.setLedPower(frame.getLedPower());
    props.setExposure(frame.getExposure());
    props.setGain(frame.getGain());
    props.setSensorId(frame.getSensorId());
    return props;
}

QImage DisplayTab::colorMappedImage(const cv::Mat& gray8, int colorMap)
{
    // The null picture is the signal to drawCurrentFrame to fall back on applyColorMapForView. The
    // type check matters because the loop below reads one byte per pixel.
    if (gray8.empty() || gray8.type() != CV_8UC1 || colorMap < 0 || colorMap > kLastColorMap)
        return QImage();
    // The colour of every grey level, exactly as OpenCV maps it, as 0xffRRGGBB; the frame is
    // then one table look-up per pixel, written straight into the picture the view shows.
    cv::Mat ramp(1, 256, CV_8UC1);
    // A ramp of all 256 levels run through the map once yields the whole table, whatever the frame
    // size.
    for (int i = 0; i < 256; ++i)
        ramp.at<uchar>(i) = uchar(i);
    cv::Mat rampColors;
    cv::applyColorMap(ramp, rampColors, colorMap);
    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        const cv::Vec3b bgr = rampColors.at<cv::Vec3b>(0, i);
        // OpenCV stores blue first, qRgb takes red first, hence the reversed order.
        table[i] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
    QImage image(gray8.cols, gray8.rows, QImage::Format_RGB32);
    for (int y = 0; y < gray8.rows; ++y) {
        // The row pointer is fetched anew for each row, since the rows of a matrix need not lie
        // next to each other in memory.
        const uchar* src = gray8.ptr<uchar>(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < gray8.cols; ++x)
            dst[x] = table[src[x]];
    }
    return image;
}

void DisplayTab::drawCurrentFrame(bool withColorMap)
{
    // The frame list shares its pixels; nothing is copied before the 8-bit conversion.
    const QList<Image> frames = mModel->images();
    if (frames.isEmpty())
        return;
    // The index is clamped because the model's index and its list can disagree, for instance after
    // a shorter stack was set. The reference stays valid through the local list.
    const Image& frame = frames.at(qBound(0, mModel->currentIndex(), frames.size() - 1));
    const cv::Mat raw = frame.getMat();
    if (raw.empty())
        return;
    const cv::Mat shown = toDisplay8Bit(raw, mMinRange, mMaxRange, mAutoContrast, mContrast);
    const ImageProperties props = propertiesOf(frame);
    ui->openCvViewer->setSceneRect(0, 0, raw.cols, raw.rows);
    // The table route is tried first; it gives a null picture for anything but single-channel
    // 8-bit, and the OpenCV route then takes over.
    const QImage colored = withColorMap && mColorMap != noColorMap ? colorMappedImage(shown, mColorMap) : QImage();
    if (!colored.isNull())
        ui->openCvViewer->setImage(colored);
    else if (withColorMap && mColorMap != noColorMap)
        ui->openCvViewer->setImage(applyColorMapForView(shown, mColorMap));
    else
        ui->openCvViewer->setImage(shown);
    // Sent after the picture is set, and not at all when there is no frame or the frame is empty.
    emit imageChanged(props);
}

void DisplayTab::displayImage()
{
    drawCurrentFrame(true);
}

// ---------------------------------------------------------------------------------------
// Settings

void DisplayTab::setContrast(int value)
{
    mContrast = value;
    displayImage();
}

void DisplayTab::setMinRange(int value)
{
    mMinRange = value;
    displayImage();
}

void DisplayTab::setMaxRange(int value)
{
    mMaxRange = value;
    displayImage();
}

void DisplayTab::setAutoContrast(bool on)
{
    mAutoContrast = on;
    displayImage();
}

void DisplayTab::setColorMap(int colorMap)
{
    mColorMap = colorMap;
    displayImage();
}

void DisplayTab::setZoom(double percent)
{
    ui->openCvViewer->setZoom(percent);
    displayImage();
}

void DisplayTab::setFitInView(bool fit)
{
    ui->openCvViewer->setFitInView(fit);
}

void DisplayTab::setRoiShape(int shape)
{
    ui->openCvViewer->setRoiShape(RoiShape(shape));
}

// ---------------------------------------------------------------------------------------
// Slider and playing

void DisplayTab::setFrameInterval(int ms)
{
    // An interval of 0 would make the timer fire on every pass of the event loop, so the old
    // interval is kept.
    if (ms <= 0)
        return;
    mFrameInterval = ms;
    mPlayTimer->setInterval(ms);
}

void DisplayTab::stopPlaying()
{
    // Works through the button: unchecking it fires toggled, and onPlayToggled stops the timer and
    // restores the glyph. That way button and timer cannot drift apart, and nothing happens if it
    // is already unchecked.
    ui->pb_play->setChecked(false);
}

bool DisplayTab::isPlaying() const
{
    return mPlayTimer->isActive();
}

void DisplayTab::onSliderImgValueChanged(int value)
{
    // The index must be set first, as displayImage draws whatever frame the model calls current.
    // The label counts from 1: value 0 of 50 frames reads "1/50".
    mModel->setCurrentIndex(value);
    ui->lb_image->setText(QStringLiteral("%1/%2").arg(value + 1).arg(mModel->imageCount()));
    displayImage();
    emit imageIdxChanged(value);
}

void DisplayTab::showNextFrame()
{
    const int count = mModel->imageCount();
    // Wraps from the last frame to the first: with 50 frames, index 49 leads to 50 % 50 = 0.
    // Moving the slider rather than the model lets valueChanged update index, label and picture in
    // one path.
    if (count >= 1)
        ui->hs_image->setValue((mModel->currentIndex() + 1) % count);
}

void DisplayTab::onPlayToggled(bool toggled)
{
    if (toggled) {
        setPlayGlyph(kGlyphPause);
        mPlayTimer->start();
    } else {
        setPlayGlyph(kGlyphPlay);
        mPlayTimer->stop();
    }
}

void DisplayTab::setPlayGlyph(int glyph)
{
    QtAwesome* awesome = getQtAwesome();
    QFont font = awesome ? awesome->font(14) : QFont(QStringLiteral("FontAwesome"));
    font.setPointSize(14);
    ui->pb_play->setFont(font);
    // A QChar holds one 16-bit unit, so a glyph has to lie at or below 0xffff.
    ui->pb_play->setText(QString(QChar(glyph)));
}

void DisplayTab::setImages(const QList<Image>& images)
{
    // The model takes the list before the slider's range changes, because shrinking the range can
    // move the slider and redraw at once from the model.
    mModel->setImages(images);
    ui->hs_image->setMaximum(qMax(0, images.size() - 1));
    // Called directly, since a slider already at 0 emits no valueChanged and the new stack would
    // not be drawn.
    onSliderImgValueChanged(0);
    emit imagesLoaded();
}

void DisplayTab::onImageLoaded(QList<Image> images)
{
    setImages(images);
}

void DisplayTab::onImageLoadedVirtual(QList<Image> images, int nr)
{
    Q_UNUSED(images)
    Q_UNUSED(nr)
}

void DisplayTab::updateImageList(Image image)
{
    Q_UNUSED(image)
}

// ---------------------------------------------------------------------------------------
// Regions

int DisplayTab::newRoiIndex(int regionsInView) const
{
    // The view holds every region drawn, also those whose trace is still being computed; a
    // second region drawn before the first one's trace came back must not take its number
    // (it would replace the first when it arrives).
    return qMax(mModel->rois()->size(), regionsInView);
}

void DisplayTab::onRoiSet(Contour roi)
{
    // Remembers that the next result belongs to a region the user drew, which the view already
    // shows; onSingleRoiReceived reads the flag.
    mSingleRoiMode = true;
    // The view has already added the drawn region as its last item.
    if (roi.area() > 9)
        mModel->createSingleRoiItem(roi, newRoiIndex(ui->openCvViewer->roiItems().size() - 1));
}

void DisplayTab::onSingleRoiReceived(RoiItem* roi)
{
    // A drawn region is only announced. For one added by code, the view's contours are rebuilt
    // from the model's.
    if (mSingleRoiMode)
        emit roiSet(roi);
    else
        setRoiContours(mModel->roiContours());
}

void DisplayTab::addRoiContour(const Contour& contour)
{
    mSingleRoiMode = false;
    // The index is taken before the contour joins the view, so the full count is right here,
    // unlike in onRoiSet.
    mModel->createSingleRoiItem(contour, newRoiIndex(ui->openCvViewer->roiItems().size()));
    ui->openCvViewer->addRoi(contour);
}

void DisplayTab::changeRoi(const Contour& contour, int idx)
{
    // Reuses the existing index instead of asking newRoiIndex, as the request is for a region that
    // already has its number.
    mModel->createSingleRoiItem(contour, idx);
}

void DisplayTab::createRoiItems(QVector<Contour> contours, bool selectedOnly)
{
    // The contours appear at once, while the traces are still to be computed.
    setRoiContours(contours);
    if (selectedOnly)
        mModel->createSelectedRoiItems(contours);
    else
        mModel->createRoiItems(contours);
}

void DisplayTab::setRoiContours(const QVector<Contour>& contours)
{
    ui->openCvViewer->clearRois();
    for (const Contour& contour : contours)
        ui->openCvViewer->addRoi(contour);
}

void DisplayTab::renumberRois()
{
    QList<RoiItem*>* list = mModel->rois();
    for (int i = 0; i < list->size(); ++i) {
        // Null entries are skipped but keep their place: in a list of item, null, item the last
        // one gets index 2.
        if (list->at(i))
            list->at(i)->setIndex(i);
    }
}

void DisplayTab::releaseRoiItems(const QList<RoiItem*>& items)
{
    QList<RoiItem*> owned;
    for (RoiItem* item : items) {
        // Drops nulls, repeats (which would be deleted twice) and items the model's list still
        // holds.
        if (item && !owned.contains(item) && !mModel->rois()->contains(item))
            owned.append(item);
    }
    if (owned.isEmpty())
        return;
    // Queued behind the requests already waiting at the worker, because an export or save among
    // them may still read these items. The list is captured by value, so it outlives this call.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, handOver::posted([owned] { qDeleteAll(owned); }), Qt::QueuedConnection);
    else
        qDeleteAll(owned);
}

void DisplayTab::selectRoiAtIndexes(QList<int> selectedIdx)
{
    // Model and view each keep a selection of their own, so both are set here to stay in step.
    mModel->setSelectedIndexes(selectedIdx);
    ui->openCvViewer->setSelectedRois(selectedIdx);
}

// ---------------------------------------------------------------------------------------
// Model forwarders

void DisplayTab::loadImages(const QString& path) { mModel->loadImages(path); }
void DisplayTab::loadMultiImages(const QString& path, bool isFirst) { mModel->loadMultiImages(path, isFirst); }
void DisplayTab::loadCsvFile(const QString& path) { mModel->loadCsvFile(path); }
// Answers in its return value instead of a signal. The worker expects this call only while it is
// idle.
bool DisplayTab::openDataFile(const QString& path) { return mModel->openDataFile(path); }
// The items stay the caller's and must live until the queued job has run; releaseRoiItems lets go
// of them in the right order.
void DisplayTab::exportTraces(const RoiList& rois, const QString& fileName) { mModel->exportTraces(rois, fileName); }
void DisplayTab::saveRois(const RoiList& rois, const QString& fileName) { mModel->saveRois(rois, fileName); }
void DisplayTab::saveSpikes(const RoiList& rois, const QString& fileName) { mModel->saveSpikes(rois, fileName); }
void DisplayTab::addSpike(int graphId, double time) { mModel->addSpike(graphId, time); }
void DisplayTab::removeSpike(int graphId, double time) { mModel->removeSpike(graphId, time); }
void DisplayTab::clearSpikes() { mModel->clearSpikes(); }
void DisplayTab::setSpikes(const QList<QPointF*>& spikes) { mModel->setSpikes(spikes); }
QList<QPointF*> DisplayTab::spikesAsPoints() const { return mModel->spikesAsPoints(); }
void DisplayTab::removeSpikesOfRois(const QList<int>& indexes) { mModel->removeSpikesOfRois(indexes); }
QList<Image> DisplayTab::images() const { return mModel->images(); }
int DisplayTab::imageCount() const { return mModel->imageCount(); }
int DisplayTab::currentIndex() const { return mModel->currentIndex(); }
// Gives a pointer to the list, not a copy as images() does; it must not be kept beyond the life of
// the tab, which deletes its model.
QList<RoiItem*>* DisplayTab::rois() { return mModel->rois(); }
bool DisplayTab::hasSpikes() const { return mModel->hasSpikes(); }
QString DisplayTab::filePath() const { return mModel->filePath(); }
void DisplayTab::setFilePath(const QString& path) { mModel->setFilePath(path); }
QString DisplayTab::tabName() const { return mModel->tabName(); }
void DisplayTab::setTabName(QString tabName) { mModel->setTabName(tabName); }

void DisplayTab::saveImages(const QString& fileName)
{
    // A virtually opened stack passes no frame list, as its frames are read from the open file
    // while saving.
    if (mVirtuallyLoaded)
        mModel->saveImagesVirtuallyLoaded(fileName);
    else
        mModel->saveImages(fileName);
}

ImageProperties DisplayTab::currentImageProperties() const
{
    const QList<Image> frames = mModel->images();
    // Without frames the caller gets default properties; otherwise the index is clamped just as in
    // drawCurrentFrame, so the values describe the frame on screen.
    if (frames.isEmpty())
        return ImageProperties();
    return propertiesOf(frames.at(qBound(0, mModel->currentIndex(), frames.size() - 1)));
}

OpenCvGraphicsWidget* DisplayTab::imageWidget() const
{
    return ui->openCvViewer;
}

void DisplayTab::cancel()
{
    if (!mProcessor)
        return;
    // At once, so a running job stops at its next check; then through the model. A cancel
    // queued behind the running job would instead drop the next region request, which
    // starts only when no cancel is pending.
    QMetaObject::invokeMethod(mProcessor, "cancel", Qt::DirectConnection);
    mModel->cancel();
}
