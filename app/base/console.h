// Console lines. Every fixed log line of the program (the lines of a fixed text and a
// value, such as "Inserted paper: ...") goes through here: printed bare, without a
// category prefix, with the control characters of the text shown escaped, so that a
// title or page holding terminal escapes cannot change the user's terminal.
#pragma once

#include <QString>
#include <QStringView>

namespace qm::console {

// The text with every control character (C0, DEL and C1) written visibly: \n, \r and
// \t as such, the others as \xNN (\u0080 to \u009f for C1). Other text is unchanged.
QString escaped(QStringView text);

// Prints one line to the console: the text, escaped as above.
void line(const QString &text);

} // namespace qm::console
