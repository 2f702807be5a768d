/*
 * Translates widget texts through the app state's translator. Each widget's English design text is
 * kept in a dynamic property, so every later translation starts from English and not from the
 * previous language. TranslateForm walks the form's children by type and ends with TranslateGrid,
 * which retitles and widens grid columns. TranslateMainMenu sets the main window's action captions
 * from the translation module by object name. translateOnShow attaches a filter that reruns
 * TranslateForm on each Show.
 */
#include "translate_form.h"

#include "data_grid.h"
#include "table_model.h"

#include "i18n/translation_data_module.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>

#include <algorithm>

namespace gui {

namespace {

// Property name prefix; a slot such as "text", "title" or an index is appended.
const char* const kEnglish = "ostrelEnglishText";

// The design text of a widget property: remembered the first time it is translated.
QString english(QObject* o, const char* slot, const QString& current)
{
    QByteArray name = QByteArray(kEnglish) + slot;
    QVariant v = o->property(name.constData());
    // Once stored, the design text wins over the widget's current, already translated text.
    if (v.isValid())
        return v.toString();
    o->setProperty(name.constData(), current);
    return current;
}

QString tr(const store::AppState& s, const QString& text)
{
    // Empty text is returned without a lookup.
    if (text.isEmpty())
        return text;
    return QString::fromStdString(s.Translate(text.toStdString()));
}

class ShowTranslator : public QObject {
public:
    ShowTranslator(QObject* parent, const store::AppState& s) : QObject(parent), state_(s) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            TranslateForm(static_cast<QWidget*>(watched), state_);
        // Returning false lets the Show event through to the form.
        return false;
    }

private:
    const store::AppState& state_;
};

} // namespace

void TranslateGrid(DataGrid* grid, const store::AppState& state)
{
    TableModel* model = grid->tableModel();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const GridColumn& col = model->column(c);
        // Design titles are stored on the model, one property per column number.
        QString design = english(model, QByteArray::number(c).constData(), QString::fromStdString(col.title));
        QString text = tr(state, design);
        model->setColumnTitle(c, text.toStdString());
        int size = 0;
        if (!col.field.empty()) {
            auto f = model->dataset().findField(col.field);
            if (f)
                size = model->dataset().fields()[std::size_t(*f)].size;
        }
        // Example: a title translated to "Name" gives 4 + 2 = 6, and a field of size 10 makes the
        // column 10 wide.
        model->setColumnWidth(c, std::max(int(text.size()) + 2, size));
    }
    grid->applyColumnWidths();
}

void TranslateForm(QWidget* form, const store::AppState& state)
{
    // Without a translator, or with language number zero, no text is changed.
    if (!state.translator || state.translator->languageNumber() == 0)
        return;
    form->setWindowTitle(tr(state, english(form, "title", form->windowTitle())));
    for (QAction* a : form->findChildren<QAction*>())
        if (!a->isSeparator())
            a->setText(tr(state, english(a, "text", a->text())));
    for (QMenu* m : form->findChildren<QMenu*>())
        m->setTitle(tr(state, english(m, "title", m->title())));
    for (QLabel* l : form->findChildren<QLabel*>())
        if (l->pixmap().isNull())
            l->setText(tr(state, english(l, "text", l->text())));
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        b->setText(tr(state, english(b, "text", b->text())));
    for (QGroupBox* g : form->findChildren<QGroupBox*>())
        g->setTitle(tr(state, english(g, "title", g->title())));
    for (QComboBox* c : form->findChildren<QComboBox*>()) {
        // Editable combos and those marked with the lookup property are left alone.
        if (c->isEditable() || c->property("ostrelLookup").toBool())
            continue; // lookup lists come from the tables, already in the language
        int selected = c->currentIndex();
        for (int i = 0; i < c->count(); ++i)
            c->setItemText(i, tr(state, english(c, QByteArray::number(i).constData(), c->itemText(i))));
        // Rewriting item texts can disturb the selection, so the saved index is set again.
        c->setCurrentIndex(selected);
    }
    for (QTabWidget* t : form->findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            t->setTabText(i, tr(state, english(t, QByteArray::number(i).constData(), t->tabText(i))));
    for (DataGrid* g : form->findChildren<DataGrid*>())
        TranslateGrid(g, state);
}

void TranslateMainMenu(QMainWindow* window, const i18n::TTranslationDataModule& translation)
{
    // Only the window named "Form1" is handled; actions without a name are skipped.
    if (window->objectName() != "Form1")
        return;
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->objectName().isEmpty())
            continue;
        if (auto caption = translation.mainMenuCaption(a->objectName().toStdString()))
            a->setText(QString::fromStdString(*caption));
    }
}

void translateOnShow(QWidget* form, const store::AppState& state)
{
    form->installEventFilter(new ShowTranslator(form, state));
}

} // namespace gui
