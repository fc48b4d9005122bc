// How old the readings on screen are, in the edition's words.
#pragma once

#include "text/edition.h"

#include <QDateTime>

namespace corvane {

// Where the readings on screen come from: "From the reply at 12:01:02, 37 s ago", and on
// a second line how many polls since then had no good reply, when any had.
QString readingAge(const QDateTime &replyAt, const QDateTime &now, int badSince,
                   const Texts &words);

} // namespace corvane
