// The department and vehicle windows' pattern: the button column, the delete question and the
// creation handler's read, queued while start-up queues its reads.
#include "forms/common/registerform.h"
#include "forms/common/rights.h"
#include "data/connectionuse.h"
#include "data/edition.h"
#include "data/query.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/startupreads.h"
#include "ui/widgets.h"
#include <QVBoxLayout>

namespace forms {

RegisterForm::RegisterForm(QWidget *parent, const QString &name, const QString &caption)
    : ListForm(parent, name, caption)
{
}

void RegisterForm::buildAtCreation()
{
    buildOrDefer();
    // Still unbuilt here means buildOrDefer put the build off. A window built at once has already
    // been through runCreationHandler, which queues its own creation read.
    if (!isBuilt() && ui::queueingStartupReads())
        ui::queueStartupRead(this, [this] { buildNow(); }, [this] {
            // Built before the reads go ahead: the creation read, queued by the build, tells its own.
            buildNow();
            return QVector<SqlStatement>();
        });
}

void RegisterForm::build()
{
    // The order matters: the palette lines need DBGrid1, buildRegister then sets up the list, and
    // only after that may the creation handler open it.
    makeList();
    QPalette cream = DBGrid1->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 240));
    DBGrid1->setPalette(cream);
    buildRegister();
    runCreationHandler();
}

void RegisterForm::setUpRegister(ListConfig config, DeleteQuestion question)
{
    gb_2 = new QGroupBox(this);
    gb_2->setObjectName(QStringLiteral("gb_2"));
    b_bc = ui::newButton(gb_2, QStringLiteral("b_bc"), QStringLiteral("增加"));
    b_sc = ui::newButton(gb_2, QStringLiteral("b_sc"), QStringLiteral("删除"));
    Button1 = ui::newButton(gb_2, QStringLiteral("Button1"), QStringLiteral("关闭"));
    // Enter presses 增加, so a stray key never starts a delete.
    setDefaultButton(b_bc);
    auto *buttons = new QVBoxLayout(gb_2);
    buttons->addWidget(b_bc);
    buttons->addWidget(b_sc);
    buttons->addWidget(Button1);
    buttons->addStretch();

    setUpList(std::move(config));
    setUpDelete(b_sc, std::move(question), true);
    requireRight(b_bc, writtenTable(), permissions::Right::Add);
    ui::on(b_bc, &QPushButton::clicked, this, &RegisterForm::b_bcClick);
    ui::on(b_sc, &QPushButton::clicked, this, &RegisterForm::b_scClick);
    ui::on(Button1, &QPushButton::clicked, this, &RegisterForm::Button1Click);
}

void RegisterForm::b_scClick()
{
    if (askDelete(chosenRow()))
        deleteConfirmed();
}

int RegisterForm::chosenRow() const { return ADOQuery1->eof() ? -1 : ADOQuery1->currentRow(); }

void RegisterForm::runCreationHandler()
{
    // A missing connection is tested before isOpen dereferences it. Only the flag is set here;
    // FormShow does the work later.
    if (!ADOQuery1->connection() || !conn::isOpen(*ADOQuery1->connection())) {
        createPending_ = true;
    } else if (ui::queueingStartupReads()) {
        // Set before queueing, because both lambdas look at it: once FormCreate has run, no
        // statements are offered and runPendingCreation returns at once.
        createPending_ = true;
        // A database found unusable meanwhile (a damaged file) waits for the first showing.
        ui::queueStartupRead(
            this,
            [this] {
                if (conn::isOpen(*ADOQuery1->connection()))
                    runPendingCreation();
            },
            [this] { return createPending_ ? creationReads() : QVector<SqlStatement>(); });
    } else {
        ui::guarded([this] { FormCreate(); });
    }
}

void RegisterForm::runPendingCreation()
{
    if (!createPending_)
        return;
    // Cleared before the call, so a FormCreate that throws is not still pending at the next
    // showing.
    createPending_ = false;
    FormCreate();
}

void RegisterForm::FormShow()
{
    ui::runStartupReads();
    // Taken after the queued reads, which may clear the flag, and before runPendingCreation, which
    // does. Without this copy, a showing in the school's edition that had just run the pending
    // FormCreate would run it a second time.
    const bool pending = createPending_;
    runPendingCreation();
    if (!pending && edition::school())
        FormCreate();
}

} // namespace forms
