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

// The session with the database server was lost while a statement ran: the server restarted or
// went away (a failover), or the network dropped. What the statement did is not known, so nothing
// of it counts as saved; the next statement connects again.
class ConnectionLost : public DbError {
public:
    explicit ConnectionLost(const QString &databaseText)
        : DbError(QStringLiteral("与数据库服务器的连接中断了（服务器重启、切换到另一台服务器或网络断开）。"
                                 "这次的操作没有完成，修改没有保存；窗口中输入的内容都还在，"
                                 "连接恢复后再做一次即可。"),
                  databaseText) {}
};

// The database server could not be reached or refused the connection: the explanation says why in
// the clerk's words where the reason is known (an encrypted connection refused, no server that takes
// writes), and the server's or driver's own text goes beside it.
class ConnectFailed : public DbError {
public:
    ConnectFailed(const QString &explanation, const QString &databaseText) : DbError(explanation, databaseText) {}
};
