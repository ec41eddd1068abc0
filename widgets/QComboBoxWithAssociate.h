#pragma once

#include <QComboBox>

// A combo box that forms place under their own names; it can remember an associated widget.
class QComboBoxWithAssociate : public QComboBox
{
    Q_OBJECT

public:
    explicit QComboBoxWithAssociate(QWidget* parent = nullptr) : QComboBox(parent) {}

    void setAssociate(QWidget* other) { mAssociate = other; }
    QWidget* getAssociate() const { return mAssociate; }

private:
    QWidget* mAssociate = nullptr;
};
