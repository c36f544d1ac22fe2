#pragma once

#include <QObject>

namespace vantik {

// Qt's X11 platform tells a held key's repeat, a release and a press at the same instant of the
// display's clock, by the press that already waits behind the release. A busy machine can hand
// it that press too late to be seen, and the pair then reads as the key let go and pressed
// anew: a held space bar would press every button that the focus comes to, and click it on the
// next such pair. This marks such a press as the repeat it is, for the whole application. The
// release half has gone out unmarked before anyone could know: a key's own release must wait a
// moment for a repeat that follows.
class KeyRepeatRepair : public QObject {
public:
    explicit KeyRepeatRepair(QObject* parent);
    ~KeyRepeatRepair() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int releasedKey_ = 0;
    quint64 releasedAt_ = 0;
};

} // namespace vantik
