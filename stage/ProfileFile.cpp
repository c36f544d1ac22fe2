/*
 * Reads a profile file into groups of entries and stops at the first line it cannot accept.
 * ReadProfileFile sorts out missing, unreadable and dangling paths, then FileParser takes the
 * bytes: parse splits them into lines, decodes and checks each one and hands it to take, which
 * passes it on to header or entry. The lines must be taken in order, because header sets the
 * group_ that entry writes to, and line_ numbers the errors. A refusal returns the error alone,
 * without the groups read so far.
 */
#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace vantik {
namespace {

constexpr qsizetype kLongestText = 256;
constexpr qsizetype kLongestQuote = 40;

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// port1.axis2 passes; port0.axis1 and port01.axis1 do not, as a number may not start with 0.
bool IsGroupName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^port[1-9][0-9]*\\.axis[1-9][0-9]*$"));
    return name.match(text).hasMatch();
}

bool IsKeyName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    return name.match(text).hasMatch();
}

// A line of the file in a message: never more than a glance.
QString Quoted(const QString& text)
{
    // A text of 40 characters is shown whole; of 41 the first 40 are shown, then three dots.
    if (text.size() <= kLongestQuote)
        return u'"' + text + u'"';
    return u'"' + text.left(kLongestQuote) + QStringLiteral("...\"");
}

// The file's lines as bytes: LF, CR LF and a lone CR each end one.
QList<QByteArray> Lines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        // Blank lines are kept as empty ones, so that an index in the list plus one is the line
        // number in the file.
        lines << bytes.mid(start, i - start);
        // The LF of a CR LF pair is skipped, or the pair would count as two line ends.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A file that ends in a line end gets no extra empty line.
    if (start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

class FileParser {
public:
    explicit FileParser(const QString& path)
        : path_(path)
    {
    }

    ProfileFileText parse(QByteArray bytes)
    {
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
            return refused(1, QStringLiteral("is UTF-16 text: a profile is UTF-8"));
        if (bytes.startsWith(kUtf8Bom))
            bytes.remove(0, kUtf8Bom.size());
        const QList<QByteArray> lines = Lines(bytes);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            line_ = static_cast<int>(i + 1);
            // The flag keeps a byte order mark at the start of a later line as a character, so
            // that a key behind it fails IsKeyName.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            const QString text = utf8.decode(lines[i]);
            if (utf8.hasError() || lines[i].contains('\0'))
                return refused(line_, QStringLiteral("this line is not UTF-8 text"));
            // NUL was refused above with another message; tab is the one control character let
            // through.
            if (std::any_of(text.begin(), text.end(), [](QChar c) {
                    return c != u'\t' && c.category() == QChar::Other_Control;
                }))
                return refused(line_, QStringLiteral("this line holds a control character"));
            if (std::optional<ProfileError> error = take(text))
                return refused(*error);
        }
        return std::move(text_);
    }

private:
    ProfileError error(const QString& key, const QString& reason) const
    {
        return {path_, line_, group_, key, reason};
    }
    ProfileFileText refused(int line, const QString& reason) const
    {
        return refused(ProfileError{path_, line, {}, {}, reason});
    }
    static ProfileFileText refused(const ProfileError& error)
    {
        ProfileFileText text;
        text.error = error;
        return text;
    }

    std::optional<ProfileError> take(const QString& line)
    {
        // A comment runs to the end of the line, also after a header or a value.
        static const QRegularExpression commentStart(QStringLiteral("[#;]"));
        // Without a comment indexOf gives -1, and left(-1) returns the whole line.
        const qsizetype comment = line.indexOf(commentStart);
        const QString content = line.left(comment).trimmed();
        if (content.isEmpty())
            return std::nullopt;
        if (content.startsWith(u'[') && content.endsWith(u']'))
            return header(content.mid(1, content.size() - 2));
        const qsizetype equals = content.indexOf(u'=');
        const QString key = content.left(equals).trimmed();
        // Without an equals sign key holds the whole content, which could pass as a key name, so
        // equals has to be tested too. The first equals sign divides the line; later ones belong
        // to the value.
        if (equals < 0 || !IsKeyName(key))
            return error({}, QStringLiteral("%1 is not a group header, key = value, a comment or a "
                                            "blank line")
                                 .arg(Quoted(content)));
        return entry(key, content.mid(equals + 1).trimmed());
    }

    std::optional<ProfileError> header(const QString& name)
    {
        // Cleared first, so that the error for a bad header does not name the group before it.
        group_.clear();
        if (!IsGroupName(name))
            return error({}, QStringLiteral("%1 is not the group of a port and an axis "
                                            "([portN.axisM])")
                                 .arg(Quoted(u'[' + name + u']')));
        group_ = name;
        if (const auto first = groupLines_.constFind(name); first != groupLines_.cend())
            return error({},
                         QStringLiteral("the group appears again (first on line %1)").arg(*first));
        groupLines_.insert(name, line_);
        // Entered while still empty, so that a group without entries shows in the result too.
        text_.groups.insert(name, {});
        return std::nullopt;
    }

    std::optional<ProfileError> entry(const QString& key, const QString& value)
    {
        const QString shownKey = key.size() <= kLongestQuote ? key : Quoted(key);
        if (key.size() > kLongestText || value.size() > kLongestText)
            return error(shownKey,
                         QStringLiteral("is longer than %1 characters").arg(kLongestText));
        if (group_.isEmpty())
            return error(key, QStringLiteral("lies before any group header"));
        // take has already cut the line at # or ; without regard to quotes, so quoting could not
        // protect them in a value.
        if (value.contains(u'"') || value.contains(u'\\'))
            return error(key,
                         QStringLiteral("holds a quote or a backslash, which a profile does not "
                                        "read"));
        if (value.contains(u','))
            return error(key, QStringLiteral("is not a single value"));
        QList<ProfileEntry>& entries = text_.groups[group_];
        const auto first = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const ProfileEntry& e) { return e.key == key; });
        if (first != entries.cend())
            return error(key, QStringLiteral("is set again (first on line %1)").arg(first->line));
        entries << ProfileEntry{key, value, line_};
        return std::nullopt;
    }

    QString path_;
    int line_ = 0;
    QString group_;
    QMap<QString, int> groupLines_;
    ProfileFileText text_;
};

} // namespace

QString ProfileError::message() const
{
    QString where = file;
    if (line > 0)
        where += u':' + QString::number(line) + u':';
    if (!group.isEmpty())
        where += (line > 0 ? QStringLiteral(" [%1]") : QStringLiteral(": [%1]")).arg(group);
    if (!key.isEmpty())
        where += u' ' + key;
    return where + u' ' + reason;
}

ProfileFileText ReadProfileFile(const QString& path)
{
    const QFileInfo info(path);
    ProfileFileText text;
    // exists() follows the link, so this is a link whose target is missing. It must come before
    // the next test, which would take it for a missing file and read it as empty.
    if (info.isSymLink() && !info.exists()) {
        text.error = ProfileError{
            path,
            0,
            {},
            {},
            QStringLiteral("is a link to %1, which does not exist").arg(info.symLinkTarget())};
        return text;
    }
    if (!info.exists())
        return text;
    QFile file(path);
    // A directory exists but is not a file, so it is refused here.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        text.error = ProfileError{path, 0, {}, {}, QStringLiteral("cannot be read")};
        return text;
    }
    return FileParser(path).parse(file.readAll());
}

} // namespace vantik
