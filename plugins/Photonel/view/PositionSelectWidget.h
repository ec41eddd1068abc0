#pragma once

#include <QFrame>

class ResetableNumericalParameterWidgetWithSlider;

// The view position of the light views: ML, AP and DV, each with a slider, a spin box and
// a "Center" button.
class PositionSelectWidget : public QFrame
{
    Q_OBJECT
public:
    explicit PositionSelectWidget(QWidget* parent = nullptr);

    ResetableNumericalParameterWidgetWithSlider* mlWidget() const { return m_ml; }
    ResetableNumericalParameterWidgetWithSlider* apWidget() const { return m_ap; }
    ResetableNumericalParameterWidgetWithSlider* dvWidget() const { return m_dv; }

signals:
    void positionChanged(double posX, double posY, double posZ);

public slots:
    void updatePosition();
    // Each coordinate is clamped to its range and kept in whole µm; one positionChanged.
    void setPosition(double posX, double posY, double posZ);

private:
    ResetableNumericalParameterWidgetWithSlider* m_ml = nullptr;
    ResetableNumericalParameterWidgetWithSlider* m_ap = nullptr;
    ResetableNumericalParameterWidgetWithSlider* m_dv = nullptr;
};
