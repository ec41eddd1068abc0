/*
 * Switches an output's dock between ordinary use and serving as the reference of an input, by
 * means of two flags, the Edit button, the reference box and the closable state.
 */
#include "consolewidgets/OutputChannelWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "consolewidgets/ConsoleFormConstants.h"
#include "signals/OutputSettings.h"

void OutputChannelWidget::setAsNormal()
{
    mIsInterleavedReference = false;
    mIsLockInReference = false;
    pb_config->setEnabled(true);
    gb_type->hide();
    setClosable(true);
}

void OutputChannelWidget::setAsInterleavedFor(int inputChannelIndex)
{
    showAsReference(false, inputChannelIndex);
}

void OutputChannelWidget::resetTrigger()
{
    // The dock's record is its output's (the typed record of the kind shares it).
    if (const auto output = qSharedPointerDynamicCast<OutputSettings>(mSettings))
        resetOutputTrigger(*output);
}

void OutputChannelWidget::showAsReference(bool lockIn, int inputChannelIndex)
{
    // Exactly one of the two flags is set here; setAsNormal clears both.
    mIsInterleavedReference = !lockIn;
    mIsLockInReference = lockIn;
    pb_config->setEnabled(!lockIn);
    gb_type->setTitle(lockIn ? lockInForTitle : interleavedForTitle);
    lb_type->setText(inputChannelName(inputChannelIndex));
    gb_type->show();
    setClosable(false);
}
