// The user guide inside the program: its contents as a list of headings, a search box, the text.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;

class THelpWindow : public QDialog {
    Q_OBJECT
public:
    // The guide the program carries (docs/user-guide.md as the resource ":/docs/user-guide.md").
    static QString guideText();

    explicit THelpWindow(QWidget *parent = nullptr);

    QListWidget *HelpContents; // the headings, indented by level
    QLineEdit *HelpSearch;
    QPushButton *HelpFind;
    QLabel *HelpFound;         // what the last search found, or that it found nothing
    QTextBrowser *HelpText;

    // Finds the next place that holds `text` (from the top again after the last one), shows it and
    // chooses its heading in the contents; false when the guide does not hold it.
    bool find(const QString &text);
    // Shows the heading at `row` of the contents at the top of the text.
    void showHeading(int row);

private:
    void HelpFindClick();
    void fillContents();
    QList<int> headingAt_; // the text position of each heading in the contents
};
