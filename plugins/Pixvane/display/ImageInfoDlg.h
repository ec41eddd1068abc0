#pragma once

#include <QDialog>

#include "plugins/Pixvane/display/ImageProperties.h"

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace Ui
{
// The dialog's form, built in code.
class ImageInfoDlg
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* lb_size = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* lb_timestamp = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* lb_exposure = nullptr;
    QLabel* label_7 = nullptr;
    QLabel* lb_gain = nullptr;
    QLabel* label_15 = nullptr;
    QLabel* lb_power = nullptr;
    QLabel* label_8 = nullptr;
    QLabel* lb_sensorid = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};
} // namespace Ui

// The small "Info" window of the image analyzer: size, timestamp, exposure, gain,
// illumination power and sensor of the frame on display, refreshed with every frame shown.
class ImageInfoDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ImageInfoDlg(QWidget* parent = nullptr);
    ~ImageInfoDlg() override;

public slots:
    void setProperties(ImageProperties props);

private:
    Ui::ImageInfoDlg* ui;
};
