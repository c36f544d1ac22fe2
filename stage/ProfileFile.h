#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace vantik {

// A profile that cannot be trusted: the axis is not to be moved by a guess.
struct ProfileError {
    QString file;
    int line = 0;  // 0: no one line
    QString group; // empty: the whole file
    QString key;   // empty: the whole group or file
    QString reason;

    QString message() const;
};

// One `key = value` line of a profile file.
struct ProfileEntry {
    QString key;
    QString value; // without blanks around it and without a comment after it
    int line = 0;
};

struct ProfileFileText {
    QMap<QString, QList<ProfileEntry>> groups; // each group's entries in the file's order
    std::optional<ProfileError> error;         // then groups is not to be used
};

// Reads one profile file, every line of which must be a group header, `key = value`, a
// comment (`#` or `;`, also after a value) or blank. Anything else is refused with its line
// number, and so is a repeated group or key, a key before any group, text that is not UTF-8, a
// key or value over 256 characters, a file that cannot be read and a link to nothing. A missing
// file reads as empty.
ProfileFileText ReadProfileFile(const QString& path);

} // namespace vantik
