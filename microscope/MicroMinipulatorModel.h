#pragma once

#include <QHash>
#include <QObject>
#include <QVariant>

#include "microscope/MicroManipulatorTypes.h"

// The last value of every stage key. A key never stored reads as an invalid QVariant.
class MicroMinipulatorModel : public QObject
{
    Q_OBJECT

public:
    explicit MicroMinipulatorModel(QObject* parent = nullptr) : QObject(parent) {}

    QVariant value(microman::MicroManStat key) const { return mValues.value(key); }

public slots:
    void updateValue(microman::MicroManStat key, QVariant value) { mValues.insert(key, value); }

signals:
    void valueChangedSignal(microman::MicroManStat key, QVariant value);
    void requestValueSignal(microman::MicroManStat key);

private:
    QHash<microman::MicroManStat, QVariant> mValues;
};
