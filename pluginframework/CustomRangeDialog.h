#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The display range of the trace plots: per axis automatic scaling or a fixed range.
struct ZoomRangeSettings
{
    bool autoX = true;
    bool autoY = true;
    double xMin = 0.0;
    double xMax = 5.0;
    double yMin = 0.0;
    double yMax = 5.0;
};

// The modal "Set Custom Display Range" dialog: construct, setSettings, exec, and on accept
// getSettings. An "Automatic" box disables the two spin boxes of its axis. Times cannot go
// below 0; the dialog does not check that a minimum is below its maximum.
class CustomRangeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CustomRangeDialog(QWidget* parent = nullptr);
    ~CustomRangeDialog() override;

    void setSettings(const ZoomRangeSettings& settings);
    ZoomRangeSettings getSettings() const;

private:
    // The form's widgets, by their object names.
    struct Form
    {
        QVBoxLayout* verticalLayout_3 = nullptr;
        QGroupBox* groupBox = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        QFormLayout* formLayout_2 = nullptr;
        QLabel* label = nullptr;
        QDoubleSpinBox* sb_ymin = nullptr;
        QLabel* label_2 = nullptr;
        QDoubleSpinBox* sb_ymax = nullptr;
        QCheckBox* cb_yauto = nullptr;
        QGroupBox* groupBox_2 = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QFormLayout* formLayout = nullptr;
        QLabel* label_3 = nullptr;
        QDoubleSpinBox* sb_xmin = nullptr;
        QLabel* label_4 = nullptr;
        QDoubleSpinBox* sb_xmax = nullptr;
        QCheckBox* cb_xauto = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };
    void setupUi();
    void retranslateUi();

    Form* ui;
};
