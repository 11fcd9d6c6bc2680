// The one error type of the data access layer: carries the database's own message, never a secret.
#pragma once
#include <QString>
#include <stdexcept>

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    // A refusal explained in the clerk's words, with the database's own text beside it: the message
    // holds both ("… 数据库的信息：<text>").
    DbError(const QString &explanation, const QString &databaseText)
        : DbError(explanation + QStringLiteral("数据库的信息：") + databaseText)
    {
        explanation_ = explanation;
        detail_ = databaseText;
    }
    // The same with a message of its own, for a window that words it otherwise.
    DbError(const QString &message, const QString &explanation, const QString &databaseText)
        : DbError(message)
    {
        explanation_ = explanation;
        detail_ = databaseText;
    }
    QString message() const { return message_; }
    // The explanation alone (the whole message when there is no database text apart).
    QString explanation() const { return explanation_.isEmpty() ? message_ : explanation_; }
    // The database's own text of a refusal, or empty.
    QString detail() const { return detail_; }

private:
    QString message_;
    QString explanation_;
    QString detail_;
};

// A write refused because the row is no longer what was read: another client changed or deleted it
// since. Nothing was written, and the data set already shows the row as it is now (or no longer
// holds it).
class RowConflict : public DbError {
public:
    enum class Kind { Changed, Deleted };
    explicit RowConflict(Kind kind)
        : DbError(kind == Kind::Changed ? QStringLiteral("该记录已被其他用户修改，请刷新后重试")
                                        : QStringLiteral("该记录已被其他用户删除，请刷新后重试")),
          kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A long read that the user stopped: nothing more is read, and the handler that asked for it ends
// without an error box.
class ReadCancelled : public DbError {
public:
    ReadCancelled() : DbError(QStringLiteral("读取已取消")) {}
};

// The database is busy: another client held its write lock for longer than this one waits (see
// Connection::setBusyTimeout). Nothing was written; the same action may succeed a moment later.
class DatabaseBusy : public DbError {
public:
    explicit DatabaseBusy(const QString &databaseText)
        : DbError(QStringLiteral("数据库正忙：另一位用户或另一个程序正在写入数据库，等候后仍未结束。"
                                 "这次的修改没有保存，请稍后再试。"),
                  databaseText) {}
};

// The database takes no writes: a file without write permission, or a server database (or
// session) set to read-only. Nothing was written.
class ReadOnlyDatabase : public DbError {
public:
    explicit ReadOnlyDatabase(const QString &databaseText)
        : DbError(QStringLiteral("数据库是只读的，修改无法保存。请让管理员检查数据库文件的写入权限"
                                 "（或数据库服务器上该数据库是否设为只读）。"),
                  databaseText) {}
};
