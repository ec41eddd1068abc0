#pragma once

#include <QLineEdit>

#include "widgets/InputErrorStyle.h"

// A line edit with the same error colouring as the other input widgets.
class QLineEditWithError : public QLineEdit
{
    Q_OBJECT

public:
    explicit QLineEditWithError(QWidget* parent = nullptr) : QLineEdit(parent) {}

    void setIsError(bool error)
    {
        mIsError = error;
        setStyleSheet(errorStyleSheet(error));
    }
    bool isError() const { return mIsError; }

private:
    bool mIsError = false;
};
