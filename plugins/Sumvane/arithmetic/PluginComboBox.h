#pragma once

#include <QObject>

class QComboBox;

// Opens the watched widget's parent combo box on a mouse press (when it is enabled); the
// press is consumed either way.
class PluginsComboBoxMousePressEater : public QObject
{
    Q_OBJECT

public:
    explicit PluginsComboBoxMousePressEater(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Centres a combo box's text and list items, and lets a click anywhere on its text open it.
void centerPluginComboBox(QComboBox* box);
