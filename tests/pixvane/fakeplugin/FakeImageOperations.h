#pragma once

// Image operations and an image processing plug-in made for the image analyzer's tests. The
// same classes run in the test process (plug-in objects made there) and inside the built fake
// plug-in (FakeImagePlugin.so, in a temporary plugins folder beside a test host).

#include <QAction>
#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <opencv2/core.hpp>

#include <atomic>

#include "pluginframework/ImageOperation.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/OperationData.h"
#include "pluginframework/ProcessingPluginInterface.h"

// Adds offset to every pixel (saturating). A direct run changes the frames it is handed (or
// the data file when it holds none); a batch step writes "<input>_Bright.orvex" beside its
// input, reports one concurrent step per frame, and drops the data file it consumed.
// With delayMs each frame takes that long, polling the cancel (a run the host can close on).
class BrightenOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit BrightenOperation(int offset = 1000, bool withOptions = false, int delayMs = 0)
        : mOffset(offset), mWithOptions(withOptions), mDelayMs(delayMs)
    {
        mSuffix = QStringLiteral("_Bright");
    }
    ~BrightenOperation() override { delete mOptions; }

    QWidget* optionsWidget() override
    {
        if (!mWithOptions)
            return nullptr;
        if (!mOptions) {
            mOptions = new QWidget;
            auto* layout = new QVBoxLayout(mOptions);
            layout->addWidget(new QLabel(QStringLiteral("Brighten by 1000"), mOptions));
        }
        return mOptions;
    }
    QWidget* batchOptionsWidget() override { return optionsWidget(); }

    void run(operationData& data) override
    {
        runs.fetch_add(1);
        mData = data;
        reportStarted(QStringLiteral("Brightening"));
        if (!mData.frames.isEmpty()) {
            for (Image& frame : mData.frames) {
                if (!pause()) {
                    reportCanceled();
                    return;
                }
                frame.setMat(brightened(frame.getMat()));
            }
        } else if (!mData.filePath.isEmpty()) {
            QString file = mData.filePath;
            process(file);
            mData.filePath = file;
        }
        data = mData;
        reportFinished(QStringLiteral("Brightened"));
    }

    void process(QString& file) override
    {
        if (file.isEmpty())
            return;
        ImageStackReader reader(file);
        if (!reader.isOpen() || reader.count() == 0) {
            emit sendErrorFile(file, imageStackFiles::unreadableTag);
            file.clear();
            return;
        }
        emit nbImages(reader.count());
        ImageStackWriter writer;
        if (!writer.create(*this, file, mSuffix)) {
            file.clear();
            return;
        }
        for (int i = 0; i < reader.count(); ++i) {
            if (!pause()) {
                writer.discard();
                reportCanceled();
                file.clear();
                return;
            }
            Image frame = reader.frame(i);
            frame.setMat(brightened(frame.getMat()));
            writer.append(frame);
            if (!isSingleDataSet())
                emit concurrentProgress(QStringLiteral("Brightening"), 1);
        }
        writer.close();
        reader.close();
        const QString consumed = file;
        file = writer.path();
        removeIntermediateFile(consumed);
    }

    static inline std::atomic<int> runs{0};

private:
    // Waits delayMs in small steps; false once canceled.
    bool pause()
    {
        for (int waited = 0; waited < mDelayMs; waited += 5) {
            if (isCanceled())
                return false;
            QThread::msleep(5);
        }
        return !isCanceled();
    }
    cv::Mat brightened(const cv::Mat& pixels) const
    {
        cv::Mat result;
        pixels.convertTo(result, CV_16U, 1.0, mOffset);
        return result;
    }

    int mOffset;
    bool mWithOptions;
    int mDelayMs;
    QWidget* mOptions = nullptr;
};

// Finds cells: its result is two square contours.
class SquaresOperation : public ImageOperation
{
    Q_OBJECT

public:
    SquaresOperation() { mSuffix = QStringLiteral("_Cells"); }
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void process(QString&) override {}
    void run(operationData& data) override
    {
        data.contours.clear();
        data.contours << square(4, 4, 6) << square(20, 20, 8);
    }
    static Contour square(int x, int y, int side)
    {
        Contour contour;
        contour.setFromRect(QRect(x, y, side, side));
        return contour;
    }
};

// The plug-in: "Brighten" (no options), "Brighten with options", "Slow brighten" (40 ms per
// frame) and "Squares" (contours).
class FakeImagePlugin : public QObject, public MicroscopeImageProcessingInterface
{
    Q_OBJECT
    Q_INTERFACES(ProcessingPluginInterface MicroscopeImageProcessingInterface)

public:
    static QStringList texts()
    {
        return {QStringLiteral("Brighten"), QStringLiteral("Brighten with options"), QStringLiteral("Slow brighten"),
                QStringLiteral("Squares")};
    }
    QList<QToolButton*> buttons() override
    {
        QList<QToolButton*> list;
        for (const QString& text : texts()) {
            auto* button = new QToolButton;
            button->setDefaultAction(new QAction(text, this));
            list << button;
        }
        return list;
    }
    QSharedPointer<Operation> createOperation(QString name) override
    {
        if (name == QLatin1String("Brighten"))
            return QSharedPointer<Operation>(new BrightenOperation);
        if (name == QLatin1String("Brighten with options"))
            return QSharedPointer<Operation>(new BrightenOperation(1000, true));
        if (name == QLatin1String("Slow brighten"))
            return QSharedPointer<Operation>(new BrightenOperation(1000, false, 40));
        if (name == QLatin1String("Squares"))
            return QSharedPointer<Operation>(new SquaresOperation);
        return {};
    }
};
