/*
 * A dialog that edits three work tables in place: per-panel base addresses of binary images in a
 * grid shown as hex, link timing in Debug, and tuning values in Project. Widgets write into the
 * tables' current records through edit(), and nothing is posted until OK, while Cancel closes
 * without posting. loading_ stays true for the whole constructor so that building the form is not
 * taken as user edits. Changes that affect an image set state.requiresConversion to 1.
 */
#include "debug_options_form.h"

#include "app/gui/data_grid.h"
#include "app/gui/error_box.h"
#include "app/gui/table_model.h"

#include "app/gui/translate_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>

namespace app {

std::string hexAddress(std::int64_t address)
{
    char buf[16];
    // Pads to at least six uppercase digits, for example 0x1F gives "00001F" and 0x2B0000 gives
    // "2B0000".
    std::snprintf(buf, sizeof buf, "%06llX", static_cast<unsigned long long>(address));
    return buf;
}

std::int64_t parseHexAddress(const std::string& text)
{
    // Spaces anywhere are dropped and a 0x or 0X prefix is accepted, so " 0x2B 0000" gives
    // 0x2B0000 = 2818048.
    std::string t;
    for (char c : text)
        if (c != ' ')
            t += c;
    // A bare "0x" has only two characters, keeps its x, and is rejected below.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    // Empty text throws rather than reading as zero, and the 8-digit limit keeps the value within
    // 32 bits, so stoull cannot overflow.
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::invalid_argument("'" + text + "' is not a hexadecimal address");
    return std::int64_t(std::stoull(t, nullptr, 16));
}

TDebugOptionsForm::TDebugOptionsForm(db::Session& session, store::AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), binary_(session, "Tivel_Work", "Binary"), debug_(session, "Tivel_Work", "Debug"),
      project_(session, "Tivel_Work", "Project")
{
    setObjectName("DebugOptionsForm");
    gui::translateOnShow(this, state_);
    setWindowTitle(QString::fromStdString(state_.Translate("Debugging Options")));
    auto q = [this](const char* english) { return QString::fromStdString(state_.Translate(english)); };

    // Controls stay disabled until all widgets are built and are re-enabled at the end of the
    // constructor.
    for (db::Table* t : {&binary_, &debug_, &project_})
        t->disableControls();
    // Only rows with Parcel 1 are shown in the grid.
    binary_.filter("Parcel = %d", 1);
    binary_.open();
    debug_.open();
    project_.open();

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");

    auto* addressing = new QWidget;
    addressing->setObjectName("tsAddressing");
    auto* al = new QVBoxLayout(addressing);
    std::vector<gui::GridColumn> cols{
        gui::fieldColumn("Panel", "Panel", 6, true),
        gui::calculatedColumn(
            "Address (Hex)", 12,
            [](db::Dataset& ds, int row) {
                db::Value v = ds.valueAt(row, *ds.findField("BaseAddress"));
                return v.isNull() ? std::string() : hexAddress(v.integer());
            },
            [](db::Table& t, const std::string& text) { t["BaseAddress"].setInteger(parseHexAddress(text)); }),
    };
    model_ = std::make_unique<gui::TableModel>(binary_, std::move(cols), state_);
    // Errors raised while the model writes to the table are shown with this dialog as their
    // parent.
    model_->setErrorParent(this);
    grid_ = new gui::DataGrid(addressing);
    grid_->setObjectName("gdAddressing");
    grid_->setModel(model_.get());
    al->addWidget(grid_);
    pages_->addTab(addressing, q("Addressing"));

    auto* comms = new QWidget;
    comms->setObjectName("tsCommunications");
    auto* cl = new QFormLayout(comms);
    // The arguments after the field are the step and the maximum; spin() always sets the minimum
    // to 0.
    cl->addRow(q("Timeout Value (mS)"), spin("seTimeoutPeriod", debug_, "TimeoutPeriod", 100, 32700));
    cl->addRow(q("Retry Count"), spin("seRetryCount", debug_, "RetryCount", 1, 99));
    cl->addRow(check("cbBreakBeforeXmit", "Break Before Xmit", debug_, "BreakBeforeXmit"));
    pages_->addTab(comms, q("Communications"));

    auto* tweak = new QWidget;
    tweak->setObjectName("tsTweaking");
    auto* tl = new QFormLayout(tweak);
    // 2147483647 is the largest int, the spin box limit, so these values have no practical upper
    // bound.
    tl->addRow(q("AC Delay"), spin("seACDelay", project_, "ACDelay", 1, 2147483647));
    tl->addRow(q("Silence Inhibit"), spin("seSilenceInhibit", project_, "SilenceInhibit", 1, 2147483647));
    tl->addRow(q("Silence Resound"), spin("seSilenceResound", project_, "SilenceResound", 1, 2147483647));
    tl->addRow(q("Auto Silence"), spin("seAutoSil", project_, "AutoSil", 1, 2147483647));
    tl->addRow(q("User Timeout"), spin("seUserTimeout", debug_, "UserTimeout", 1, 32767));
    tl->addRow(check("cbConstantStamp", "Constant Stamp", debug_, "ConstantStamp"));
    pages_->addTab(tweak, q("Tweaking"));
    pages_->setCurrentIndex(0);

    // Any change to what goes into an image means it must be built again.
    binary_.addListener([this](db::Dataset::Change c) {
        // Only data changes of Binary count here, and only after construction; edits to Project
        // are judged in okClicked, and edits to Debug never set the flag.
        if (c == db::Dataset::Change::Data && !loading_)
            state_.requiresConversion = 1;
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Ok)->setText(q("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(q("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TDebugOptionsForm::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);

    for (db::Table* t : {&binary_, &debug_, &project_})
        t->enableControls();
    // From here on, widget changes and Binary data changes are treated as user edits.
    loading_ = false;
}

TDebugOptionsForm::~TDebugOptionsForm() = default;

// Shows the field's value once, then puts the table into edit on each change and writes the new
// integer; posting waits for OK. The slot holds table and field by reference and pointer, which
// holds because the tables are members and callers pass literals.
QSpinBox* TDebugOptionsForm::spin(const char* name, db::Table& table, const char* field, int step, int maximum)
{
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(0, maximum);
    s->setSingleStep(step);
    s->setValue(table[field].asInteger());
    connect(s, &QSpinBox::valueChanged, this, [this, &table, field](int v) {
        if (loading_)
            return;
        table.edit();
        table[field].setInteger(v);

    });
    return s;
}

QCheckBox* TDebugOptionsForm::check(const char* name, const char* caption, db::Table& table, const char* field)
{
    // The caption is translated once, when the box is created.
    auto* c = new QCheckBox(QString::fromStdString(state_.Translate(caption)));
    c->setObjectName(name);
    c->setChecked(table[field].asBoolean());
    connect(c, &QCheckBox::toggled, this, [this, &table, field](bool on) {
        if (loading_)
            return;
        table.edit();
        table[field].setBoolean(on);

    });
    return c;
}

// The grid's pending edit is posted first so that it reaches Binary. Project's state is read
// before posting, because posting returns it to Browse. If the guarded block fails, the dialog
// stays open with the edits still pending.
void TDebugOptionsForm::okClicked()
{
    bool ok = gui::runGuarded(this, state_, [this] {
        model_->postPending();
        bool projectEdited = project_.state() != db::Dataset::State::Browse;
        for (db::Table* t : {&binary_, &debug_, &project_})
            if (t->state() != db::Dataset::State::Browse)
                t->post();
        if (projectEdited)
            state_.requiresConversion = 1;
    });
    if (ok)
        accept();
}

} // namespace app
