// Query launcher: opens the student query, dormitory statistics and accommodation query windows.
#include "forms/queries/Unit9.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QVBoxLayout>

// Offers three buttons that each hand one window reference, supplied at construction, to a shared
// routine. That routine runs the window modally and hides this one afterwards, so the launcher
// serves one choice per showing.
Tsjcx *sjcx = nullptr;

Tsjcx::Tsjcx(Windows windows, QWidget *parent) : ui::Form(parent), windows_(windows)
{
    setObjectName(QStringLiteral("sjcx"));
    setWindowTitle(QStringLiteral("数据查询"));
    buildOrDefer();
}

void Tsjcx::build()
{
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("学生库信息查询"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("宿舍库信息查询"));
    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("住宿分配查询"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    for (QPushButton *b : {FlatSpeedButton1, FlatSpeedButton2, FlatSpeedButton3}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(160, 32);
        // Buttons stretch sideways to a common width but keep their height; as the window is fixed
        // at its size hint, the widest caption sets that width, with 160 as the least.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tsjcx::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Tsjcx::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Tsjcx::FlatSpeedButton3Click);

    // A dialog frame: fixed size, no minimise or maximise box, a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    adjustSize();
    setFixedSize(sizeHint());
}

// exec() returns only when the opened window closes, so hide() comes after the user has finished
// there. An empty reference, or one that yields null, opens nothing, yet the launcher is still
// hidden.
void Tsjcx::runQueryWindow(ui::WindowRef window)
{
    runNested([&] {
        if (QDialog *shown = window ? window() : nullptr)
            shown->exec();
        hide();
    });
}

void Tsjcx::FlatSpeedButton1Click() { runQueryWindow(windows_.studentQuery); }
void Tsjcx::FlatSpeedButton2Click() { runQueryWindow(windows_.statistics); }
void Tsjcx::FlatSpeedButton3Click() { runQueryWindow(windows_.accommodationQuery); }
