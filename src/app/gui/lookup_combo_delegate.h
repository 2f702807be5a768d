#pragma once

#include <QStyledItemDelegate>

namespace gui {

// Edits a lookup column with a drop-down list of the lookup's texts. The list
// comes from the model's TableModel::LookupListRole; the value goes back as
// text and the model writes the key. Choosing from the list commits at once.
class LookupComboDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    void closedUp(bool valueChosen);
};

} // namespace gui
