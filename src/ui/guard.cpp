// Turning an error raised in a handler into the default error box.
#include "ui/guard.h"
#include "data/dberror.h"
#include "ui/messages.h"

namespace ui {
static int g_reportedErrors = 0;

int reportedErrorCount() { return g_reportedErrors; }

void reportException(std::exception_ptr error, QWidget *owner)
{
    ++g_reportedErrors;
    try {
        std::rethrow_exception(error);
    } catch (const ReadCancelled &) {
        // the user stopped a long read: the handler ends quietly
    } catch (const RowConflict &e) {
        messageBox(owner, e.message(), QStringLiteral("提示"), QMessageBox::Warning);
    } catch (const DbError &e) {
        showDefaultError(e);
    } catch (const std::exception &e) {
        showDefaultError(QString::fromUtf8(e.what()));
    } catch (...) {
        showDefaultError(QStringLiteral("未知错误"));
    }
}
} // namespace ui
