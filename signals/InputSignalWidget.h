#pragma once

#include "signals/AbstractSignalWidget.h"

class QLabel;

// The page of an output-capable channel used as an input: there is no signal to set.
class InputSignalWidget : public AbstractSignalWidget
{
    Q_OBJECT

public:
    explicit InputSignalWidget(QWidget* parent = nullptr);

    AbstractSignal* getSignal() override { return nullptr; }
};
