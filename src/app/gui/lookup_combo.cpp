#include "lookup_combo.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QSignalBlocker>

namespace gui {

DropDownCombo::DropDownCombo(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this] { chosen_ = true; });
}

void DropDownCombo::showPopup()
{
    chosen_ = false;
    open_ = true;
    QComboBox::showPopup();
    // The list can also close without hidePopup (a click outside the popup
    // closes its window directly), so its hiding is watched as well.
    QWidget* popup = view() ? view()->window() : nullptr;
    if (popup && popup != watchedPopup_ && popup != window()) {
        popup->installEventFilter(this);
        watchedPopup_ = popup;
    }
}

void DropDownCombo::hidePopup()
{
    QComboBox::hidePopup();
    listClosed();
}

bool DropDownCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedPopup_ && event->type() == QEvent::Hide)
        listClosed();
    return QComboBox::eventFilter(watched, event);
}

void DropDownCombo::listClosed()
{
    if (!open_)
        return;
    open_ = false;
    // Qt hides the list before it reports the chosen item, so the answer is
    // read once the current event has been handled.
    QMetaObject::invokeMethod(this, [this] { emit closedUp(chosen_); }, Qt::QueuedConnection);
}

LookupCombo::LookupCombo(db::Dataset& lookup, std::string keyField, std::string resultField, QWidget* parent)
    : DropDownCombo(parent), source_{&lookup, std::move(keyField), std::move(resultField)}
{
    setEditable(false);
    reload();
}

void LookupCombo::reload()
{
    const db::Value keep = keyValue();
    QSignalBlocker block(this);
    clear();
    keys_.clear();
    for (auto& [key, text] : source_.entries()) {
        keys_.push_back(key);
        addItem(QString::fromStdString(text));
    }
    setKeyValue(keep);
}

void LookupCombo::setKeyValue(const db::Value& key)
{
    int found = -1;
    if (!key.isNull())
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (db::Value::compare(keys_[i], key) == 0) {
                found = int(i);
                break;
            }
    setCurrentIndex(found);
}

db::Value LookupCombo::keyValue() const
{
    const int i = currentIndex();
    return i >= 0 && std::size_t(i) < keys_.size() ? keys_[std::size_t(i)] : db::Value();
}

void LookupCombo::showPopup()
{
    reload();
    DropDownCombo::showPopup();
}

} // namespace gui
