#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QRadioButton;

// The graph options of a channel: its channel name and whether its traces share one axis rect
// or get one each. The name is kept when the dialog is accepted.
class GraphOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GraphOptionsDialog(QWidget* parent = nullptr);

    void showAxisRectChoice();
    void setMultipleAxisRects(bool multiple);
    bool isMultipleAxisRects() const { return multipleAxisRects; }
    void setChannelName(const QString& name);
    QString getChannelName() const { return channelName; }

    QLineEdit* channelNameField() const { return le_channelName; }

public slots:
    void accept() override;

private:
    QLineEdit* le_channelName = nullptr;
    QGroupBox* gb_axisRects = nullptr;
    QRadioButton* rb_single = nullptr;
    QRadioButton* rb_multiple = nullptr;
    QString channelName;
    bool multipleAxisRects = false;
};
