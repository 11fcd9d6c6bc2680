// The one error type of the data access layer: carries the database's own message, never a secret.
#pragma once
#include <QString>
#include <stdexcept>

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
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
