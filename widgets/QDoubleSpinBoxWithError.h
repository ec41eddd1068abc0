#pragma once

#include <QDoubleSpinBox>

// A double spin box that can be shown in error (red), paired with the other bound of a
// range so that both turn red together. The owner decides when the pair is in error.
class QDoubleSpinBoxWithError : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit QDoubleSpinBoxWithError(QWidget* parent = nullptr);

    void setAssociate(QDoubleSpinBoxWithError* other) { mAssociate = other; }
    QDoubleSpinBoxWithError* getAssociate() const { return mAssociate; }
    void setIsMax(bool isMax) { mIsMax = isMax; }
    bool isMax() const { return mIsMax; }
    void setIsError(bool error);
    bool isError() const { return mIsError; }
    void setDefaultValue(double value) { mDefaultValue = value; }

private:
    bool mIsError = false;
    double mDefaultValue = 0.0;
    bool mIsMax = false;
    QDoubleSpinBoxWithError* mAssociate = nullptr;
};
