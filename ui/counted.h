// counted.h - A count with its noun in the right number: "1 frame", "2 frames".
#pragma once

#include <QString>

namespace tirvo {

// `one` and `many` hold %1 for the number: Counted(n, tr("%1 frame"), tr("%1 frames")).
inline QString Counted(long long n, const QString& one, const QString& many) { return (n == 1 ? one : many).arg(n); }

}  // namespace tirvo
