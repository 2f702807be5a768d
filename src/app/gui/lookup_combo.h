#pragma once

// moc cannot parse <compare>, which the table engine's headers use; it needs
// none of their types.
#ifndef Q_MOC_RUN
#include "db/dataset.h"
#include "lookup_source.h"
#endif

#include <QComboBox>

#include <string>
#include <vector>

namespace gui {

// A combo box that says when its list closes and whether the user chose a
// value from it (a click or Enter) or left it (Esc, a click elsewhere).
class DropDownCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownCombo(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

signals:
    void closedUp(bool valueChosen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listClosed();

    bool open_ = false;
    bool chosen_ = false;
    QObject* watchedPopup_ = nullptr;
};

// A combo for forms bound to a lookup dataset: shows the result texts in the
// lookup's order and stands for the key of the chosen row.
class LookupCombo : public DropDownCombo {
    Q_OBJECT
public:
    LookupCombo(db::Dataset& lookup, std::string keyField, std::string resultField, QWidget* parent = nullptr);

    // Rereads the lookup's rows, keeping the chosen key. Done each time the list opens.
    void reload();
    // A key the lookup does not hold (or a blank one) shows nothing.
    void setKeyValue(const db::Value& key);
    db::Value keyValue() const; // null when nothing is chosen
    QString text() const { return currentText(); }

    void showPopup() override;

private:
    LookupSource source_;
    std::vector<db::Value> keys_;
};

} // namespace gui
