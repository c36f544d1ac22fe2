/*
 * Writes answers to the standard streams and turns a failed write into an exit status. The print
 * functions pass their text through WriteLine, which remembers why standard output failed.
 * AfterWriting reads that reason, so it must be called after the print whose result it is given.
 */
#include "AnswerOutput.h"

#include "AnswerFormat.h"
#include "ExitStatus.h"

#include <cerrno>
#include <cstring>

namespace vantik::cli {
namespace {

int lastWriteError = 0; // why the last line that failed on standard output did

} // namespace

bool WriteLine(std::FILE* stream, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const std::size_t written = std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    // The flush stands first so that it runs even after a short write. Without it, a full disk
    // could go unnoticed because the line was only buffered.
    if (std::fflush(stream) == 0 && written == std::size_t(line.size()))
        return true;
    // Taken before any other call can change errno.
    if (stream == stdout)
        lastWriteError = errno;
    // The stream's error flag stays set until cleared, and would outlast this line.
    std::clearerr(stream);
    return false;
}

bool PrintAnswer(const Answer& answer, bool json)
{
    // Stays true for a plain failure without a reading, where nothing is due on standard output.
    bool written = true;
    if (json)
        written = WriteLine(stdout, QString::fromUtf8(AnswerJson(answer)));
    else if (answer.ok())
        written = WriteLine(stdout, AnswerText(answer));
    else if (answer.reading)
        written = WriteLine(stdout, AnswerReadingText(answer));
    if (!answer.ok())
        WriteLine(stderr, QStringLiteral("vantik: ") + FailureText(*answer.failure));
    return written;
}

bool PrintShellAnswer(const Answer& answer, bool json)
{
    if (json)
        return WriteLine(stdout, QString::fromUtf8(AnswerJson(answer)));
    // Profile text has several lines, but a shell answer must be one.
    if (answer.ok())
        return WriteLine(stdout, AnswerText(answer).replace(u'\n', QStringLiteral("; ")));
    QString line = QStringLiteral("error: ") + FailureText(*answer.failure);
    if (answer.reading)
        line += QStringLiteral(" (%1)").arg(AnswerReadingText(answer));
    return WriteLine(stdout, line);
}

int AfterWriting(bool written, int exitStatus)
{
    if (written)
        return exitStatus;
    WriteLine(stderr, QStringLiteral("vantik: the answer could not be written: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(lastWriteError))));
    // An earlier failure keeps its own status; only a success is turned into a failure.
    return exitStatus == exit_status::kSuccess ? exit_status::kFailed : exitStatus;
}

} // namespace vantik::cli
