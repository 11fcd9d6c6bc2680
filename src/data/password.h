// Password hashing for the users table: salted slow hashes (Argon2id through libsodium).
#pragma once
#include <QString>

namespace password {
// The longest password a box takes, in characters. The stored hash has the same size whatever the
// password's length, so no column sets the limit: this one leaves room for a long passphrase and
// still catches a paste made by mistake.
constexpr int kMaxLength = 128;

// A new hash of `plain` in libsodium's string form ("$argon2id$..."); throws DbError on failure.
QString hash(const QString &plain);
// True when `stored` is a hash made by hash() (as opposed to a legacy plain-text password).
bool isHash(const QString &stored);
// Checks a typed password against a stored value: a hash is verified, any other stored value is a
// legacy plain-text password and is compared exactly (case and blanks included).
// An empty password is compared like any other (the login window refuses an empty box itself).
bool verify(const QString &typed, const QString &stored);
} // namespace password
