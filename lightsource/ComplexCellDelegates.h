#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTime>
#include <QVariant>

#include <QComboBox>
#include "widgets/QDoubleSpinBoxWithError.h"
class QTableWidget;
#include <QTimeEdit>

// The live cell editors of the complex-sequence table. Each delegate belongs to one cell:
// it remembers the editor it created and relays the editor's changes with itself as the
// sender, so that the table knows which row changed.

// The editors' font: Lato when it is installed, else the application's default.
void applyComplexEditorFont(QWidget* editor);

class SpinBoxComplex : public QStyledItemDelegate
{
    Q_OBJECT

public:
    SpinBoxComplex(double minimum, double maximum, int decimals, const QString& name, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    QDoubleSpinBoxWithError* editor() const { return mEditor.data(); }
    // Sets the last editor, if any, to the delegate's minimum.
    void resetToMinimum();
    double minimum() const { return mMinimum; }
    void setMaximum(double maximum) { mMaximum = maximum; }

signals:
    void valueChanged(double value);

public slots:
    void onValueChanged(double value);

private:
    double mMinimum;
    double mMaximum;
    int mDecimals;
    QString mName;
    mutable QPointer<QDoubleSpinBoxWithError> mEditor;
};

class TimeEditComplex : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // A minimum above 00:00:00.000 keeps a period from reaching 0.
    explicit TimeEditComplex(const QString& name, QObject* parent = nullptr, const QTime& minimum = QTime(0, 0));

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    QTimeEdit* editor() const { return mEditor.data(); }
    QTime minimum() const { return mMinimum; }

signals:
    void timeChanged(QTime time);

public slots:
    void onTimeChanged(QTime time);

private:
    QTime mMinimum;
    mutable QPointer<QTimeEdit> mEditor;
};

class ComboBoxComplex : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ComboBoxComplex(const QStringList& items, const QList<QVariant>& itemData, QTableWidget* table);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    QComboBox* editor() const { return mEditor.data(); }

signals:
    void widgetChanged(QWidget* widget);
    void currentIndexChanged(int index);

public slots:
    void onCurrentIndexChanged(int index);

private:
    QStringList mItems;
    QList<QVariant> mItemData;
    QTableWidget* mTable = nullptr;
    mutable QPointer<QComboBox> mEditor;
};
