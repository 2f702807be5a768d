#pragma once

#include "store/app_state.h"

class QMainWindow;
class QWidget;

namespace i18n {
class TTranslationDataModule;
}

namespace gui {

class DataGrid;

// Shows a form in the current language: its caption, menus and actions,
// labels, buttons, check boxes, group boxes and radio buttons, grid titles and
// widths, combo box items (keeping the selection) and tab captions. The
// English design texts are kept on each widget, so a form can be translated
// again into another language. In English US forms keep their design texts.
void TranslateForm(QWidget* form, const store::AppState& state);

// Grid titles in the current language; a column is as wide as its translated
// title plus two characters, or its field's width when that is wider.
void TranslateGrid(DataGrid* grid, const store::AppState& state);

// The main window's menu captions by object name, in every language.
void TranslateMainMenu(QMainWindow* window, const i18n::TTranslationDataModule& translation);

// Makes a form translate itself each time it is shown.
void translateOnShow(QWidget* form, const store::AppState& state);

} // namespace gui
