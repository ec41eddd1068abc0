#include "widgets/QTimeEditWithError.h"

#include "widgets/InputErrorStyle.h"

QTimeEditWithError::QTimeEditWithError(QWidget* parent) : QTimeEdit(parent) {}

void QTimeEditWithError::setIsError(bool error)
{
    // Always restyles itself; follows the associate only while its state differs.
    QTimeEditWithError* edit = this;
    do {
        edit->mIsError = error;
        edit->setStyleSheet(errorStyleSheet(error));
        edit = edit->mAssociate;
    } while (edit && edit->mIsError != error);
}
