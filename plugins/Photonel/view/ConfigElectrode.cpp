/*
 * Edits one electrode through three position controls, a wire list and buttons to center the view
 * or remove the electrode. Edits go from a control's signal through a small slot straight into the
 * electrode. In the other direction, updateView reloads the positions and the wire, while
 * updateViewFromModel reloads the positions alone. The slots and refreshes use m_electrode without
 * a null check, so the frame needs a live electrode.
 */
#include "plugins/Photonel/view/ConfigElectrode.h"

#include <QComboBox>
#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/view/ParameterWidgets.h"
#include "common/LogCategories.h"

namespace Photonel {
namespace View {

// The item is cast without a check, so it must be an electrode; WidgetFactory tests type() before
// it builds this frame.
ConfigElectrode::ConfigElectrode(QStandardItem* item, const QString& title, QWidget* parent)
    : ConfigFrame(title, true, parent)
    , m_electrode(static_cast<Model::Electrode*>(item))
{
    m_removeButton = new QPushButton(tr("Remove electrode"), this);
    m_wires = new ComboBoxParameter(tr("Electrode"), this);
    struct Control
    {
        QString key;
        NumericalParameterSettings settings;
        double value;
    };
    const Control controls[] = {
        {QStringLiteral("X"), {-9000, 6000, 25, 0, tr("Position ML"), QStringLiteral("um")}, m_electrode->positionX()},
        {QStringLiteral("Y"), {-6000, 6000, 25, 0, tr("Position AP"), QStringLiteral("um")}, m_electrode->positionY()},
        {QStringLiteral("Z"), {-1000, 7000, 25, 0, tr("Position DV"), QStringLiteral("um")}, m_electrode->positionZ()},
    };
    // The key under which a widget is stored is the one used by the connections below and by
    // setControlsFromElectrode, so they must be spelled alike.
    for (const Control& c : controls) {
        auto* widget = new NumericalParameterWidget(c.value, c.settings, this);
        m_parameters.insert(c.key, widget);
        m_mainLayout->addWidget(widget);
    }
    const QChar ohm(0x2126);
    // The text gives the wire's diameter and the item data its radius in µm: the 15 um wire
    // carries 7.5.
    m_wires->comboBox()->addItem(tr("10 um wire (approx 5 M%1)").arg(ohm), 5.0);
    m_wires->comboBox()->addItem(tr("15 um wire (approx 2 M%1)").arg(ohm), 7.5);
    m_wires->comboBox()->addItem(tr("25 um wire (approx 0.5 M%1)").arg(ohm), 12.5);
    m_centerButton = new QPushButton(tr("Center view on this object"), this);
    m_mainLayout->addWidget(m_wires);
    m_mainLayout->addWidget(m_centerButton);
    m_mainLayout->addWidget(m_removeButton);

    connect(m_removeButton, &QPushButton::released, this, &ConfigElectrode::removeElectrode);
    connect(m_parameters[QStringLiteral("X")], &NumericalParameterWidget::valueChanged, this, &ConfigElectrode::setPositionX);
    connect(m_parameters[QStringLiteral("Y")], &NumericalParameterWidget::valueChanged, this, &ConfigElectrode::setPositionY);
    connect(m_parameters[QStringLiteral("Z")], &NumericalParameterWidget::valueChanged, this, &ConfigElectrode::setPositionZ);
    // Connected after the list is filled: the first addItem selects entry 0, and an earlier
    // connection would write radius 5 into the electrode. Until updateView runs, the list may
    // therefore show another wire than the stored one.
    connect(m_wires->comboBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConfigElectrode::electrodeConfigChanged);
    connect(m_centerButton, &QPushButton::clicked, this, &ConfigElectrode::centerOnObjectButtonClicked);
    // The tree shows the electrode's name, so an edited title renames it there too.
    connect(this, &ConfigFrame::titleChanged, this, &ConfigElectrode::updateTitle);
}

// A null item or one of another type leaves the current electrode in place. The controls are not
// reloaded here; that takes a call of updateView.
void ConfigElectrode::setModelItem(Model::SimulatorItem* item)
{
    if (item && item->type() == Model::ElectrodeType)
        m_electrode = static_cast<Model::Electrode*>(static_cast<QStandardItem*>(item));
}

void ConfigElectrode::electrodeConfigChanged()
{
    const QVariant data = m_wires->comboBox()->currentData();
    // With no entry selected, currentData is invalid and the radius stays as it is.
    if (data.isValid())
        m_electrode->setRadius(data.toDouble());
}

void ConfigElectrode::setPositionX(double value)
{
    m_electrode->setPositionX(value);
}

void ConfigElectrode::setPositionY(double value)
{
    m_electrode->setPositionY(value);
}

void ConfigElectrode::setPositionZ(double value)
{
    m_electrode->setPositionZ(value);
}

void ConfigElectrode::removeElectrode()
{
    // Sent while the electrode is still in the tree, so the index is valid for the receiver. A
    // directly connected receiver must not delete this frame at once, because the next lines still
    // read m_electrode.
    emit removeThisView(m_electrode->index());
    if (auto* root = dynamic_cast<Model::ElectrodesRoot*>(m_electrode->parent()))
        root->removeRowAt(m_electrode->index());
}

void ConfigElectrode::updateTitle(QString newTitle)
{
    // The new text makes the model report a change, but updateViewFromModel leaves the title
    // alone, so the rename does not loop.
    m_electrode->setText(newTitle);
}

void ConfigElectrode::centerOnObjectButtonClicked()
{
    emit viewCenteredAroundPoint(m_electrode->positionX(), m_electrode->positionY(), m_electrode->positionZ());
}

void ConfigElectrode::setControlsFromElectrode()
{
    m_parameters[QStringLiteral("X")]->setValue(m_electrode->positionX());
    m_parameters[QStringLiteral("Y")]->setValue(m_electrode->positionY());
    m_parameters[QStringLiteral("Z")]->setValue(m_electrode->positionZ());
}

void ConfigElectrode::updateView()
{
    setControlsFromElectrode();
    const double radius = m_electrode->radius();
    for (int i = 0; i < m_wires->comboBox()->count(); ++i) {
        // The entries' radii are at least 2.5 apart, so no more than one lies within 1 µm. A
        // radius of 7.2 misses 5 by 2.2 and matches 7.5, yet 7.2 stays stored. Without a match the
        // list keeps its selection and the radius is logged.
        if (qAbs(radius - m_wires->comboBox()->itemData(i).toDouble()) < 1) {
            // The wire's own radius is written only when the user picks a wire.
            const QSignalBlocker blocker(m_wires->comboBox());
            m_wires->comboBox()->setCurrentIndex(i);
            return;
        }
    }
    qCDebug(lcPlugins) << Q_FUNC_INFO << "Could not match electrode radius" << radius;
}

void ConfigElectrode::updateViewFromModel(QStandardItem* changedItem)
{
    // The model reports changes of every item, so other electrodes are filtered out by comparing
    // pointers.
    if (changedItem && changedItem == m_electrode && changedItem->type() == Model::ElectrodeType)
        setControlsFromElectrode();
}

// Unlike the base version, this leaves the frame itself enabled, so centering the view and editing
// the title still work during a simulation.
void ConfigElectrode::disableControlForSimulation(bool inSimulation)
{
    for (NumericalParameterWidget* widget : qAsConst(m_parameters))
        widget->setEnabled(!inSimulation);
    m_wires->setEnabled(!inSimulation);
    m_removeButton->setEnabled(!inSimulation);
}

} // namespace View
} // namespace Photonel
