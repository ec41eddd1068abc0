#pragma once

#include <QTimeEdit>

// A time edit that can be shown in error and paired with the other bound of a range.
class QTimeEditWithError : public QTimeEdit
{
public:
    explicit QTimeEditWithError(QWidget* parent = nullptr);

    void setAssociate(QTimeEditWithError* other) { mAssociate = other; }
    QTimeEditWithError* getAssociate() const { return mAssociate; }
    void setIsMax(bool isMax) { mIsMax = isMax; }
    bool isMax() const { return mIsMax; }
    void setIsError(bool error);
    bool isError() const { return mIsError; }

private:
    bool mIsError = false;
    bool mIsMax = false;
    QTimeEditWithError* mAssociate = nullptr;
};
