/*
 * Encodes the picture fully in memory before handing the bytes to the atomic file writer, so an
 * unknown extension or a failed encoding returns before the target path is touched.
 */
#include "picture_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageWriter>

#include <string>

#include "atomic_file.h"

namespace mv {
namespace studio {

bool SavePicture(const QImage &picture, const QString &path, QString *error)
{
    // Only what follows the last dot counts, lower-cased to match Qt's format list: "shot.v2.PNG"
    // gives "png".
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        // `error` may be null; the caller then learns only that it failed.
        if (error)
            *error = QStringLiteral("%1: cannot write: the name's extension is no image format (use .png)").arg(path);
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format must be passed, since a buffer has no file name to take it from. A null picture
    // fails here too.
    if (!picture.save(&buffer, format.constData())) {
        if (error)
            *error = QStringLiteral("%1: cannot write: the picture cannot be encoded as %2")
                         .arg(path, QString::fromLatin1(format));
        return false;
    }
    std::string why;
    if (!platform::WriteFileAtomically(path.toStdString(), bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                       why)) {
        if (error)
            *error = QStringLiteral("%1: cannot write: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    return true;
}

}  // namespace studio
}  // namespace mv
