/*
 * Provides the title row shared by the editor frames, the factory that picks a frame for a tree
 * item, and the frames of the two roots. Pressing the edit button fills a hidden line edit with
 * the plain title and swaps it with the label; finishing the edit runs setName, which emits
 * titleChanged, and swaps them back. Derived frames add their controls to m_mainLayout below that
 * row and listen to titleChanged to rename their item.
 */
#include "plugins/Photonel/view/ConfigFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/ConfigElectrode.h"
#include "plugins/Photonel/view/ConfigOpticalFiber.h"
#include "plugins/Photonel/view/ConfigOptogenetics.h"

namespace Photonel {
namespace View {

QString electrodeZonesExplanation()
{
    return QObject::tr("Electrode tip are encircled by 3 lines\nrepresenting zone where electrode is recording\n"
                       "with SNR=10 (thin line), SNR=5(normal line)\nand SNR=2 (thick line).");
}

// With editableTitle false, m_titleEdit and m_editButton stay null, which is why the title slots
// test the line edit before using it.
ConfigFrame::ConfigFrame(const QString& title, bool editableTitle, QWidget* parent)
    : QFrame(parent)
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setAlignment(Qt::AlignTop);

    auto* row = new QHBoxLayout;
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_titleLabel = new QLabel(QStringLiteral("<b>") + title + QStringLiteral("</b>"), this);
    // A serif title face that Debian ships with every desktop.
    m_titleLabel->setFont(QFont(QStringLiteral("DejaVu Serif"), 10));
    row->addWidget(m_titleLabel, 0, Qt::AlignRight);
    if (editableTitle) {
        m_titleEdit = new QLineEdit(this);
        m_titleEdit->hide();
        row->addWidget(m_titleEdit);
        m_editButton = new QPushButton(tr("Edit"), this);
        // The icon is optional: without an icon provider the button shows just its text.
        if (QtAwesome* awesome = getQtAwesome())
            m_editButton->setIcon(awesome->icon(0xF044));
        row->addWidget(m_editButton);
        connect(m_titleEdit, &QLineEdit::editingFinished, this, &ConfigFrame::titleEditingFinished);
        // Slots run in the order of connection, so the field receives the current title before the
        // next slot shows it.
        connect(m_editButton, &QPushButton::clicked, this, &ConfigFrame::updateTitleEditText);
        connect(m_editButton, &QPushButton::clicked, this, &ConfigFrame::toggleTitleVisibility);
    }
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_mainLayout->addLayout(row);
}

QString ConfigFrame::name() const
{
    QString text = m_titleLabel->text();
    // The first pattern removes three-character tags and the second four-character ones: "<b>Fiber
    // 1</b>" becomes "Fiber 1</b>" and then "Fiber 1".
    text.remove(QRegularExpression(QStringLiteral("<.>")));
    text.remove(QRegularExpression(QStringLiteral("<..>")));
    return text;
}

void ConfigFrame::setModelItem(Model::SimulatorItem*) {}

void ConfigFrame::updateViewFromModel(QStandardItem*) {}

// By default the whole frame is disabled, title row included; a frame that must keep some controls
// usable overrides this.
void ConfigFrame::disableControlForSimulation(bool inSimulation)
{
    setEnabled(!inSimulation);
}

// The markup goes to the label alone; listeners receive the plain title, which can be stored as an
// item's text. The signal is sent even if the title is unchanged.
void ConfigFrame::setName(QString title)
{
    m_titleLabel->setText(QStringLiteral("<b>") + title + QStringLiteral("</b>"));
    emit titleChanged(title);
}

void ConfigFrame::toggleTitleVisibility()
{
    if (!m_titleEdit)
        return;
    // isHidden asks about the label itself, whereas isVisible would also be false when just a
    // parent is hidden. Label and field take opposite states, so one replaces the other.
    const bool labelWasVisible = !m_titleLabel->isHidden();
    m_titleEdit->setVisible(labelWasVisible);
    m_titleLabel->setVisible(!labelWasVisible);
}

void ConfigFrame::titleEditingFinished()
{
    // editingFinished comes both on Return and when the focus then leaves: only the first
    // ends the edit.
    if (!m_titleEdit || m_titleEdit->isHidden())
        return;
    setName(m_titleEdit->text());
    toggleTitleVisibility();
}

void ConfigFrame::updateTitleEditText()
{
    if (!m_titleEdit)
        return;
    m_titleEdit->setText(name());
    m_titleEdit->setFocus();
}

ConfigFrame* WidgetFactory::createConfigFrame(QStandardItem* item, QWidget* parent)
{
    if (!item)
        return nullptr;
    // Null when the item is in no model or in one of another class. The frames of the three
    // top-level items are built from the model and are then refused; electrode and fiber frames
    // need the item alone.
    auto* model = dynamic_cast<Model::SimulatorModel*>(item->model());
    switch (item->type()) {
    case Model::OptogeneticsType:
        return model ? new ConfigOptogenetics(model, parent) : nullptr;
    case Model::ElectrodeType:
        return new ConfigElectrode(item, item->text(), parent);
    case Model::OpticalFiberType:
        return new ConfigOpticalFiber(item, item->text(), parent);
    case Model::OpticalFibersRootType:
        return model ? new ConfigOpticalFibersRoot(model, parent) : nullptr;
    case Model::ElectrodesRootType:
        return model ? new ConfigElectrodesRoot(model, parent) : nullptr;
    // Other types, such as the light models, have no frame, so callers must expect null.
    default:
        return nullptr;
    }
}

// The model is dereferenced for the title before the body runs, so it must not be null; the
// factory checks this.
ConfigOpticalFibersRoot::ConfigOpticalFibersRoot(Model::SimulatorModel* model, QWidget* parent)
    : ConfigFrame(model->opticalFibersRoot()->text(), false, parent)
    , m_item(model->opticalFibersRoot())
{
}

// An item of another type is ignored and the present root kept; the title is not updated.
void ConfigOpticalFibersRoot::setModelItem(Model::SimulatorItem* item)
{
    if (item && item->type() == Model::OpticalFibersRootType)
        m_item = item;
}

ConfigElectrodesRoot::ConfigElectrodesRoot(Model::SimulatorModel* model, QWidget* parent)
    : ConfigFrame(model->electrodesRoot()->text(), false, parent)
    , m_item(model->electrodesRoot())
{
    m_label = new QLabel(electrodeZonesExplanation(), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_mainLayout->addWidget(m_label);
}

// Accepts an electrodes root and nothing else, so a null or foreign item changes nothing.
void ConfigElectrodesRoot::setModelItem(Model::SimulatorItem* item)
{
    if (item && item->type() == Model::ElectrodesRootType)
        m_item = item;
}

} // namespace View
} // namespace Photonel
