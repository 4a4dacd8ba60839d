#pragma once
// Small layout chores the views share. Main thread only.
#include <QLayout>
#include <QWidget>

namespace norvale {

// Takes every item out of `layout` and deletes it with its widget, for rows rebuilt from the model.
inline void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace norvale
