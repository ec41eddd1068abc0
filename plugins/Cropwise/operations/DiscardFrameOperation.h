#pragma once

#include <QList>
#include <QPointer>

#include "pluginframework/FrameSelector.h"
#include "pluginframework/ImageOperation.h"

// Removes the frames the user picks from a list of frame numbers ("1" .. n of the file in view).
// In memory the frames are taken out of the list; from a data file the kept frames are written
// as "<input>_Reduced.orvex" beside it, never over an input or an existing file. Not offered in
// batches (the choice belongs to one stack).
//
// The choice is taken from the selector on the GUI thread when it is accepted (or when the host
// reads the options), so a run never touches the selector widget. A run without chosen frames
// changes and writes nothing and says so.
class DiscardFrameOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit DiscardFrameOperation(QObject* parent = nullptr);
    ~DiscardFrameOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    // A new frame selector at every call (the host owns what it shows).
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;
    // Takes the latest selector's accepted choice. GUI thread.
    void readOptions() override;

    QList<int> selectedFrames() const { return mSelectedFrames; }
    FrameSelector* frameSelector() const { return mFrameSelector.data(); }

    static inline const QString progressText = QStringLiteral("Removing Frame(s)");
    static inline const QString nothingChosenText = QStringLiteral("No frame chosen: nothing removed.");

private:
    void takeSelection();

    QPointer<FrameSelector> mFrameSelector;
    QList<int> mSelectedFrames;
};
