// Password hashes for the users table (Argon2id through libsodium) and the check of a typed password.
#include "data/password.h"

#include "data/dberror.h"

#include <QByteArray>
#include <sodium.h>

namespace {

void ensureSodium()
{
    static const int rc = sodium_init(); // 0 the first time, 1 when already done, -1 on failure
    if (rc < 0)
        throw DbError(QStringLiteral("密码模块初始化失败（libsodium）"));
}

} // namespace

namespace password {

QString hash(const QString &plain)
{
    ensureSodium();
    const QByteArray bytes = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw DbError(QStringLiteral("无法生成密码散列（内存不足）"));
    return QString::fromLatin1(out);
}

bool isHash(const QString &stored)
{
    const QString s = stored.trimmed();
    return s.startsWith(QLatin1String("$argon2id$")) || s.startsWith(QLatin1String("$argon2i$"));
}

bool verify(const QString &typed, const QString &stored)
{
    if (!isHash(stored))
        return typed == stored;
    ensureSodium();
    // A hash holds no blanks: padding from a fixed-width column is not part of it.
    const QByteArray h = stored.trimmed().toLatin1();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size()))
        == 0;
}

} // namespace password
