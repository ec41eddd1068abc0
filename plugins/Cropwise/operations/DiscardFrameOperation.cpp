/*
 * Takes the chosen frames out of an image stack, either from the list in memory or by copying the
 * kept frames of a data file into a new one. The choice goes from the accepted selector through
 * takeSelection into mSelectedFrames, and run and process each work on a copy of it, so it has to
 * be taken before either starts. An empty choice ends both with the same message.
 */
#include "plugins/Cropwise/operations/DiscardFrameOperation.h"

#include "plugins/Cropwise/CropwiseConstants.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/ImageStackFiles.h"

#include <QDebug>
#include <QSet>

DiscardFrameOperation::DiscardFrameOperation(QObject* parent) : ImageOperation(parent)
{
    mSuffix = reducedSuffix;
    mBatchCapable = false;
}

DiscardFrameOperation::~DiscardFrameOperation() = default;

QWidget* DiscardFrameOperation::optionsWidget()
{
    auto* selector = new FrameSelector;
    mFrameSelector = selector;
    selector->setMultipleSelection(true);
    QStringList items;
    // The chooser numbers the pages counted: the user hears of those after a break in the list.
    QStringList leftOut;
    const int count = frameCount(currentFilePath(), &leftOut);
    sayPagesLeftOut(qobject_cast<QWidget*>(parent()), currentFilePath(), leftOut);
    for (int i = 0; i < count; ++i)
        items.append(QString::number(i + 1));
    selector->setItems(items);
    // An earlier choice belonged to the list shown before; until this selector is accepted, a run
    // finds nothing chosen.
    mSelectedFrames.clear();
    connect(selector, &QDialog::accepted, this, &DiscardFrameOperation::takeSelection);
    return selector;
}

QWidget* DiscardFrameOperation::batchOptionsWidget()
{
    return optionsWidget();
}

void DiscardFrameOperation::readOptions()
{
    takeSelection();
}

void DiscardFrameOperation::takeSelection()
{
    // A deleted selector leaves the QPointer null, and a cancelled one is not Accepted; in both
    // cases the choice held so far stays.
    if (mFrameSelector && mFrameSelector->result() == QDialog::Accepted)
        mSelectedFrames = mFrameSelector->selectedFrames();
}

void DiscardFrameOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) {
        const QList<int> chosen = mSelectedFrames;
        emit reportProgress(progressText, -1);
        if (chosen.isEmpty()) {
            reportFinished(nothingChosenText);
            return;
        }
        // Backwards, so that with ascending positions a removal does not shift those still to
        // come: for 1 and 3, frame 3 goes first and frame 1 is still in its place.
        for (int k = chosen.size() - 1; k >= 0; --k) {
            const int index = chosen.at(k);
            if (index >= 0 && index < frames.size())
                frames.removeAt(index);
        }
    });
}

void DiscardFrameOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const QList<int> chosen = mSelectedFrames;
    reportStarted(progressText);
    if (chosen.isEmpty()) {
        // A full copy under a new name would only look like a result.
        qWarning().noquote() << Q_FUNC_INFO << "no frame chosen:" << file << "left as it is";
        reportFinished(nothingChosenText);
        return;
    }
    const QString input = file;
    ImageStackReader reader(input);
    if (!reader.isOpen()) {
        qWarning().noquote() << Q_FUNC_INFO << input << "is no readable image stack";
        emit sendErrorFile(input, imageStackFiles::unreadableTag);
        mBusy.store(false);
        return;
    }
    // In a set, a position listed twice counts once, and one beyond the last frame matches
    // nothing.
    const QSet<int> dropped(chosen.cbegin(), chosen.cend());
    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix)) {
        mBusy.store(false);
        return;
    }
    emit reportProgress(progressText, -1);
    const int count = reader.count();
    for (int i = 0; i < count; ++i) {
        if (dropped.contains(i))
            continue;
        const Image frame = reader.frame(i);
        if (frame.getMat().empty() || !output.append(Image(frame))) {
            qWarning().noquote() << Q_FUNC_INFO << "frame" << i << "of" << input << "could not be copied";
            // One frame that fails ends the whole copy: the partial output is discarded, and file
            // still names the input.
            output.discard();
            emit sendErrorFile(input, frame.getMat().empty() ? imageStackFiles::unreadableTag
                                                               : imageStackFiles::unsavedTag);
            mBusy.store(false);
            return;
        }
    }
    reader.close();
    output.close();
    file = output.path();
    mBusy.store(false);
}
