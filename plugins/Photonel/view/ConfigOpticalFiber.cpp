/*
 * Edits one optical fiber: its position, power, numerical aperture and a choice from a fixed table
 * of diameters. Control signals lead to slots that write into the fiber, with depth first snapped
 * to a 50 µm grid and a table row split into three radii. In the other direction, updateView
 * reloads the controls and searches the table for the row that fits the stored radii, while
 * updateViewFromModel leaves the diameters alone. The list entries and the table rows share one
 * index, so their order must stay the same.
 */
#include "plugins/Photonel/view/ConfigOpticalFiber.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/view/ParameterWidgets.h"

namespace Photonel {
namespace View {

// Core, cladding and coating are diameters in µm, whereas the fiber stores radii. Rows without a
// buffer repeat the cladding as coating, as in 200, 230, 230. The words "no buffer" are more than
// a label: updateView searches the text for them, so a new row of that kind must contain them.
const QVector<ConfigOpticalFiber::Diameters>& ConfigOpticalFiber::diameterTable()
{
    static const QVector<Diameters> table = {
        {"50 um core / 60 um clad / 70 um buffer", 50, 60, 70},
        {"100 um core / 110 um clad / 125 um buffer", 100, 110, 125},
        {"200 um core / 220 um clad / 240 um buffer", 200, 220, 240},
        {"200 um core / 230 um clad / no buffer", 200, 230, 230},
        {"240 um core / 250 um clad / no buffer", 240, 250, 250},
        {"300 um core / 330 um clad / no buffer", 300, 330, 330},
        {"300 um core / 330 um clad / 360 um buffer", 300, 330, 360},
        {"400 um core / 430 um clad / no buffer", 400, 430, 430},
        {"400 um core / 440 um clad / 480 um buffer", 400, 440, 480},
        {"480 um core / 500 um clad / no buffer", 480, 500, 500},
        {"600 um core / 630 um clad / no buffer", 600, 630, 630},
        {"600 um core / 660 um clad / 710 um buffer", 600, 660, 710},
        {"960 um core / 1000 um clad / no buffer", 960, 1000, 1000},
    };
    return table;
}

// The item must be an optical fiber, since the cast is not checked here; the factory selects this
// frame by type().
ConfigOpticalFiber::ConfigOpticalFiber(QStandardItem* item, const QString& title, QWidget* parent)
    : ConfigFrame(title, true, parent)
    , m_fiber(static_cast<Model::OpticalFiber*>(item))
{
    m_removeButton = new QPushButton(tr("Remove fiber"), this);
    m_diameters = new ComboBoxParameter(tr("Diameters"), this);
    // Filling the list selects row 0, the 50 um core. The list is connected further down, so that
    // selection does not reach the fiber; updateView later selects the fitting row.
    for (const Diameters& d : diameterTable())
        m_diameters->comboBox()->addItem(tr(d.text));
    m_mainLayout->addWidget(m_diameters);

    struct Control
    {
        QString key;
        NumericalParameterSettings settings;
        double value;
    };
    const Control controls[] = {
        {QStringLiteral("X"), {-9000, 6000, 25, 0, tr("Position ML"), QStringLiteral("um")}, m_fiber->positionX()},
        {QStringLiteral("Y"), {-6000, 6000, 25, 0, tr("Position AP"), QStringLiteral("um")}, m_fiber->positionY()},
        {QStringLiteral("Z"), {-1000, 7000, 50, 0, tr("Position DV"), QStringLiteral("um")}, m_fiber->positionZ()},
        {QStringLiteral("Power"), {0, 500, 0.1, 1, tr("Power"), QStringLiteral("mW")}, m_fiber->power()},
        {QStringLiteral("Numerical aperture"), {0.01, 1, 0.01, 2, tr("Numerical\naperture"), QString()},
         m_fiber->numericalAperture()},
    };
    // Each widget starts with the fiber's value and is connected only afterwards, so creating it
    // writes nothing back.
    for (const Control& c : controls) {
        auto* widget = new NumericalParameterWidget(c.value, c.settings, this);
        m_parameters.insert(c.key, widget);
        m_mainLayout->addWidget(widget);
    }
    m_centerButton = new QPushButton(tr("Center view on this object"), this);
    m_mainLayout->addWidget(m_centerButton);
    m_mainLayout->addWidget(m_removeButton);

    connect(m_removeButton, &QPushButton::released, this, &ConfigOpticalFiber::removeThisFiber);
    connect(m_parameters[QStringLiteral("X")], &NumericalParameterWidget::valueChanged, this, &ConfigOpticalFiber::setPositionX);
    connect(m_parameters[QStringLiteral("Y")], &NumericalParameterWidget::valueChanged, this, &ConfigOpticalFiber::setPositionY);
    connect(m_parameters[QStringLiteral("Z")], &NumericalParameterWidget::valueChanged, this, &ConfigOpticalFiber::setPositionZ);
    connect(m_diameters->comboBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConfigOpticalFiber::setDiameters);
    connect(m_parameters[QStringLiteral("Power")], &NumericalParameterWidget::valueChanged, this, &ConfigOpticalFiber::setPower);
    connect(m_parameters[QStringLiteral("Numerical aperture")], &NumericalParameterWidget::valueChanged, this,
            &ConfigOpticalFiber::setNumericalAperture);
    connect(m_centerButton, &QPushButton::clicked, this, &ConfigOpticalFiber::centerOnObjectButtonClicked);
    connect(this, &ConfigFrame::titleChanged, this, &ConfigOpticalFiber::updateTitle);
}

// If this is the main fiber of a locked model, the change made here also shifts the other fibers
// and the electrodes by the same offset.
void ConfigOpticalFiber::setPositionX(double value)
{
    m_fiber->setPositionX(value);
}

void ConfigOpticalFiber::setPositionY(double value)
{
    m_fiber->setPositionY(value);
}

void ConfigOpticalFiber::setPositionZ(double value)
{
    // Fibers go down in 50 µm steps; a depth between steps snaps toward zero.
    const double snapped = (int(value) / 50) * 50;
    // The cast drops the fraction and the integer division the remainder: 1250.4 gives 1250, is
    // off by 0.4 and is stored as 1250. 1275 also gives 1250 but is off by 25, so the control is
    // set to 1250 and the fiber is not written on this path. Likewise -1030 gives -1000. A snapped
    // value is its own multiple of 50, so coming back here it takes the first branch.
    if (qAbs(value - snapped) < 1)
        m_fiber->setPositionZ(snapped);
    else
        m_parameters[QStringLiteral("Z")]->setValue(snapped);
}

void ConfigOpticalFiber::setDiameters(int index)
{
    // The index is -1 when the list has no selection, which is how updateView shows a fiber that
    // fits no row.
    if (index < 0 || index >= diameterTable().size())
        return;
    const Diameters& d = diameterTable().at(index);
    // The table's diameters are halved: the 200 / 220 / 240 row stores 100, 110 and 120. These are
    // three separate writes, so a listener may run between them and see a mix of old and new
    // radii.
    m_fiber->setCoreRadius(d.core / 2);
    m_fiber->setCladdingRadius(d.cladding / 2);
    m_fiber->setCoatingRadius(d.coating / 2);
}

void ConfigOpticalFiber::setPower(double value)
{
    m_fiber->setPower(value);
}

void ConfigOpticalFiber::setNumericalAperture(double value)
{
    m_fiber->setNumericalAperture(value);
}

void ConfigOpticalFiber::removeThisFiber()
{
    // Announced before the row goes, while the index is still valid. The following lines read
    // m_fiber again, so a directly connected receiver must not delete the frame on the spot.
    emit removeThisView(m_fiber->index());
    // A fiber without a parent of this class, for instance one outside the tree, is left as it is.
    if (auto* root = dynamic_cast<Model::OpticalFibersRoot*>(m_fiber->parent()))
        root->removeRowAt(m_fiber->index());
}

// The center button and the title stay usable, because the frame itself is not disabled as it is
// in the base version.
void ConfigOpticalFiber::disableControlForSimulation(bool inSimulation)
{
    for (NumericalParameterWidget* widget : qAsConst(m_parameters))
        widget->setEnabled(!inSimulation);
    m_diameters->setEnabled(!inSimulation);
    m_removeButton->setEnabled(!inSimulation);
}

// The diameters are left out, since finding their row takes the table search in updateView.
void ConfigOpticalFiber::setControlsFromFiber()
{
    m_parameters[QStringLiteral("X")]->setValue(m_fiber->positionX());
    m_parameters[QStringLiteral("Y")]->setValue(m_fiber->positionY());
    m_parameters[QStringLiteral("Z")]->setValue(m_fiber->positionZ());
    m_parameters[QStringLiteral("Power")]->setValue(m_fiber->power());
    m_parameters[QStringLiteral("Numerical aperture")]->setValue(m_fiber->numericalAperture());
}

void ConfigOpticalFiber::updateViewFromModel(QStandardItem* changedItem)
{
    // The signal arrives for changes anywhere in the tree; the pointer comparison lets just this
    // frame's fiber through.
    if (changedItem && changedItem == m_fiber && changedItem->type() == Model::OpticalFiberType)
        setControlsFromFiber();
}

void ConfigOpticalFiber::centerOnObjectButtonClicked()
{
    emit viewCenteredAroundPoint(m_fiber->positionX(), m_fiber->positionY(), m_fiber->positionZ());
}

void ConfigOpticalFiber::updateTitle(QString newTitle)
{
    // Renames the tree item. The refresh that may follow does not touch the title, so no loop
    // arises.
    m_fiber->setText(newTitle);
}

void ConfigOpticalFiber::updateView()
{
    setControlsFromFiber();
    // Stored radii are doubled and rounded so that they compare exactly with the table's whole
    // diameters: radii 100, 110 and 120 give 200, 220 and 240, which is row 2.
    const int core = qRound(2 * m_fiber->coreRadius());
    const int clad = qRound(2 * m_fiber->claddingRadius());
    const int coat = qRound(2 * m_fiber->coatingRadius());
    int match = -1;
    const auto& table = diameterTable();
    for (int i = 0; i < table.size() && match < 0; ++i) {
        const Diameters& d = table.at(i);
        const bool noBuffer = QString::fromLatin1(d.text).contains(QLatin1String("no buffer"));
        // A row without a buffer needs a coating equal to the cladding. This separates the two 300
        // / 330 rows: a coating of 330 fits row 5, while 360 fails there and fits row 6. The loop
        // ends at the first match.
        if (d.core == core && d.cladding == clad && (noBuffer ? coat == clad : coat == d.coating))
            match = i;
    }
    // Showing the entry must not write its radii back (they already match, or no entry does).
    const QSignalBlocker blocker(m_diameters->comboBox());
    // With no match the index is -1 and the list shows no selection, instead of a row that does
    // not describe the fiber.
    m_diameters->comboBox()->setCurrentIndex(match);
}

} // namespace View
} // namespace Photonel
