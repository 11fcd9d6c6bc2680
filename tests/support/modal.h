// Answers message boxes and other modal windows from a test, recording what they showed.
#pragma once
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <functional>

namespace jxtest {

struct SeenBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *parent = nullptr;
};

// While alive, watches for modal windows. A message box gets the next queued answer (or, with none
// queued, its escape/default button, so a test never hangs) and is recorded in seen. Another modal
// window is handed to the next queued handler (or closed with reject()).
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    void answer(QMessageBox::StandardButton button) { answers_.enqueue(button); }
    void handleNextWindow(std::function<void(QWidget *)> handler) { handlers_.enqueue(std::move(handler)); }
    int count() const { return int(seen.size()); }
    const SeenBox &last() const { return seen.last(); }
    QStringList texts() const;
    void clear() { seen.clear(); }

    QList<SeenBox> seen;
    int windowsHandled = 0;
    // Called with each message box while it is still open, before it is answered: what the test
    // wants to look at the moment the window reports something.
    std::function<void(const SeenBox &)> onShown;

private:
    void poll();
    QTimer timer_;
    QQueue<QMessageBox::StandardButton> answers_;
    QQueue<std::function<void(QWidget *)>> handlers_;
    bool busy_ = false;
};

} // namespace jxtest
