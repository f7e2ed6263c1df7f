// Runs the independent tools that Qt tests check against (python3 for files written by hand-made code,
// ImageMagick's identify for pictures), with bounded waits. Qt tests only.
#pragma once

#include <optional>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace brimlow::testing {

// The tool's standard output when it ran and exited with 0; nullopt otherwise.
inline std::optional<QByteArray> RunOutsideTool(const QString& program, const QStringList& args,
                                                const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) return std::nullopt;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// A 24-bit bottom-up BMP of width x height written by python3's struct module: pixel (x, y) from the
// top-left is blue x % 256, green y % 256, red 128. False when python3 failed.
inline bool WriteBmpWithPython(const QString& path, int width, int height) {
    static const char* const kScript = R"(
import struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = (w * 3 + 3) & ~3
rows = []
for y in reversed(range(h)):
    line = b''.join(bytes([x % 256, y % 256, 128]) for x in range(w))
    rows.append(line + b'\0' * (row - w * 3))
data = b''.join(rows)
header = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54)
header += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(path, 'wb').write(header + data)
)";
    return RunOutsideTool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QString::fromLatin1(kScript), path, QString::number(width),
                           QString::number(height)})
        .has_value();
}

} // namespace brimlow::testing
