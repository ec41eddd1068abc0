#include "widgets/QDoubleSpinBoxWithError.h"

#include "widgets/InputErrorStyle.h"

QDoubleSpinBoxWithError::QDoubleSpinBoxWithError(QWidget* parent) : QDoubleSpinBox(parent) {}

void QDoubleSpinBoxWithError::setIsError(bool error)
{
    // Walks the chain of associates until a box already in the wanted state: for a
    // mutual pair that is back at the first box.
    QDoubleSpinBoxWithError* box = this;
    while (box && box->mIsError != error) {
        box->mIsError = error;
        box->setStyleSheet(errorStyleSheet(error));
        if (box->mAssociate)
            box->mAssociate->setStyleSheet(errorStyleSheet(error));
        box = box->mAssociate;
    }
}
