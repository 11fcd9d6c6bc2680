// Password hashing for the users table: salted slow hashes (Argon2id through libsodium).
#pragma once
#include <QString>

namespace password {
// A new hash of `plain` in libsodium's string form ("$argon2id$..."); throws DbError on failure.
QString hash(const QString &plain);
// True when `stored` is a hash made by hash() (as opposed to a legacy plain-text password).
bool isHash(const QString &stored);
// Checks a typed password against a stored value: a hash is verified, any other stored value is a
// legacy plain-text password and is compared exactly (case and blanks included).
// An empty password is compared like any other (the login window refuses an empty box itself).
bool verify(const QString &typed, const QString &stored);
} // namespace password
