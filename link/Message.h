#pragma once

#include <QString>

namespace vantik {

enum class MessageIcon { None, Error };

// What a box says: the window shows it, the command prints its text.
struct Message {
    QString text;
    MessageIcon icon = MessageIcon::None;
    QString title; // empty: the application title
};

} // namespace vantik
