#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QVBoxLayout;

// The non-modal list in which the user chooses which traces have a graph: one check box
// per trace header, checked while shown. Every change of a box is reported with its state
// and its text.
class ShowHideGraphDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShowHideGraphDialog(QWidget* parent = nullptr);
    ~ShowHideGraphDialog() override;

    // Rebuilds the list: one checked box per header, in order; filling emits nothing.
    void setHeaders(const QStringList& headers);
    // Checks the boxes of the listed rows and unchecks all others; each change is reported
    // like a click. Indexes past the last row are ignored.
    void setCheckedIndexes(const QList<int>& indexes);
    void setShownPositions(const QList<int>& indexes) { setCheckedIndexes(indexes); }

    QTreeWidget* graphList() const { return qtw_graphList; }

signals:
    void toggledGraphWithHeader(bool toggled, QString header);

private slots:
    void onItemClicked(bool toggled);

private:
    QVBoxLayout* verticalLayout = nullptr;
    QTreeWidget* qtw_graphList = nullptr;
};
