// files.h - Reading and writing the small files tests make.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace tirvo::testing {

// A file's bytes; "<unreadable>" when it cannot be read, so that a missing
// file never passes for an expected text, not even an empty one.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes a fixture; a test whose fixture cannot be written stops at once.
inline void WriteBytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | mode) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}
inline void WriteFile(const QString& path, const QByteArray& bytes) { WriteBytes(path, bytes, QIODevice::Truncate); }
// Adds to the end, as a decoder writing its capture does.
inline void Append(const QString& path, const QByteArray& bytes) { WriteBytes(path, bytes, QIODevice::Append); }

}  // namespace tirvo::testing
