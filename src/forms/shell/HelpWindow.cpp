// The user guide inside the program: its contents as a list of headings, a search box, the text.
#include "forms/shell/HelpWindow.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

// Renders the Markdown guide from the program's resources into a text browser, beside a list of
// its headings and a search. The constructor loads the text before it collects the headings, and a
// list row doubles as an index into headingAt_, which holds document positions. Choosing a row
// scrolls to its position; a search goes the other way, from the place found back to the heading
// above it.
QString THelpWindow::guideText()
{
    QFile file(QStringLiteral(":/docs/user-guide.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("# 帮助\n\n本程序没有带上使用说明。");
    return QString::fromUtf8(file.readAll());
}

THelpWindow::THelpWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("帮助信息"));
    HelpContents = new QListWidget(this);
    HelpContents->setObjectName(QStringLiteral("HelpContents"));
    HelpSearch = ui::newEdit(this, QStringLiteral("HelpSearch"));
    HelpSearch->setPlaceholderText(QStringLiteral("要查找的文字"));
    HelpSearch->setClearButtonEnabled(true);
    HelpFind = ui::newButton(this, QStringLiteral("HelpFind"), QStringLiteral("查找"), false);
    HelpFound = new QLabel(this);
    HelpFound->setObjectName(QStringLiteral("HelpFound"));
    HelpText = new QTextBrowser(this);
    HelpText->setObjectName(QStringLiteral("HelpText"));
    HelpText->setOpenExternalLinks(true);
    HelpText->setMarkdown(guideText());
    fillContents();

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查找"), this));
    search->addWidget(HelpSearch, 1);
    search->addWidget(HelpFind);
    search->addWidget(HelpFound);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(HelpContents);
    splitter->addWidget(HelpText);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 620});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(splitter, 1);
    resize(880, 620);

    ui::on(HelpFind, &QPushButton::clicked, this, &THelpWindow::HelpFindClick);
    connect(HelpSearch, &QLineEdit::returnPressed, this, [this] { HelpFind->click(); });
    connect(HelpContents, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!HelpContents->signalsBlocked())
            showHeading(row);
    });
}

void THelpWindow::fillContents()
{
    // The headings as the rendered guide holds them, so that a row and its place cannot disagree.
    for (QTextBlock block = HelpText->document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level <= 0 || block.text().trimmed().isEmpty())
            continue;
        // Two spaces for each level below the first: level 1 gets none, level 3 gets four.
        HelpContents->addItem(QString(2 * (level - 1), QLatin1Char(' ')) + block.text().trimmed());
        // Appended together with the item and in document order, so row i matches headingAt_[i]
        // and the positions rise, which lets find() stop early.
        headingAt_ << block.position();
    }
}

void THelpWindow::showHeading(int row)
{
    if (row < 0 || row >= headingAt_.size())
        return;
    QTextCursor cursor(HelpText->document());
    cursor.setPosition(headingAt_.at(row));
    HelpText->setTextCursor(cursor);
    const QRectF at = HelpText->document()->documentLayout()->blockBoundingRect(cursor.block());
    // Set after the cursor, whose own scrolling only makes it visible. The bar caps the value at
    // its maximum, so a heading near the end may stay below the top.
    HelpText->verticalScrollBar()->setValue(int(at.top()));
}

bool THelpWindow::find(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        HelpFound->clear();
        return false;
    }
    if (!HelpText->find(wanted)) {
        // The first try runs from the cursor to the end, so a miss there rules out only the rest.
        // When the second try misses too, the cursor stays at the start.
        HelpText->moveCursor(QTextCursor::Start);
        if (!HelpText->find(wanted)) {
            HelpFound->setText(QStringLiteral("没有找到“%1”").arg(wanted));
            return false;
        }
    }
    // The heading the place found is under.
    const int at = HelpText->textCursor().selectionStart();
    int row = -1;
    // With headings at 0, 40 and 90, a match at 55 ends with row 1. A match before the first
    // heading leaves -1, which clears the list's choice.
    for (int i = 0; i < headingAt_.size() && headingAt_.at(i) <= at; ++i)
        row = i;
    {
        // Without the blocker the row change would call showHeading(), whose new cursor would drop
        // the selected match.
        const QSignalBlocker quiet(HelpContents);
        HelpContents->setCurrentRow(row);
    }
    HelpFound->setText(row < 0 ? QString() : QStringLiteral("在“%1”中").arg(HelpContents->item(row)->text().trimmed()));
    return true;
}

void THelpWindow::HelpFindClick() { find(HelpSearch->text()); }
