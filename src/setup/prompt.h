// What the setup tool reads from the person running it: passwords, from the terminal without echo or
// as a line of standard input, and the check that a typed text could be stored at all.
#pragma once
#include <QString>

namespace setup {

// Throws a Failure for a text that no box of the program would send: a control character, half a
// surrogate pair. `what` names the text in the message ("password", "user name").
void checkCharacters(const QString &text, const QString &what);

// The new password of `user`: asked twice on a terminal, or one line of standard input.
QString askPassword(const QString &user);

} // namespace setup
