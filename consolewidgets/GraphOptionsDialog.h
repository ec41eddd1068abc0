#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QStyle>

#include "plots/GraphProperties.h"

class QLabel;
class QLineEdit;
class QGroupBox;
class QRadioButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QPushButton;
class TraceConfigView;

// The graph options of a channel dock: the channel's name and one trace page per trace of its
// plot, numbered "Graph #1", "Graph #2", ...; the pages' warnings show in a status line for a
// while. The pulse generator's docks also choose between one axis rect for all traces and one
// per trace. The caller reads the pages back after an accepted run.
class GraphOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GraphOptionsDialog(QWidget* parent = nullptr);
    ~GraphOptionsDialog() override;

    // One page per record, reusing the pages of an earlier call.
    void setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties);
    QList<QPointer<TraceConfigView>> getGraphsProperties() const { return mPages; }
    void setChannelName(const QString& name);
    QString getChannelName() const { return mChannelName; }
    void showMultipleRectOption();
    void setMultipleRect(bool multiple);
    bool isMultipleRect() const;

    QLabel* statusTextLabel() const { return statusText; }
    QLabel* statusIconLabel() const { return statusIcon; }

private slots:
    void onAcceptClicked(bool invalidClick = false);
    void onCancelClicked(bool invalidClick = false);
    void onChannelNameChanged(const QString& name);
    void onStatusChanged(QString status, int time_ms, QStyle::StandardPixmap icon);
    void onStatusTimerTimeout();

private:
    void buildForm();
    // Adds pages up to n (true when it did), or hides the pages from n on.
    bool preparePages(int n);

    QSharedPointer<QTimer> mStatusTimer;
    QList<QPointer<TraceConfigView>> mPages;
    QString mChannelName;

    QLineEdit* le_name = nullptr;
    QGroupBox* groupBox_multiRect = nullptr;
    QRadioButton* rb_single = nullptr;
    QRadioButton* rb_multiple = nullptr;
    QScrollArea* scrollArea = nullptr;
    QVBoxLayout* scrollVerticalLayout = nullptr;
    QLabel* statusIcon = nullptr;
    QLabel* statusText = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
};
