#include "AnswerOutput.h"

#include "AnswerFormat.h"

namespace vantik::cli {

void WriteLine(std::FILE* stream, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    std::fflush(stream);
}

void PrintAnswer(const Answer& answer, bool json)
{
    if (json)
        WriteLine(stdout, QString::fromUtf8(AnswerJson(answer)));
    else if (answer.ok())
        WriteLine(stdout, AnswerText(answer));
    else if (answer.reading)
        WriteLine(stdout, ReadingText(answer.axis, *answer.reading));
    if (!answer.ok())
        WriteLine(stderr, QStringLiteral("vantik: ") + FailureText(answer));
}

void PrintShellAnswer(const Answer& answer, bool json)
{
    if (json)
        return WriteLine(stdout, QString::fromUtf8(AnswerJson(answer)));
    if (answer.ok())
        return WriteLine(stdout, AnswerText(answer));
    QString line = QStringLiteral("error: ") + FailureText(answer);
    if (answer.reading)
        line += QStringLiteral(" (%1)").arg(ReadingText(answer.axis, *answer.reading));
    WriteLine(stdout, line);
}

} // namespace vantik::cli
