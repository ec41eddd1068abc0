#pragma once

#include <QDialog>
#include <QMap>
#include <QVector>

class QCheckBox;

namespace Ui {
class GraphVisibilityDialog;
}

// Lets the user choose which traces of a wireless-headstage plot are shown: index 0 is the
// LED, 1 to 4 the electrodes. The check boxes keep their states between openings.
class GraphVisibilityDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GraphVisibilityDialog(QWidget* parent = nullptr);
    ~GraphVisibilityDialog() override;

    QVector<bool> getVisibility() const;

signals:
    void sendUncheckAll(bool check);
    void sendCheckAll(bool check);

private slots:
    void onGraphVisibilityChanged(bool isChecked);
    void onAcceptClicked(bool isClicked);
    void checkAll(bool clicked);
    void uncheckAll(bool clicked);

private:
    Ui::GraphVisibilityDialog* ui;
    QVector<bool> mVisibility;
    QMap<QCheckBox*, int> mBoxIndex;
};
