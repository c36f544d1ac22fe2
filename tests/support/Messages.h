#pragma once

#include "Message.h"

#include <QMetaType>
#include <QTest>

namespace vantik {

inline bool operator==(const Message& a, const Message& b)
{
    return a.text == b.text && a.icon == b.icon && a.title == b.title;
}

// For QCOMPARE's report of a mismatch.
inline char* toString(const Message& m)
{
    const char* icon = m.icon == MessageIcon::Error ? "error icon" : "no icon";
    return QTest::toString(
        QStringLiteral("\"%1\", %2, title \"%3\"").arg(m.text, QLatin1String(icon), m.title));
}

namespace test {

// The boxes of a reply that did not come in time.
inline const Message kStatusTimeoutBox{
    QStringLiteral("RS232C communication error: binary data receiving"), MessageIcon::Error,
    QStringLiteral("Communication error")};
inline const Message kTextTimeoutBox{
    QStringLiteral("RS232C communication error: message receiving"), MessageIcon::Error,
    QStringLiteral("RS232C error")};

} // namespace test
} // namespace vantik

Q_DECLARE_METATYPE(vantik::Message)
