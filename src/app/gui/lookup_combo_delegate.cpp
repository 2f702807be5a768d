/*
 * Edits a lookup cell through a DropDownCombo filled from the model's LookupListRole texts.
 * setEditorData selects the item whose text equals the cell's edit text, and setModelData writes
 * the chosen text back, or an empty string when nothing is chosen. When the list closes the
 * delegate commits only if a value was chosen, then relays closedUp either way.
 */
#include "lookup_combo_delegate.h"

#include "lookup_combo.h"
#include "table_model.h"

namespace gui {

QWidget* LookupComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const
{
    auto* combo = new DropDownCombo(parent);
    combo->setFrame(false);
    combo->addItems(index.data(TableModel::LookupListRole).toStringList());
    // createEditor is const, but the delegate must emit signals from the combo's handler.
    auto* self = const_cast<LookupComboDelegate*>(this);
    connect(combo, &DropDownCombo::closedUp, self, [self, combo](bool chosen) {
        if (chosen)
            emit self->commitData(combo);
        emit self->closedUp(chosen);
    });
    return combo;
}

void LookupComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo)
        return;
    // findText gives -1 when no item matches, which leaves the combo showing nothing.
    combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString(), Qt::MatchExactly));
}

void LookupComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo)
        return;
    model->setData(index, combo->currentIndex() >= 0 ? combo->currentText() : QString(), Qt::EditRole);
}

} // namespace gui
