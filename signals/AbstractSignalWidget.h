#pragma once

#include <QDoubleSpinBox>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSharedPointer>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "signals/ConsoleDeviceTypes.h"

class AbstractModulationSignal;
class AbstractSignal;
class QTimeEdit;

// Base of the output-signal editors. It supplies what the timed editors share: entered
// frequencies and periods brought to whole 100-µs ticks with a short notice, one debounce
// timer for the frequency and period fields, duration texts and a tolerant comparison.
class AbstractSignalWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractSignalWidget(QWidget* parent = nullptr);
    ~AbstractSignalWidget() override;

    // The signal the editor edits, owned by the editor; null for the input placeholder.
    virtual AbstractSignal* getSignal() = 0;

    static bool areEqual(double a, double b);
    // "d:hh:mm:ss:zzz"
    static QString durationToString(quint64 durationMs);
    // The duration text, or ∞ for an endless programme (zero, negative or not a number).
    static QString formatTotalTime(double totalMs);

    // Longest delay a time field can show.
    static constexpr double kMaxDelayMs = 86399999.0;

    double adjustFrequencyToSampling(double frequencyHz);
    double adjustPeriodToSampling(double periodMs);

    // The field time for a delay. A delay the field cannot show (24 h or more, or
    // negative) is brought into its range, and the user is told.
    QTime delayToTime(double delayMs);

    // The longest time (ms) the box of the editor's channel counts in the fields that carry a
    // time to it (delays, on-time); 0, the default, leaves the fields their own range. A
    // finished entry (or a time the editor is given) past it shows its field in error, with the
    // bound in the field's tip. The host keeps the form from being applied meanwhile.
    void setLongestTimeMs(double ms);
    double longestTimeMs() const { return mLongestTimeMs; }
    // Whether a bounded field holds a time past that bound.
    bool hasTimeBeyondBound() const;

    QMessageBox* frequencyAdjustedBox() const { return mFrequencyAdjustedBox.data(); }
    QMessageBox* periodAdjustedBox() const { return mPeriodAdjustedBox.data(); }
    QMessageBox* delayClampedBox() const { return mDelayClampedBox.data(); }

protected:
    // The fields of the editor whose times go to the box, for setLongestTimeMs.
    void boundTimeFields(const QList<QTimeEdit*>& fields);

    // A frequency or period field commits what was typed once it is left or once typing has
    // paused for the debounce time, whichever comes first; `commit` ends the wait with
    // endDebounce.
    template <class Editor>
    void commitOnPause(Editor* editor, QDoubleSpinBox* field, void (Editor::*commit)())
    {
        connect(field, &QDoubleSpinBox::editingFinished, editor, commit);
        connect(field, QOverload<double>::of(&QDoubleSpinBox::valueChanged), editor, [this, editor, commit] {
            connect(mDebounceTimer.data(), &QTimer::timeout, editor, commit, Qt::UniqueConnection);
            mDebounceTimer->start();
        });
    }
    template <class Editor>
    void endDebounce(Editor* editor, void (Editor::*commit)())
    {
        disconnect(mDebounceTimer.data(), &QTimer::timeout, editor, commit);
    }

    // The edited field's value (the frequency, or else the period) on the 100-µs grid, shown,
    // and handed to `setFrequency` or the signal's period; the period or frequency that goes with
    // it reaches the other and its field where it differs from the field's.
    void commitOnGrid(bool frequencyEdited, AbstractModulationSignal& signal,
                      const std::function<void(double)>& setFrequency, QDoubleSpinBox* frequencyField,
                      QDoubleSpinBox* periodField);

    double mLastFrequencyInHz = 0;
    double mLastPeriodInMs = 0;
    QSharedPointer<QTimer> mDebounceTimer;
    QSharedPointer<QMessageBox> mFrequencyAdjustedBox;
    QSharedPointer<QMessageBox> mPeriodAdjustedBox;
    QSharedPointer<QMessageBox> mDelayClampedBox;

private:
    bool isBeyondBound(const QTimeEdit* field) const;
    void markTimeField(QTimeEdit* field);

    double mLongestTimeMs = 0;
    QList<QPointer<QTimeEdit>> mBoundedTimeFields;

    static QSharedPointer<QMessageBox> makeNotice(const QString& text);
    static void showNotice(QMessageBox* box, const QString& informativeText);
};

// An editor of one kind of signal: its fields (`Ui`, built by the editor) and the signal it
// edits (made by the editor), held for the editor's life, and the channel mode it edits.
template <class SignalT, class UiT>
class SignalEditor : public AbstractSignalWidget
{
public:
    using Ui = UiT;

    AbstractSignal* getSignal() override { return mSignal.data(); }
    const Ui& ui() const { return *mUi; }

    // The channel's mode became `modeName`: the editor of that mode shows its total again and
    // announces its signal.
    virtual void updateConfiguration(QString modeName)
    {
        if (modeName.contains(mModeWord))
            onConfigurationChanged();
    }
    // Gating a channel in the editor's mode ends its signal with the trigger (gate).
    void setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode)
    {
        if (mode == mMode)
            gate(isGated);
    }

protected:
    // `modeWord` is in the names of the modes the editor edits.
    SignalEditor(QWidget* parent, const QString& modeWord, nsConsoleDevices::ChannelModes mode)
        : AbstractSignalWidget(parent), mUi(new Ui), mModeWord(modeWord), mMode(mode)
    {
    }
    ~SignalEditor() override { delete mUi; }
    SignalEditor(const SignalEditor&) = delete;
    SignalEditor& operator=(const SignalEditor&) = delete;

    // Shows the total again and announces the signal (the editor's configurationChanged).
    virtual void onConfigurationChanged() = 0;
    virtual void gate(bool isGated) = 0;

    Ui* mUi;
    QSharedPointer<SignalT> mSignal;

private:
    QString mModeWord;
    nsConsoleDevices::ChannelModes mMode;
};
