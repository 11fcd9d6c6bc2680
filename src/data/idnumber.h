// A trainee's personal numbers as the school records them: the resident identity number (its
// check digit, date of birth and sex) and a phone number. Pure checks, no database.
#pragma once
#include <QDate>
#include <QString>
#include <QStringView>

namespace idnumber {

// The check character of the first 17 digits of an identity number (ISO 7064 MOD 11-2, the
// national standard's weights): '0'..'9' or 'X'; a null QChar when `first17` is not 17 digits.
QChar checkCharacter(QStringView first17);

struct Holder {
    QDate birth;
    bool male = false; // the 17th digit: odd for a man, even for a woman
};

// Checks an identity number as typed (blanks around it are the caller's to trim): 18 characters,
// 17 digits and the check character (a lower-case x taken as X), the birth date in it a day that
// exists, not before 1900 and not after `today`. Returns the refusal's words (empty: a valid
// number, and *holder, when given, says whose). The old 15-digit form is refused with a hint:
// every such card has expired, and its century cannot be known for certain.
QString check(const QString &number, const QDate &today, Holder *holder = nullptr);

// The number as stored: upper-case X for its check character.
QString normalised(const QString &number);

// Checks a phone number: a mobile is 11 digits starting with 1; anything else is a landline with
// its area code (0 and two or three digits), an optional "-", and a 7- or 8-digit number. Returns
// the refusal's words, empty when it is fine.
QString checkPhone(const QString &phone);

} // namespace idnumber
