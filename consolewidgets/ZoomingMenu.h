#pragma once

#include <QDialog>
#include <QSharedPointer>

class QCheckBox;
class QDoubleSpinBox;

// The zooming record of the axis-range dialog.
struct ZoomingProperties
{
    bool isOptimalTimeRange = false;
    double timeMax = 10.0;    // s
    double timeMin = 0.0;     // s
    bool isSynchronized = false;
    bool isOptimalValueRange = false;
    double valueMax = 5.5;    // V
    double valueMin = -0.5;   // V
};

// The axis-range dialog of the console: time and value ranges for every plot.
class ZoomingMenu : public QDialog
{
    Q_OBJECT

public:
    explicit ZoomingMenu(QWidget* parent = nullptr);

    QSharedPointer<ZoomingProperties> getZoomingProperties() const { return mProperties; }

public slots:
    // Takes the fields into the record; refuses (message, nothing emitted) a minimum that is
    // not below its maximum. True when accepted.
    bool acceptRanges();

signals:
    void zoomingPropertiesChanged();

private:
    QSharedPointer<ZoomingProperties> mProperties;
    QCheckBox* mOptimalTime = nullptr;
    QDoubleSpinBox* mTimeMin = nullptr;
    QDoubleSpinBox* mTimeMax = nullptr;
    QCheckBox* mSynchronized = nullptr;
    QCheckBox* mOptimalValue = nullptr;
    QDoubleSpinBox* mValueMin = nullptr;
    QDoubleSpinBox* mValueMax = nullptr;
};
