// Pictures of the window written to a file (--screenshot): the format is
// the name's extension, and the file appears only once written whole, so a
// name the picture cannot be written to leaves what was there.
#pragma once

#include <QImage>
#include <QString>

namespace mv {
namespace studio {

// False with `error` ("PATH: cannot write: ...") when the extension names no
// image format Qt writes or the file cannot be written; the file is as it was.
bool SavePicture(const QImage &picture, const QString &path, QString *error);

}  // namespace studio
}  // namespace mv
