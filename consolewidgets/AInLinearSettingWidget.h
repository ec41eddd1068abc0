#pragma once

#include <QWidget>

// The linear page of an analog input (and of the HDMI input): a linear acquisition has
// nothing to set, so the page only says so.
class AInLinearSettingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AInLinearSettingWidget(QWidget* parent = nullptr);
};
