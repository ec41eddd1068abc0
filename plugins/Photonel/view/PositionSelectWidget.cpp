/*
 * Lets the user pick a point by three slider rows and reports it as one signal. A change in any
 * row runs updatePosition, which reads all three rows again, so listeners get a complete position
 * each time.
 */
#include "plugins/Photonel/view/PositionSelectWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "plugins/Photonel/view/GraphicsLight.h"
#include "plugins/Photonel/view/ParameterWidgets.h"

using Photonel::View::GraphicsLightSettings;

PositionSelectWidget::PositionSelectWidget(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    auto* title = new QLabel(tr("View position"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    // Each axis ranges as far as the view that holds it constant.
    auto make = [this, layout](const QString& name, Photonel::View::SliceOrientation across) {
        const GraphicsLightSettings range = GraphicsLightSettings::forOrientation(across);
        NumericalParameterSettings settings;
        settings.minimum = range.sliceMinimum;
        settings.maximum = range.sliceMaximum;
        // The slider moves in steps of 50, but the spin box takes any whole number in between; for
        // a range of -1000 to 1000 the slider has positions 0 to 40.
        settings.step = 50;
        settings.decimals = 0;
        settings.name = name;
        auto* widget = new ResetableNumericalParameterWidgetWithSlider(0, tr("Center"), settings, this);
        layout->addWidget(widget);
        connect(widget, &NumericalParameterWidget::valueChanged, this, &PositionSelectWidget::updatePosition);
        return widget;
    };
    m_ml = make(tr("ML axis"), Photonel::View::Side);
    m_ap = make(tr("AP axis"), Photonel::View::Front);
    m_dv = make(tr("DV axis"), Photonel::View::Top);
}

void PositionSelectWidget::updatePosition()
{
    emit positionChanged(m_ml->value(), m_ap->value(), m_dv->value());
}

void PositionSelectWidget::setPosition(double posX, double posY, double posZ)
{
    {
        // Each row that changes still calls updatePosition, but the blocker swallows those signals
        // and with them the half-updated positions. It must end before the call below, which emits
        // once even if nothing changed.
        const QSignalBlocker blocker(this);
        m_ml->setValue(posX);
        m_ap->setValue(posY);
        m_dv->setValue(posZ);
    }
    updatePosition();
}
