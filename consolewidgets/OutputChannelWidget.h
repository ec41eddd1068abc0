#pragma once

#include "consolewidgets/AbstractChannelWidget.h"

// The dock of a console output (an analog output or a digital line), which may serve an analog
// input as its reference: the reference box above the buttons says which input, and a reference
// cannot be closed.
class OutputChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    using AbstractChannelWidget::AbstractChannelWidget;

    // Editable, no reference box, closable.
    void setAsNormal() override;
    void setAsInterleavedFor(int inputChannelIndex) override;
    void resetTrigger() override;

protected:
    // The interleaving or, `lockIn`, the lock-in reference of the input. A lock-in carrier is
    // edited through its input only.
    void showAsReference(bool lockIn, int inputChannelIndex);
    // A copy of an output's record `settings` (of the dock's kind, else false and nothing
    // changes) becomes the dock's (`typed` and the base's); the dock takes its channel, mode and
    // trigger and shows it stopped.
    template <class Record>
    bool takeOutputCopy(const QSharedPointer<SignalSettings>& settings, QSharedPointer<Record>& typed)
    {
        const auto output = qSharedPointerDynamicCast<Record>(settings);
        if (!output)
            return false;
        typed = QSharedPointer<Record>::create(*output);
        mSettings = typed;
        takeOutputFields(*typed);
        setAcquisitionStatus(1);
        return true;
    }
};
