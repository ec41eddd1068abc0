#pragma once

#include <QFrame>
#include <QMap>
#include <QModelIndex>

#include "common/HasAccessToQtAwesome.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QVBoxLayout;
class NumericalParameterWidget;

namespace Photonel {
namespace Model {
class SimulatorItem;
class SimulatorModel;
}

namespace View {

class SimulationGraphicsView;

// The editor of one item of the simulator's tree: a bold title (editable for fibers and
// electrodes) above the item's controls. Frames write each edit straight into their item
// and refresh from the model's itemChanged.
class ConfigFrame : public QFrame, public HasAccessToQtAwesome
{
    Q_OBJECT
public:
    ConfigFrame(const QString& title, bool editableTitle, QWidget* parent = nullptr);

    // The title without its markup.
    QString name() const;
    QLabel* titleLabel() const { return m_titleLabel; }
    QLineEdit* titleEdit() const { return m_titleEdit; }
    QPushButton* editButton() const { return m_editButton; }

    virtual void setModelItem(Model::SimulatorItem* item);

signals:
    void newGraphicsCreated(View::SimulationGraphicsView* newGraph, QString title);
    void removeThisView(QModelIndex index);
    void updateStatusBar(QString msg);
    void titleChanged(QString title);

public slots:
    virtual void updateView() = 0;
    virtual void updateViewFromModel(QStandardItem* changedItem);
    virtual void disableControlForSimulation(bool inSimulation);
    void setName(QString title);

protected slots:
    void toggleTitleVisibility();
    void titleEditingFinished();
    void updateTitleEditText();

protected:
    QVBoxLayout* m_mainLayout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QPushButton* m_editButton = nullptr;
};

// Picks the frame class for an item of the tree; null for items without one.
class WidgetFactory
{
public:
    static ConfigFrame* createConfigFrame(QStandardItem* item, QWidget* parent);
};

// The frames of the two roots: a title (and for electrodes an explanation).
class ConfigOpticalFibersRoot : public ConfigFrame
{
    Q_OBJECT
public:
    ConfigOpticalFibersRoot(Model::SimulatorModel* model, QWidget* parent = nullptr);
    void setModelItem(Model::SimulatorItem* item) override;

public slots:
    virtual void updateModel() {}
    void updateView() override {}

private:
    Model::SimulatorItem* m_item = nullptr;
};

class ConfigElectrodesRoot : public ConfigFrame
{
    Q_OBJECT
public:
    ConfigElectrodesRoot(Model::SimulatorModel* model, QWidget* parent = nullptr);
    void setModelItem(Model::SimulatorItem* item) override;

public slots:
    virtual void updateModel() {}
    void updateView() override {}

private:
    Model::SimulatorItem* m_item = nullptr;
    QLabel* m_label = nullptr;
};

// The text that explains the electrode rings of the light views.
QString electrodeZonesExplanation();

} // namespace View
} // namespace Photonel
