#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QSharedPointer>
#include <QTimer>
#include <functional>

#include "widgets/AbstractSettingsWidget.h"
#include "signals/SignalSettings.h"

// Answers every modal dialog that opens while it lives with the given action, so that exec()
// never blocks a test. It counts the dialogs it answered.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QDialog*)> action) : mAction(std::move(action))
    {
        connect(&mTimer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->property("modalAnswered").toBool())
                return;
            dialog->setProperty("modalAnswered", true);
            // A dialog opened again (the trace page's colour dialog) is answered again.
            connect(dialog, &QDialog::finished, dialog, [dialog] { dialog->setProperty("modalAnswered", false); },
                    Qt::UniqueConnection);
            ++answered;
            mAction(dialog);
        });
        mTimer.start(5);
    }

    // Clicks the dialog's button of that object name.
    static std::function<void(QDialog*)> click(const QString& buttonName)
    {
        return [buttonName](QDialog* dialog) {
            if (auto* button = dialog->findChild<QAbstractButton*>(buttonName))
                button->click();
        };
    }

    int answered = 0;

private:
    std::function<void(QDialog*)> mAction;
    QTimer mTimer;
};

// A settings page that hands back a prepared record: what a device's edit form gives after the
// user's changes.
class FakeSettingsPage : public AbstractSettingsWidget
{
public:
    explicit FakeSettingsPage(QSharedPointer<SignalSettings> result, bool inError = false)
        : AbstractSettingsWidget(4), mResult(std::move(result))
    {
        setIsError(inError);
    }
    QSharedPointer<SignalSettings> getSettings() override { return mResult; }
    void updateSettingsFromView() override { ++updates; }

    int updates = 0;

private:
    QSharedPointer<SignalSettings> mResult;
};
