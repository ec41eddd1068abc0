#pragma once

#include <QPointer>
#include <QSpinBox>
#include <QString>

#include "lightsource/LightSourceSettings.h"

class QLabel;

// A current field of the light source, ranging from 0 to the channel's limit. Its value is
// announced only when an entry is finished (Enter, focus out, an arrow step), never digit by
// digit, and a number typed above the limit is taken whole and becomes the limit, said beside
// the box: a plain spin box would refuse the last digit and read "1500" as the "150" that fits.
class CurrentEntry : public QSpinBox
{
    Q_OBJECT

public:
    explicit CurrentEntry(QWidget* parent = nullptr);
    ~CurrentEntry() override;

    // The text beside the box; the caller places it.
    QLabel* limitLabel() const { return mLimitLabel; }
    int limit() const { return maximum(); }
    // The limit and, in brackets, what decides it ("overdrive off"); a value above the new
    // limit is cut without announcing it.
    void setLimit(int limit, const QString& reason);
    // The limit of a channel setting, with its reason.
    void setLimitOf(const nsLightSources::Settings& settings);
    // Shows a current without announcing it.
    void showCurrent(int current);
    // What decides a setting's limit, as the text beside a current box says it.
    static QString limitReason(const nsLightSources::Settings& settings);
    static QString limitText(int limit, const QString& reason);

signals:
    // A finished entry, within the limit.
    void currentEntered(int current);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;

private:
    // The number typed, without the suffix; false when there is none.
    bool typedNumber(const QString& text, qint64* number) const;
    void showLimit(bool wasCut);

    QPointer<QLabel> mLimitLabel;
    QString mReason;
    mutable bool mTypedAboveLimit = false;
};
